#pragma once
// Pieces that the explorer's small windows share.

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace zqDruvDialogParts {

/// A push button named for tests and screenshots (the object name is the member's name).
QPushButton* NewButton(QWidget* parent, const QString& text, const char* name);

/// The default button, which accepts the dialog, and when cancelText is not empty the button that
/// rejects it, right-aligned in a row.
QHBoxLayout* NewButtonRow(QDialog& dialog, const QString& okText, QPushButton*& ok,
                          const QString& cancelText = QString(), QPushButton** cancel = nullptr);

/// Fills the widget's background white.
void SetWhiteBackground(QWidget& widget);

} // namespace zqDruvDialogParts
