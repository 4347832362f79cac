#pragma once
// The explorer's screen cursor: one application override cursor shared by independent sources.
//
// Qt keeps override cursors on one application-wide stack, so two parties that push and pop on
// their own (the main window's wait cursor around long work, the connection components' busy
// cursor around every RFC call) unbalance each other. Here each source only says which cursor it
// wants (crDefault: none); the owner pushes one override while any source wants a cursor, changes
// it in place when the wanted cursor changes and pops it when no source wants one.
//
// The main window shows its wait cursor with TDruvWaitCursorZQ (or SetCursor(csWindowWait, ...)),
// never with QGuiApplication::setOverrideCursor; nothing else in the explorer pushes an override.
//
// Thread rule: the state lives on the GUI thread; SetCursor from another thread (a busy handler
// runs on the thread that makes the RFC call) is queued to the GUI thread in call order.

#include "zqDruvClientComp.h"

#include <Qt>

#include <array>
#include <cstdint>

/// The Qt shape of a host cursor value: crHourGlass and crSQLWait are Qt::WaitCursor, crAppStart
/// is Qt::BusyCursor, crDefault is the arrow. A value without a shape of its own (a program's own
/// cursor) is Qt::WaitCursor, since it is only ever asked for while something is busy.
[[nodiscard]] Qt::CursorShape DruvCursorShape(TCursor cursor);

class TDruvScreenCursorZQ final
{
public:
    /// The sources of the cursor; each wants one cursor at a time.
    enum TSource { csWindowWait, csConnectionBusy };

    /// The process's one owner.
    [[nodiscard]] static TDruvScreenCursorZQ& Instance();

    /// The cursor the source wants; crDefault withdraws the source's wish.
    void SetCursor(TSource source, TCursor cursor);
    [[nodiscard]] TCursor Cursor(TSource source) const { return FWanted[source].Cursor; }
    /// The cursor shown: among the sources that want one, the one that asked last; crDefault when
    /// none wants a cursor.
    [[nodiscard]] TCursor Current() const;

private:
    TDruvScreenCursorZQ() = default;
    void Apply();

    struct TWish
    {
        TCursor Cursor = crDefault;
        std::uint64_t Order = 0;
    };
    std::array<TWish, 2> FWanted{};
    std::uint64_t FOrder = 0;
    bool FPushed = false;
    Qt::CursorShape FShown = Qt::ArrowCursor;
};

/// The main window's wait cursor for the lifetime of the object. Scopes nest: the outermost one
/// sets the cursor and withdraws it at its end. GUI thread only.
class TDruvWaitCursorZQ final
{
public:
    explicit TDruvWaitCursorZQ(TCursor cursor = crHourGlass);
    ~TDruvWaitCursorZQ();
    TDruvWaitCursorZQ(const TDruvWaitCursorZQ&) = delete;
    TDruvWaitCursorZQ& operator=(const TDruvWaitCursorZQ&) = delete;
};
