#pragma once
// The page of a function node: the module's group, host and application, its interface read from
// the SAP system each time the page is loaded (parameters, tables, exceptions) and, in the field
// pane below, the fields of the structure or table selected in the interface. The execute dialog
// is opened from here. UI thread only.

#include "zqDruvFunctionContainerNodeFrm.h"
#include "zqDruvFunctionExecuteFrm.h"
#include "zqDruvFunctionInterface.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TDruvFunctionNodeZQ;

/// A forced disconnect (a communication failure in one of the page's calls) makes the alias node
/// free this page's node and the window release the page while a handler of the page runs, under
/// the execute dialog too. The page then outlives that handler: it is deleted once its last
/// handler has returned, and its wait bracket goes to the window, not to the node.
class TfrmDruvFunctionNodeZQ final : public TfrmDruvFunctionContainerNodeZQ
{
    Q_OBJECT

public:
    explicit TfrmDruvFunctionNodeZQ(TDruvFunctionNodeZQ* node, QWidget* parent = nullptr);
    ~TfrmDruvFunctionNodeZQ() override;

    [[nodiscard]] TDruvFunctionNodeZQ* FunctionNode() const;

    /// Group, host and application, then the interface read anew into the three grids (a grid's
    /// tab shows only with rows), the field pane, then the base (name and description). An RFC
    /// error of the read propagates, the grids left empty.
    void LoadData() override;
    [[nodiscard]] QMenu* GetPopup() override;

    /// The field pane: shows the fields of the structure of the selected parameter (on the
    /// Parameters tab) or table (on the Tables tab), hidden when there is none; each structure is
    /// read once while it is shown. A failed read leaves the pane empty and propagates.
    void sgTablesClick();

    /// The structure the field pane shows (empty when none).
    [[nodiscard]] const QString& CurTableName() const { return FFields.CurrentName(); }
    /// The height of the interface panel that the field pane restores when it comes back.
    [[nodiscard]] int PrevPnlIntfHeight() const { return FPrevPnlIntfHeight; }

    QLineEdit* edtGroup;
    QLineEdit* edtHost;
    QLineEdit* edtApplication;
    QToolButton* btnExecute;
    QToolButton* btnGenerate;
    QSplitter* Splitter1;
    QGroupBox* pnlInterface;
    QTabWidget* pcInterface;
    QWidget* tsParams;
    QTableWidget* sgParams;
    QWidget* tsTables;
    QTableWidget* sgTables;
    QWidget* tsExceptions;
    QTableWidget* sgExceptions;
    QGroupBox* pnlFields;
    QTableWidget* sgTableFields;
    QMenu* pmFunction;

    QAction* acFunctionExecute;
    QAction* acFunctionGenerate;

protected:
    bool event(QEvent* event) override;

private:
    class TCommand;

    /// Runs a handler of the page as one command (see the class comment).
    void RunCommand(const std::function<void()>& handler);
    /// The wait bracket of the window the node reports to, kept apart from the node.
    [[nodiscard]] TDruvWaitEventZQ WaitEvent(bool begin) const;
    void acFunctionExecuteExecute();
    void acFunctionGenerateExecute();
    void FillInterfaceGrids();
    void ShowFieldPane(bool show);
    [[nodiscard]] TDruvCustomConnectionZQ* RfcConnection() const;

    TDruvFunctionInterfaceZQ FInterface;
    TDruvStructureFieldsZQ FFields;
    int FPrevPnlIntfHeight = 0;
    int FCommandDepth = 0;
    bool FDeleteWhenIdle = false;
};
