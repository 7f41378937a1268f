// hosttest-vst: a tiny processor for proving the test host.
//
// out = in * Gain + Offset, plus 1.0 on the sample of every note-on; bypassed,
// out = in. The state (the VST 2 chunk) is one XML element with both
// parameters, the number of note-ons so far, the tempo and transport the host
// reported last and the latency it announces. Its tail is a quarter second.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace {

class HostTestProcessor final : public juce::AudioProcessor {
public:
    HostTestProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
        addParameter(gain = new juce::AudioParameterFloat(juce::ParameterID{"gain", 1}, "Gain",
                                                          juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f,
                                                          juce::AudioParameterFloatAttributes().withLabel("x")));
        addParameter(offset = new juce::AudioParameterFloat(juce::ParameterID{"offset", 1}, "Offset",
                                                            juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f));
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.25; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Only mono and stereo: accepting anything makes the VST 2 wrapper
    // advertise 64 channels.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override {
        for (const auto& set : {layouts.getMainInputChannelSet(), layouts.getMainOutputChannelSet()})
            if (set != juce::AudioChannelSet::mono() && set != juce::AudioChannelSet::stereo())
                return false;
        return true;
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override {
        if (auto* head = getPlayHead())
            if (auto position = head->getPosition()) {
                if (auto bpm = position->getBpm())
                    tempo = *bpm;
                playing = position->getIsPlaying();
            }
        const float g = gain->get();
        const float dc = offset->get();
        for (int c = 0; c < buffer.getNumChannels(); ++c) {
            float* data = buffer.getWritePointer(c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] = data[i] * g + dc;
        }
        for (const auto event : midi) {
            const auto message = event.getMessage();
            if (!message.isNoteOn())
                continue;
            ++notes;
            if (event.samplePosition >= 0 && event.samplePosition < buffer.getNumSamples())
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.getWritePointer(c)[event.samplePosition] += 1.0f;
        }
    }

    void getStateInformation(juce::MemoryBlock& destination) override {
        juce::XmlElement xml("HostTest");
        xml.setAttribute("gain", static_cast<double>(gain->get()));
        xml.setAttribute("offset", static_cast<double>(offset->get()));
        xml.setAttribute("notes", notes.load());
        xml.setAttribute("tempo", tempo.load());
        xml.setAttribute("playing", playing.load() ? 1 : 0);
        if (getLatencySamples() != 0)
            xml.setAttribute("latency", getLatencySamples());
        juce::MemoryOutputStream out(destination, false);
        xml.writeTo(out);
    }

    void setStateInformation(const void* data, int sizeInBytes) override {
        if (data == nullptr || sizeInBytes <= 0)
            return;
        const auto text = juce::String::fromUTF8(static_cast<const char*>(data), sizeInBytes);
        // JUCE's parser expands entities recursively: never hand it a DTD.
        if (text.containsIgnoreCase("<!DOCTYPE") || text.containsIgnoreCase("<!ENTITY"))
            return;
        const auto xml = juce::parseXML(text);
        if (xml == nullptr || !xml->hasTagName("HostTest"))
            return;
        // Through the host's automation, so tests see audioMasterAutomate.
        gain->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, static_cast<float>(xml->getDoubleAttribute("gain", 0.5))));
        offset->setValueNotifyingHost(
            juce::jlimit(0.0f, 1.0f, static_cast<float>(xml->getDoubleAttribute("offset", 0.0))));
        notes = juce::jmax(0, xml->getIntAttribute("notes", 0));
        tempo = xml->getDoubleAttribute("tempo", 0.0);
        playing = xml->getIntAttribute("playing", 0) != 0;
        // A changed latency reaches the host as an I/O change.
        setLatencySamples(juce::jlimit(0, 1 << 20, xml->getIntAttribute("latency", 0)));
        // Reaches the host later, from JUCE's message thread.
        updateHostDisplay();
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* offset = nullptr;
    std::atomic<int> notes{0};
    std::atomic<double> tempo{0.0};
    std::atomic<bool> playing{false};
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new HostTestProcessor(); }
