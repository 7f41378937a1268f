// The standalone program's audio and MIDI device chooser: a device-type
// drop-down (when there is more than one type), the settings panel of the
// current type (output and input device, channel pairs, sample rate, buffer
// size) and the MIDI input list. Every change is applied to the device
// manager at once; its change broadcast reaches the main window, which
// stores the setup. The selector re-reads the MIDI inputs every second.
// Message thread only.
#pragma once

#include "toolkit/controls/FlatControls.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

struct AudioDeviceSetupDetails {
    juce::AudioDeviceManager* manager = nullptr;
    int minNumInputChannels = 0, maxNumInputChannels = 0;
    int minNumOutputChannels = 0, maxNumOutputChannels = 0;
    bool useStereoPairs = false;
};

namespace sdf {

// A pair row's text: "Out 1" and "Out 2" give "Out 1 + 2", "input 11" and
// "input 12" give "input 11 + 12".
juce::String channelPairName(const juce::String& first, const juce::String& second);

// Flips one bit of a channel set within [minNumber, maxNumber] active bits:
// an active bit goes off only above the minimum; at the maximum, switching a
// bit on first switches off the lowest active bit when the new one lies
// above it, else the highest.
void flipChannelBit(juce::BigInteger& channels, int index, int minNumber, int maxNumber);

// The tick images of the channel and MIDI rows, in the rows' text colour:
// the package's icons are drawn black, unreadable on the dark lists.
struct TickImages {
    TickImages();
    ~TickImages();
    std::unique_ptr<juce::Drawable> ticked, unticked; // null when the package lacks one
};

class AudioDeviceSettingsPanel;

class AudioDeviceSelectorComponent : public juce::Component,
                                     public juce::ComboBox::Listener,
                                     public juce::ChangeListener,
                                     public juce::Button::Listener,
                                     public juce::Timer {
public:
    class MidiInputSelectorComponentListBox;

    AudioDeviceSelectorComponent(juce::AudioDeviceManager& manager, int minInputChannels, int maxInputChannels,
                                 int minOutputChannels, int maxOutputChannels, bool showMidiInputOptions,
                                 bool showMidiOutputSelector, bool showChannelsAsStereoPairs,
                                 bool hideAdvancedOptionsWithButton);
    ~AudioDeviceSelectorComponent() override;

    void setItemHeight(int height);
    int getItemHeight() const { return itemHeight; }
    juce::ListBox* getMidiInputSelector() const;

    juce::ComboBox* getDeviceTypeDropDown() const { return deviceTypeDropDown.get(); }
    AudioDeviceSettingsPanel* getSettingsPanel() const { return audioDeviceSettingsComp.get(); }
    MidiInputSelectorComponentListBox* getMidiInputsList() const { return midiInputsList.get(); }

    void resized() override;
    void timerCallback() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void updateAllControls();

private:
    juce::AudioDeviceManager& deviceManager;
    std::unique_ptr<juce::ComboBox> deviceTypeDropDown;
    std::unique_ptr<juce::Label> deviceTypeDropDownLabel;
    std::unique_ptr<AudioDeviceSettingsPanel> audioDeviceSettingsComp;
    juce::String audioDeviceSettingsCompType;
    int itemHeight = 22;
    const int minOutputChannels, maxOutputChannels, minInputChannels, maxInputChannels;
    const bool showChannelsAsStereoPairs, hideAdvancedOptionsWithButton;
    std::unique_ptr<MidiInputSelectorComponentListBox> midiInputsList;
    std::unique_ptr<juce::Label> midiInputsLabel;
    std::unique_ptr<juce::ComboBox> midiOutputSelector;
    std::unique_ptr<juce::Label> midiOutputLabel;

    JUCE_DECLARE_NON_COPYABLE(AudioDeviceSelectorComponent)
};

class AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox : public sdf::ListBox,
                                                                         public juce::ListBoxModel {
public:
    explicit MidiInputSelectorComponentListBox(juce::AudioDeviceManager& manager);
    ~MidiInputSelectorComponentListBox() override;

    // Reads the MIDI input devices again and repaints.
    void refreshItems();
    const juce::StringArray& getItems() const { return items; }
    bool isRowTicked(int row) const;
    void flipRow(int row);

    void paint(juce::Graphics& g) override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) override;
    void returnKeyPressed(int row) override;

private:
    juce::AudioDeviceManager& deviceManager;
    juce::StringArray items;
    juce::StringArray identifiers;
    TickImages ticks;
};

class AudioDeviceSettingsPanel : public juce::Component,
                                 public juce::ChangeListener,
                                 public juce::ComboBox::Listener,
                                 public juce::Button::Listener {
public:
    class ChannelSelectorListBox;

    AudioDeviceSettingsPanel(juce::AudioIODeviceType& type, const AudioDeviceSetupDetails& setup,
                             bool hideAdvancedOptionsWithButton);
    ~AudioDeviceSettingsPanel() override;

    void updateAllControls();

    juce::ComboBox* getOutputDeviceDropDown() const { return outputDeviceDropDown.get(); }
    juce::ComboBox* getInputDeviceDropDown() const { return inputDeviceDropDown.get(); }
    juce::ComboBox* getSampleRateDropDown() const { return sampleRateDropDown.get(); }
    juce::ComboBox* getBufferSizeDropDown() const { return bufferSizeDropDown.get(); }
    ChannelSelectorListBox* getOutputChanList() const { return outputChanList.get(); }
    ChannelSelectorListBox* getInputChanList() const { return inputChanList.get(); }

    void resized() override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    void updateControlPanelButton();
    void updateResetButton();
    void updateOutputsComboBox();
    void updateInputsComboBox();
    void updateSampleRateComboBox(juce::AudioIODevice* device);
    void updateBufferSizeComboBox(juce::AudioIODevice* device);
    void addNamesToDeviceBox(juce::ComboBox& box, bool isInputs);
    void showCorrectDeviceName(juce::ComboBox* box, bool isInput);
    juce::Label* makeLabel(const juce::String& text, juce::Component& attachTo, juce::Justification justification);

    juce::AudioIODeviceType& type;
    const AudioDeviceSetupDetails setup;
    std::unique_ptr<juce::ComboBox> outputDeviceDropDown, inputDeviceDropDown, sampleRateDropDown, bufferSizeDropDown;
    std::unique_ptr<juce::Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel,
        inputChanLabel, outputChanLabel;
    std::unique_ptr<juce::TextButton> showUIButton, showAdvancedSettingsButton, resetDeviceButton;
    std::unique_ptr<ChannelSelectorListBox> inputChanList, outputChanList;

    JUCE_DECLARE_NON_COPYABLE(AudioDeviceSettingsPanel)
};

class AudioDeviceSettingsPanel::ChannelSelectorListBox : public sdf::ListBox, public juce::ListBoxModel {
public:
    enum BoxType { audioInputType = 0, audioOutputType = 1 };

    ChannelSelectorListBox(const AudioDeviceSetupDetails& setup, BoxType type, const juce::String& noItemsText);
    ~ChannelSelectorListBox() override;

    void refresh();
    const juce::StringArray& getItems() const { return items; }
    bool isRowTicked(int row) const;
    void flipRow(int row);
    // Rows x row height + the outline: always 4 rows (102 pixels) here.
    int getBestHeight() const;

    void paint(juce::Graphics& g) override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) override;
    void returnKeyPressed(int row) override;

private:
    const AudioDeviceSetupDetails setup;
    const BoxType type;
    const juce::String noItemsText;
    juce::StringArray items;
    TickImages ticks;
};

} // namespace sdf
