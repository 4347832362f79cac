/*
 * Builds the explorer options dialog and runs its edit loop over an options object. Fill copies
 * the options into the controls, and Apply writes them back inside one BeginUpdate/EndUpdate
 * bracket. Execute shows the same dialog again until an apply succeeds or the user cancels. A copy
 * of the options taken before the first show lets a cancel that follows a failed apply restore the
 * earlier values. The tracing tick enables or disables the trace file name controls.
 */
#include "zqDruvExplorerOptionsFrm.h"

#include "zqDruvDialogParts_p.h"
#include "zqGuiGuard.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 369;
constexpr int ClientHeight = 321;

// Creates a check box whose object name matches its member, as the other dialogs do.
QCheckBox* NewCheckBox(QWidget* parent, const char* text, const char* name)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::fromUtf8(name));
    return box;
}

QLineEdit* NewEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    return edit;
}

// The buddy makes the label's ampersand shortcut move focus to the given editor.
QLabel* NewLabel(QWidget* parent, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TfrmDruvExplorerOptionsZQ::TfrmDruvExplorerOptionsZQ(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Explorer Options"));
    resize(ClientWidth, ClientHeight);
    // Only this dialog's own background turns white; the group boxes keep their style.
    zqDruvDialogParts::SetWhiteBackground(*this);

    grpRfcObjects = new QGroupBox(QStringLiteral("RFC Objects"), this);
    edtFuncGroupFilter = NewEdit(grpRfcObjects, "edtFuncGroupFilter");
    // The asterisk is display text only; an empty filter stays empty in Apply.
    edtFuncGroupFilter->setPlaceholderText(QStringLiteral("*"));
    lblFuncGroupFilter = NewLabel(grpRfcObjects, "Function &Group Filter:", edtFuncGroupFilter);
    edtFuncFilter = NewEdit(grpRfcObjects, "edtFuncFilter");
    edtFuncFilter->setPlaceholderText(QStringLiteral("*"));
    lblFuncFilter = NewLabel(grpRfcObjects, "&Function Filter:", edtFuncFilter);
    chkShowFuncGroups = NewCheckBox(grpRfcObjects, "&Show Function Groups", "chkShowFuncGroups");
    auto* rfcObjects = new QFormLayout(grpRfcObjects);
    rfcObjects->addRow(lblFuncGroupFilter, edtFuncGroupFilter);
    rfcObjects->addRow(lblFuncFilter, edtFuncFilter);
    rfcObjects->addRow(chkShowFuncGroups);

    grpTracing = new QGroupBox(QStringLiteral("Tracing"), this);
    chkTraceEnabled = NewCheckBox(grpTracing, "&Tracing Enabled", "chkTraceEnabled");
    edtTraceFileName = NewEdit(grpTracing, "edtTraceFileName");
    lblTraceFileName = NewLabel(grpTracing, "T&race File Name:", edtTraceFileName);
    auto* tracing = new QFormLayout(grpTracing);
    tracing->addRow(chkTraceEnabled);
    tracing->addRow(lblTraceFileName, edtTraceFileName);
    // toggled also fires for setChecked calls from code, so Fill and the retry loop keep the file
    // name controls in step with the tick.
    connect(chkTraceEnabled, &QCheckBox::toggled, this, [this] { chkTraceEnabledClick(); });

    grpMiscellaneous = new QGroupBox(QStringLiteral("Miscellaneous"), this);
    chkShowConfirmations = NewCheckBox(grpMiscellaneous, "Show &Confirmations", "chkShowConfirmations");
    chkShowHints = NewCheckBox(grpMiscellaneous, "Show &Hints", "chkShowHints");
    auto* miscellaneous = new QVBoxLayout(grpMiscellaneous);
    miscellaneous->addWidget(chkShowConfirmations);
    miscellaneous->addWidget(chkShowHints);

    QHBoxLayout* buttons =
        zqDruvDialogParts::NewButtonRow(*this, QStringLiteral("&OK"), btnOk, QStringLiteral("&Cancel"), &btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpRfcObjects);
    layout->addWidget(grpTracing);
    layout->addWidget(grpMiscellaneous);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Runs once here because the initial unchecked state fires no toggled signal. The file name
    // controls therefore start disabled.
    chkTraceEnabledClick();
}

void TfrmDruvExplorerOptionsZQ::Fill(const TDruvExplorerOptionsZQ& options)
{
    edtFuncGroupFilter->setText(options.GroupFilter());
    edtFuncFilter->setText(options.FunctionFilter());
    chkShowFuncGroups->setChecked(options.AllowFunctionGroups());
    chkTraceEnabled->setChecked(options.Tracing());
    edtTraceFileName->setText(options.TraceFileName());
    chkShowConfirmations->setChecked(options.ShowConfirmations());
    chkShowHints->setChecked(options.ShowHints());
}

// Writes every control back, including the file name while tracing is off, because disabling an
// edit keeps its text.
void TfrmDruvExplorerOptionsZQ::Apply(TDruvExplorerOptionsZQ& options) const
{
    // The bracket gathers all seven setters into the single notification sent at EndUpdate.
    options.BeginUpdate();
    options.SetGroupFilter(edtFuncGroupFilter->text());
    options.SetFunctionFilter(edtFuncFilter->text());
    options.SetAllowFunctionGroups(chkShowFuncGroups->isChecked());
    options.SetShowConfirmations(chkShowConfirmations->isChecked());
    options.SetShowHints(chkShowHints->isChecked());
    options.SetTracing(chkTraceEnabled->isChecked());
    options.SetTraceFileName(edtTraceFileName->text());
    options.EndUpdate(); // tells the listeners, who may raise
}

// Only the enabled state follows the tick; the text in the file name edit is kept.
void TfrmDruvExplorerOptionsZQ::chkTraceEnabledClick()
{
    const bool tracing = chkTraceEnabled->isChecked();
    lblTraceFileName->setEnabled(tracing);
    edtTraceFileName->setEnabled(tracing);
}

bool TfrmDruvExplorerOptionsZQ::Execute(TDruvExplorerOptionsZQ& options)
{
    // Centred on the window that opens it.
    QWidget* owner = QApplication::activeWindow();
    // With no active window, the dialog gets no parent.
    TfrmDruvExplorerOptionsZQ dialog(owner);
    dialog.Fill(options);
    // This snapshot of the values from before any apply is used only when Cancel follows a failed
    // apply.
    TDruvExplorerOptionsZQ before;
    before.Assign(options);
    bool failedApply = false;
    // Each pass shows the same dialog object, so the user's edits survive a failed apply.
    for (;;) {
        const bool accepted = GuiExecDialog(dialog) == QDialog::Accepted;
        // Lets the area the dialog covered repaint before the options change, while user input
        // waits.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!accepted) {
            // The error box belongs to the owner: the dialog is gone when it shows.
            if (failedApply)
                GuardGuiHandler(owner, [&] { options.Assign(before); });
            return false;
        }
        // GuardGuiHandler answers true when Apply completes. When a listener raises, the message
        // is shown over the dialog and it answers false.
        if (GuardGuiHandler(&dialog, [&] { dialog.Apply(options); }))
            return true;
        failedApply = true;
        // Clearing the tick also disables the file name controls through toggled before the dialog
        // shows again.
        dialog.chkTraceEnabled->setChecked(false);
    }
}
