/*
 * Forwards every busy handler cursor request to the shared screen cursor's connection source, and
 * gives the component a new handler each time it asks for one.
 */
#include "zqDruvClientVclBusy.h"

#include "zqDruvScreenCursor.h"

void TDruvClientVclConnectionBusyZQ::TBusyHandler::SetBusyCursor(TCursor cursor)
{
    TDruvScreenCursorZQ::Instance().SetCursor(TDruvScreenCursorZQ::csConnectionBusy, cursor);
}

TDruvClientCompConnectionBusyHandlerRefZQ TDruvClientVclConnectionBusyZQ::CreateBusyHandler()
{
    return std::make_shared<TBusyHandler>();
}
