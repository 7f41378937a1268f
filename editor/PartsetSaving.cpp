/*
 * Asks for a name, checks it and writes one part of the sound under it. EditorBase::savePartset
 * collects the services, works out the part's folder and opens the name dialog with a validator
 * and a closing callback. The validator lets the dialog finish only through confirm(), either
 * directly or after a Yes to replacing a file. The callback then does the writing and turns a
 * failure into one fixed message.
 */
#include "editor/PartsetSaving.h"

#include "core/files/FileSystem.h"
#include "core/plugin/EditorServices.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/Partsets.h"
#include "editor/EditorBase.h"

#include <stdexcept>

juce::String partsetFolder(const filesystem::FileSystem& fileSystem, const PartsetDescriptor& descriptor) {
    return fileSystem.getFolder(filesystem::joinUrl("Partsets", descriptor.getId()));
}

void PartsetNameValidator::Callback::alertClosed(int result) {
    // Result 1 is the Yes answer; with another result the name is not confirmed and nothing is
    // replaced.
    if (result == 1)
        confirmation.confirm();
}

void PartsetNameValidator::validate(juce::Component* dialog, const juce::String& name,
                                    ValidatorConfirmation& confirmation) {
    if (name.isEmpty()) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon, "Please specify a name for this partset.", nullptr,
                         dialog);
        return;
    }
    // Tested before the path is built below, because the name goes into it unchanged.
    if (!filesystem::isValidName(name)) {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon,
                         "This name cannot be used because it contains invalid letters.", nullptr, dialog);
        return;
    }
    // An empty folder skips this test, so the name is confirmed and a missing folder only shows up
    // when saving. Otherwise the name "Soft" is looked up as "<folder>/Soft.xml".
    if (folder.isNotEmpty() && filesystem::toFile(folder + "/" + name + ".xml").exists()) {
        showYesNoAlert(juce::MessageBoxIconType::QuestionIcon,
                       "A partset with that name already exists. Do you want to replace it?",
                       new Callback(confirmation), dialog);
        return;
    }
    confirmation.confirm();
}

PartsetNameDialogClosedCallback::PartsetNameDialogClosedCallback(GenericNameDialog* dialog,
                                                                 DocumentState& documentState,
                                                                 filesystem::PresetFileParser& parser,
                                                                 const filesystem::FileSystem& fileSystem,
                                                                 const PartsetDescriptor& descriptor)
    : dialog(dialog), documentState(documentState), parser(parser), fileSystem(fileSystem),
      descriptor(descriptor) {}

// Reads the name from the dialog through a plain pointer, so it must run while the dialog still
// exists.
void PartsetNameDialogClosedCallback::dialogClosed(int result) {
    if (result == 0)
        return;
    // Written beside the target and renamed over it when complete: an
    // existing partset stays until its replacement is on disk.
    try {
        savePartsetFile(documentState, parser, fileSystem, descriptor, dialog->getName());
    } catch (const std::exception&) {
        throw std::runtime_error(kPartsetCannotSave);
    }
}

void EditorBase::savePartset(int partsetId) {
    auto* registry = core->getPartsetRegistry();
    auto* fileSystem = core->getFileSystem();
    auto* parser = core->getPresetFileParser();
    if (registry == nullptr || fileSystem == nullptr || parser == nullptr || documentState == nullptr)
        return;
    const PartsetDescriptor* descriptor = nullptr;
    try {
        // The address is kept by the callback below, so the registry's entry must outlive the
        // dialog.
        descriptor = &registry->get(partsetId);
    } catch (const std::exception&) {
        return;  // a part the registry does not know: nothing to show
    }
    const auto folder = partsetFolder(*fileSystem, *descriptor);
    auto* dialog = new GenericNameDialog({}, new PartsetNameValidator(folder), "Name:");
    auto callback =
        std::make_shared<PartsetNameDialogClosedCallback>(dialog, *documentState, *parser, *fileSystem, *descriptor);
    SDFModalDialogWindow::show("Save Partial Preset", dialog, scale, callback, true,
                               juce::DocumentWindow::closeButton);
}
