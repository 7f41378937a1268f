#include "toolkit/base/PeerFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

void focusCameIn() {
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* peer = focused != nullptr ? focused->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    // A memory from before the click took the focus back from the text field clicked.
    if (peer->getComponent().getWantsKeyboardFocus())
        peer->*focusMemory() = focused;
    else
        peer->*focusMemory() = nullptr;
}

} // namespace peerfocus
