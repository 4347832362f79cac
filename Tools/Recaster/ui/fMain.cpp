// The converter's main window.

#include "fMain.h"

#include "zqGuiGuard.h"
#include "zqIntrinsicHelper.h"
#include "zqVeskUtils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

// The controls are built first because FormCreate and the start-parameter hook work on them. The
// services' Loaded() runs before FormCreate, which reads the start parameters.
TfrmMain::TfrmMain(TApplicationKvLightZQ& appl, QWidget* parent) : QWidget(parent), applLight(appl)
{
    setWindowTitle(QStringLiteral("Delphi Source Code Converter (by Tolvane)"));
    CreateControls();

    // As a form load would: the services are set up and loaded before the window's own start-up.
    applLight.SetEpochPivot(50);
    applLight.SetOnAddStartParamDescr([this](QStringList& descr) { applLightAddStartParamDescr(descr); });
    applLight.Loaded();

    FormCreate();
}

// Joining here blocks until a running job's Convert returns. Once RunFinished has run, the thread
// is already joined and joinable() is false.
TfrmMain::~TfrmMain()
{
    // The services outlive the window: they must not call back into it.
    applLight.SetOnAddStartParamDescr({});
    if (FWorker.joinable())
        FWorker.join();
}

// Fixed pixel sizes give the window and the two panels their starting sizes. The window is centred
// on the primary screen's free area and stays where it is when there is no screen.
void TfrmMain::CreateControls()
{
    const int border = 11;
    resize(613, 426);

    panTop = new TPanelZQ(this);
    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setFixedHeight(129);
    lblSourcePath = new QLabel(QStringLiteral("Source path:"), panTop);
    lblTargetPath = new QLabel(QStringLiteral("Target path:"), panTop);
    lblRuleFileName = new QLabel(QStringLiteral("Rule file:"), panTop);
    lblConvMode = new QLabel(QStringLiteral("Mode:"), panTop);
    // Each path edit gets its own registry subkey under the same value name "GUI", so the three
    // paths are stored apart.
    const auto makeEdit = [this](const char* name, TFileDirEditStyleZQ style, const char* section) {
        auto* edit = new TFileDirEditZQ(panTop);
        edit->setObjectName(QString::fromLatin1(name));
        edit->SetStyle(style);
        edit->SetRegistrySubKey(QString::fromLatin1(section));
        edit->SetRegistryName(QStringLiteral("GUI"));
        return edit;
    };
    edtSourcePath = makeEdit("edtSourcePath", sdfDirSelect, "sourcePath");
    edtTargetPath = makeEdit("edtTargetPath", sdfDirSelect, "targetPath");
    edtRuleFileName = makeEdit("edtRuleFileName", sdfFileOpen, "ruleFileName");
    lblSourcePath->setBuddy(edtSourcePath);
    lblTargetPath->setBuddy(edtTargetPath);
    lblRuleFileName->setBuddy(edtRuleFileName);

    cbConvMode = new QComboBox(panTop);
    cbConvMode->addItems({QStringLiteral("Single Source Path -> Target Path"),
                          QStringLiteral("Overwrite Single Source Path (SVN protected)"),
                          QStringLiteral("Recursive Overwrite Source Path (SVN protected)")});
    cbConvMode->setCurrentIndex(0);
    lblConvMode->setBuddy(cbConvMode);
    cbLimitToFormUnits = new QCheckBox(QStringLiteral("Forms Units only (units with DFM)"), panTop);
    butResetOptions = new QPushButton(QStringLiteral("Reset to Default Options"), panTop);
    butResetOptions->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    auto* grid = new QGridLayout(panTop);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(lblSourcePath, 0, 0);
    grid->addWidget(edtSourcePath, 0, 1, 1, 3);
    grid->addWidget(lblTargetPath, 1, 0);
    grid->addWidget(edtTargetPath, 1, 1, 1, 3);
    grid->addWidget(lblRuleFileName, 2, 0);
    grid->addWidget(edtRuleFileName, 2, 1, 1, 3);
    grid->addWidget(lblConvMode, 3, 0);
    grid->addWidget(cbConvMode, 3, 1);
    grid->addWidget(cbLimitToFormUnits, 3, 2);
    grid->addWidget(butResetOptions, 3, 3, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    memLog = new QPlainTextEdit(this);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    // Every log line is an edit: without this the document would keep an undo record of each.
    memLog->setUndoRedoEnabled(false);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setFocusPolicy(Qt::NoFocus);
    memLog->setPlainText(QStringLiteral("conversion log will be shown ..."));

    panButton = new TPanelZQ(this);
    panButton->setObjectName(QStringLiteral("panButton"));
    panButton->setFixedHeight(35);
    butStart = new QPushButton(QStringLiteral("Start Conversion"), panButton);
    butStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    auto* buttons = new QHBoxLayout(panButton);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(butStart);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(border, border, border, border);
    layout->addWidget(panTop);
    layout->addWidget(memLog, 1);
    layout->addWidget(panButton);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Wraps a member handler in a lambda that runs it through GuardGuiHandler. An exception from a
    // click or a mode change is then handled there and does not leave the Qt signal call.
    const auto guarded = [this](void (TfrmMain::*handler)()) {
        return [this, handler] { GuardGuiHandler(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(butStart, &QPushButton::clicked, this, guarded(&TfrmMain::butStartClick));
    connect(butResetOptions, &QPushButton::clicked, this, guarded(&TfrmMain::butResetOptionsClick));
    connect(cbConvMode, &QComboBox::currentIndexChanged, this, guarded(&TfrmMain::cbConvModeChange));
}

// A start parameter wins even when its value is empty, and then the registry is not read. Without
// one, the registry value is used, and the default only when that value is empty.
void TfrmMain::InitPathEdit(TFileDirEditZQ* edit, const QString& paramID, const QString& defaultText)
{
    if (applLight.StartParamExist(paramID)) {
        edit->setText(applLight.StartParamValue(paramID));
        return;
    }
    edit->ReadFromRegistry();
    if (edit->text().isEmpty())
        edit->setText(defaultText);
}

void TfrmMain::FormCreate()
{
    {
        // One default job supplies all three default paths and is dropped at the end of the block.
        const TConvertJob defaults;
        InitPathEdit(edtSourcePath, QStringLiteral("/SourcePath"), defaults.SourcePath());
        InitPathEdit(edtTargetPath, QStringLiteral("/TargetPath"), defaults.TargetPath());
        InitPathEdit(edtRuleFileName, QStringLiteral("/RuleFile"), defaults.RuleFileName());
    }
    if (applLight.StartParamExist(QStringLiteral("/OnlyDFM")))
        cbLimitToFormUnits->setChecked(true);
    // This build offers the single-path conversion only.
    cbConvMode->setCurrentIndex(0);
    // Index 0 is already current, so neither the setCurrentIndex above nor removing the later
    // entries emits currentIndexChanged. That is why ApplyTargetEditState is called directly
    // afterwards.
    while (cbConvMode->count() > 1)
        cbConvMode->removeItem(cbConvMode->count() - 1);
    setWindowTitle(windowTitle() + QStringLiteral(" / limited functionality for external usage"));
    ApplyTargetEditState();
}

TConvertionMode TfrmMain::SelectedConvMode() const
{
    // The indices follow the order in which CreateControls added the items. An index of -1 on an
    // empty list, like any other unlisted index, falls back to the single-path mode.
    switch (cbConvMode->currentIndex()) {
    case 1:
        return cvmode_SinglePathOverwrite;
    case 2:
        return cvmode_RecursivelyOverwrite;
    default:
        return cvmode_SinglePath;
    }
}

void TfrmMain::ApplyTargetEditState()
{
    // The overwrite modes write into the source folder itself.
    if (SelectedConvMode() != cvmode_SinglePath) {
        // The target is copied from the source only when this runs, so a later change of the
        // source path is not followed until this is called again.
        edtTargetPath->setText(edtSourcePath->text());
        edtTargetPath->SetReadOnly(true);
        edtTargetPath->SetColorReadOnly(clMenu);
    } else {
        edtTargetPath->SetReadOnly(false);
        edtTargetPath->SetColorEdit(clWindow);
    }
}

void TfrmMain::cbConvModeChange()
{
    ApplyTargetEditState();
}

void TfrmMain::edtSourcePathChange()
{
    ApplyTargetEditState();
}

// Only the three paths are reset; the mode and the form-units flag stay as they are. Nothing
// reaches the registry until Start.
void TfrmMain::butResetOptionsClick()
{
    const TConvertJob defaults;
    edtSourcePath->setText(defaults.SourcePath());
    edtTargetPath->setText(defaults.TargetPath());
    edtRuleFileName->setText(defaults.RuleFileName());
}

void TfrmMain::applLightAddStartParamDescr(QStringList& descr)
{
    // "/AutoStart" and "/ConvMode" are part of the list, though this window does not act on them.
    descr << QString()
          << QStringLiteral("/AutoStart\tStarts the conversion automatically and closes the application when "
                            "finished. A Logfile called Recaster.log is written.")
          << QStringLiteral("/SourcePath\tDefines the source directory of the files to be converted.")
          << QStringLiteral("/TargetPath\tDefines the target directory where the converted files will be stored.")
          << QStringLiteral("/RuleFile\t\tDefines the name and location of the rule file")
          << QStringLiteral("/ConvMode\tDefines the conversion mode, values allowed S=single dir, O=overwrite "
                            "single dir, R=recursive' (default='S')")
          << QStringLiteral("/OnlyDFM\t\tLimits conversion to forms (units with DFM) - (optional flag)");
}

void TfrmMain::SetInputsEnabled(bool enabled)
{
    // butStart is in the list, so a second click cannot arrive during a run; butStartClick also
    // checks Running().
    for (QWidget* input : {static_cast<QWidget*>(edtSourcePath), static_cast<QWidget*>(edtTargetPath),
                           static_cast<QWidget*>(edtRuleFileName), static_cast<QWidget*>(cbConvMode),
                           static_cast<QWidget*>(cbLimitToFormUnits), static_cast<QWidget*>(butResetOptions),
                           static_cast<QWidget*>(butStart)})
        input->setEnabled(enabled);
}

void TfrmMain::butStartClick()
{
    if (Running())
        return;
    // Cancel leaves everything untouched. After OK, the paths are written to the registry before
    // the job starts, whatever its outcome.
    if (ShowOkCancelBox(QStringLiteral("Take care that you have a backup of your source code!\r\n"
                                       "File within the target path will be overwritten!\r\n"
                                       "Continue?"))
        != TOkCancelResultZQ::Ok)
        return;
    edtSourcePath->WriteToRegistry();
    edtTargetPath->WriteToRegistry();
    edtRuleFileName->WriteToRegistry();

    // From here Running() is true, which also makes closeEvent refuse to close the window.
    FJob = std::make_unique<TConvertJob>();
    SetInputsEnabled(false);
    memLog->clear();
    FJob->SetLimitToFormUnits(cbLimitToFormUnits->isChecked());
    // The job runs on the worker; its lines reach the memo through the window's event queue.
    FJob->SetOnLog([this](const QString& text, TConverterJobLogEventType type) { PostLogLine(text, type); });
    // All settings are made before the thread starts. Afterwards only the worker uses the job,
    // through the raw pointer, which stays valid until RunFinished frees it after the join.
    FJob->SetSourcePath(edtSourcePath->text());
    FJob->SetTargetPath(edtTargetPath->text());
    FJob->SetRuleFileName(edtRuleFileName->text());

    TConvertJob* job = FJob.get();
    const TConvertionMode mode = SelectedConvMode();
    try {
        FWorker = std::thread([this, job, mode] {
            QString error;
            // Every exception is caught inside the thread, because one leaving a std::thread ends
            // the program. Its message travels as the run's error, and PostRunFinished is always
            // the worker's last post.
            try {
                job->Convert(mode);
            } catch (...) {
                error = CurrentExceptionMessage();
            }
            PostRunFinished(error);
        });
    } catch (...) {
        // No worker: the window must not stay locked as if a run were going on.
        FJob.reset();
        SetInputsEnabled(true);
        // The rethrown exception goes on to the GuardGuiHandler that wraps this click.
        throw;
    }
}

void TfrmMain::PostLogLine(const QString& text, TConverterJobLogEventType type)
{
    Post({text, type, false});
}

void TfrmMain::PostRunFinished(const QString& errorMessage)
{
    // Behind the last log line, so the memo is complete when the run is reported.
    Post({errorMessage, cvlogev_newline, true});
}

void TfrmMain::Post(FromWorker item)
{
    // Only the item that finds the queue empty schedules a call. Items that come before
    // TakeFromWorker swaps the queue out ride on that pending call; for example, three lines
    // posted before the GUI thread runs are written by one call. The first item after the swap
    // schedules a new call.
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(FFromWorkerLock);
        first = FFromWorker.empty();
        FFromWorker.push_back(std::move(item));
    }
    // One queued call takes all that came meanwhile. It is made by name, inside Qt, so that nothing
    // the worker made travels in the event: all it hands over passes the lock, which
    // ThreadSanitizer sees (Qt's own lock it cannot).
    if (first)
        QMetaObject::invokeMethod(this, "TakeFromWorker", Qt::QueuedConnection);
}

void TfrmMain::TakeFromWorker()
{
    std::vector<FromWorker> items;
    {
        const std::lock_guard<std::mutex> lock(FFromWorkerLock);
        // The queue is swapped out under the lock and written outside it, so the memo never holds
        // up the worker. Leaving the queue empty also lets the next Post schedule a new call.
        items.swap(FFromWorker);
    }
    // Items are handled in the order they were posted, so the end of the run comes after its last
    // log line. The end goes through GuardGuiHandler so that a failure in RunFinished is shown
    // instead of leaving the queued call.
    for (const FromWorker& item : items) {
        if (!item.finished)
            LogSink(item.text, item.type);
        else
            GuardGuiHandler(this, [this, &item] { RunFinished(item.text); });
    }
}

void TfrmMain::RunFinished(const QString& errorMessage)
{
    // The worker's last act was the post that led here, so the join does not wait for further
    // work. The job is freed only after the join, because the worker used it until then.
    FWorker.join();
    FJob.reset();
    SetInputsEnabled(true);
    // The signal is emitted before any error message is shown.
    emit ConversionFinished(errorMessage);
    if (!errorMessage.isEmpty())
        ShowErrorMessage(this, errorMessage);
}

void TfrmMain::LogSink(const QString& text, TConverterJobLogEventType type)
{
    QTextDocument* document = memLog->document();
    // On an empty memo every kind is treated as a new line, since there is no last line to append
    // to or to rewrite.
    const bool empty = document->isEmpty();
    if (empty)
        type = cvlogev_newline;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    switch (type) {
    case cvlogev_newline:
        // A blank last line is selected and replaced instead of getting a new block after it. For
        // example, memo "a" with newline "b" gives "a" and "b" on two lines, then appendline "c"
        // makes the last line "bc", and rewriteline "d" makes it "d".
        if (empty || zqIntrinsicHelper::IsEmptyOrBlank(document->lastBlock().text())) {
            cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(text);
        } else {
            cursor.insertBlock();
            cursor.insertText(text);
        }
        break;
    case cvlogev_appendline:
        cursor.insertText(text);
        break;
    case cvlogev_rewriteline:
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text);
        break;
    }
    // Placing the memo's own cursor at the end is what lets ShowLogEnd scroll to the last line.
    memLog->setTextCursor(cursor);
    ShowLogEnd();
    // A line wider than the view brings up the horizontal scroll bar only when the memo lays itself
    // out again, a step it queues: the view is lower then, and its last line must come up from
    // under the bar.
    const QScrollBar* bar = memLog->horizontalScrollBar();
    // A bar with a range that is not yet shown means the relayout is still pending, so one more
    // scroll is queued. A hidden memo gets no second scroll.
    if (bar->maximum() > 0 && !bar->isVisible() && memLog->isVisible())
        QMetaObject::invokeMethod(memLog, [this] { ShowLogEnd(); }, Qt::QueuedConnection);
}

void TfrmMain::ShowLogEnd()
{
    memLog->ensureCursorVisible();
    // The cursor stands at the end of a long line: the view still starts at column 0.
    memLog->horizontalScrollBar()->setValue(0);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Refusing the close keeps the window alive until RunFinished has joined the worker and freed
    // the job.
    if (Running())
        event->ignore();
    else
        event->accept();
}
