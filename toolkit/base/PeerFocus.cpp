#include "toolkit/base/PeerFocus.h"

namespace peerfocus {

namespace {

using FocusMemory = juce::WeakReference<juce::Component> juce::ComponentPeer::*;

// The peer's memory is a private member of the framework's class: access is
// not checked for the names in an explicit instantiation, so the one below
// hands the member's address to this function.
FocusMemory focusMemory();

template <FocusMemory member>
struct FocusMemoryAccess {
    friend FocusMemory focusMemory() { return member; }
};

template struct FocusMemoryAccess<&juce::ComponentPeer::lastFocusedComponent>;

} // namespace

void rememberFocusedComponent() {
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr)
        return;
    // A stale memory took the focus back from the text field just clicked.
    if (auto* peer = focused->getPeer())
        peer->*focusMemory() = focused;
}

ClickFollower::ClickFollower() { juce::Desktop::getInstance().addGlobalMouseListener(this); }

ClickFollower::~ClickFollower() { juce::Desktop::getInstance().removeGlobalMouseListener(this); }

void ClickFollower::mouseDown(const juce::MouseEvent&) { rememberFocusedComponent(); }

void ClickFollower::mouseUp(const juce::MouseEvent&) { rememberFocusedComponent(); }

} // namespace peerfocus
