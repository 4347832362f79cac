// The converter's main window, offscreen: the log memo, where the paths come from at start-up,
// the confirmation, and a conversion on the worker thread.

#include "fMain.h"
#include "zqVeskUtils.h"

#include "registry/zqRegistryStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>

#include <sys/stat.h>

#include <ostream>
#include <stdexcept>
#include <vector>

// Lets GoogleTest print QString values in failed comparisons as quoted text; it is found through
// argument-dependent lookup on QString.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using zq::platform::Registry;
using zq::platform::RegistryHive;

// A minimal Pascal unit with CRLF line ends whose form class derives from TOld; several tests use
// it as the only source file of a conversion.
const QByteArray kUnit = "unit Unit1;\r\n"
                         "interface\r\n"
                         "type\r\n"
                         "  TForm1 = class(TOld)\r\n"
                         "  end;\r\n"
                         "implementation\r\n"
                         "end.\r\n";

// Creates the parent directories first, so callers can pass nested paths such as src/U00.pas under
// a fresh temporary directory.
void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    // A fatal assertion inside a void helper returns only from this helper, not from the test; the
    // test then goes on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
}

// Stores a path the way the window reads it at start-up: the section name given here, ident "GUI",
// in the project registry object of the shared application services.
void SetRegistryPath(const char* section, const QString& value)
{
    ApplicationKvLight().CreateProjectRegistryObj(false)->WriteString(QString::fromLatin1(section),
                                                                     QStringLiteral("GUI"), value);
}

// Each test starts and ends with the program's current-user registry subkey deleted, so paths
// stored by one test or run never reach the next.
class MainWindow : public ::testing::Test
{
protected:
    MainWindow()
    {
        // The child process must keep the subkey, because it checks the values its parent wrote
        // just before starting it.
        if (!InChild())
            Registry(RegistryHive::CurrentUser).deleteKey(ApplicationKvLight().RegistrySubKey());
    }
    ~MainWindow() override
    {
        // The hook set by Answer captures this fixture; resetting it keeps a later confirmation
        // from calling into a destroyed fixture.
        SetOkCancelBoxHook({});
        if (!InChild())
            Registry(RegistryHive::CurrentUser).deleteKey(ApplicationKvLight().RegistrySubKey());
    }
    // The child process of StartParametersWinOverTheRegistry reads the registry its parent wrote.
    static bool InChild() { return !qEnvironmentVariableIsEmpty("PELK_TEST_EXPECT_SOURCE"); }

    // Shows the window with the three paths and clicks Start.
    static void Start(TfrmMain& window, const QString& src, const QString& dst, const QString& rules)
    {
        // Start fills the three path edits and clicks, so the window's confirmation goes through
        // whatever hook Answer installed.
        window.show();
        window.edtSourcePath->setText(src);
        window.edtTargetPath->setText(dst);
        window.edtRuleFileName->setText(rules);
        window.butStart->click();
    }

    // Answers the confirmation and counts the questions.
    void Answer(TOkCancelResultZQ answer)
    {
        // Replaces the confirmation box: each question is recorded in questions and answered with
        // the fixed answer, so no modal dialog blocks the test.
        SetOkCancelBoxHook([this, answer](const QString& message) {
            questions << message;
            return answer;
        });
    }

    // Temporary working directory, removed with the fixture, so source, target and rule files
    // never outlive a test.
    QTemporaryDir root;
    QStringList questions;
};

// One LogSink call: the text and how it is placed in the memo.
struct LogStep
{
    const char* text;
    TConverterJobLogEventType type;
};

// One table row: the memo's starting text, the LogSink calls and the exact memo text expected
// after them.
struct LogCase
{
    const char* what;
    const char* before; // the memo's text before the steps
    std::vector<LogStep> steps;
    const char* after;
};

TEST_F(MainWindow, LogSinkWritesNewAppendedAndRewrittenLines)
{
    // Trace of the last row: after "scan", the empty new line leaves a blank line, and the rewrite
    // puts "1/3 A.pas ..." into it. The next rewrite replaces that whole line with B's, so A's
    // result vanishes. Only the empty new line before C keeps B's finished line.
    const LogCase cases[] = {
        {"new line on an empty memo", "", {{"a", cvlogev_newline}}, "a"},
        {"append on an empty memo starts the first line", "", {{"a", cvlogev_appendline}}, "a"},
        {"rewrite on an empty memo starts the first line", "", {{"a", cvlogev_rewriteline}}, "a"},
        {"new line below the last", "a", {{"b", cvlogev_newline}}, "a\nb"},
        {"new line fills a blank last line", "a\n  ", {{"b", cvlogev_newline}}, "a\nb"},
        {"empty texts leave one blank line", "a", {{"", cvlogev_newline}, {"", cvlogev_newline}}, "a\n"},
        {"append to the last line", "a\nb", {{" converted", cvlogev_appendline}}, "a\nb converted"},
        {"rewrite the last line", "a\nb", {{"c", cvlogev_rewriteline}}, "a\nc"},
        {"the overwrite modes' running counter",
         "scan",
         {{"", cvlogev_newline},
          {"1/3 A.pas ...", cvlogev_rewriteline},
          {" no change", cvlogev_appendline},
          {"2/3 B.pas ...", cvlogev_rewriteline},
          {" converted", cvlogev_appendline},
          {"", cvlogev_newline},
          {"3/3 C.pas ...", cvlogev_rewriteline},
          {" no change", cvlogev_appendline},
          {"conversion finished", cvlogev_newline}},
         "scan\n2/3 B.pas ... converted\n3/3 C.pas ... no change\nconversion finished"},
    };
    TfrmMain window(ApplicationKvLight());
    for (const LogCase& c : cases) {
        // setPlainText resets the memo for every row, so rows never see each other's output.
        window.memLog->setPlainText(QString::fromUtf8(c.before));
        for (const LogStep& step : c.steps)
            window.LogSink(QString::fromUtf8(step.text), step.type);
        EXPECT_EQ(window.memLog->toPlainText().toStdString(), c.after) << c.what;
    }
    // setPlainText also clears the undo stack, so this checks that the last row's nine LogSink
    // calls left no undo steps behind.
    EXPECT_EQ(window.memLog->document()->availableUndoSteps(), 0) << "a long run keeps no undo record per line";
}

// A long error line put the cursor at its end and scrolled the view right, cutting every line.
TEST_F(MainWindow, LogScrolledRightAfterALongLine)
{
    // A 400 pixel wide window makes the 400 character line wider than the view; the event round
    // trip lets the scroll bar range update before it is read.
    TfrmMain window(ApplicationKvLight());
    window.resize(400, 300);
    window.show();
    window.LogSink(QStringLiteral("conversion started ..."), cvlogev_newline);
    window.LogSink(QStringLiteral("internal exception occured ") + QString(400, u'x'), cvlogev_newline);
    // An append after the long line is the step that previously moved the cursor to the line's
    // end.
    window.LogSink(QStringLiteral(" converted"), cvlogev_appendline);
    QApplication::processEvents();
    ASSERT_GT(window.memLog->horizontalScrollBar()->maximum(), 0) << "the line is wider than the view";
    EXPECT_EQ(window.memLog->horizontalScrollBar()->value(), 0);
}

// The error line of a failed run is longer than the view: the horizontal scroll bar it brings up
// must not cover it once the log has filled the view.
TEST_F(MainWindow, FailedRunLeavesItsErrorLineInView)
{
    const QString src = root.filePath(QStringLiteral("src"));
    const QString dst = root.filePath(QStringLiteral("dst"));
    const QString rules = root.filePath(QStringLiteral("rules.txt"));
    // Forty units make the log taller than the view, so the vertical scroll bar exists and the
    // last line sits at the bottom edge.
    for (int i = 0; i < 40; ++i)
        WriteBytes(src + QStringLiteral("/U%1.pas").arg(i, 2, 10, QLatin1Char('0')), kUnit);
    // The run is expected to fail; its error line must be the last line of the log.
    WriteBytes(src + QStringLiteral("/Z.dfm"), "object Form1: TForm1\r\n  Left = 0\r\n"); // no end
    WriteBytes(rules, "RENT>TNowhere:TElsewhere\r\n");
    QDir().mkpath(dst);
    Answer(TOkCancelResultZQ::Ok);

    TfrmMain window(ApplicationKvLight());
    QSignalSpy finished(&window, &TfrmMain::ConversionFinished);
    Start(window, src, dst, rules);
    // The signal may already have fired before waiting starts, and wait would then time out, so
    // the count is checked first.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
    // The signal's first argument is the error text; it is empty for a successful run (see the
    // FIFO test).
    ASSERT_FALSE(finished[0][0].toString().isEmpty()) << "the run fails";
    // Closes the error box if one was opened, so only the memo's layout is measured.
    if (auto* box = window.findChild<QMessageBox*>())
        box->close();
    QApplication::processEvents();

    const QTextBlock last = window.memLog->document()->lastBlock();
    ASSERT_TRUE(last.text().startsWith(QStringLiteral("internal exception occured in File "))) << last.text().toStdString();
    ASSERT_GT(window.memLog->horizontalScrollBar()->maximum(), 0) << "the error line is wider than the view";
    ASSERT_GT(window.memLog->verticalScrollBar()->maximum(), 0) << "the log fills the view";
    // The rectangle of the last block's start, in viewport coordinates; it must lie fully inside
    // the viewport, not under the horizontal scroll bar.
    const QRect line = window.memLog->cursorRect(QTextCursor(last));
    EXPECT_TRUE(window.memLog->viewport()->rect().contains(line))
        << "line " << line.top() << ".." << line.bottom() << ", view height " << window.memLog->viewport()->height();
    EXPECT_EQ(window.memLog->horizontalScrollBar()->value(), 0);
}

// Each path: the start parameter, else the registry, else the job's default.
TEST_F(MainWindow, PathsComeFromTheRegistryElseTheJobsDefaults)
{
    // A default job supplies the fallback paths the window shows when the registry holds none.
    const TConvertJob defaults;
    {
        // The first window lives in its own scope and is gone before the registry values are
        // written.
        TfrmMain window(ApplicationKvLight());
        EXPECT_EQ(window.edtSourcePath->text(), defaults.SourcePath());
        EXPECT_EQ(window.edtTargetPath->text(), defaults.TargetPath());
        EXPECT_EQ(window.edtRuleFileName->text(), defaults.RuleFileName());
        EXPECT_TRUE(window.edtSourcePath->text().endsWith(QStringLiteral("/SourceFiles/")));
        EXPECT_FALSE(window.cbLimitToFormUnits->isChecked());
    }
    // Only the source path and rule file are stored, so the target path must still fall back to
    // the job's default.
    SetRegistryPath("sourcePath", QStringLiteral("/from/registry/src"));
    SetRegistryPath("ruleFileName", QStringLiteral("/from/registry/rules.txt"));
    TfrmMain window(ApplicationKvLight());
    EXPECT_EQ(window.edtSourcePath->text(), QStringLiteral("/from/registry/src"));
    EXPECT_EQ(window.edtTargetPath->text(), defaults.TargetPath()) << "no registry value";
    EXPECT_EQ(window.edtRuleFileName->text(), QStringLiteral("/from/registry/rules.txt"));

    // The start-up shape: one mode, the caption's suffix, an editable target.
    EXPECT_EQ(window.cbConvMode->count(), 1);
    EXPECT_EQ(window.cbConvMode->currentText(), QStringLiteral("Single Source Path -> Target Path"));
    EXPECT_EQ(window.SelectedConvMode(), cvmode_SinglePath);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Delphi Source Code Converter (by Tolvane) / limited "
                                                   "functionality for external usage"));
    EXPECT_FALSE(window.edtTargetPath->isReadOnly());

    // Reset brings back the job's defaults even though the registry still holds other values.
    window.butResetOptions->click();
    EXPECT_EQ(window.edtSourcePath->text(), defaults.SourcePath());
    EXPECT_EQ(window.edtRuleFileName->text(), defaults.RuleFileName());
}

// Runs in a child process of this test program that the test below starts with start parameters.
TEST_F(MainWindow, StartParametersChild)
{
    const QByteArray expected = qgetenv("PELK_TEST_EXPECT_SOURCE");
    // In a normal run this test has no expected value and is skipped; only the child started below
    // runs it.
    if (!InChild())
        GTEST_SKIP() << "run by StartParametersWinOverTheRegistry";
    // The window reads this process's start parameters; the source path and rule file come from
    // them, the target path from the registry.
    TfrmMain window(ApplicationKvLight());
    EXPECT_EQ(window.edtSourcePath->text(), QString::fromLocal8Bit(expected));
    EXPECT_EQ(window.edtTargetPath->text(), QStringLiteral("/from/registry/dst")) << "no parameter";
    EXPECT_EQ(window.edtRuleFileName->text(), QString::fromLocal8Bit(qgetenv("PELK_TEST_EXPECT_RULES")));
    EXPECT_TRUE(window.cbLimitToFormUnits->isChecked()) << "/OnlyDFM";
}

TEST_F(MainWindow, StartParametersWinOverTheRegistry)
{
    if (InChild())
        GTEST_SKIP() << "the child itself";
    // All three paths are in the registry; the child gets only two of them as parameters, so the
    // third shows the registry value.
    SetRegistryPath("sourcePath", QStringLiteral("/from/registry/src"));
    SetRegistryPath("targetPath", QStringLiteral("/from/registry/dst"));
    SetRegistryPath("ruleFileName", QStringLiteral("/from/registry/rules.txt"));
    const QString source = root.filePath(QStringLiteral("src"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELK_TEST_EXPECT_SOURCE"), source);
    env.insert(QStringLiteral("PELK_TEST_EXPECT_RULES"), QStringLiteral("my rules.txt"));
    child.setProcessEnvironment(env);
    // Merged channels put GoogleTest's summary and failure text into the output, so both the
    // checks and failure messages can use it.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs only StartParametersChild. The source switch is written in lowercase, and the
    // child still expects its value, so switch names must match without regard to case.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MainWindow.StartParametersChild"),
                 QStringLiteral("/sourcepath=") + source, QStringLiteral("/RuleFile=my rules.txt"),
                 QStringLiteral("/OnlyDFM")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // One passed test shows that the filter matched and the child test really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // No skip shows that the child saw its environment variable and did not take the skip branch.
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

TEST_F(MainWindow, HelpListsTheProgramsSwitches)
{
    TfrmMain window(ApplicationKvLight());
    QStringList startParams;
    QStringList iniFile;
    ApplicationKvLight().GetStartParamDescriptions(startParams, iniFile);
    // indexOf gives -1 when the help line is missing, and -1 + 1 = 0 makes mid return the whole
    // list, so the comparison fails and prints everything.
    const QStringList own = startParams.mid(startParams.indexOf(QStringLiteral("/Help\t\tThis message box")) + 1);
    // The empty first entry is a blank line between the shared help switch and the converter's own
    // switches.
    EXPECT_EQ(own, QStringList({QString(),
                                QStringLiteral("/AutoStart\tStarts the conversion automatically and closes the "
                                               "application when finished. A Logfile called Recaster.log is written."),
                                QStringLiteral("/SourcePath\tDefines the source directory of the files to be converted."),
                                QStringLiteral("/TargetPath\tDefines the target directory where the converted "
                                               "files will be stored."),
                                QStringLiteral("/RuleFile\t\tDefines the name and location of the rule file"),
                                QStringLiteral("/ConvMode\tDefines the conversion mode, values allowed S=single dir, "
                                               "O=overwrite single dir, R=recursive' (default='S')"),
                                QStringLiteral("/OnlyDFM\t\tLimits conversion to forms (units with DFM) - "
                                               "(optional flag)")}))
        << startParams.join(u'|').toStdString();
}

// The services outlive every window; a destroyed window's description handler used to stay
// installed and was called on the freed window.
TEST_F(MainWindow, DestroyedWindowLeavesTheStartParameterDescriptions)
{
    QStringList base;
    QStringList iniFile;
    // The descriptions before any window exist are the baseline.
    ApplicationKvLight().GetStartParamDescriptions(base, iniFile);
    {
        // Constructing the window installs its description handler; leaving the scope destroys it.
        const TfrmMain window(ApplicationKvLight());
    }
    QStringList startParams;
    ApplicationKvLight().GetStartParamDescriptions(startParams, iniFile);
    // Equal lists show that the handler went away with the window, so the services never call into
    // it.
    EXPECT_EQ(startParams, base) << startParams.join(u'|').toStdString();
}

// Start used to let an exception other than ours escape the button's slot.
TEST_F(MainWindow, ErrorInTheStartHandlerIsShownAndTheWindowStaysUsable)
{
    Answer(TOkCancelResultZQ::Ok);
    TfrmMain window(ApplicationKvLight());
    window.show();
    // The key handler throws when Start asks for the project registry key, standing in for any
    // foreign exception raised inside the slot.
    ApplicationKvLight().SetOnGetProjectRegistryKey(
        [](RegistryHive&, QString&) { throw std::runtime_error("settings key refused"); });
    QSignalSpy finished(&window, &TfrmMain::ConversionFinished);
    EXPECT_NO_THROW(window.butStart->click());
    // The handler is removed before the checks, so later registry use in this and later tests
    // works normally.
    ApplicationKvLight().SetOnGetProjectRegistryKey({});

    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr) << "the error is shown";
    EXPECT_EQ(box->text(), QStringLiteral("settings key refused"));
    box->close();
    // A short wait lets any queued start or finish signal arrive before the window state is
    // checked.
    QTest::qWait(50);
    EXPECT_FALSE(window.Running());
    EXPECT_EQ(finished.count(), 0) << "no run started";
    EXPECT_TRUE(window.butStart->isEnabled());
    // The placeholder text stays, so the log was never cleared for a run.
    EXPECT_EQ(window.memLog->toPlainText(), QStringLiteral("conversion log will be shown ..."));
}

TEST_F(MainWindow, CancelTouchesNothing)
{
    const QString src = root.filePath(QStringLiteral("src"));
    const QString dst = root.filePath(QStringLiteral("dst"));
    WriteBytes(src + QStringLiteral("/Unit1.pas"), kUnit);
    QDir().mkpath(dst);
    WriteBytes(root.filePath(QStringLiteral("rules.txt")), "RENT>TOld:TNew\r\n");
    // Cancel must stop everything before the first file or registry value is written.
    Answer(TOkCancelResultZQ::Cancel);

    TfrmMain window(ApplicationKvLight());
    window.edtSourcePath->setText(src);
    window.edtTargetPath->setText(dst);
    window.edtRuleFileName->setText(root.filePath(QStringLiteral("rules.txt")));
    QSignalSpy finished(&window, &TfrmMain::ConversionFinished);
    window.butStart->click();

    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Take care that you have a backup of your source code!\r\nFile within "
                                           "the target path will be overwritten!\r\nContinue?"));
    QTest::qWait(50);
    EXPECT_FALSE(window.Running());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(window.memLog->toPlainText(), QStringLiteral("conversion log will be shown ..."));
    EXPECT_TRUE(window.butStart->isEnabled());
    // Cancel writes no file and stores no path, whereas a confirmed run stores its paths (see the
    // failed-run test).
    EXPECT_TRUE(QDir(dst).isEmpty()) << "nothing written";
    EXPECT_FALSE(Registry(RegistryHive::CurrentUser).keyExists(ApplicationKvLight().RegistrySubKey()
                                                               + QStringLiteral("\\sourcePath")))
        << "nothing stored";
}

TEST_F(MainWindow, FailedRunShowsItsMessageAndEnablesStartAgain)
{
    Answer(TOkCancelResultZQ::Ok);
    TfrmMain window(ApplicationKvLight());
    window.show();
    // A missing source directory makes the job fail on the worker thread with a known message.
    window.edtSourcePath->setText(root.filePath(QStringLiteral("missing")));
    window.edtTargetPath->setText(root.path());
    QSignalSpy finished(&window, &TfrmMain::ConversionFinished);
    window.butStart->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));

    EXPECT_EQ(finished[0][0].toString(), QStringLiteral("source path does not exist"));
    EXPECT_FALSE(window.Running());
    EXPECT_TRUE(window.butStart->isEnabled());
    EXPECT_TRUE(window.edtSourcePath->isEnabled());
    // The start line has replaced the placeholder, and the failure does not clear it.
    EXPECT_EQ(window.memLog->toPlainText(), QStringLiteral("conversion started ...")) << "lines before the error stay";
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr) << "the error is shown";
    EXPECT_EQ(box->text(), QStringLiteral("source path does not exist"));
    box->close();
    // The paths were stored when the run started.
    EXPECT_EQ(ApplicationKvLight().CreateProjectRegistryObj(true)->ReadString(QStringLiteral("sourcePath"),
                                                                              QStringLiteral("GUI"), QString()),
              root.filePath(QStringLiteral("missing")));
}

// The rule file is a FIFO, so the job waits on the worker thread until the test writes the rules.
TEST_F(MainWindow, WhileTheJobRunsInputsAreDisabledAndClosingIsRefused)
{
    const QString src = root.filePath(QStringLiteral("src"));
    const QString dst = root.filePath(QStringLiteral("dst"));
    const QString rules = root.filePath(QStringLiteral("rules.fifo"));
    WriteBytes(src + QStringLiteral("/Unit1.pas"), kUnit);
    QDir().mkpath(dst);
    // Opening a FIFO for reading blocks until a writer opens it, so the job stays stuck while
    // loading the rules, on the worker thread.
    ASSERT_EQ(::mkfifo(QFile::encodeName(rules).constData(), 0600), 0);
    Answer(TOkCancelResultZQ::Ok);

    TfrmMain window(ApplicationKvLight());
    QSignalSpy finished(&window, &TfrmMain::ConversionFinished);
    Start(window, src, dst, rules);

    EXPECT_TRUE(window.Running());
    // The loading line shows the worker has reached the rule file, so the window is really in its
    // running state.
    QTRY_VERIFY_WITH_TIMEOUT(window.memLog->toPlainText().contains(QStringLiteral("loading rules from: ")), 10000);
    for (QWidget* input : {static_cast<QWidget*>(window.edtSourcePath), static_cast<QWidget*>(window.edtTargetPath),
                           static_cast<QWidget*>(window.edtRuleFileName), static_cast<QWidget*>(window.cbConvMode),
                           static_cast<QWidget*>(window.cbLimitToFormUnits),
                           static_cast<QWidget*>(window.butResetOptions), static_cast<QWidget*>(window.butStart)})
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString() << " " << input->metaObject()->className();
    EXPECT_FALSE(window.close()) << "closing is refused while the job runs";
    EXPECT_TRUE(window.isVisible());
    // The button is disabled, so the click has no effect and no second confirmation is recorded.
    window.butStart->click();
    EXPECT_EQ(questions.size(), 1) << "a second start is not possible";

    {
        // Closing the FIFO at the end of this scope gives the reader end-of-file, which lets rule
        // loading finish and the conversion go on.
        QFile fifo(rules);
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write("RENT>TOld:TNew\r\n");
    }
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
    EXPECT_EQ(finished[0][0].toString(), QString());
    EXPECT_TRUE(window.butStart->isEnabled());
    EXPECT_TRUE(window.edtSourcePath->isEnabled());
    EXPECT_TRUE(QFile::exists(dst + QStringLiteral("/Unit1.pas")));
    const QStringList lines = window.memLog->toPlainText().split(u'\n');
    // The last four log lines show the scan result, the single file's outcome and the totals;
    // earlier lines depend on the rules and paths.
    EXPECT_EQ(lines.mid(lines.size() - 4),
              QStringList({QStringLiteral("scan path: ") + src + QStringLiteral("/ -> 1 source files found"),
                           QStringLiteral("Unit1.pas ... converted"), QStringLiteral("conversion finished"),
                           QStringLiteral("Total No of changed files: 1")}));
    // Once the run has finished, the window may close again.
    EXPECT_TRUE(window.close()) << "closing is allowed again";
}

} // namespace
