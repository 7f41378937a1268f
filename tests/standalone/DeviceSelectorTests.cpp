// The audio device selector over device types of the test's own (no sound
// card, and a device with known rates, sizes and channels) and, with
// --with-jack, over the program's device manager against jackd's dummy
// backend (exit 77, skipped, when no JACK server can be reached from here,
// for example a 64-bit jackd and a 32-bit client under an emulator).
#include "JackServer.h"
#include "standalone/AudioDeviceSelector.h"
#include "standalone/DeviceManager.h"
#include "standalone/JackDevice.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

// A device without hardware: open notes what it is asked for and the getters hand that back. The
// manager reads rate, size and active channels from the device after opening it, so a choice made
// in the selector can be checked in the manager's setup.
class FakeDevice : public juce::AudioIODevice {
public:
    FakeDevice(const juce::String& name, const juce::String& typeName) : juce::AudioIODevice(name, typeName) {}
    // An even and an odd number of channels on purpose: four outputs make two full pairs, while
    // three inputs leave "input 13" in a row of its own.
    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2", "Out 3", "Out 4"}; }
    juce::StringArray getInputChannelNames() override { return {"input 11", "input 12", "input 13"}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256, 512}; }
    int getDefaultBufferSize() override { return 256; }
    // Takes any rate and size, listed or not; zero or less falls back to 48000 and 256. The empty
    // string returned is JUCE's sign of success.
    juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override {
        inputs = ins;
        outputs = outs;
        sampleRate = rate > 0 ? rate : 48000.0;
        bufferSize = size > 0 ? size : 256;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // The callback is dropped, so no audio block is ever processed; the manager sees just the
    // playing flag.
    void start(juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    // Has to stay empty: the manager asks for it right after start and takes any text as a failed
    // opening.
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    double sampleRate = 48000.0;
    int bufferSize = 256;
    bool opened = false, playing = false;
};

// A device type with a fixed list of names, the same for inputs and outputs. Scanning has nothing
// to do, because the list is complete from construction on.
class FakeType : public juce::AudioIODeviceType {
public:
    FakeType(const juce::String& name, juce::StringArray devices) : juce::AudioIODeviceType(name), names(devices) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return names; }
    // Also the answer for an empty list: a StringArray gives an empty string for an index past its
    // end, which means no device.
    int getDefaultDeviceIndex(bool) const override { return 0; }
    // A null device and a name outside the list both give -1.
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override {
        return device != nullptr ? names.indexOf(device->getName()) : -1;
    }
    // True gives the panel one drop-down for outputs and another for inputs; the tests read both.
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // One device serves both directions and goes by the output's name; the input's name counts
    // when the output is empty. An unknown name gives null. The caller owns the result. The device
    // carries this type's name, which the manager reports as the current type once the device is
    // open.
    juce::AudioIODevice* createDevice(const juce::String& out, const juce::String& in) override {
        const auto name = out.isNotEmpty() ? out : in;
        return names.contains(name) ? new FakeDevice(name, getTypeName()) : nullptr;
    }

private:
    juce::StringArray names;
};

// Puts the test's own types in place of the platform's, so the results don't depend on the
// machine's sound cards. The manager asks for the types on first use, after construction, when the
// list is already filled.
class FakeManager : public juce::AudioDeviceManager {
public:
    explicit FakeManager(std::vector<std::pair<juce::String, juce::StringArray>> t) : types(std::move(t)) {}

protected:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& list) override {
        for (auto& [name, devices] : types)
            list.add(new FakeType(name, devices));
    }

private:
    std::vector<std::pair<juce::String, juce::StringArray>> types;
};

// The selector as the Devices page makes it: 0..2 channels each way,
// MIDI inputs, stereo pairs, advanced settings shown.
std::unique_ptr<sdf::AudioDeviceSelectorComponent> makeSelector(juce::AudioDeviceManager& m) {
    // The selector keeps using the manager, so the manager must outlive it; the tests declare the
    // manager first. The minimum of 0 allows no active channel at all, and the maximum of 2 allows
    // one stereo pair at a time.
    auto s = std::make_unique<sdf::AudioDeviceSelectorComponent>(m, 0, 2, 0, 2, true, false, true, false);
    s->setSize(468, 640);
    return s;
}

// Gives the texts in the box's order, so one comparison checks their number, order and wording.
juce::StringArray itemTexts(juce::ComboBox& box) {
    juce::StringArray out;
    for (int i = 0; i < box.getNumItems(); ++i)
        out.add(box.getItemText(i));
    return out;
}

// A label attached to a component becomes its sibling, so the search goes through the parent's
// children. The component must already have a parent; null means that no label is attached to it.
juce::Label* labelFor(juce::Component& c) {
    for (auto* l : c.getParentComponent()->getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(l); label != nullptr && label->getAttachedComponent() == &c)
            return label;
    return nullptr;
}

void settle() { test_support::settleMessages(50); }

} // namespace

TEST(DeviceSelector, ChannelPairNames) {
    // What both names share is written once, cut at a word and not inside a number: "input 11" and
    // "input 12" share "input 1", yet give "input 11 + 12". Names with nothing in common stay
    // whole, trimmed of outer spaces.
    EXPECT_EQ(sdf::channelPairName("Out 1", "Out 2"), "Out 1 + 2");
    EXPECT_EQ(sdf::channelPairName("input 11", "input 12"), "input 11 + 12");
    EXPECT_EQ(sdf::channelPairName(" Left ", "Right"), "Left + Right");
}

TEST(DeviceSelector, NoSoundCard) {
    FakeManager manager({{juce::String("ALSA"), juce::StringArray()}});
    manager.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(manager);
    EXPECT_EQ(selector->getDeviceTypeDropDown(), nullptr); // one type only
    auto* panel = selector->getSettingsPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->getOutputDeviceDropDown(), nullptr);
    EXPECT_EQ(itemTexts(*panel->getOutputDeviceDropDown()), juce::StringArray("No Device"));
    // Devices have ids from 1 up and "No Device" has -1, since a ComboBox keeps 0 for nothing
    // selected.
    EXPECT_EQ(panel->getOutputDeviceDropDown()->getSelectedId(), -1);
    EXPECT_EQ(itemTexts(*panel->getInputDeviceDropDown()), juce::StringArray("No Device"));
    EXPECT_EQ(labelFor(*panel->getOutputDeviceDropDown())->getText(), "Output:");
    // With no device open there are no rates or sizes to offer, so these drop-downs are not made.
    EXPECT_EQ(panel->getSampleRateDropDown(), nullptr);
    EXPECT_EQ(panel->getBufferSizeDropDown(), nullptr);
    // The MIDI list shows what the system has (nothing on a bare machine).
    juce::StringArray midi;
    for (const auto& d : juce::MidiInput::getAvailableDevices())
        midi.add(d.name);
    ASSERT_NE(selector->getMidiInputsList(), nullptr);
    EXPECT_EQ(selector->getMidiInputsList()->getItems(), midi);
    EXPECT_EQ(labelFor(*selector->getMidiInputsList())->getText(), "MIDI Inputs:");
}

TEST(DeviceSelector, RatesSizesAndStereoPairs) {
    FakeManager manager({{"ALSA", {"Card A"}}, {"JACK", {"Server"}}});
    juce::AudioDeviceManager::AudioDeviceSetup initial;
    initial.outputDeviceName = "Card A";
    initial.inputDeviceName = "Card A";
    initial.sampleRate = 48000;
    initial.bufferSize = 256;
    // The setup leaves the default-channels flags on, so the manager opens the first two channels
    // each way. That is why the first output pair is ticked below.
    manager.initialise(2, 2, nullptr, false, {}, &initial);
    auto selector = makeSelector(manager);
    ASSERT_NE(selector->getDeviceTypeDropDown(), nullptr);
    EXPECT_EQ(itemTexts(*selector->getDeviceTypeDropDown()), juce::StringArray({"ALSA", "JACK"}));
    EXPECT_EQ(labelFor(*selector->getDeviceTypeDropDown())->getText(), "Audio Device Type:");
    auto* panel = selector->getSettingsPanel();
    EXPECT_EQ(itemTexts(*panel->getOutputDeviceDropDown()), juce::StringArray({"Card A", "No Device"}));
    EXPECT_EQ(panel->getOutputDeviceDropDown()->getSelectedId(), 1);
    EXPECT_EQ(itemTexts(*panel->getSampleRateDropDown()), juce::StringArray({"44100 Hz", "48000 Hz"}));
    // Rates and buffer sizes serve as their own item ids, unlike devices, which are numbered.
    EXPECT_EQ(panel->getSampleRateDropDown()->getSelectedId(), 48000);
    // The times follow from the current rate: 256 / 48000 s is 5.33 ms and 512 / 48000 s is 10.67
    // ms, rounded to one decimal.
    EXPECT_EQ(itemTexts(*panel->getBufferSizeDropDown()),
              juce::StringArray({"256 samples (5.3 ms)", "512 samples (10.7 ms)"}));
    EXPECT_EQ(panel->getBufferSizeDropDown()->getSelectedId(), 256);

    {
        // What the Devices page shows for a working device.
        juce::Image image(juce::Image::ARGB, selector->getWidth(), selector->getHeight(), true);
        {
            // The Graphics has a scope of its own so that drawing is finished before the image is
            // saved.
            juce::Graphics g(image);
            g.fillAll(juce::Colour(0xFF22222C));
            selector->paintEntireComponent(g, true);
        }
        test_support::savePng(image, juce::File(LYRANT_STANDALONE_RENDER_DIR), "device-selector");
    }
    auto* outs = panel->getOutputChanList();
    auto* ins = panel->getInputChanList();
    ASSERT_NE(outs, nullptr);
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(outs->getItems(), juce::StringArray({"Out 1 + 2", "Out 3 + 4"}));
    EXPECT_EQ(ins->getItems(), juce::StringArray({"input 11 + 12", "input 13"}));
    EXPECT_EQ(outs->getBestHeight(), 102);
    EXPECT_EQ(labelFor(*outs)->getText(), "Output Channels:");
    EXPECT_TRUE(outs->isRowTicked(0));
    // Both tick boxes, ticked (row 0) and not (row 1), stand out light on the
    // dark list; the ticked one shows its tick cut out of the box.
    for (const int row : {0, 1}) {
        juce::Image image(juce::Image::RGB, 200, 25, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colour(0xFF202020));
            outs->paintListBoxItem(row, g, 200, 25, false);
        }
        // Both start at the opposite extreme, so the first pixel read replaces them. The
        // background 0x20 has a brightness of 32/255, about 0.13: it passes the dark limit, while
        // a value above 0.8 has to come from the drawn box.
        float brightest = 0.0f, darkest = 1.0f;
        for (int y = 3; y < 21; ++y)
            for (int x = 6; x < 24; ++x) {
                brightest = std::max(brightest, image.getPixelAt(x, y).getBrightness());
                darkest = std::min(darkest, image.getPixelAt(x, y).getBrightness());
            }
        EXPECT_GT(brightest, 0.8f) << "row " << row;
        EXPECT_LT(darkest, 0.2f) << "row " << row;
    }
    // Ticking the second pair moves the only active pair there.
    outs->flipRow(1);
    // One bit per channel: the second pair is channels 2 and 3, so 0b0011 becomes 0b1100.
    EXPECT_EQ(manager.getAudioDeviceSetup().outputChannels.toInteger(), 0b1100);
    EXPECT_FALSE(outs->isRowTicked(0));
    // Unticking the active pair leaves none.
    outs->flipRow(1);
    EXPECT_EQ(manager.getAudioDeviceSetup().outputChannels.toInteger(), 0);

    // A rate chosen in the drop-down reaches the device.
    panel->getSampleRateDropDown()->setSelectedId(44100, juce::sendNotificationSync);
    // The synchronous notification runs the selector's handler inside setSelectedId, so the setup
    // can be read at once.
    EXPECT_EQ(manager.getAudioDeviceSetup().sampleRate, 44100.0);
    panel->getBufferSizeDropDown()->setSelectedId(512, juce::sendNotificationSync);
    EXPECT_EQ(manager.getAudioDeviceSetup().bufferSize, 512);

    // "No Device" for the output drops it from the setup.
    panel->getOutputDeviceDropDown()->setSelectedId(-1, juce::sendNotificationSync);
    EXPECT_EQ(manager.getAudioDeviceSetup().outputDeviceName, "");

    // Another type rebuilds the panel for it.
    selector->getDeviceTypeDropDown()->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(manager.getCurrentAudioDeviceType(), "JACK");
    // The pointers taken earlier belong to the previous panel, so the panel is fetched again.
    ASSERT_NE(selector->getSettingsPanel(), nullptr);
    EXPECT_EQ(itemTexts(*selector->getSettingsPanel()->getOutputDeviceDropDown()),
              juce::StringArray({"Server", "No Device"}));
    settle();
}

// Needs the server that main starts with 48000 Hz and 256 frames. The suite's name keeps it out of
// the plain run, whose filter "DeviceSelector.*" wants the dot right after "DeviceSelector".
TEST(DeviceSelectorJack, DummyBackend) {
    StandaloneDeviceManager manager;
    manager.initialise(2, 2, nullptr, true);
    auto selector = makeSelector(manager);
    ASSERT_NE(selector->getDeviceTypeDropDown(), nullptr);
    EXPECT_EQ(itemTexts(*selector->getDeviceTypeDropDown()), juce::StringArray({"ALSA", "JACK"}));
    int jack = 0;
    // Looks the id up by its text, so the switch doesn't depend on the order of the types.
    for (int i = 0; i < selector->getDeviceTypeDropDown()->getNumItems(); ++i)
        if (selector->getDeviceTypeDropDown()->getItemText(i) == "JACK")
            jack = selector->getDeviceTypeDropDown()->getItemId(i);
    selector->getDeviceTypeDropDown()->setSelectedId(jack, juce::sendNotificationSync);
    ASSERT_EQ(manager.getCurrentAudioDeviceType(), "JACK");
    // The device may open after the switch returns, so messages are pumped until it is there; the
    // controls are then refreshed to show it.
    ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return manager.getCurrentAudioDevice() != nullptr; }, 10000));
    selector->updateAllControls();
    auto* panel = selector->getSettingsPanel();
    ASSERT_NE(panel, nullptr);
    auto* outputs = panel->getOutputDeviceDropDown();
    ASSERT_NE(outputs, nullptr);
    EXPECT_GE(outputs->getNumItems(), 2);
    EXPECT_EQ(outputs->getItemText(outputs->getNumItems() - 1), "No Device");
    EXPECT_GT(outputs->getSelectedId(), 0);
    ASSERT_NE(panel->getSampleRateDropDown(), nullptr);
    // A running JACK server has one rate and one block size, so each list holds a single entry,
    // equal to what main passed to start.
    EXPECT_EQ(itemTexts(*panel->getSampleRateDropDown()), juce::StringArray("48000 Hz"));
    EXPECT_EQ(itemTexts(*panel->getBufferSizeDropDown()), juce::StringArray("256 samples (5.3 ms)"));
    ASSERT_NE(panel->getOutputChanList(), nullptr);
    EXPECT_EQ(panel->getOutputChanList()->getItems(), juce::StringArray("playback_1 + playback_2"));
    EXPECT_TRUE(panel->getOutputChanList()->isRowTicked(0));
    ASSERT_NE(selector->getMidiInputsList(), nullptr);
    // The selector goes before the device closes, as it refers to the manager; the device closes
    // before main stops the server.
    selector.reset();
    manager.closeAudioDevice();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool withJack = false;
    // InitGoogleTest has already taken its own flags out of argv. The filter set further down
    // comes after it too, so it replaces one given on the command line.
    for (int i = 1; i < argc; ++i)
        withJack = withJack || std::strcmp(argv[i], "--with-jack") == 0;
    // Must live through the whole test run: components and messages need JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI gui;
    standalone_test::JackServer jack;
    if (withJack) {
        std::string reason;
        if (!jack.start(48000, 256, reason)) {
            std::cout << "SKIPPED: " << reason << std::endl;
            return 77;
        }
        if (jackdevice::library() == nullptr) {
            std::cout << "SKIPPED: libjack.so.0 could not be loaded" << std::endl;
            return 77;
        }
        ::testing::GTEST_FLAG(filter) = "DeviceSelectorJack.*";
    } else {
        ::testing::GTEST_FLAG(filter) = "DeviceSelector.*";
    }
    // The result is kept so that the server is stopped before main returns it.
    const int result = RUN_ALL_TESTS();
    jack.stop();
    return result;
}
