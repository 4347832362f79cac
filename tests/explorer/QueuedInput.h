#pragma once
// The user's input as the window system hands it to Qt: queued in Qt's window-system queue and
// delivered when the event loop next takes user input, not at once as QTest's clicks are. Tests
// queue it while the program blocks in a call, where a user's clicks, keys and close requests
// wait. Needs Qt's platform headers (Qt6::GuiPrivate).

#include <qpa/qwindowsysteminterface.h>

#include <QCoreApplication>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace pelk::test {

using TAsync = QWindowSystemInterface::AsynchronousDelivery;

/// A left click at the point of the widget (its middle by default).
inline void QueueClick(const QWidget* widget, QPoint point = {})
{
    if (point.isNull())
        point = widget->rect().center();
    const QWidget* window = widget->window();
    const QPointF local = widget->mapTo(window, point);
    const QPointF global = widget->mapToGlobal(point);
    QWindowSystemInterface::handleMouseEvent<TAsync>(window->windowHandle(), local, global, Qt::LeftButton,
                                                     Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<TAsync>(window->windowHandle(), local, global, Qt::NoButton,
                                                     Qt::LeftButton, QEvent::MouseButtonRelease);
}

/// A key pressed and released in the widget's window.
inline void QueueKey(const QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {})
{
    QWindow* window = widget->window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<TAsync>(window, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<TAsync>(window, QEvent::KeyRelease, key, modifiers, text);
}

/// The window manager's close request (the title bar's close button).
inline void QueueCloseRequest(const QWidget* widget)
{
    QWindowSystemInterface::handleCloseEvent<TAsync>(widget->window()->windowHandle());
}

/// Delivers whatever the window-system queue still holds, then the events that follow from it.
inline void DeliverQueuedInput()
{
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

} // namespace pelk::test
