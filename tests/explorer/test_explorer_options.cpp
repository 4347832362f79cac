// The options dialog, offscreen: one change event per apply, and a failed apply that the user then
// cancels leaves the options as they were.

#include "DialogDriver.h"
#include "zqDruvExplorerOptionsFrm.h"

#include "host/zqHostExceptions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using pelk::test::TDialogDriver;

namespace {

// The reference dynamic_cast throws std::bad_cast if the shown dialog is not the options form.
TfrmDruvExplorerOptionsZQ& OptionsForm(QDialog& dialog)
{
    return dynamic_cast<TfrmDruvExplorerOptionsZQ&>(dialog);
}

/// The seven values of an options object.
struct TValues
{
    QString GroupFilter;
    QString FunctionFilter;
    bool AllowFunctionGroups;
    bool ShowConfirmations;
    bool ShowHints;
    bool Tracing;
    QString TraceFileName;

    static TValues Of(const TDruvExplorerOptionsZQ& options)
    {
        return {options.GroupFilter(),       options.FunctionFilter(), options.AllowFunctionGroups(),
                options.ShowConfirmations(), options.ShowHints(),      options.Tracing(),
                options.TraceFileName()};
    }
    // The defaulted comparison compares all seven members in declaration order.
    bool operator==(const TValues&) const = default;
};

// Lets gtest print a TValues when a comparison fails; the four flags are printed as digits with no
// separators.
std::ostream& operator<<(std::ostream& out, const TValues& v)
{
    return out << '[' << v.GroupFilter.toStdString() << '|' << v.FunctionFilter.toStdString() << '|'
               << v.AllowFunctionGroups << v.ShowConfirmations << v.ShowHints << v.Tracing << '|'
               << v.TraceFileName.toStdString() << ']';
}

/// Hears the change event, like the main window; switching tracing on fails while RefuseTracing.
class TListener
{
public:
    // Subscribes in the constructor and unsubscribes in the destructor, so the options must
    // outlive the listener.
    explicit TListener(TDruvExplorerOptionsZQ& options) : FOptions(options)
    {
        FOptions.OnChangeEvent().Add(this, &TListener::Changed);
    }
    ~TListener() { FOptions.OnChangeEvent().Remove(this, &TListener::Changed); }

    bool RefuseTracing = false;
    std::vector<TValues> Heard;

private:
    // The snapshot is taken before the throw, so a refused apply still appears in Heard with
    // Tracing set.
    void Changed(TObject*)
    {
        Heard.push_back(TValues::Of(FOptions));
        if (RefuseTracing && FOptions.Tracing())
            throw zq::Exception(QStringLiteral("The trace file cannot be created."));
    }

    TDruvExplorerOptionsZQ& FOptions;
};

/// Records the error boxes.
TGuiPromptsZQ RecordErrors(std::vector<QString>& shown)
{
    TGuiPromptsZQ prompts;
    // The lambda holds shown by reference, so that vector must outlive the returned prompts.
    prompts.Error = [&shown](QWidget*, const QString&, const QString& text) { shown.push_back(text); };
    return prompts;
}

class OptionsDialog : public ::testing::Test
{
protected:
    // The body runs after every member is built, so setting the filter fires an event the listener
    // hears; clearing Heard then starts each test empty.
    OptionsDialog()
    {
        options.SetGroupFilter(QStringLiteral("SDIF*"));
        listener.Heard.clear();
    }

    TDruvExplorerOptionsZQ options; // the defaults, with a group filter
    // Declared after options, it is built after it and destroyed before it, so it unsubscribes
    // while the options still exist.
    TListener listener{options};
    std::vector<QString> errors;
};

TEST_F(OptionsDialog, OkAppliesEverythingWithOneChangeEventAndCancelNothing)
{
    const TValues before = TValues::Of(options);
    // Six values differ from the defaults; tracing stays off, but the file name typed while it was
    // on is still applied.
    const TValues chosen{"", "BAPI*", true, false, false, false, "/var/tmp/rfc.trc"};
    // Each handler runs on one showing of the dialog, in order: the first serves the first
    // Execute, the second the second.
    const TDialogDriver driver(
        {
            [&](QDialog& dialog) {
                TfrmDruvExplorerOptionsZQ& form = OptionsForm(dialog);
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Explorer Options"));
                EXPECT_EQ(form.edtFuncGroupFilter->text(), QStringLiteral("SDIF*"));
                EXPECT_EQ(form.edtFuncFilter->text(), QStringLiteral("RFC*"));
                EXPECT_EQ(form.edtFuncFilter->placeholderText(), QStringLiteral("*"));
                EXPECT_TRUE(form.chkShowConfirmations->isChecked());
                EXPECT_FALSE(form.edtTraceFileName->isEnabled()) << "tracing is off";
                EXPECT_FALSE(form.lblTraceFileName->isEnabled());
                QTest::keyClick(form.chkTraceEnabled, Qt::Key_Space);
                EXPECT_TRUE(form.edtTraceFileName->isEnabled()) << "ticking tracing enables the file name";
                EXPECT_TRUE(form.lblTraceFileName->isEnabled());
                QTest::keyClicks(form.edtTraceFileName, chosen.TraceFileName);
                // Unticking tracing disables the file name field again but keeps the text typed
                // into it.
                QTest::keyClick(form.chkTraceEnabled, Qt::Key_Space);
                EXPECT_FALSE(form.edtTraceFileName->isEnabled());
                form.edtFuncGroupFilter->clear();
                form.edtFuncFilter->clear();
                QTest::keyClicks(form.edtFuncFilter, chosen.FunctionFilter);
                form.chkShowFuncGroups->click();
                form.chkShowConfirmations->click();
                form.chkShowHints->click();
                QTest::mouseClick(form.btnOk, Qt::LeftButton);
            },
            [&](QDialog& dialog) {
                TfrmDruvExplorerOptionsZQ& form = OptionsForm(dialog);
                EXPECT_EQ(form.edtTraceFileName->text(), chosen.TraceFileName);
                form.chkShowHints->click();
                QTest::mouseClick(form.btnCancel, Qt::LeftButton);
            },
        },
        RecordErrors(errors));

    // OK makes Execute return true, and the listener hears a single event once every value is set.
    EXPECT_TRUE(TfrmDruvExplorerOptionsZQ::Execute(options));
    EXPECT_EQ(TValues::Of(options), chosen);
    ASSERT_EQ(listener.Heard.size(), 1u) << "one event for six changed values";
    EXPECT_EQ(listener.Heard[0], chosen) << "told once every value is set";
    ASSERT_NE(before, chosen);

    // The second showing displays the saved file name; Cancel makes Execute return false, applies
    // nothing and fires no event.
    EXPECT_FALSE(TfrmDruvExplorerOptionsZQ::Execute(options));
    EXPECT_EQ(TValues::Of(options), chosen) << "cancelled: nothing applied";
    EXPECT_EQ(listener.Heard.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

struct TAfterFailureCase
{
    const char* What;
    bool ClickOk;
    bool Answer;
};

TEST(OptionsDialogFailure, AFailedApplyIsShownAndClearsTheTracingTickAndCancelPutsTheOldValuesBack)
{
    const QString traceFile = QStringLiteral("/var/tmp/rfc.trc");
    const TAfterFailureCase cases[] = {
        {"cancelled after the failure", false, false},
        {"confirmed after the failure", true, true},
    };
    // Each case builds fresh options and a fresh listener, so Heard and the error list start
    // empty.
    for (const TAfterFailureCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDruvExplorerOptionsZQ options;
        options.SetGroupFilter(QStringLiteral("SDIF*"));
        const TValues before = TValues::Of(options);
        TListener listener(options);
        // The OK in the first showing fails in the listener: the error is shown, and the dialog
        // shows again with the tracing tick cleared.
        listener.RefuseTracing = true;
        std::vector<QString> errors;
        const TDialogDriver driver(
            {
                [&](QDialog& dialog) {
                    TfrmDruvExplorerOptionsZQ& form = OptionsForm(dialog);
                    QTest::keyClick(form.chkTraceEnabled, Qt::Key_Space);
                    QTest::keyClicks(form.edtTraceFileName, traceFile);
                    form.edtFuncFilter->setText(QStringLiteral("BAPI*"));
                    QTest::mouseClick(form.btnOk, Qt::LeftButton);
                },
                [&](QDialog& dialog) {
                    TfrmDruvExplorerOptionsZQ& form = OptionsForm(dialog);
                    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("The trace file cannot be created.")})
                        << "shown before the dialog shows again";
                    EXPECT_FALSE(form.chkTraceEnabled->isChecked()) << "the tick is cleared";
                    EXPECT_FALSE(form.edtTraceFileName->isEnabled());
                    EXPECT_EQ(form.edtTraceFileName->text(), traceFile) << "the rest stays as typed";
                    EXPECT_EQ(form.edtFuncFilter->text(), QStringLiteral("BAPI*"));
                    QTest::mouseClick(c.ClickOk ? form.btnOk : form.btnCancel, Qt::LeftButton);
                },
            },
            RecordErrors(errors));

        EXPECT_EQ(TfrmDruvExplorerOptionsZQ::Execute(options), c.Answer);
        EXPECT_EQ(driver.Runs(), 2u);
        // Cancel restores the old values; OK applies what was typed with tracing left off, since
        // the failure cleared the tick.
        TValues expected = before;
        if (c.ClickOk) {
            expected.FunctionFilter = QStringLiteral("BAPI*");
            expected.TraceFileName = traceFile;
        }
        EXPECT_EQ(TValues::Of(options), expected);
        // Heard holds the failed apply and the one after it, which either switches the listeners
        // back or gives them the new values.
        ASSERT_EQ(listener.Heard.size(), 2u) << "the failed apply and the one after it";
        EXPECT_TRUE(listener.Heard[0].Tracing);
        EXPECT_EQ(listener.Heard[1], expected) << "the listeners switch back (cancel) or take the new values (OK)";
        EXPECT_EQ(errors.size(), 1u);
    }
}

} // namespace
