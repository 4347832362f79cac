#pragma once
// The modal dialog that calls one function module: the user fills import and changing parameters
// and tables, executes the function on the alias's open connection and looks at the results. The
// call runs on the UI thread. UI thread only.

#include "components/zqComponent.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeView;
class TDataSetTreeModel;
class TDruvClientCompConnectionZQ;
class TDruvClientCompFunctionZQ;
class TDruvClientCompParametersZQ;
class TDruvClientCompTableZQ;
class TDruvDataSetGridZQ;

/// A wait bracket's begin or end, supplied by the caller.
using TDruvWaitEventZQ = std::function<void()>;

/// The dialogs' bracket around a blocking call: a busy state (zqGuiBusy.h) with the caller's wait
/// events inside it (either may be empty). Its end, at the end of the scope or earlier by End, runs
/// the end event and then ends the busy state, which drops the input the user made meanwhile: the
/// dialog enables its controls again after it.
class TDruvWaitBracketZQ final
{
public:
    TDruvWaitBracketZQ(const TDruvWaitEventZQ& begin, TDruvWaitEventZQ end);
    ~TDruvWaitBracketZQ();
    TDruvWaitBracketZQ(const TDruvWaitBracketZQ&) = delete;
    TDruvWaitBracketZQ& operator=(const TDruvWaitBracketZQ&) = delete;

    /// Ends the bracket now; later calls do nothing.
    void End();

private:
    TDruvWaitEventZQ FEnd;
    bool FOpen = true;
};

/// Owns its function component, its data sets and the grids over them; the connection component
/// is the caller's. The wait events must not call into the function's node: a forced disconnect
/// during a call frees the node and its page while the dialog runs (the explorer binds them to its
/// window).
class TfrmDruvFunctionExecuteZQ final : public QDialog
{
    Q_OBJECT

public:
    /// Runs the dialog for the function on the connection and answers whether it was closed with
    /// the Close button. beginWait and endWait bracket the preparation and every call. Raises,
    /// with no dialog left and the bracket closed, when the connection is not active (it is never
    /// opened here: that is the alias node's business), when the system does not know the function
    /// and when the library cannot describe one of its parameters.
    static bool Execute(TDruvClientCompConnectionZQ* connection, const QString& functionName,
                        const TDruvWaitEventZQ& beginWait, const TDruvWaitEventZQ& endWait);

    ~TfrmDruvFunctionExecuteZQ() override;

    /// The grid of each table, in the function's order.
    [[nodiscard]] const std::vector<TDruvDataSetGridZQ*>& TableGrids() const { return FTableGrids; }
    /// The table data set of each table, in the function's order.
    [[nodiscard]] const std::vector<TDruvClientCompTableZQ*>& TableDataSets() const { return FTableDataSets; }

    QLabel* lblTitleInfo;
    QTabWidget* pcMainPages;
    QWidget* tsImport;
    QTreeView* dbgImport;
    QWidget* tsExport;
    QTreeView* dbgExport;
    QWidget* tsVar;
    QTreeView* dbgVar;
    QWidget* tsTables;
    QListWidget* lvTables;
    QStackedWidget* pcTables;
    QLabel* lblExecTimeCapt;
    QLabel* lblExecTime;
    /// Shown while a call runs.
    QLabel* lblCallState;
    QPushButton* btnExecute;
    QPushButton* btnOk;

    TDruvClientCompFunctionZQ* oRFCFunction;
    TDruvClientCompParametersZQ* tabImportParams;
    TDruvClientCompParametersZQ* tabExportParams;
    TDruvClientCompParametersZQ* tabVarParams;
    TDataSetTreeModel* dsImportDataSource;
    TDataSetTreeModel* dsExportDataSource;
    TDataSetTreeModel* dsVarDataSource;

protected:
    /// Refused while the function is being called (also a close requested during a call).
    void done(int result) override;
    /// Escape is the Close button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    TfrmDruvFunctionExecuteZQ();

    /// The caption, the function component on the connection, the parameter pages and a grid per
    /// table; pages without content keep their tabs hidden.
    void Prepare(TDruvClientCompConnectionZQ* connection, const QString& functionName);
    void AddTableSheet(const QString& tableName, const QString& description);
    void btnExecuteClick();
    void lvTablesClick();
    void oRFCFunctionBeforeCall();
    void oRFCFunctionAfterCall();
    void ShowExecutionTime(quint32 startTick);
    /// Execute's busy state: both buttons disabled and the status line shown.
    void SetCalling(bool calling);

    TDruvWaitEventZQ FBeginWait;
    TDruvWaitEventZQ FEndWait;
    bool FCalling = false;
    /// Owns the function component and the data sets.
    TComponentPtr<TComponent> FComponents;
    std::vector<TDruvClientCompTableZQ*> FTableDataSets;
    std::vector<TDruvDataSetGridZQ*> FTableGrids;
};
