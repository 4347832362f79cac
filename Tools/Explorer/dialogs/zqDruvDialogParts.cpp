/*
 * Small builders shared by the explorer dialogs: push buttons named after their members, a
 * right-aligned accept and reject row, and a white background fill.
 */
#include "zqDruvDialogParts_p.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace zqDruvDialogParts {

QPushButton* NewButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    return button;
}

QHBoxLayout* NewButtonRow(QDialog& dialog, const QString& okText, QPushButton*& ok, const QString& cancelText,
                          QPushButton** cancel)
{
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    ok = NewButton(&dialog, okText, "btnOk");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(ok);
    // The Cancel button needs both a caption and an out pointer. Without either, the row has only
    // the default button and *cancel is left unchanged.
    if (!cancelText.isEmpty() && cancel) {
        *cancel = NewButton(&dialog, cancelText, "btnCancel");
        QObject::connect(*cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        row->addWidget(*cancel);
    }
    return row;
}

void SetWhiteBackground(QWidget& widget)
{
    // A plain widget does not paint its palette's Window colour unless autoFillBackground is set,
    // so the white would not show.
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget.setPalette(palette);
}

} // namespace zqDruvDialogParts
