// Saving one part of the sound as a partset: the panels' PartsetSave buttons
// send the UI command 1021 with the part, and EditorBase::savePartset asks
// for a name ("Save Partial Preset"), checks it, asks before replacing an
// existing partset and writes "<data>/Partsets/<part id>/<name>.xml".
//
// The file is written to a temporary file in the part's folder and renamed
// over the target only once it is complete (savePartsetFile), so a failed
// write never costs the partset that was there. Without a writable part
// folder nothing is written and the user is told. Message thread only.
#pragma once

#include "editor/ModalDialogs.h"

class DocumentState;
class PartsetDescriptor;
namespace filesystem {
class FileSystem;
class PresetFileParser;
} // namespace filesystem

inline constexpr const char* kPartsetCannotSave =
    "Partial preset could not be saved because Lyrant cannot write to the specified file.";

// "<data>/Partsets/<part id>" of the file system; empty when there is none.
juce::String partsetFolder(const filesystem::FileSystem& fileSystem, const PartsetDescriptor& descriptor);

class PartsetNameValidator : public GenericNameDialog::Validator {
public:
    class Callback : public PopupAlertDialogCallback {
    public:
        explicit Callback(ValidatorConfirmation& confirmation) : confirmation(confirmation) {}
        void alertClosed(int result) override;

    private:
        ValidatorConfirmation& confirmation;
    };

    explicit PartsetNameValidator(const juce::String& folder) : folder(folder) {}
    void validate(juce::Component* dialog, const juce::String& name, ValidatorConfirmation& confirmation) override;

private:
    juce::String folder;
};

class PartsetNameDialogClosedCallback : public ModalDialogCallback {
public:
    PartsetNameDialogClosedCallback(GenericNameDialog* dialog, DocumentState& documentState,
                                    filesystem::PresetFileParser& parser, const filesystem::FileSystem& fileSystem,
                                    const PartsetDescriptor& descriptor);
    // Result 1: writes the partset; throws std::runtime_error with the
    // could-not-be-saved text when it cannot (the dialog window shows it).
    void dialogClosed(int result) override;

private:
    GenericNameDialog* dialog;
    DocumentState& documentState;
    filesystem::PresetFileParser& parser;
    const filesystem::FileSystem& fileSystem;
    const PartsetDescriptor& descriptor;
};
