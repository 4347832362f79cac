#pragma once
// The about box: the program's name, version and copyright, and a grouped list of version rows
// that can be copied.

#include <QDialog>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class TApplFileVersionInfoZQ;

/// Shows a version reader that the caller keeps alive while the box exists. Init adds the
/// " Framework" rows to the reader's about-box rows and lists every row under its group.
/// GUI thread only.
class TfrmAboutZQ final : public QDialog
{
public:
    explicit TfrmAboutZQ(QWidget* parent = nullptr);

    /// Shows the reader's texts and rows; address goes into the address pane.
    void Init(TApplFileVersionInfoZQ& fileVersionInfo, const QString& address = QString());

    [[nodiscard]] bool ShowUserImage() const { return FShowUserImage; }
    /// True shows the user image instead of the logo panel.
    void SetShowUserImage(bool value);

    // Handlers.
    void btnVersionInfoClick();
    void mnuCopyVersionInfoValueClick();
    void mnuCopyVersionInfoClick();

    QFrame* pnlBackground = nullptr;
    QLineEdit* edProductName = nullptr;
    QLineEdit* edVersion = nullptr;
    QLineEdit* edCopyright = nullptr;
    QTextEdit* rtfAddress = nullptr;
    QLabel* imgUserImage = nullptr;
    QFrame* pnlOrmvaleImage = nullptr;
    QWidget* pnlButtons = nullptr;
    QToolButton* btnVersionInfo = nullptr;
    QPushButton* btnOk = nullptr;
    QFrame* pnlVersionInfo = nullptr;
    QTreeWidget* lvVersionInfo = nullptr;
    QMenu* mnuVersionInfo = nullptr;
    QAction* mnuCopyVersionInfoValue = nullptr;
    QAction* mnuCopyVersionInfo = nullptr;

private:
    void FormCreate();
    void FillVersionList();
    [[nodiscard]] int CollapsedClientHeight() const;

    TApplFileVersionInfoZQ* FFileVersionInfo = nullptr;
    bool FShowUserImage = false;
};
