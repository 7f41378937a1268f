// Under a real X server: a drop-down's menu over a window with a title bar
// survives the synthetic ConfigureNotify a window manager sends when it
// focuses or raises the window (nothing moved), and still closes when one
// tells of a move. The framework took every such notice for a title-bar drag
// and closed the menu: the Theme list in Preferences seemed to ignore clicks.
#include "ToolkitTestSupport.h"

#include "toolkit/base/WindowManagerEvents.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

#include <gtest/gtest.h>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

using toolkit_test::pumpMessagesUntil;

namespace {

int numModal() {
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// A window manager's notice: a synthetic ConfigureNotify with the window's
// place on the screen, sent through a connection of its own.
void sendConfigureNotice(juce::Component& window, juce::Point<int> position) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto handle = reinterpret_cast<Window>(window.getPeer()->getNativeHandle());
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.display = display;
    e.xconfigure.event = handle;
    e.xconfigure.window = handle;
    e.xconfigure.x = position.x;
    e.xconfigure.y = position.y;
    e.xconfigure.width = window.getWidth();
    e.xconfigure.height = window.getHeight();
    XSendEvent(display, handle, False, StructureNotifyMask, &e);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

TEST(OnScreenMenu, ADropDownMenuSurvivesAWindowManagersFocusNotice) {
    SDFLookAndFeel::makeDefault();
    wmevents::dropRepeatedConfigureEvents();
    EXPECT_TRUE(wmevents::isFilterInstalled());

    juce::DocumentWindow window("Menu test", juce::Colour(0xff2a2a2a), juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar(true);
    theme::FlatDropDown box;
    box.setItems({DropDown::Item::item(1, "Light"), DropDown::Item::item(2, "Dark")});
    box.setSelectedId(1, false);
    box.setSize(200, 22);
    auto* content = new juce::Component();
    content->setSize(400, 300);
    content->addAndMakeVisible(box);
    box.setTopLeftPosition(20, 20);
    window.setContentOwned(content, true);
    window.setTopLeftPosition(100, 100);
    window.setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return window.isShowing(); }, 3000));
    const auto place = window.getScreenPosition();

    // The notice a window manager sent when the window came up.
    sendConfigureNotice(window, place);
    pumpMessagesUntil([] { return false; }, 200);

    const int before = numModal();
    box.showPopup();
    ASSERT_TRUE(pumpMessagesUntil([&] { return numModal() > before; }, 3000));
    // Focused or raised: the same notice again.
    sendConfigureNotice(window, place);
    pumpMessagesUntil([] { return false; }, 300);
    EXPECT_GT(numModal(), before) << "the menu closed on a notice that moved nothing";

    // A move still closes it, as a title-bar drag should.
    sendConfigureNotice(window, place + juce::Point<int>(40, 0));
    EXPECT_TRUE(pumpMessagesUntil([&] { return numModal() == before; }, 3000)) << "a move left the menu open";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesUntil([] { return false; }, 100);
}
