/*
 * Connects the core's interface hooks to the toolkit, so the core can set the look-and-feel and
 * show warnings that expect no answer.
 */
#include "toolkit/base/ToolkitHooks.h"

#include "core/plugin/UserInterfaceHooks.h"
#include "toolkit/base/Alerts.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

namespace {

class ToolkitHooks : public UserInterfaceHooks {
public:
    void installLookAndFeel() override { SDFLookAndFeel::makeDefault(); }
    void showWarning(const juce::String& message) override {
        showMessageAlert(juce::MessageBoxIconType::WarningIcon, message, nullptr, nullptr);
    }
};

} // namespace

void installToolkitHooks() {
    // Static, so the installed pointer stays valid after this returns.
    static ToolkitHooks hooks;
    UserInterfaceHooks::install(&hooks);
}
