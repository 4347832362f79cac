// The application trace: messages, the file writer and the tracer thread.
#include "zqDruvCoreBaseClasses.h"

#include "version/zqVersionRecord.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Trace lines are built in one reserved string; these append to it.

void AppendPadded(QString& line, QStringView text, qsizetype width)
{
    line.append(text);
    if (text.size() < width)
        line.resize(line.size() + width - text.size(), u' ');
}

void AppendNumberPadded(QString& line, std::int64_t value, qsizetype width)
{
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    char16_t units[24];
    std::copy(digits, result.ptr, units);
    AppendPadded(line, QStringView(units, result.ptr - digits), width);
}

// "yyyy.mm.dd hh:nn:ss:zzz" in local time.
void AppendTimeText(QString& line, std::int64_t msecsSinceEpoch)
{
    // Local-time conversion is costly; the text up to the seconds is kept per thread for the last
    // second seen, so a flush of many messages converts once per second.
    thread_local std::int64_t cachedSecond = std::numeric_limits<std::int64_t>::min();
    thread_local QString cachedPrefix;
    const std::int64_t second =
        msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : (msecsSinceEpoch - 999) / 1000;
    if (second != cachedSecond) {
        cachedPrefix = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss:"));
        cachedSecond = second;
    }
    const int millis = int(msecsSinceEpoch - second * 1000);
    line.append(cachedPrefix);
    const char16_t digits[] = {char16_t(u'0' + millis / 100), char16_t(u'0' + millis / 10 % 10),
                               char16_t(u'0' + millis % 10)};
    line.append(QStringView(digits, 3));
}

// The first letter of the type's long name (a blank for none), without building a string.
char16_t ShortTypeName(TDruvTraceMessageTypeZQ type)
{
    const QString name = TDruvTraceMessageTypeHelperZQ::LongName(type);
    return name.isEmpty() ? u' ' : name.front().unicode();
}

constexpr qsizetype kTimeWidth = 24;
constexpr qsizetype kThreadWidth = 9;
constexpr qsizetype kTypeWidth = 5;
constexpr qsizetype kClassWidth = 32;
constexpr qsizetype kIdWidth = 20;
// Time, thread and type columns with the blank after each.
constexpr qsizetype kPrefixWidth = kTimeWidth + kThreadWidth + kTypeWidth + 3;

// The time, thread and type columns every message line starts with, and the blank after them.
void AppendLinePrefix(QString& line, const TDruvTraceMessageZQ& message)
{
    const qsizetype start = line.size();
    AppendTimeText(line, message.MsgDateTime());
    line.resize(std::max(line.size(), start + kTimeWidth) + 1, u' ');
    AppendNumberPadded(line, message.ThreadID(), kThreadWidth);
    line.append(u' ');
    line.append(QChar(ShortTypeName(message.MsgType())));
    line.resize(line.size() + kTypeWidth, u' ');
}

// The fixed cost of a queued message beside its text: the object, its other strings' blocks and
// the queue slot.
constexpr std::size_t kMessageOverheadBytes = 256;
// Lines wait in the writer's buffer until it holds this much.
constexpr qsizetype kWriteBufferBytes = qsizetype(64) << 10;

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

// The tracer whose thread this is: its own lines never wait for room, it alone makes room.
thread_local const TDruvTracerZQ* drainingTracer = nullptr;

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
    QString text;
    text.reserve(kTimeWidth);
    AppendTimeText(text, FMsgDateTime);
    return text;
}

QString TDruvTraceMessageZQ::MsgAsTraceLine() const
{
    QString line;
    line.reserve(kPrefixWidth + FMsgText.size());
    AppendLinePrefix(line, *this);
    line.append(FMsgText);
    return line;
}

namespace {
/// The column titles every header line starts with: time, thread and type.
QString HeaderLineStart()
{
    QString line;
    AppendPadded(line, u"DateTime", kTimeWidth);
    line.append(u' ');
    AppendPadded(line, u"Thread", kThreadWidth);
    line.append(u' ');
    AppendPadded(line, u"Type", kTypeWidth);
    return line;
}
} // namespace

QString TDruvTraceMessageZQ::MsgAsTraceHeaderLine() const
{
    static const QString header = HeaderLineStart().append(u" Msg Text");
    return header;
}

TDruvTraceTechMessageZQ::TDruvTraceTechMessageZQ(QString objClassName, QString objID, QString text,
                                                 TDruvTraceMessageTypeZQ type)
    : TDruvTraceMessageZQ(std::move(text), type), FObjClassName(std::move(objClassName)), FObjID(std::move(objID))
{
}

QString TDruvTraceTechMessageZQ::MsgAsTraceLine() const
{
    QString line;
    line.reserve(kPrefixWidth + std::max(FObjClassName.size(), kClassWidth) + std::max(FObjID.size(), kIdWidth) + 2 +
                 MsgText().size());
    AppendLinePrefix(line, *this);
    AppendPadded(line, FObjClassName, kClassWidth);
    line.append(u' ');
    AppendPadded(line, FObjID, kIdWidth);
    line.append(u' ');
    line.append(MsgText());
    return line;
}

QString TDruvTraceTechMessageZQ::MsgAsTraceHeaderLine() const
{
    static const QString header = [] {
        QString line = HeaderLineStart();
        line.append(u' ');
        AppendPadded(line, u"Object Class", kClassWidth);
        line.append(u' ');
        AppendPadded(line, u"Object ID", kIdWidth);
        line.append(u" Msg Text");
        return line;
    }();
    return header;
}

QString TDruvTracerMsgTracerInternalZQ::MsgAsTraceLine() const
{
    QString line;
    line.reserve(16 + MsgText().size() + 2 + kTimeWidth + 1);
    AppendPadded(line, u"Tracer", 15);
    line.append(u' ');
    line.append(MsgText());
    line.append(u" (");
    AppendTimeText(line, MsgDateTime());
    line.append(u')');
    return line;
}

QString TDruvTracerMsgTracerInternalZQ::MsgAsTraceHeaderLine() const
{
    return QString(64, u'-');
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
    explicit TFileStream(const QString& name) : File(name) { Buffer.reserve(kWriteBufferBytes + 4096); }
    QFile File;
    /// Encoded lines not yet in the file.
    QByteArray Buffer;
};

TDruvTraceFileWriterZQ::TDruvTraceFileWriterZQ() = default;

TDruvTraceFileWriterZQ::~TDruvTraceFileWriterZQ()
{
    // Closing never throws; a failed close of a trace file has no one left to tell.
    try {
        FlushBuffer();
    } catch (...) {
    }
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
        try {
            FlushBuffer();
        } catch (...) {
            FStream.reset();
            throw;
        }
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
    // Unbuffered: the writer's own buffer already makes the writes large.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const bool opened =
        keep ? stream->File.open(QIODevice::ReadWrite | QIODevice::Unbuffered)
             : stream->File.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, ownerOnly);
    if (!opened)
        throw zq::EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, stream->File.errorString()));
    if (!keep)
        stream->File.setPermissions(ownerOnly);

    FStream = std::move(stream);
    FActualFileName = fileName;
    try {
        if (!keep) {
            FStream->Buffer.append("\xFF\xFE", 2);
            WriteTraceHeader();
        }
        FlushBuffer();
        if (FAppend) {
            FStream->File.seek(FStream->File.size());
            if (FStream->File.size() > 0) {
                WriteLine(QString());
                WriteLine(QStringLiteral("--- new start ---"));
                WriteLine(QString());
            }
        }
        FlushBuffer();
    } catch (...) {
        FStream.reset();
        throw;
    }
}

void TDruvTraceFileWriterZQ::WriteLine(const QString& text)
{
    if (!FStream)
        return;
    QByteArray& buffer = FStream->Buffer;
    const qsizetype start = buffer.size();
    buffer.resize(start + (text.size() + 2) * 2);
    char* out = buffer.data() + start;
    // UTF-16 little endian whatever the processor: on a little-endian one the text's own units.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, text.utf16(), std::size_t(text.size()) * 2);
        out += text.size() * 2;
    } else {
        for (const QChar c : text) {
            *out++ = char(c.unicode() & 0xFF);
            *out++ = char(c.unicode() >> 8);
        }
    }
    std::memcpy(out, "\r\0\n\0", 4);
    if (buffer.size() >= kWriteBufferBytes)
        FlushBuffer();
}

void TDruvTraceFileWriterZQ::FlushBuffer()
{
    if (!FStream || FStream->Buffer.isEmpty())
        return;
    QByteArray& buffer = FStream->Buffer;
    const bool written = FStream->File.write(buffer) == buffer.size();
    buffer.resize(0); // keeps the capacity
    if (!written)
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
    // No producer is left (the tracer is being freed), and the last line must not wait for room.
    if (Active())
        Enqueue(std::make_unique<TDruvTracerMsgTracerInternalZQ>(QStringLiteral("terminated"), mtInformationZQ),
                false);
    FTerminated = true;
    Signal();
    FRoomEvent.notify_all();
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

void TDruvTracerZQ::SetMaxQueueBytes(std::size_t bytes)
{
    {
        std::lock_guard guard(FQueueLock);
        FMaxQueueBytes = bytes;
    }
    FRoomEvent.notify_all();
}

std::size_t TDruvTracerZQ::QueuedMessageBytes(const TDruvTraceMessageZQ& message)
{
    return kMessageOverheadBytes + std::size_t(message.MsgText().size()) * sizeof(char16_t);
}

void TDruvTracerZQ::AddTraceMsg(std::unique_ptr<TDruvTraceMessageZQ> message)
{
    if (!Active())
        return;
    // The tracer thread is the one that makes room: a line it traces itself never waits.
    Enqueue(std::move(message), drainingTracer != this);
}

void TDruvTracerZQ::Enqueue(std::unique_ptr<TDruvTraceMessageZQ> message, bool mayWait)
{
    const std::size_t bytes = QueuedMessageBytes(*message);
    bool wake = false;
    {
        std::unique_lock lock(FQueueLock);
        // A message larger than the bound still goes into an empty queue.
        const auto full = [&] {
            const std::size_t bound = FMaxQueueBytes;
            return bound != 0 && !FQueueList.empty() && FQueueBytes + bytes > bound;
        };
        // A full queue is taken at once, whatever the interval and FlushMaxMsgNo say. The thread is
        // woken before every wait, not only the first: a producer woken by the take may find the
        // queue full again with no other producer left to wake the thread.
        while (mayWait && full() && !FTerminated) {
            FSignalled = true;
            FQueueEvent.notify_one();
            FRoomEvent.wait(lock);
        }
        FQueueList.push_back(std::move(message));
        FQueueBytes += bytes;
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
    drainingTracer = this;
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
    // The batch's vector goes back as the next queue, so neither list grows anew each time.
    std::vector<std::unique_ptr<TDruvTraceMessageZQ>>& batch = FWriteBatch;
    {
        std::lock_guard guard(FQueueLock);
        batch.swap(FQueueList);
        FQueueBytes = 0;
    }
    FRoomEvent.notify_all();
    std::lock_guard guard(FWriterLock);
    if (!batch.empty() && FTraceWriter && FTraceWriter->GetActive()) {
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
        try {
            FTraceWriter->FlushBuffer();
        } catch (...) {
            // As above: what the file did not take is lost.
        }
    }
    batch.clear();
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
