/*
 * Connects the core to the open editor and writes partset files. Saving checks the name and the
 * folder before it builds the element, and reports failure only by exceptions.
 */
#include "core/plugin/EditorServices.h"

#include "core/presets/DocumentState.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetFileParser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

void EditorServices::cancelModalComponents() {
    // Asking without creating avoids bringing a manager to life just to find nothing to cancel.
    if (auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating())
        manager->cancelAllModalComponents();
}

EditorServices* findEditorServices(juce::AudioProcessor& processor) {
    // A cast across to an unrelated base; it gives null both without an open editor and for one
    // lacking the interface.
    return dynamic_cast<EditorServices*>(processor.getActiveEditor());
}

juce::File savePartsetFile(DocumentState& document, filesystem::PresetFileParser& parser,
                           const filesystem::FileSystem& fileSystem, const PartsetDescriptor& descriptor,
                           const juce::String& name) {
    // Has to come first, because the name becomes part of the path below.
    if (!filesystem::isValidName(name))
        throw std::runtime_error(presets::kCannotSave);
    const auto folder = fileSystem.getFolder(filesystem::joinUrl("Partsets", descriptor.getId()));
    if (folder.isEmpty())
        throw std::runtime_error(presets::kCannotSave);
    const auto file = filesystem::toFile(folder + "/" + name + ".xml");
    auto element = document.createPartsetElement(descriptor);
    element->setAttribute("Name", name);
    try {
        parser.saveToFile(*element, file);
    } catch (const std::exception& e) {
        if (auto* log = logging::LogFile::getInstanceWithoutCreating())
            log->write("Partset could not be saved to " + file.getFullPathName() + ": " + e.what());
        // Rethrows the original exception, so the caller still sees its type and message after the
        // logging.
        throw;
    }
    return file;
}
