#pragma once
// The modal dialog that generates the wrapper header of one function module: it lists the function
// and every structure and table type its parameters use, proposes a class name, a base class, a
// unit and a generate flag for each, and on Generate builds the units in memory and writes them
// into the output folder, asking before it replaces a file. UI thread only.

#include "zqDruvFunctionExecuteFrm.h" // TDruvWaitEventZQ, TDruvWaitBracketZQ

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TDruvClientCompConnectionZQ;
class TDruvClientConnectionZQ;

/// The connection component is the caller's; the wait events must not call into the function's
/// node (see TfrmDruvFunctionExecuteZQ).
class TfrmDruvFunctionCodeGeneratorZQ final : public QDialog
{
    Q_OBJECT

public:
    /// Grid columns.
    enum TColumnZQ { colObject, colType, colClass, colBaseClass, colUnit, colGenerate, colCount };

    /// Runs the dialog for the function on the connection, centred over parent's window; true when
    /// it closed after generating.
    static bool Execute(QWidget* parent, TDruvClientCompConnectionZQ* connection, const QString& functionName,
                        const TDruvWaitEventZQ& beginWait, const TDruvWaitEventZQ& endWait);

    ~TfrmDruvFunctionCodeGeneratorZQ() override;

    /// The entries object + "_" + type ("fnc", "tab", "str") in grid order.
    [[nodiscard]] const QStringList& Types() const { return FTypes; }
    /// Whether the types were loaded and the grid filled from them.
    [[nodiscard]] bool Initialized() const { return FInitialized; }

    QLineEdit* edtOutputDir;
    QLineEdit* edtFunctionName;
    QLineEdit* edtTableName;
    QLineEdit* edtStructureName;
    QLineEdit* edtFunctionClass;
    QLineEdit* edtTableClass;
    QLineEdit* edtStructureClass;
    QTableWidget* grdStructuredType;
    QPushButton* btnReloadMap;
    QPushButton* btnGenerate;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TfrmDruvFunctionCodeGeneratorZQ();

    /// The output folder proposed at first: the working folder, or the home folder when the
    /// working folder is the temporary one or inside it.
    [[nodiscard]] static QString DefaultOutputDir();
    /// Reads the function's interface into FTypes; on failure FTypes is empty and the error raised.
    void LoadTypes();
    /// The grid rebuilt from FTypes with the current templates and base classes.
    void FillGrid();
    /// The columns sized to their texts and the dialog widened (and centred again) until the grid
    /// shows them all.
    void FitGrid();
    /// Centred over the owner's window (on the screen without one), inside the screen. The dialog
    /// has no parent: the page it is opened from may go while it runs (a forced disconnect).
    void CenterOverOwner();
    void btnReloadMapClick();
    void btnGenerateClick();
    /// The connection's RFC connection; raises when it is not active.
    [[nodiscard]] TDruvClientConnectionZQ* ActiveConnection() const;

    QStringList FTypes;
    QString FFunctionName;
    TDruvClientCompConnectionZQ* FConnection = nullptr;
    QPointer<QWidget> FOwner;
    bool FInitialized = false;
    bool FLoadQueued = false;
    TDruvWaitEventZQ FBeginWait;
    TDruvWaitEventZQ FEndWait;
};
