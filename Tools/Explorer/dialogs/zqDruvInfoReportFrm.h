#pragma once
// The explorer's information window: the library's info report (product, RFC library and system
// rows; secrets masked by the report), read-only, and a button that copies it.
//
// Thread rule: GUI thread only.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmDruvInfoReportZQ final : public QDialog
{
    Q_OBJECT

public:
    /// Filled with the whole info report.
    explicit TfrmDruvInfoReportZQ(QWidget* parent = nullptr);

    /// Shows the window modally, centred on the screen.
    static void Execute();

    QPlainTextEdit* memInfo = nullptr;
    QPushButton* btnCopyInfo = nullptr;
    QPushButton* btnOk = nullptr;

    /// Puts the memo's whole text, line breaks included, on the clipboard.
    void btnCopyInfoClick();

private:
    void FormCreate();
};
