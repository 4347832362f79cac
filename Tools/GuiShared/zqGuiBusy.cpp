#include "zqGuiBusy.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <iterator>

namespace {

int busyDepth = 0;

constexpr QEvent::Type inputTypes[] = {
    QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseMove,
    QEvent::Wheel,            QEvent::KeyPress,           QEvent::KeyRelease,          QEvent::ShortcutOverride,
    QEvent::Shortcut,         QEvent::TouchBegin,         QEvent::TouchUpdate,         QEvent::TouchEnd,
    QEvent::TouchCancel,      QEvent::TabletPress,        QEvent::TabletMove,          QEvent::TabletRelease,
    QEvent::ContextMenu,      QEvent::InputMethod,
};

/// What the user does, and the window system's close request (a close() of the program's own goes
/// through).
bool IsUserInput(const QEvent& event)
{
    if (event.type() == QEvent::Close)
        return event.spontaneous();
    return std::find(std::begin(inputTypes), std::end(inputTypes), event.type()) != std::end(inputTypes);
}

/// Swallows the user's input delivered at the event loop level where it was made; a dialog run
/// meanwhile has a level of its own.
class TInputDrop final : public QObject
{
public:
    TInputDrop() : FLevel(QThread::currentThread()->loopLevel()) { QCoreApplication::instance()->installEventFilter(this); }
    ~TInputDrop() override { QCoreApplication::instance()->removeEventFilter(this); }
    TInputDrop(const TInputDrop&) = delete;
    TInputDrop& operator=(const TInputDrop&) = delete;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (QThread::currentThread()->loopLevel() != FLevel || !IsUserInput(*event))
            return false;
        // A close request is refused; a shortcut override is taken, so that the key fires no
        // shortcut and goes to its window, which drops it too.
        if (event->type() == QEvent::Close)
            event->ignore();
        else
            event->accept();
        return true;
    }

private:
    int FLevel;
};

} // namespace

void GuiBeginBusy()
{
    ++busyDepth;
}

void GuiEndBusy(bool dropInput)
{
    if (busyDepth <= 0)
        return;
    --busyDepth;
    if (!dropInput || !QCoreApplication::instance())
        return;
    if (busyDepth == 0)
        GuiDropQueuedInput();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool GuiIsBusy()
{
    return busyDepth > 0;
}

void GuiDropQueuedInput()
{
    if (!QCoreApplication::instance())
        return;
    const TInputDrop drop;
    // The event dispatcher runs the window system's sources only after a wake-up: input that an
    // ExcludeUserInputEvents pass left queued would otherwise wait there for the next one.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
