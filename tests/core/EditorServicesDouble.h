// A stand-in for the editor: records what the core asks of it and closes the
// preset browser as the editor does.
#pragma once

#include "core/presets/DocumentState.h"
#include "core/plugin/EditorServices.h"
#include "core/midi/MidiPrograms.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class EditorServicesDouble : public EditorServices {
public:
    EditorServicesDouble(DocumentState* document, presets::MidiPrograms* programs)
        : document(document), programs(programs) {}

    std::vector<std::string> calls;
    // Program assignments edited in the browser: a value to set, or none to
    // remove.
    std::map<int, std::optional<presets::MidiPrograms::Item>> editedPrograms;
    bool editingPrograms = false;

    void restoreMainContent() override { calls.emplace_back("restoreMainContent"); }
    bool handleCommand(int commandId, int) override {
        calls.push_back("command " + std::to_string(commandId));
        return false;
    }
    // What the editor does when its preset browser page closes.
    void presetManagerClosed(bool ok) {
        calls.push_back(ok ? "closed ok" : "closed cancel");
        if (ok) {
            if (editingPrograms && programs != nullptr) {
                for (const auto& [program, item] : editedPrograms) {
                    if (item)
                        programs->set(program, item->name, item->url);
                    else
                        programs->remove(program);
                }
                programs->broadcast();
            }
        } else if (document != nullptr) {
            document->restoreBackup();
        }
    }

private:
    DocumentState* document;
    presets::MidiPrograms* programs;
};

} // namespace testing_support
