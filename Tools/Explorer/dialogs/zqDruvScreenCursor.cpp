/*
 * Keeps one application override cursor for several sources. SetCursor records each source's wish
 * with a rising order number, Current picks the newest non-default wish, and Apply pushes, changes
 * or pops the single Qt override to match it. Calls from other threads are queued to the
 * application object's thread first. TDruvWaitCursorZQ counts nested scopes, so only the outermost
 * scope sets and withdraws the window wait wish.
 */
#include "zqDruvScreenCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

struct TCursorShape
{
    TCursor Cursor;
    Qt::CursorShape Shape;
};

// Maps host cursor values to Qt shapes; DruvCursorShape gives the wait shape for any value not
// listed here.
constexpr TCursorShape cursorShapes[] = {
    {crDefault, Qt::ArrowCursor},        {crNone, Qt::BlankCursor},          {crArrow, Qt::ArrowCursor},
    {crCross, Qt::CrossCursor},          {crIBeam, Qt::IBeamCursor},         {crSizeNESW, Qt::SizeBDiagCursor},
    {crSizeNS, Qt::SizeVerCursor},       {crSizeNWSE, Qt::SizeFDiagCursor},  {crSizeWE, Qt::SizeHorCursor},
    {crUpArrow, Qt::UpArrowCursor},      {crHourGlass, Qt::WaitCursor},      {crDrag, Qt::DragMoveCursor},
    {crNoDrop, Qt::ForbiddenCursor},     {crHSplit, Qt::SplitHCursor},       {crVSplit, Qt::SplitVCursor},
    {crMultiDrag, Qt::DragCopyCursor},   {crSQLWait, Qt::WaitCursor},        {crNo, Qt::ForbiddenCursor},
    {crAppStart, Qt::BusyCursor},        {crHelp, Qt::WhatsThisCursor},      {crHandPoint, Qt::PointingHandCursor},
    {crSizeAll, Qt::SizeAllCursor},
};

// Nesting depth of the live TDruvWaitCursorZQ scopes.
int windowWaitDepth = 0;

} // namespace

Qt::CursorShape DruvCursorShape(TCursor cursor)
{
    for (const TCursorShape& entry : cursorShapes)
        if (entry.Cursor == cursor)
            return entry.Shape;
    return Qt::WaitCursor;
}

TDruvScreenCursorZQ& TDruvScreenCursorZQ::Instance()
{
    static TDruvScreenCursorZQ instance;
    return instance;
}

void TDruvScreenCursorZQ::SetCursor(TSource source, TCursor cursor)
{
    QCoreApplication* application = QCoreApplication::instance();
    // The lambda calls SetCursor again on the application's thread, where this check passes. The
    // queued calls keep their order.
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [source, cursor] { Instance().SetCursor(source, cursor); }, Qt::QueuedConnection);
        return;
    }
    TWish& wish = FWanted[source];
    // Repeating an unchanged wish keeps its old order number, so it does not move ahead of the
    // other source.
    if (wish.Cursor == cursor)
        return;
    wish.Cursor = cursor;
    // Example: the window asks for crHourGlass (order 1) and then the connection asks for
    // crSQLWait (order 2). crSQLWait shows until the connection withdraws, then crHourGlass shows
    // again.
    wish.Order = ++FOrder;
    Apply();
}

TCursor TDruvScreenCursorZQ::Current() const
{
    const TWish* latest = nullptr;
    for (const TWish& wish : FWanted)
        if (wish.Cursor != crDefault && (!latest || wish.Order > latest->Order))
            latest = &wish;
    return latest ? latest->Cursor : crDefault;
}

void TDruvScreenCursorZQ::Apply()
{
    // Without a GUI application there is no screen: the wishes are kept, nothing is shown.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const TCursor wanted = Current();
    if (wanted == crDefault) {
        if (FPushed) {
            QGuiApplication::restoreOverrideCursor();
            FPushed = false;
        }
        return;
    }
    const Qt::CursorShape shape = DruvCursorShape(wanted);
    // Pushes once per busy spell, then changes the cursor in place, so exactly one entry sits on
    // Qt's override stack.
    if (!FPushed) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        FPushed = true;
    } else if (shape != FShown) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    }
    // Remembers the shown shape, so a new wish with the same shape makes no Qt call.
    FShown = shape;
}

TDruvWaitCursorZQ::TDruvWaitCursorZQ(TCursor cursor)
{
    if (windowWaitDepth++ == 0)
        TDruvScreenCursorZQ::Instance().SetCursor(TDruvScreenCursorZQ::csWindowWait, cursor);
}

TDruvWaitCursorZQ::~TDruvWaitCursorZQ()
{
    if (--windowWaitDepth == 0)
        TDruvScreenCursorZQ::Instance().SetCursor(TDruvScreenCursorZQ::csWindowWait, crDefault);
}
