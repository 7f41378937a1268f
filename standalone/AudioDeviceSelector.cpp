/*
 * Builds an audio settings page on top of a JUCE AudioDeviceManager, which holds the real state;
 * the controls here are views of it that are refilled on demand. The outer selector picks the
 * driver type and the MIDI devices, and builds one settings panel for the type on show, which in
 * turn owns the device boxes, channel lists, sample rate and buffer size. A user action edits a
 * fetched setup or calls the manager directly, and the manager's change message then leads
 * selector and panel to reread it. The selector also polls once a second. Programmatic updates to
 * the boxes are sent without notification, so that a refresh is not mistaken for a user's choice.
 */
#include "standalone/AudioDeviceSelector.h"

#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace sdf {

namespace {

// Shared by the list styling and by the height sums in resized() and getBestHeight(), so the
// computed heights stay whole numbers of rows.
constexpr int kRowHeight = 25;

juce::Font regularFont() { return FontHolder::getInstance()->getRegular(); }

void styleList(juce::ListBox& list) {
    list.setOutlineThickness(1);
    list.setColour(juce::ListBox::outlineColourId, juce::Colour(0xFF202020));
    list.setRowHeight(kRowHeight);
}

// A failed load yields null instead of an exception, so a missing image costs the row its tick
// mark but not the whole page. paintTickRow() tests for that null.
std::unique_ptr<juce::Drawable> tickIcon(const char* path) {
    try {
        return gfx::loadIcon(path, ColourPalette(5));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A channel or MIDI row: selection, tick image, text.
void paintTickRow(juce::Graphics& g, int width, int height, bool selected, bool focused, bool ticked,
                  const TickImages& images, const juce::String& text) {
    // The fill stops one pixel short of the row's height, which leaves a thin gap between
    // neighbouring selected rows.
    if (selected)
        fillRowBackground(g, juce::Rectangle<int>(0, 0, width, height - 1).toFloat(), focused);
    // At a row height of 25 the image starts at x = 6 and is 18 wide, so it ends at 24, clear of
    // the text that starts at 30.
    if (auto* image = ticked ? images.ticked.get() : images.unticked.get())
        image->drawWithin(g, juce::Rectangle<float>((float) (height - 19), 3.0f, 18.0f, 18.0f),
                          juce::RectanglePlacement::stretchToFit, 1.0f);
    // The click handlers use the same sum, row height + 5, as the right edge of the tick area.
    // Change one and the others must follow, or clicks on the text will flip the row.
    const int x = height + 5;
    g.setColour(ColourPalette(5));
    g.setFont(regularFont());
    g.drawText(text, x, 0, width - x - 2, height, juce::Justification::centredLeft, true);
}

// The untranslated text becomes the component name and the translated one is displayed. The caller
// owns the returned label; every call here puts it into a smart pointer at once.
juce::Label* attachLabel(const juce::String& text, juce::Component& control, juce::Justification justification) {
    auto* label = new juce::Label(text, TRANS(text));
    label->setFont(regularFont());
    label->setJustificationType(justification);
    // With true the label sits to the left of the control and follows it when it moves, so most
    // layout code places only the controls.
    label->attachToComponent(&control, true);
    return label;
}

// The selector's layout column: take rows from the top of what is left.
struct Column {
    juce::Rectangle<int> area;
    // The height is clamped to what remains, so a column that has run out hands back shorter or
    // empty rectangles.
    juce::Rectangle<int> take(int h) { return area.removeFromTop(std::min(h, area.getHeight())); }
    void skip(int h) { area.removeFromTop(std::min(h, area.getHeight())); }
};

} // namespace

TickImages::TickImages() : ticked(tickIcon("framework/checked.svg")), unticked(tickIcon("framework/unchecked.svg")) {}

TickImages::~TickImages() = default;

// Joins two channel names and drops from the second the words they share at the front: "Input 1"
// and "Input 2" give "Input 1 + 2". Without a shared first word both names appear in full.
juce::String channelPairName(const juce::String& name1, const juce::String& name2) {
    juce::String commonBit;
    // Tries ever longer prefixes, ignoring case, and keeps the last that matches. The longest one
    // tested is a character short of name1, so even identical names leave something for the
    // right-hand side.
    for (int j = 0; j < name1.length(); ++j)
        if (name1.substring(0, j).equalsIgnoreCase(name2.substring(0, j)))
            commonBit = name1.substring(0, j);
    // Split only at white space: "input 11" + "input 12" must not read "input 11 + 2".
    while (commonBit.isNotEmpty() && !juce::CharacterFunctions::isWhitespace(commonBit.getLastCharacter()))
        commonBit = commonBit.dropLastCharacters(1);
    return name1.trim() + " + " + name2.substring(commonBit.length()).trim();
}

// Toggles one bit while keeping the number of set bits within the limits. Switching off is refused
// at the minimum; switching on at the maximum makes room by clearing another bit. The stereo lists
// pass in pair numbers instead of channel numbers.
void flipChannelBit(juce::BigInteger& channels, int index, int minNumber, int maxNumber) {
    const int numActive = channels.countNumberOfSetBits();
    if (channels[index]) {
        if (numActive > minNumber)
            channels.setBit(index, false);
        return;
    }
    if (numActive >= maxNumber) {
        // With a maximum of 2 and bits 0 and 1 set, choosing 3 clears the lowest and leaves 1 and
        // 3. With 2 and 3 set, choosing 0 lies below the lowest, so the highest goes and 0 and 2
        // remain. An empty set gives -1 and nothing is cleared.
        const int first = channels.findNextSetBit(0);
        const int last = channels.getHighestBit();
        if (first >= 0)
            channels.setBit(index > first ? first : last, false);
    }
    channels.setBit(index, true);
}

// ---- the selector

AudioDeviceSelectorComponent::AudioDeviceSelectorComponent(juce::AudioDeviceManager& manager, int minInputs,
                                                           int maxInputs, int minOutputs, int maxOutputs,
                                                           bool showMidiInputOptions, bool showMidiOutput,
                                                           bool stereoPairs, bool hideAdvanced)
    : deviceManager(manager), minOutputChannels(minOutputs), maxOutputChannels(maxOutputs),
      minInputChannels(minInputs), maxInputChannels(maxInputs), showChannelsAsStereoPairs(stereoPairs),
      hideAdvancedOptionsWithButton(hideAdvanced) {
    const auto& types = deviceManager.getAvailableDeviceTypes();
    // A single driver type leaves nothing to choose, so the box is not created. The other methods
    // therefore test the pointer before using it.
    if (types.size() > 1) {
        deviceTypeDropDown = std::make_unique<juce::ComboBox>();
        // Item ids are the type's index plus one, because a ComboBox reserves id 0 for "nothing
        // selected". Readers of the id subtract the one again.
        for (int i = 0; i < types.size(); ++i)
            deviceTypeDropDown->addItem(types.getUnchecked(i)->getTypeName(), i + 1);
        addAndMakeVisible(deviceTypeDropDown.get());
        deviceTypeDropDown->addListener(this);
        deviceTypeDropDownLabel.reset(attachLabel("Audio Device Type:", *deviceTypeDropDown,
                                                  juce::Justification::centredRight));
    }
    if (showMidiInputOptions) {
        midiInputsList = std::make_unique<MidiInputSelectorComponentListBox>(deviceManager);
        addAndMakeVisible(midiInputsList.get());
        midiInputsLabel.reset(attachLabel("MIDI Inputs:", *midiInputsList, juce::Justification::topRight));
    }
    if (showMidiOutput) {
        midiOutputSelector = std::make_unique<juce::ComboBox>();
        addAndMakeVisible(midiOutputSelector.get());
        midiOutputSelector->addListener(this);
        midiOutputLabel.reset(attachLabel("MIDI Output:", *midiOutputSelector, juce::Justification::centredRight));
    }
    deviceManager.addChangeListener(this);
    // Fills the controls and builds the settings panel straight away, so the page is complete
    // before the first timer tick or change message.
    updateAllControls();
    startTimer(1000);
}

AudioDeviceSelectorComponent::~AudioDeviceSelectorComponent() {
    // Both sources of updateAllControls() calls are cut off before any control is destroyed. The
    // panel goes next, by hand, and its destructor takes it off the manager's listener list.
    stopTimer();
    deviceManager.removeChangeListener(this);
    audioDeviceSettingsComp.reset();
}

// The settings panel asks its parent for this height during its own layout, so the one call to
// resized() resizes the rows of both components.
void AudioDeviceSelectorComponent::setItemHeight(int height) {
    itemHeight = height;
    resized();
}

// Null when the selector was built without the MIDI input option. The selector keeps ownership of
// the list.
juce::ListBox* AudioDeviceSelectorComponent::getMidiInputSelector() const { return midiInputsList.get(); }

void AudioDeviceSelectorComponent::resized() {
    const int x = juce::roundToInt(getWidth() * 0.35f);
    const int w = juce::roundToInt(getWidth() * 0.6f);
    // The controls take 60 percent of the width, starting at 35 percent; the labels fit in the
    // space to their left. The column is deliberately far taller than a page, so the clamping in
    // take() does not normally come into play.
    Column column{{x, 15, w, 3000}};
    const int space = itemHeight / 4;

    if (deviceTypeDropDown != nullptr) {
        deviceTypeDropDown->setBounds(column.take(itemHeight));
        column.skip(space * 3);
    }
    if (audioDeviceSettingsComp != nullptr) {
        // The panel works out its own height from its contents, so it has to lay itself out before
        // that height is read. It then gets the full width, because it applies the same 35 and 60
        // percent split inside.
        audioDeviceSettingsComp->resized();
        const int h = audioDeviceSettingsComp->getHeight();
        audioDeviceSettingsComp->setBounds(0, column.area.getY(), getWidth(), h);
        column.skip(h + space);
    }
    if (midiInputsList != nullptr) {
        // The list may grow to eight items' height or to what is left of the page, whichever is
        // less, after keeping back room for the MIDI output box and a gap.
        const int preferred = std::min(itemHeight * 8, getHeight() - column.area.getY() - space - itemHeight);
        const int outline = midiInputsList->getOutlineThickness() * 2;
        int h = midiInputsList->getNumRows() * kRowHeight + outline;
        h = std::min(h, preferred);
        // The lower bound of four rows is applied last and so wins over the cap, even on a small
        // page. Two devices need 2 * 25 + 2 = 52 pixels with the outline, which is raised to 102.
        h = std::max(h, 4 * kRowHeight + outline);
        midiInputsList->setBounds(column.take(h).withX(x).withWidth(w));
        column.skip(space);
    }
    if (midiOutputSelector != nullptr)
        midiOutputSelector->setBounds(column.take(itemHeight));
}

// Polling picks up MIDI devices that are plugged in or removed, since both MIDI lists are read
// afresh in each update.
void AudioDeviceSelectorComponent::timerCallback() { updateAllControls(); }

void AudioDeviceSelectorComponent::buttonClicked(juce::Button*) {}

void AudioDeviceSelectorComponent::comboBoxChanged(juce::ComboBox* box) {
    if (box == deviceTypeDropDown.get()) {
        const auto& types = deviceManager.getAvailableDeviceTypes();
        // Indexing the type array out of range gives null, so having no selection (id 0, index -1)
        // falls through without any action.
        if (auto* type = types[deviceTypeDropDown->getSelectedId() - 1]) {
            // The old panel is removed before the switch, so it cannot react to a change of type
            // that is no longer its own. The null pointer also makes updateAllControls() build a
            // new panel.
            audioDeviceSettingsComp.reset();
            deviceManager.setCurrentAudioDeviceType(type->getTypeName(), true);
            updateAllControls();
        }
    } else if (box == midiOutputSelector.get() && box != nullptr) {
        auto name = midiOutputSelector->getText();
        if (name == TRANS("No Device"))
            name = {};
        // "No Device" has been turned into an empty name, which finds no match here; the
        // identifier then stays empty and the manager is told to use no default output.
        juce::String identifier;
        for (const auto& device : juce::MidiOutput::getAvailableDevices())
            if (device.name == name)
                identifier = device.identifier;
        deviceManager.setDefaultMidiOutputDevice(identifier);
    }
}

void AudioDeviceSelectorComponent::changeListenerCallback(juce::ChangeBroadcaster*) { updateAllControls(); }

// Brings every control in line with the manager. It runs from the constructor, the timer, change
// messages and a change of type, so it has to be harmless to repeat: the panel is kept while the
// type is unchanged, and the boxes are set silently.
void AudioDeviceSelectorComponent::updateAllControls() {
    if (deviceTypeDropDown != nullptr) {
        // With no type current (nothing could be opened at start-up) the
        // first type shows, so its devices can be chosen.
        const auto current = deviceManager.getCurrentAudioDeviceType();
        if (current.isEmpty())
            deviceTypeDropDown->setSelectedId(1, juce::dontSendNotification);
        else
            deviceTypeDropDown->setText(current, juce::dontSendNotification);
    }

    if (audioDeviceSettingsComp == nullptr
        || audioDeviceSettingsCompType != deviceManager.getCurrentAudioDeviceType()) {
        // The stored name is the manager's, which can be empty while the panel shows the first
        // type. Once a type becomes current the names differ, and the panel is rebuilt for it.
        audioDeviceSettingsCompType = deviceManager.getCurrentAudioDeviceType();
        audioDeviceSettingsComp.reset();
        // Relies on the drop-down having been synchronised just above. Without a drop-down the
        // first type is taken.
        const int index = deviceTypeDropDown != nullptr ? deviceTypeDropDown->getSelectedId() - 1 : 0;
        if (auto* type = deviceManager.getAvailableDeviceTypes()[index]) {
            AudioDeviceSetupDetails details;
            details.manager = &deviceManager;
            details.minNumInputChannels = minInputChannels;
            details.maxNumInputChannels = maxInputChannels;
            details.minNumOutputChannels = minOutputChannels;
            details.maxNumOutputChannels = maxOutputChannels;
            details.useStereoPairs = showChannelsAsStereoPairs;
            audioDeviceSettingsComp =
                std::make_unique<AudioDeviceSettingsPanel>(*type, details, hideAdvancedOptionsWithButton);
            // The panel must be a child of the selector before it is updated: its resized() looks
            // for this parent to get the item height and returns early without one.
            addAndMakeVisible(audioDeviceSettingsComp.get());
            audioDeviceSettingsComp->updateAllControls();
        }
    }

    if (midiInputsList != nullptr)
        midiInputsList->refreshItems();

    if (midiOutputSelector != nullptr) {
        midiOutputSelector->clear(juce::dontSendNotification);
        // The id -1 cannot clash with the devices, which count up from 1. It is also the initial
        // value of selected, so an unset or vanished default output shows as "No Device".
        midiOutputSelector->addItem(TRANS("No Device"), -1);
        midiOutputSelector->addSeparator();
        const auto outputs = juce::MidiOutput::getAvailableDevices();
        int selected = -1;
        for (int i = 0; i < outputs.size(); ++i) {
            midiOutputSelector->addItem(outputs[i].name, i + 1);
            if (outputs[i].identifier == deviceManager.getDefaultMidiOutputIdentifier())
                selected = i + 1;
        }
        midiOutputSelector->setSelectedId(selected, juce::dontSendNotification);
    }
    // The panel, the MIDI list or both may have changed height, and everything below them has to
    // move.
    resized();
}

// ---- the MIDI input list

AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::MidiInputSelectorComponentListBox(
    juce::AudioDeviceManager& manager)
    : sdf::ListBox({}, nullptr), deviceManager(manager) {
    // The list serves as its own model. The model is set before refreshItems(), because
    // updateContent() asks the model for the number of rows.
    setModel(this);
    styleList(*this);
    refreshItems();
}

AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::~MidiInputSelectorComponentListBox() {
    // Detaches the model while the items are still alive, so the base class cannot call back into
    // a half-destroyed object.
    setModel(nullptr);
}

// Names and identifiers are filled in step, so one row number indexes both: names are drawn,
// identifiers are passed to the manager.
void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::refreshItems() {
    items.clear();
    identifiers.clear();
    for (const auto& device : juce::MidiInput::getAvailableDevices()) {
        items.add(device.name);
        identifiers.add(device.identifier);
    }
    updateContent();
    repaint();
}

// Asks the manager each time instead of storing the tick, so a repaint shows the device's present
// state even if it was changed elsewhere. A row outside the list counts as not ticked.
bool AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::isRowTicked(int row) const {
    return juce::isPositiveAndBelow(row, identifiers.size())
           && deviceManager.isMidiInputDeviceEnabled(identifiers[row]);
}

void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::flipRow(int row) {
    if (!juce::isPositiveAndBelow(row, identifiers.size()))
        return;
    deviceManager.setMidiInputDeviceEnabled(identifiers[row], !isRowTicked(row));
    repaint();
}

void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::paint(juce::Graphics& g) {
    sdf::ListBox::paint(g);
}

int AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::getNumRows() { return items.size(); }

void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::paintListBoxItem(int row, juce::Graphics& g,
                                                                                      int width, int height,
                                                                                      bool selected) {
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;
    paintTickRow(g, width, height, selected, hasFocusFlag(), isRowTicked(row), ticks, items[row]);
}

void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::listBoxItemClicked(int row,
                                                                                        const juce::MouseEvent& e) {
    selectRow(row);
    // A single click only flips the row inside the tick area, the first 30 pixels at a row height
    // of 25. Further right it merely selects; a double click or the return key flips from there.
    if (e.x < getRowHeight() + 5)
        flipRow(row);
}

void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::listBoxItemDoubleClicked(
    int row, const juce::MouseEvent&) {
    flipRow(row);
}

void AudioDeviceSelectorComponent::MidiInputSelectorComponentListBox::returnKeyPressed(int row) { flipRow(row); }

// ---- the settings panel of one device type

AudioDeviceSettingsPanel::AudioDeviceSettingsPanel(juce::AudioIODeviceType& t, const AudioDeviceSetupDetails& s,
                                                   bool hideAdvanced)
    : type(t), setup(s) {
    if (hideAdvanced) {
        showAdvancedSettingsButton = std::make_unique<juce::TextButton>(TRANS("Show Advanced Settings..."));
        addAndMakeVisible(showAdvancedSettingsButton.get());
        showAdvancedSettingsButton->addListener(this);
    }
    // JUCE requires a scan before a device type can list its names or indices, so this has to
    // precede the first updateAllControls(), which the selector calls after construction.
    type.scanForDevices();
    setup.manager->addChangeListener(this);
}

AudioDeviceSettingsPanel::~AudioDeviceSettingsPanel() { setup.manager->removeChangeListener(this); }

juce::Label* AudioDeviceSettingsPanel::makeLabel(const juce::String& text, juce::Component& attachTo,
                                                 juce::Justification justification) {
    return attachLabel(text, attachTo, justification);
}

// Lays out the visible parts from top to bottom and then sets the panel's own height to what they
// used. The selector reads that height to place the MIDI controls below.
void AudioDeviceSettingsPanel::resized() {
    auto* parent = findParentComponentOfClass<AudioDeviceSelectorComponent>();
    if (parent == nullptr)
        return;
    const int h = parent->getItemHeight();
    const int x = juce::roundToInt(getWidth() * 0.35f);
    const int w = juce::roundToInt(getWidth() * 0.6f);
    Column column{{x, 0, w, 3000}};
    const int space = h / 4;

    if (outputDeviceDropDown != nullptr) {
        outputDeviceDropDown->setBounds(column.take(h));
        column.skip(space);
    }
    if (inputDeviceDropDown != nullptr) {
        inputDeviceDropDown->setBounds(column.take(h));
        column.skip(space);
    }
    for (auto* list : {outputChanList.get(), inputChanList.get()}) {
        if (list == nullptr)
            continue;
        list->setBounds(column.take(list->getBestHeight()));
        // The attached label would otherwise span the whole list. It is given one item's height at
        // the list's middle, and only after the list is placed, since moving the list makes the
        // label reposition itself.
        if (auto* label = list == outputChanList.get() ? outputChanLabel.get() : inputChanLabel.get())
            label->setBounds(0, list->getBounds().getCentreY() - h / 2, x, h);
        column.skip(space);
    }
    column.skip(space * 2);

    // The advanced controls show when there was no button to begin with or once it has been
    // clicked away. No separate flag is kept; the button's visibility is the state.
    const bool advanced = showAdvancedSettingsButton == nullptr || !showAdvancedSettingsButton->isVisible();
    if (showAdvancedSettingsButton != nullptr) {
        // The button uses the spot of the first advanced box and takes nothing from the column,
        // because those boxes are hidden while it is visible.
        showAdvancedSettingsButton->setBounds(x, column.area.getY(), w, h);
        showAdvancedSettingsButton->changeWidthToFitText();
    }
    for (auto* box : {sampleRateDropDown.get(), bufferSizeDropDown.get()}) {
        if (box == nullptr)
            continue;
        box->setVisible(advanced);
        if (advanced) {
            box->setBounds(column.take(h));
            column.skip(space);
        }
    }
    column.skip(space);
    if (showUIButton != nullptr || resetDeviceButton != nullptr) {
        auto row = column.take(h);
        for (auto* button : {showUIButton.get(), resetDeviceButton.get()}) {
            if (button == nullptr)
                continue;
            button->setVisible(advanced);
            button->changeWidthToFitText(h);
            // Each button is as wide as its text, but is cut to what is left of the row, so the
            // pair cannot run past the column's right edge.
            button->setBounds(row.removeFromLeft(std::min(button->getWidth(), row.getWidth())));
            row.removeFromLeft(space);
        }
        column.skip(space);
    }
    // A changed size calls resized() again from inside itself. The second pass ends there, because
    // the height depends on the controls present and the item height, not on the panel's width.
    setSize(getWidth(), column.area.getY());
}

void AudioDeviceSettingsPanel::changeListenerCallback(juce::ChangeBroadcaster*) { updateAllControls(); }

void AudioDeviceSettingsPanel::addNamesToDeviceBox(juce::ComboBox& box, bool isInputs) {
    const auto names = type.getDeviceNames(isInputs);
    box.clear(juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        box.addItem(names[i], i + 1);
    box.addItem(TRANS("No Device"), -1);
    // Starts from "No Device"; the callers then select the real device through
    // showCorrectDeviceName().
    box.setSelectedId(-1, juce::dontSendNotification);
}

void AudioDeviceSettingsPanel::showCorrectDeviceName(juce::ComboBox* box, bool isInput) {
    if (box == nullptr)
        return;
    auto* device = setup.manager->getCurrentAudioDevice();
    const int index = type.getIndexOfDevice(device, isInput);
    // Index 0 becomes id 1, matching addNamesToDeviceBox(). A negative index means that no device
    // was found and is passed on as it is, with -1 being the id of "No Device".
    box->setSelectedId(index < 0 ? index : index + 1, juce::dontSendNotification);
}

void AudioDeviceSettingsPanel::updateOutputsComboBox() {
    // A type that opens input and output as one device has only this box, labelled "Device:", so
    // it is needed even when no output channels are wanted.
    if (setup.maxNumOutputChannels > 0 || !type.hasSeparateInputsAndOutputs()) {
        if (outputDeviceDropDown == nullptr) {
            outputDeviceDropDown = std::make_unique<juce::ComboBox>();
            outputDeviceDropDown->addListener(this);
            addAndMakeVisible(outputDeviceDropDown.get());
            outputDeviceLabel.reset(makeLabel(type.hasSeparateInputsAndOutputs() ? "Output:" : "Device:",
                                              *outputDeviceDropDown, juce::Justification::centredRight));
        }
        addNamesToDeviceBox(*outputDeviceDropDown, false);
    }
    showCorrectDeviceName(outputDeviceDropDown.get(), false);
}

void AudioDeviceSettingsPanel::updateInputsComboBox() {
    // The input box exists only for types that choose inputs separately; for the rest the output
    // box decides both.
    if (setup.maxNumInputChannels > 0 && type.hasSeparateInputsAndOutputs()) {
        if (inputDeviceDropDown == nullptr) {
            inputDeviceDropDown = std::make_unique<juce::ComboBox>();
            inputDeviceDropDown->addListener(this);
            addAndMakeVisible(inputDeviceDropDown.get());
            inputDeviceLabel.reset(
                makeLabel("Input:", *inputDeviceDropDown, juce::Justification::centredRight));
        }
        addNamesToDeviceBox(*inputDeviceDropDown, true);
    }
    showCorrectDeviceName(inputDeviceDropDown.get(), true);
}

void AudioDeviceSettingsPanel::updateControlPanelButton() {
    auto* device = setup.manager->getCurrentAudioDevice();
    // The button is rebuilt on each update because another device may have no control panel. The
    // closing resized() gives the new button its place, or closes the gap.
    showUIButton.reset();
    if (device != nullptr && device->hasControlPanel()) {
        showUIButton = std::make_unique<juce::TextButton>(TRANS("Control Panel"),
                                                          TRANS("Opens the device's own control panel"));
        addAndMakeVisible(showUIButton.get());
        showUIButton->addListener(this);
    }
    resized();
}

void AudioDeviceSettingsPanel::updateResetButton() {
    auto* device = setup.manager->getCurrentAudioDevice();
    // Tied to the control panel as well, because settings changed there are what may call for a
    // reset. Unlike its neighbour, this button is kept across updates, so a layout is needed only
    // when it is created.
    if (device != nullptr && device->hasControlPanel()) {
        if (resetDeviceButton == nullptr) {
            resetDeviceButton = std::make_unique<juce::TextButton>(
                TRANS("Reset Device"), TRANS("Resets the audio interface - sometimes needed after changing a "
                                             "device's properties in its custom control panel"));
            addAndMakeVisible(resetDeviceButton.get());
            resetDeviceButton->addListener(this);
            resized();
        }
    } else {
        resetDeviceButton.reset();
    }
}

// Requires a device that is not null, which updateAllControls() checks. The listener is removed
// and added back at the end, so it is registered once however often the box is refilled.
void AudioDeviceSettingsPanel::updateSampleRateComboBox(juce::AudioIODevice* device) {
    if (sampleRateDropDown == nullptr) {
        sampleRateDropDown = std::make_unique<juce::ComboBox>();
        addAndMakeVisible(sampleRateDropDown.get());
        sampleRateLabel.reset(makeLabel("Sample Rate:", *sampleRateDropDown, juce::Justification::centredRight));
    } else {
        sampleRateDropDown->clear(juce::dontSendNotification);
        sampleRateDropDown->removeListener(this);
    }
    for (auto rate : device->getAvailableSampleRates()) {
        const int rounded = juce::roundToInt(rate);
        // The rate itself serves as the item id, so 44100 appears as "44100 Hz" and
        // comboBoxChanged() can use the selected id as the new rate without a lookup.
        sampleRateDropDown->addItem(juce::String(rounded) + " Hz", rounded);
    }
    sampleRateDropDown->setSelectedId(juce::roundToInt(device->getCurrentSampleRate()), juce::dontSendNotification);
    sampleRateDropDown->addListener(this);
}

void AudioDeviceSettingsPanel::updateBufferSizeComboBox(juce::AudioIODevice* device) {
    if (bufferSizeDropDown == nullptr) {
        bufferSizeDropDown = std::make_unique<juce::ComboBox>();
        addAndMakeVisible(bufferSizeDropDown.get());
        bufferSizeLabel.reset(
            makeLabel("Audio Buffer Size:", *bufferSizeDropDown, juce::Justification::centredRight));
    } else {
        bufferSizeDropDown->clear(juce::dontSendNotification);
        bufferSizeDropDown->removeListener(this);
    }
    double rate = device->getCurrentSampleRate();
    if (rate <= 0.0)
        rate = 48000.0;
    // The id is the size in samples. At 48000 Hz, 512 samples read as 512 * 1000 / 48000, or "10.7
    // ms"; the same size has another duration at another rate, so the texts are rebuilt on each
    // update.
    for (auto size : device->getAvailableBufferSizes())
        bufferSizeDropDown->addItem(juce::String(size) + " samples (" + juce::String(size * 1000.0 / rate, 1)
                                        + " ms)",
                                    size);
    bufferSizeDropDown->setSelectedId(device->getCurrentBufferSizeSamples(), juce::dontSendNotification);
    bufferSizeDropDown->addListener(this);
}

void AudioDeviceSettingsPanel::updateAllControls() {
    updateOutputsComboBox();
    updateInputsComboBox();
    updateControlPanelButton();
    updateResetButton();

    if (auto* device = setup.manager->getCurrentAudioDevice()) {
        // A list is worth showing only if there is a choice. With a minimum of 2 and a two-channel
        // device both must stay on, so there is no list; with a minimum of 0 there is one.
        if (setup.maxNumOutputChannels > 0
            && setup.minNumOutputChannels < device->getOutputChannelNames().size()) {
            if (outputChanList == nullptr) {
                outputChanList = std::make_unique<ChannelSelectorListBox>(
                    setup, ChannelSelectorListBox::audioOutputType, TRANS("(no audio output channels found)"));
                addAndMakeVisible(outputChanList.get());
                outputChanLabel.reset(
                    makeLabel("Output Channels:", *outputChanList, juce::Justification::centredRight));
            }
            outputChanList->refresh();
        } else {
            outputChanLabel.reset();
            outputChanList.reset();
        }
        if (setup.maxNumInputChannels > 0 && setup.minNumInputChannels < device->getInputChannelNames().size()) {
            if (inputChanList == nullptr) {
                inputChanList = std::make_unique<ChannelSelectorListBox>(
                    setup, ChannelSelectorListBox::audioInputType, TRANS("(no audio input channels found)"));
                addAndMakeVisible(inputChanList.get());
                inputChanLabel.reset(makeLabel("Input Channels:", *inputChanList, juce::Justification::centredRight));
            }
            inputChanList->refresh();
        } else {
            inputChanLabel.reset();
            inputChanList.reset();
        }
        updateSampleRateComboBox(device);
        updateBufferSizeComboBox(device);
    } else {
        // Rates and buffer sizes are properties of an open device, so without one their boxes go
        // away. The device boxes stay, since they are the way to open one.
        sampleRateLabel.reset();
        bufferSizeLabel.reset();
        sampleRateDropDown.reset();
        bufferSizeDropDown.reset();
        if (outputDeviceDropDown != nullptr)
            outputDeviceDropDown->setSelectedId(-1, juce::dontSendNotification);
        if (inputDeviceDropDown != nullptr)
            inputDeviceDropDown->setSelectedId(-1, juce::dontSendNotification);
    }

    sendLookAndFeelChange();
    resized();
    int bottom = 0;
    for (auto* child : getChildren())
        bottom = std::max(bottom, child->getBottom());
    setSize(getWidth(), bottom + 4);
}

// Each branch changes one aspect of the manager's current setup and applies it as a whole. A
// failed attempt comes back as text and is reported once at the end.
void AudioDeviceSettingsPanel::comboBoxChanged(juce::ComboBox* box) {
    if (box == nullptr)
        return;
    juce::String error;
    // The panel may show a type that is not current yet (none was).
    if (setup.manager->getCurrentAudioDeviceType() != type.getTypeName())
        setup.manager->setCurrentAudioDeviceType(type.getTypeName(), true);
    // Fetched after the possible change of type above, so the edits start from the setup of the
    // type this panel shows.
    auto config = setup.manager->getAudioDeviceSetup();
    if (box == outputDeviceDropDown.get() || box == inputDeviceDropDown.get()) {
        // Both names are read from the boxes whichever of them changed, so the setup describes
        // exactly the pair on screen. An empty name stands for no device.
        if (outputDeviceDropDown != nullptr)
            config.outputDeviceName =
                outputDeviceDropDown->getSelectedId() < 0 ? juce::String() : outputDeviceDropDown->getText();
        if (inputDeviceDropDown != nullptr)
            config.inputDeviceName =
                inputDeviceDropDown->getSelectedId() < 0 ? juce::String() : inputDeviceDropDown->getText();
        // A combined device needs the same name on both sides, and there is no input box to read
        // it from.
        if (!type.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;
        // The old channel bits belong to another device, so the manager is asked to choose default
        // channels for the direction that changed.
        if (box == inputDeviceDropDown.get())
            config.useDefaultInputChannels = true;
        else
            config.useDefaultOutputChannels = true;
        error = setup.manager->setAudioDeviceSetup(config, true);
        // The device may have failed to open, so the boxes are set back to what the manager really
        // has, not left on the user's choice.
        showCorrectDeviceName(inputDeviceDropDown.get(), true);
        showCorrectDeviceName(outputDeviceDropDown.get(), false);
        updateControlPanelButton();
        resized();
    } else if (box == sampleRateDropDown.get()) {
        // Id 0 means that nothing is selected, which would otherwise be applied as a rate of 0.
        if (sampleRateDropDown->getSelectedId() > 0) {
            config.sampleRate = sampleRateDropDown->getSelectedId();
            error = setup.manager->setAudioDeviceSetup(config, true);
        }
    } else if (box == bufferSizeDropDown.get()) {
        if (bufferSizeDropDown->getSelectedId() > 0) {
            config.bufferSize = bufferSizeDropDown->getSelectedId();
            error = setup.manager->setAudioDeviceSetup(config, true);
        }
    }
    if (error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                               TRANS("Error when trying to open audio device!"), error);
}

void AudioDeviceSettingsPanel::buttonClicked(juce::Button* button) {
    if (button == showAdvancedSettingsButton.get()) {
        // Hiding the button is what switches on the advanced controls: the layout that follows
        // tests its visibility. The choice lasts as long as this panel; a new one starts with the
        // button showing.
        showAdvancedSettingsButton->setVisible(false);
        resized();
    } else if (button == showUIButton.get()) {
        auto* device = setup.manager->getCurrentAudioDevice();
        if (device != nullptr) {
            // An empty modal component blocks input to the program's other windows while the
            // device's own panel is open. As a local variable it ends with this block, and the
            // modal state with it.
            juce::Component modalWindow;
            modalWindow.setOpaque(true);
            modalWindow.addToDesktop(0);
            modalWindow.enterModalState();
            // True means that the settings were changed and the device has to be reopened to take
            // them up.
            if (device->showControlPanel()) {
                setup.manager->closeAudioDevice();
                setup.manager->restartLastAudioDevice();
                if (auto* top = getTopLevelComponent())
                    top->toFront(true);
            }
        }
    } else if (button == resetDeviceButton.get()) {
        // Closing and restarting brings the same device back with its last setup, forcing the
        // driver to start afresh.
        setup.manager->closeAudioDevice();
        setup.manager->restartLastAudioDevice();
    }
}

// ---- a channel list

AudioDeviceSettingsPanel::ChannelSelectorListBox::ChannelSelectorListBox(const AudioDeviceSetupDetails& s, BoxType t,
                                                                         const juce::String& text)
    : sdf::ListBox({}, nullptr), setup(s), type(t), noItemsText(text) {
    setModel(this);
    styleList(*this);
    refresh();
}

AudioDeviceSettingsPanel::ChannelSelectorListBox::~ChannelSelectorListBox() { setModel(nullptr); }

// Rebuilds the row texts from the open device; with no device the list is empty and paint() shows
// the placeholder. In stereo mode row r stands for channels 2r and 2r + 1, so five channels give
// three rows, the last with a single name.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::refresh() {
    items.clear();
    if (auto* device = setup.manager->getCurrentAudioDevice()) {
        const auto names = type == audioInputType ? device->getInputChannelNames() : device->getOutputChannelNames();
        if (setup.useStereoPairs) {
            for (int i = 0; i < names.size(); i += 2) {
                if (i + 1 < names.size())
                    items.add(channelPairName(names[i], names[i + 1]));
                else
                    items.add(names[i].trim());
            }
        } else {
            items = names;
        }
    }
    updateContent();
    repaint();
}

int AudioDeviceSettingsPanel::ChannelSelectorListBox::getBestHeight() const {
    const int rows = items.size();
    // The test for three rows or fewer also keeps jlimit() valid, as its upper limit must not be
    // below 2. At 25 pixels a row, 100 / 25 is 4, so both cases come to four rows, or 102 pixels
    // with the outline; longer lists scroll.
    const int n = rows <= 3 ? 4 : juce::jlimit(2, rows, 100 / kRowHeight);
    return kRowHeight * n + 2 * getOutlineThickness();
}

// Reads the manager's setup afresh for each row drawn. A pair counts as ticked if either of its
// channels is active. The row is not checked here; the painting code does that first.
bool AudioDeviceSettingsPanel::ChannelSelectorListBox::isRowTicked(int row) const {
    const auto config = setup.manager->getAudioDeviceSetup();
    const auto& channels = type == audioInputType ? config.inputChannels : config.outputChannels;
    if (setup.useStereoPairs)
        return channels[row * 2] || channels[row * 2 + 1];
    return channels[row];
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::flipRow(int row) {
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;
    auto config = setup.manager->getAudioDeviceSetup();
    auto& channels = type == audioInputType ? config.inputChannels : config.outputChannels;
    // With the default flag still set the manager would pick the channels itself and ignore the
    // bits chosen here.
    if (type == audioInputType)
        config.useDefaultInputChannels = false;
    else
        config.useDefaultOutputChannels = false;
    const int minimum = type == audioInputType ? setup.minNumInputChannels : setup.minNumOutputChannels;
    const int maximum = type == audioInputType ? setup.maxNumInputChannels : setup.maxNumOutputChannels;
    if (setup.useStereoPairs) {
        // Folds channels into pairs so that the limits can be applied per pair. With a maximum of
        // 2 channels, one pair is allowed: if channels 0 and 1 are on, flipping row 1 drops pair 0
        // and leaves channels 2 and 3.
        juce::BigInteger pairs;
        for (int i = 0; i < 128; ++i)
            pairs.setBit(i, channels[i * 2] || channels[i * 2 + 1]);
        flipChannelBit(pairs, row, minimum / 2, maximum / 2);
        // Writes both channels of each pair, so a pair that was only half active becomes fully
        // active after any flip. The 128 pairs cover channels 0 to 255; higher bits are left as
        // they were.
        for (int i = 0; i < 128; ++i) {
            channels.setBit(i * 2, pairs[i]);
            channels.setBit(i * 2 + 1, pairs[i]);
        }
    } else {
        flipChannelBit(channels, row, minimum, maximum);
    }
    // Applies the edited copy to the device. Until this call the flip exists only in the local
    // setup, and isRowTicked() would still report the old state.
    setup.manager->setAudioDeviceSetup(config, true);
    repaint();
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::paint(juce::Graphics& g) {
    sdf::ListBox::paint(g);
    if (items.isEmpty()) {
        g.setColour(juce::Colours::grey);
        g.setFont(13.0f);
        // Centred in the upper half of the box instead of its middle.
        g.drawText(noItemsText, 0, 0, getWidth(), getHeight() / 2, juce::Justification::centred, true);
    }
}

int AudioDeviceSettingsPanel::ChannelSelectorListBox::getNumRows() { return items.size(); }

void AudioDeviceSettingsPanel::ChannelSelectorListBox::paintListBoxItem(int row, juce::Graphics& g, int width,
                                                                       int height, bool selected) {
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;
    paintTickRow(g, width, height, selected, hasFocusFlag(), isRowTicked(row), ticks, items[row]);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::listBoxItemClicked(int row, const juce::MouseEvent& e) {
    selectRow(row);
    // Same tick area as in the MIDI list, and again derived from the row height so that it matches
    // where paintTickRow() starts the text.
    if (e.x < getRowHeight() + 5)
        flipRow(row);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::listBoxItemDoubleClicked(int row, const juce::MouseEvent&) {
    flipRow(row);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::returnKeyPressed(int row) { flipRow(row); }

} // namespace sdf
