#pragma once
// The guard through which the GUI programs run every handler that Qt calls: no exception crosses
// Qt's event loop. The silent abort (zq::EAbort, a cancelled login for one) ends the handler without
// a word; any other exception is shown in the error box (ShowErrorMessage, which starts no nested
// event loop).
//
// Usage: connect(button, &QPushButton::clicked, this, [this] { GuardGuiHandler(this, [this] { Save(); }); });
//
// Thread rule: GUI thread only.

#include "zqGuiPrompts.h"

#include <QString>

#include <functional>

class QWidget;

/// Inside a catch block: the message of the exception being handled (the text of ours, what() of
/// another standard exception), "unknown error" for anything else or an empty message, so that a
/// failure never reads as success.
[[nodiscard]] QString CurrentExceptionMessage();

/// Runs the handler; an exception it raises is shown over parent's window (see above). Answers
/// whether the handler completed.
bool GuardGuiHandler(QWidget* parent, const std::function<void()>& handler) noexcept;
