#pragma once
// The converter's main window: the source folder, target folder and rule file, the conversion
// mode, and the log of the running conversion.

#include "oRecaster.h"
#include "zqApplLight.h"
#include "zqDirSelect.h"
#include "zqStdCtr.h"

#include <QWidget>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

/// The window takes its three paths from the start parameters, else from the registry, else from a
/// convert job's defaults. Start asks for confirmation, stores the paths in the registry and runs
/// one convert job on a worker thread; the job's log lines are queued to the window and written
/// into the memo by LogSink. While the job runs, the inputs are disabled and the window refuses to
/// close; afterwards the job is freed, the inputs come back and a failure shows its message. The
/// handlers that Qt calls show an exception rather than let it through (GuardGuiHandler).
///
/// Thread rule: GUI thread only; the worker thread touches the job alone and hands its log lines
/// and the end of its run to the window under a lock, with a queued call that takes them. The
/// destructor waits for a running job.
class TfrmMain final : public QWidget
{
    Q_OBJECT

public:
    /// appl: the program's application services. The window sets them up and calls their
    /// Loaded(), which shows the start-parameter window and ends the program for "/?" and "/Help".
    explicit TfrmMain(TApplicationKvLightZQ& appl, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TPanelZQ* panTop = nullptr;
    QLabel* lblSourcePath = nullptr;
    QLabel* lblTargetPath = nullptr;
    QLabel* lblRuleFileName = nullptr;
    QLabel* lblConvMode = nullptr;
    TFileDirEditZQ* edtSourcePath = nullptr;
    TFileDirEditZQ* edtTargetPath = nullptr;
    TFileDirEditZQ* edtRuleFileName = nullptr;
    QComboBox* cbConvMode = nullptr;
    QCheckBox* cbLimitToFormUnits = nullptr;
    QPushButton* butResetOptions = nullptr;
    QPlainTextEdit* memLog = nullptr;
    TPanelZQ* panButton = nullptr;
    QPushButton* butStart = nullptr;

    // Handlers.
    void butStartClick();
    void butResetOptionsClick();
    void cbConvModeChange();
    void edtSourcePathChange();
    void applLightAddStartParamDescr(QStringList& descr);

    /// Writes one log line of the job into the memo: a new line (filling a last line that is
    /// blank), text appended to the last line, or the last line rewritten. On an empty memo every
    /// kind starts the first line.
    void LogSink(const QString& text, TConverterJobLogEventType type);

    /// The mode of the selected entry of the mode list.
    [[nodiscard]] TConvertionMode SelectedConvMode() const;
    /// Whether a conversion runs.
    [[nodiscard]] bool Running() const { return FJob != nullptr; }

signals:
    /// A conversion has ended and the inputs are enabled again; errorMessage is empty on success.
    void ConversionFinished(const QString& errorMessage);

protected:
    /// Refused while a conversion runs.
    void closeEvent(QCloseEvent* event) override;

private slots:
    /// Writes what the worker handed over, in order.
    void TakeFromWorker();

private:
    void CreateControls();
    void FormCreate();
    void InitPathEdit(TFileDirEditZQ* edit, const QString& paramID, const QString& defaultText);
    void ApplyTargetEditState();
    void SetInputsEnabled(bool enabled);
    /// A log line of the job, or the end of its run with its error message.
    struct FromWorker
    {
        QString text;
        TConverterJobLogEventType type;
        bool finished;
    };
    /// Called on the worker: hand a log line, or the end of the run, to the window's thread, in order.
    void PostLogLine(const QString& text, TConverterJobLogEventType type);
    void PostRunFinished(const QString& errorMessage);
    void Post(FromWorker item);
    void RunFinished(const QString& errorMessage);
    /// Brings the memo's last line into view, from column 0.
    void ShowLogEnd();

    TApplicationKvLightZQ& applLight;
    std::unique_ptr<TConvertJob> FJob;
    std::thread FWorker;
    std::mutex FFromWorkerLock;
    std::vector<FromWorker> FFromWorker; // guarded by FFromWorkerLock
};
