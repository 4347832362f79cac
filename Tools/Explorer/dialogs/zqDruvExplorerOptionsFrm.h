#pragma once
// The "Explorer Options" dialog over the explorer's options object (zqDruvExplorerOptions.h).
//
// Thread rule: GUI thread only.

#include "zqDruvExplorerOptions.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmDruvExplorerOptionsZQ final : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDruvExplorerOptionsZQ(QWidget* parent = nullptr);

    /// Shows the options; OK applies them inside one update bracket, so the listeners hear of the
    /// change once, and answers true (the caller then saves them). When a listener raises (tracing
    /// cannot be switched, say), its message is shown, the tracing tick is cleared and the dialog
    /// shows again. Cancel answers false; when an apply had failed before, the values from before
    /// the dialog are put back inside one bracket, so the listeners switch back too (the values of
    /// a failed apply never stay behind a cancelled dialog).
    static bool Execute(TDruvExplorerOptionsZQ& options);

    QGroupBox* grpRfcObjects = nullptr;
    QLabel* lblFuncGroupFilter = nullptr;
    QLineEdit* edtFuncGroupFilter = nullptr;
    QLabel* lblFuncFilter = nullptr;
    QLineEdit* edtFuncFilter = nullptr;
    QCheckBox* chkShowFuncGroups = nullptr;
    QGroupBox* grpTracing = nullptr;
    QCheckBox* chkTraceEnabled = nullptr;
    QLabel* lblTraceFileName = nullptr;
    QLineEdit* edtTraceFileName = nullptr;
    QGroupBox* grpMiscellaneous = nullptr;
    QCheckBox* chkShowConfirmations = nullptr;
    QCheckBox* chkShowHints = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Fill(const TDruvExplorerOptionsZQ& options);
    void Apply(TDruvExplorerOptionsZQ& options) const;
    void chkTraceEnabledClick();
};
