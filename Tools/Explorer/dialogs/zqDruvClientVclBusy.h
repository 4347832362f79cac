#pragma once
// The explorer's busy component (hBusy on the main window): while an instance lives, its class's
// busy handler shows the connection components' wait cursor on the screen.

#include "zqDruvClientComp.h"

class TDruvClientVclConnectionBusyZQ : public TDruvClientCompConnectionBusyZQ
{
    Q_OBJECT

public:
    /// Hands the cursor to the screen cursor's connection source (zqDruvScreenCursor.h), which
    /// keeps one override cursor however often the base asks: the base sets the wait cursor at the
    /// start of every busy period and resets it only when no connection is busy any more.
    class TBusyHandler final : public TDruvClientCompConnectionBusyZQ::TBusyHandler
    {
    protected:
        void SetBusyCursor(TCursor cursor) override;
    };

    explicit TDruvClientVclConnectionBusyZQ(TComponent* owner) : TDruvClientCompConnectionBusyZQ(owner) {}

protected:
    [[nodiscard]] TDruvClientCompConnectionBusyHandlerRefZQ CreateBusyHandler() override;
};
