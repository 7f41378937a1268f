#include "browser/panes/PresetMoveJob.h"

#include "browser/panes/FoundPresetsList.h"
#include "browser/panes/PresetManagerComponent.h"
#include "core/files/FileOperations.h"
#include "core/files/FileSystem.h"
#include "core/presets/PresetFileParser.h"

#include <stdexcept>

namespace {

// Carries on with the job after a warning.
class PresetMoverCallback : public PopupAlertDialogCallback {
public:
    explicit PresetMoverCallback(std::shared_ptr<PresetMoveJob> job) : job(std::move(job)) {}
    void alertClosed(int) override { job->resume(); }

private:
    std::shared_ptr<PresetMoveJob> job;
};

// Yes replaces the target of the same entry, then the job carries on.
class PresetMoverOverwriteCallback : public PopupAlertDialogCallback {
public:
    explicit PresetMoverOverwriteCallback(std::shared_ptr<PresetMoveJob> job) : job(std::move(job)) {}
    void alertClosed(int result) override {
        if (result == 1 && !job->transferCurrent(true))
            return;
        job->resume();
    }

private:
    std::shared_ptr<PresetMoveJob> job;
};

bool isBankProgramUrl(const juce::String& url) {
    return filesystem::isUserBankUrl(url) || filesystem::isUserFxbUrl(url) || filesystem::isFactoryUrl(url) ||
           filesystem::isHostBankUrl(url);
}

} // namespace

void PresetMoveJob::start(PresetManagerComponent& page, const juce::StringArray& lines,
                          const juce::String& destinationUrl, bool copyEverything) {
    std::make_shared<PresetMoveJob>(page, lines, destinationUrl, copyEverything)->resume();
}

PresetMoveJob::PresetMoveJob(PresetManagerComponent& p, const juce::StringArray& l, const juce::String& d, bool c)
    : page(&p), lines(l), destination(d), copyEverything(c) {}

void PresetMoveJob::resume() {
    while (next < lines.size()) {
        // The page went (a state load closed the browser): nothing more.
        if (page == nullptr)
            return;
        current = lines[next];
        if (current.isEmpty()) {
            next += 2;
            continue;
        }
        isMove = !copyEverything && lines[next + 1] != "copy";
        next += 2;
        if (!transferCurrent(false))
            return;
    }
}

bool PresetMoveJob::transferCurrent(bool overwrite) {
    if (page == nullptr)
        return false;
    const auto& fileSystem = page->getFileSystem();
    const auto verb = juce::String(isMove ? "moved." : "copied.");
    // "[User]" itself is the library's preset folder, as in the tree; an
    // empty path names no folder (never the working folder).
    const auto folderPath = userFolderPath(fileSystem, destination);
    const auto folder = filesystem::toFile(folderPath);
    juce::String fileName;
    filesystem::TransferResult result = filesystem::TransferResult::failed;

    if (isBankProgramUrl(current)) {
        std::unique_ptr<juce::XmlElement> program;
        try {
            if (auto* parser = page->getParser())
                program = parser->loadProgram(current);
        } catch (const std::exception&) {
            program.reset();
        }
        if (program == nullptr) {
            warn("The preset could not be opened, so it could not be " + verb);
            return false;
        }
        // Named after its Name attribute (file content): a safe name, a
        // temporary file created exclusively in the target folder, removed
        // on every path.
        const auto programName = program->getStringAttribute("Name");
        fileName = filesystem::sanitiseFileName(programName) + ".xml";
        if (folderPath.isNotEmpty()) {
            filesystem::ProgramExport exported(folder, programName, program->toString(juce::XmlElement::TextFormat()));
            fileName = exported.getFinalName();
            result = exported.moveToFinalName(overwrite);
        }
    } else {
        const auto sourcePath = fileSystem.urlToPath(current);
        const auto source = filesystem::toFile(sourcePath);
        fileName = source.getFileName();
        if (source.getFileExtension().isEmpty())
            fileName += ".xml";
        if (sourcePath.isNotEmpty() && folderPath.isNotEmpty())
            result = filesystem::transferFile(source, folder.getChildFile(fileName), isMove, overwrite);
    }

    switch (result) {
    case filesystem::TransferResult::done:
        // A document that was the replaced file must not be saved over the
        // preset now there.
        if (overwrite)
            page->presetFileReplaced(juce::String(filesystem::kUserRoot) +
                                     destination.substring(juce::String(filesystem::kUserRoot).length()) + "/" +
                                     fileName);
        if (isMove) {
            removeFromFoundList(current);
            // What pointed at the file (the document, favourites, ...)
            // follows it; a bank's program was only copied out.
            if (!isBankProgramUrl(current)) {
                // The file's own root tag, the target folder's path, its name there.
                const int rootLength = juce::String(filesystem::kUserRoot).length();
                page->presetFileMoved(current, current.substring(0, rootLength) +
                                                   destination.substring(rootLength) + "/" + fileName);
            }
        }
        return true;
    case filesystem::TransferResult::sameFile: return true;
    case filesystem::TransferResult::targetExists:
        ask("The preset " + fileName + " already exists. Do you want to replace it?");
        return false;
    case filesystem::TransferResult::failed:
    default: warn("The preset " + fileName + " could not be " + verb); return false;
    }
}

void PresetMoveJob::warn(const juce::String& text) {
    page->getAlerts().showMessageThen(juce::MessageBoxIconType::WarningIcon, text,
                                      new PresetMoverCallback(shared_from_this()), page.getComponent());
}

void PresetMoveJob::ask(const juce::String& text) {
    page->getAlerts().showYesNo(juce::MessageBoxIconType::QuestionIcon, text,
                                new PresetMoverOverwriteCallback(shared_from_this()), page.getComponent());
}

void PresetMoveJob::removeFromFoundList(const juce::String& url) {
    page->getFoundPresetsList().clearSelection();
    auto& presets = page->getPresets();
    for (int i = 0; i < presets.size(); ++i)
        if (presets.get(i).url == url) {
            presets.removeAt(i);
            presets.broadcast();
            break;
        }
}
