// What the plug-in core and the documents call of the open editor. The
// editor base class implements it; the core finds it through the
// processor's active editor.
#pragma once

#include <juce_core/juce_core.h>

namespace juce {
class AudioProcessor;
}

class DocumentState;
class PartsetDescriptor;

namespace filesystem {
class FileSystem;
class PresetFileParser;
} // namespace filesystem

class EditorServices {
public:
    virtual ~EditorServices() = default;

    // Closes a full-window page (preset or partset browser) and shows the
    // main body again; otherwise nothing.
    virtual void restoreMainContent() = 0;
    // The editor's own commands (previous and next preset, preferences,
    // browser, save, program list, partsets); false when not handled.
    virtual bool handleCommand(int commandId, int argument) = 0;

    // Dismisses every modal component (dialogs, pop-up menus, alerts).
    static void cancelModalComponents();
};

// The processor's open editor when it offers the services, else null.
EditorServices* findEditorServices(juce::AudioProcessor& processor);

// The partset name dialog's OK: writes the part's current values as a
// partset file named after the partset in the part's folder, replacing an
// existing file only once the new one is complete. Throws std::runtime_error
// (the could-not-be-saved message) for an invalid name, a missing folder or
// a failed write.
juce::File savePartsetFile(DocumentState& document, filesystem::PresetFileParser& parser,
                           const filesystem::FileSystem& fileSystem, const PartsetDescriptor& descriptor,
                           const juce::String& name);
