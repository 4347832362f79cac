// The application trace: messages, the file writer and the tracer thread.
#include "zqDruvCoreBaseClasses.h"

#include "version/zqVersionRecord.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <limits>

namespace {

QString PadRight(const QString& text, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

std::mutex& TraceFileListLock()
{
    static std::mutex lock;
    return lock;
}

QStringList& TraceFiles()
{
    static QStringList files;
    return files;
}

std::atomic<TDruvTracerZQ::TReportHookZQ> reportHook{nullptr};

std::int32_t CurrentThreadId()
{
    thread_local const auto id = std::int32_t(::gettid());
    return id;
}

} // namespace

// ---- Secret parameters ---------------------------------------------------------------------------

bool DruvIsSecretParameter(const QString& name)
{
    QStringView bare = QStringView(name).trimmed();
    // A commented line keeps its secret: "#MYSAPSSO2=..." is masked like "MYSAPSSO2=...".
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (QStringView mark : {QStringView(u"#"), QStringView(u"//"), QStringView(u"/*")}) {
            if (bare.startsWith(mark)) {
                bare = bare.mid(mark.size()).trimmed();
                stripped = true;
            }
        }
    }
    if (bare.contains(QLatin1String("PASSW"), Qt::CaseInsensitive))
        return true;
    for (const char* secret : {"MYSAPSSO2", "X509CERT", "EXTIDDATA"}) {
        if (bare.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---- Message types -------------------------------------------------------------------------------

QString TDruvTraceMessageTypeHelperZQ::LongName(TDruvTraceMessageTypeZQ value)
{
    switch (value) {
    case mtInformationZQ:
        return QStringLiteral("Info");
    case mtWarningZQ:
        return QStringLiteral("Warnings");
    case mtErrorZQ:
        return QStringLiteral("Errors");
    }
    return {};
}

QString TDruvTraceMessageTypeHelperZQ::ShortName(TDruvTraceMessageTypeZQ value)
{
    return LongName(value).left(1);
}

// ---- Messages ------------------------------------------------------------------------------------

TDruvTraceMessageZQ::TDruvTraceMessageZQ(QString text, TDruvTraceMessageTypeZQ type)
    : FMsgDateTime(QDateTime::currentMSecsSinceEpoch()),
      FThreadID(CurrentThreadId()),
      FMsgType(type),
      FMsgText(std::move(text))
{
}

QString TDruvTraceMessageZQ::TimeText() const
{
    // Local-time conversion is costly; the text up to the seconds is kept per thread for the last
    // second seen, so a flush of many messages converts once per second.
    thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
    thread_local QString cachedPrefix;
    const std::int64_t second = FMsgDateTime >= 0 ? FMsgDateTime / 1000 : (FMsgDateTime - 999) / 1000;
    if (second != cachedSecond) {
        cachedPrefix = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss:"));
        cachedSecond = second;
    }
    const int millis = int(FMsgDateTime - second * 1000);
    return cachedPrefix + QString::number(millis).rightJustified(3, u'0');
}

QString TDruvTraceMessageZQ::MsgAsTraceLine() const
{
    return PadRight(TimeText(), 24) + u' ' + PadRight(QString::number(FThreadID), 9) + u' ' +
           PadRight(TDruvTraceMessageTypeHelperZQ::ShortName(FMsgType), 5) + u' ' + FMsgText;
}

QString TDruvTraceMessageZQ::MsgAsTraceHeaderLine() const
{
    return PadRight(QStringLiteral("DateTime"), 24) + u' ' + PadRight(QStringLiteral("Thread"), 9) + u' ' +
           PadRight(QStringLiteral("Type"), 5) + u' ' + QStringLiteral("Msg Text");
}

TDruvTraceTechMessageZQ::TDruvTraceTechMessageZQ(QString objClassName, QString objID, QString text,
                                                 TDruvTraceMessageTypeZQ type)
    : TDruvTraceMessageZQ(std::move(text), type), FObjClassName(std::move(objClassName)), FObjID(std::move(objID))
{
}

QString TDruvTraceTechMessageZQ::MsgAsTraceLine() const
{
    return PadRight(TimeText(), 24) + u' ' + PadRight(QString::number(ThreadID()), 9) + u' ' +
           PadRight(TDruvTraceMessageTypeHelperZQ::ShortName(MsgType()), 5) + u' ' + PadRight(FObjClassName, 32) +
           u' ' + PadRight(FObjID, 20) + u' ' + MsgText();
}

QString TDruvTraceTechMessageZQ::MsgAsTraceHeaderLine() const
{
    return PadRight(QStringLiteral("DateTime"), 24) + u' ' + PadRight(QStringLiteral("Thread"), 9) + u' ' +
           PadRight(QStringLiteral("Type"), 5) + u' ' + PadRight(QStringLiteral("Object Class"), 32) + u' ' +
           PadRight(QStringLiteral("Object ID"), 20) + u' ' + QStringLiteral("Msg Text");
}

QString TDruvTracerMsgTracerInternalZQ::MsgAsTraceLine() const
{
    return PadRight(QStringLiteral("Tracer"), 15) + u' ' + MsgText() + QStringLiteral(" (") + TimeText() + u')';
}

QString TDruvTracerMsgTracerInternalZQ::MsgAsTraceHeaderLine() const
{
    return PadRight(QString(64, u'-'), 60);
}

// ---- Writers -------------------------------------------------------------------------------------

void TDruvTraceWriterBaseZQ::CheckInactive() const
{
    if (GetActive())
        throw zq::Exception(QStringLiteral("the trace writer has to be inactive to perform this action"));
}

class TDruvTraceFileWriterZQ::TFileStream
{
public:
    explicit TFileStream(const QString& name) : File(name) {}
    QFile File;
};

TDruvTraceFileWriterZQ::TDruvTraceFileWriterZQ() = default;

TDruvTraceFileWriterZQ::~TDruvTraceFileWriterZQ()
{
    // Closing never throws; a failed close of a trace file has no one left to tell.
    FStream.reset();
}

bool TDruvTraceFileWriterZQ::GetActive() const
{
    return FStream != nullptr;
}

void TDruvTraceFileWriterZQ::SetTraceFileName(const QString& value)
{
    CheckInactive();
    FTraceFileName = (!value.isEmpty() && QFileInfo(value).suffix().isEmpty()) ? value + QStringLiteral(".trc") : value;
}

void TDruvTraceFileWriterZQ::SetAppend(bool value)
{
    CheckInactive();
    FAppend = value;
}

void TDruvTraceFileWriterZQ::SetActive(bool value)
{
    if (value == GetActive())
        return;
    if (!value) {
        FStream.reset();
        return;
    }

    QString fileName = FTraceFileName;
    if (fileName.isEmpty()) {
        const QFileInfo program(zq::platform::runningProgramFile());
        fileName = program.path() + u'/' + program.completeBaseName() + QStringLiteral(".trc");
    }

    auto stream = std::make_unique<TFileStream>(fileName);
    // An existing empty file counts as new in append mode too, so it gets its byte-order mark and
    // header instead of staying an unmarked file.
    const bool keep = FAppend && stream->File.exists() && stream->File.size() > 0;
    // A trace holds logon details and data: a file made anew is readable by its owner only (an
    // existing one that is emptied too); a file appended to keeps the rights its owner gave it.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const bool opened = keep ? stream->File.open(QIODevice::ReadWrite)
                             : stream->File.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly);
    if (!opened)
        throw zq::EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, stream->File.errorString()));
    if (!keep)
        stream->File.setPermissions(ownerOnly);

    FStream = std::move(stream);
    FActualFileName = fileName;
    try {
        if (!keep) {
            static const char bom[] = {'\xFF', '\xFE'};
            FStream->File.write(bom, 2);
            WriteTraceHeader();
        }
        if (FAppend) {
            FStream->File.seek(FStream->File.size());
            if (FStream->File.size() > 0) {
                WriteLine(QString());
                WriteLine(QStringLiteral("--- new start ---"));
                WriteLine(QString());
            }
        }
        FStream->File.flush();
    } catch (...) {
        FStream.reset();
        throw;
    }
}

void TDruvTraceFileWriterZQ::WriteLine(const QString& text)
{
    if (!FStream)
        return;
    QString line = text;
    line += QStringLiteral("\r\n");
    // UTF-16 little endian whatever the processor.
    QByteArray bytes(line.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t unit = line.at(i).unicode();
        bytes[2 * i] = char(unit & 0xFF);
        bytes[2 * i + 1] = char(unit >> 8);
    }
    if (FStream->File.write(bytes) != bytes.size())
        throw zq::EFileError(
            QStringLiteral("Cannot write to \"%1\". %2").arg(FActualFileName, FStream->File.errorString()));
}

void TDruvTraceFileWriterZQ::WriteMessage(const TDruvTraceMessageZQ& message, bool writeHeader, bool firstMessage)
{
    if (writeHeader) {
        if (!firstMessage)
            WriteLine(QString());
        WriteLine(message.MsgAsTraceHeaderLine());
    }
    WriteLine(message.MsgAsTraceLine());
}

// ---- Tracer --------------------------------------------------------------------------------------

TDruvTracerZQ::TDruvTracerZQ(const TDruvTraceFileWriterClassZQ& writerClass, const QString& fileName, bool append)
{
    if (!writerClass)
        throw zq::EAssertionFailed(QStringLiteral("Trace Writer class not assigned. (zqDruvCoreBaseClasses)"));
    FTraceWriter = writerClass();
    // Stored directly: no extension is added and no activity check is made here.
    FTraceWriter->FTraceFileName = fileName;
    FTraceWriter->FAppend = append;
    FThread = std::thread([this] { Execute(); });
}

TDruvTracerZQ::~TDruvTracerZQ()
{
    AddTraceMsg(std::make_unique<TDruvTracerMsgTracerInternalZQ>(QStringLiteral("terminated"), mtInformationZQ));
    FTerminated = true;
    Signal();
    if (FThread.joinable())
        FThread.join();
    std::lock_guard guard(FWriterLock);
    FWriterActive = false;
    FTraceWriter.reset();
}

bool TDruvTracerZQ::Active() const
{
    return !FTerminated && FWriterActive;
}

void TDruvTracerZQ::SetActive(bool value)
{
    if (FTerminated || !FTraceWriter)
        return;
    {
        // A flush on the tracer thread never overlaps the writer opening or closing its file.
        std::lock_guard guard(FWriterLock);
        FTraceWriter->SetActive(value);
        FWriterActive = FTraceWriter->GetActive();
        FLastTraceWriterClass = nullptr;
    }
    if (value && FWriterActive) {
        // The report names the file that was actually written, once per activation.
        {
            std::lock_guard guard(TraceFileListLock());
            TraceFiles().append(FTraceWriter->ActualFileName());
        }
        AddTraceMsg(std::make_unique<TDruvTracerMsgTracerInternalZQ>(QStringLiteral("started"), mtInformationZQ));
    }
}

void TDruvTracerZQ::AddTraceMsg(std::unique_ptr<TDruvTraceMessageZQ> message)
{
    if (!Active())
        return;
    bool wake = false;
    {
        std::lock_guard guard(FQueueLock);
        FQueueList.push_back(std::move(message));
        // Wake the thread once when the queue reaches the count; it takes the whole queue then.
        const int maxCount = FFlushMaxMsgNo;
        wake = maxCount != 0 && FQueueList.size() == std::size_t(maxCount);
        if (wake)
            FSignalled = true;
    }
    if (wake)
        FQueueEvent.notify_one();
}

void TDruvTracerZQ::Signal()
{
    {
        std::lock_guard guard(FQueueLock);
        FSignalled = true;
    }
    FQueueEvent.notify_one();
}

void TDruvTracerZQ::Execute()
{
    while (!FTerminated) {
        {
            std::unique_lock lock(FQueueLock);
            const int interval = FFlushTimeInterval;
            if (interval < 0)
                FQueueEvent.wait(lock, [this] { return FSignalled; });
            else
                FQueueEvent.wait_for(lock, std::chrono::milliseconds(interval), [this] { return FSignalled; });
            FSignalled = false;
        }
        if (!FTerminated)
            FlushMsgQueueToWriter();
    }
    FlushMsgQueueToWriter();
}

void TDruvTracerZQ::FlushMsgQueueToWriter()
{
    std::vector<std::unique_ptr<TDruvTraceMessageZQ>> batch;
    {
        std::lock_guard guard(FQueueLock);
        batch.swap(FQueueList);
    }
    std::lock_guard guard(FWriterLock);
    if (batch.empty() || !FTraceWriter || !FTraceWriter->GetActive())
        return;
    for (const auto& message : batch) {
        const std::type_info& messageClass = typeid(*message);
        const bool classChanged = !FLastTraceWriterClass || *FLastTraceWriterClass != messageClass;
        try {
            FTraceWriter->WriteMessage(*message, classChanged, FLastTraceWriterClass == nullptr);
        } catch (...) {
            // A failing file (a full disk) must not stop the tracer: the line is lost, draining goes on.
        }
        if (classChanged)
            FLastTraceWriterClass = &messageClass;
    }
    if (FTraceWriter->FStream)
        FTraceWriter->FStream->File.flush();
}

QStringList TDruvTracerZQ::TraceFileList()
{
    std::lock_guard guard(TraceFileListLock());
    return TraceFiles();
}

void TDruvTracerZQ::SetUnloadReportHook(TReportHookZQ hook)
{
    reportHook = hook;
}

void TDruvTracerZQ::ReportTraceFiles()
{
    QStringList files;
    {
        std::lock_guard guard(TraceFileListLock());
        files.swap(TraceFiles());
    }
    if (files.isEmpty())
        return;
    QString text = QStringLiteral("Pelklink produced the following application trace files:\r\n\r\n");
    for (const QString& file : files)
        text += file + QStringLiteral("\r\n");
    if (TReportHookZQ hook = reportHook.load()) {
        hook(text + QStringLiteral("\r\nPress OK to close the application."));
        return;
    }
    const QByteArray bytes = text.toUtf8();
    // One write; a closed or full standard error loses the report rather than blocking the exit.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), std::size_t(bytes.size()));
}
