#pragma once
// The start-parameter window: the program's start parameters and the description of its settings
// file, shown for "/?" and "/Help".

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

/// Needs the registered application services (ApplicationKvLight) for the project name and the
/// about box; without them Init and imgInfoClick raise its "cannot be located" error (a click on
/// the info image shows that error instead). GUI thread only.
class TfrmApplStartParamZQ final : public QDialog
{
public:
    explicit TfrmApplStartParamZQ(QWidget* parent = nullptr);

    /// Fills the two pages; the settings-file page is hidden when it has no lines.
    void Init(const QStringList& startParams, const QStringList& iniFileDescr);

    QWidget* pnlTop = nullptr;
    QLabel* imgInfo = nullptr;
    QLabel* lblProject = nullptr;
    QTabWidget* pgcPages = nullptr;
    QPlainTextEdit* mmoParameters = nullptr;
    QPlainTextEdit* mmoIniFile = nullptr;
    QPushButton* btnOk = nullptr;

    /// Shows the about box of the registered application services.
    void imgInfoClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
};

/// Creates the start-parameter window, fills it with the two lists, shows it modally and frees it.
void ShowApplStartParamForm(const QStringList& startParams, const QStringList& iniFileDescr);
