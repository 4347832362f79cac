#pragma once
// The busy state of a GUI program that blocks its event loop in a call (an RFC call, reading a
// system's metadata): one nesting count for the process.
//
// Whatever the user does while the program blocks waits in the window system's queue, and the
// passes the program makes meanwhile (QEventLoop::ExcludeUserInputEvents) leave it there. Left
// alone it would act once the event loop runs again, on controls enabled again by then: a click on
// a greyed button or a close request made during a call would take effect after the call. So the
// end of the outermost busy state delivers every event queued so far and drops the user's input
// and the window system's close requests on the way; callers enable their controls again only
// after that end. A dialog that runs its own event loop inside a busy state (a login, a question)
// takes its input as usual.
//
// Usage: controls disabled, then { const TGuiBusyScopeZQ busy; Call(); }, then controls enabled.
//
// Thread rule: GUI thread only.

/// Begins a busy state; they nest.
void GuiBeginBusy();

/// Ends a busy state and processes the pending events: at the end of the outermost one with the
/// user's input dropped (GuiDropQueuedInput), otherwise without user input, which stays queued for
/// the outermost end. With dropInput false the pending events are left alone: for an owner that
/// goes while it is busy.
void GuiEndBusy(bool dropInput = true);

/// Whether a busy state stands.
[[nodiscard]] bool GuiIsBusy();

/// Delivers the events queued so far, the window system's included, and drops on the way the
/// user's input (mouse, wheel, keys and the shortcuts they would fire, touch, tablet, context
/// menus, input methods) and spontaneous close requests. The input of a dialog that an event
/// delivered meanwhile runs in its own event loop is left alone.
void GuiDropQueuedInput();

/// A busy state for the lifetime of the object.
class TGuiBusyScopeZQ final
{
public:
    TGuiBusyScopeZQ() { GuiBeginBusy(); }
    ~TGuiBusyScopeZQ() { GuiEndBusy(); }
    TGuiBusyScopeZQ(const TGuiBusyScopeZQ&) = delete;
    TGuiBusyScopeZQ& operator=(const TGuiBusyScopeZQ&) = delete;
};
