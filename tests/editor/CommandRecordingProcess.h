// A processor that records the UI commands reaching it (editor tests).
#pragma once

#include "ensemble/PluginProcess.h"

#include <vector>

namespace editor_test {

class CommandRecordingProcess : public ensemble::PluginProcess {
public:
    using ensemble::PluginProcess::PluginProcess;
    bool handleCommand(int commandId, int argument) override {
        received.push_back(commandId);
        return ensemble::PluginProcess::handleCommand(commandId, argument);
    }
    std::vector<int> received;
};

}  // namespace editor_test
