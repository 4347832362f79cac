#pragma once
// The lowest unit of the library: small helper routines, named value lists, multicast events, the
// string builder, callback thunks and the application trace (messages, writers, tracer thread).

#include "host/zqHostExceptions.h"
#include "host/zqHostObject.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

// ---- Platform types ------------------------------------------------------------------------------

/// The processor a module is built for.
enum TDruvPlatformTypeZQ { ptUnknownZQ, pt32BitZQ, pt64BitZQ, ptOtherZQ };

struct TDruvPlatformTypeHelperZQ
{
    /// "Unknown", "x86", "x64", "Other".
    [[nodiscard]] static QString ToString(TDruvPlatformTypeZQ value);
    /// The platform type of the running build.
    static constexpr TDruvPlatformTypeZQ C_Native = sizeof(void*) == 8 ? pt64BitZQ : pt32BitZQ;
};

// ---- Name-value lists ----------------------------------------------------------------------------

/// One named row of values (a row of the info report). Values keep their order and duplicates.
class TPelkNameValuesZQ : public TObject
{
public:
    TPelkNameValuesZQ(QString name, const QStringList* values);
    TPelkNameValuesZQ(QString name, const QString& value);

    [[nodiscard]] const QString& Name() const { return FName; }
    [[nodiscard]] const QStringList& Values() const { return FValues; }
    QStringList& Values() { return FValues; }

    /// Every value followed by the separator; with skipLast the final separator is left out.
    [[nodiscard]] QString ValuesToString(const QString& separator, bool skipLast) const;

private:
    QString FName;
    QStringList FValues;
};

/// An ordered, owning list of rows; names need not be unique.
class TDruvNameValuesListZQ : public TObject
{
public:
    TPelkNameValuesZQ& Add(const QString& name, const QString& value);
    TPelkNameValuesZQ& Add(const QString& name, const QStringList& values);

    [[nodiscard]] int Count() const { return int(FItems.size()); }
    [[nodiscard]] const TPelkNameValuesZQ& Items(int index) const { return *FItems.at(std::size_t(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TPelkNameValuesZQ>> FItems;
};

// ---- String and memory routines ------------------------------------------------------------------

/// The string's zero-terminated UTF-16 characters, or null for the empty string; valid while the
/// string lives unchanged.
[[nodiscard]] const char16_t* DruvStrToAPIStr(const QString& value);
/// Copies count bytes; overlapping ranges are copied correctly.
void DruvMemMove(const void* source, void* destination, std::size_t count);
void DruvMemFill(void* destination, std::size_t count, unsigned char value);
/// Writes the count bytes at source into destination in reverse order (also in place); source then
/// points at the destination.
void DruvReverseBytes(const void*& source, void* destination, std::size_t count);
/// The text unchanged at the length, its start when longer, else preceded by fill characters.
[[nodiscard]] QString DruvPadLeft(const QString& text, int length, QChar fill);
/// The first character, or a blank for the empty text.
[[nodiscard]] QChar DruvStrToCh(const QString& text);
/// A set of character codes 0..255.
using TDruvCharSetZQ = std::array<bool, 256>;
[[nodiscard]] TDruvCharSetZQ DruvCharSet(std::initializer_list<unsigned char> codes);
/// Reads byteLength / 2 UTF-16 units, drops trailing units in the trim set, answers non-empty.
bool DruvConvertToString(const void* buffer, std::size_t byteLength, const TDruvCharSetZQ& trimSet,
                         QString& result);
/// Keeps the first (keepStart) or last length characters of a longer string.
void DruvTrimString(QString& value, int length, bool keepStart);

// ---- Version and file routines -------------------------------------------------------------------

/// Reads the version record of a module file, or of the module that holds the library's code when
/// the name is empty. All outputs are emptied first; false when there is no record.
bool DruvGetVersionInfo(const QString& fileName, QString& description, QString& versionText,
                        QString& versionNumber, QString& copyright, QString& comments);
/// The version number of DruvGetVersionInfo, or empty.
[[nodiscard]] QString DruvGetVersionName(const QString& fileName);
/// True for an existing path that is not a folder; size is then the low 32 bits of its size.
bool DruvGetFileSize(const QString& fileName, std::uint32_t& size);
/// "D" followed by the name of the host tool version the library was built for.
[[nodiscard]] QString DruvToolVer();

// ---- Disposable callback objects -----------------------------------------------------------------

/// A callback object handed out to holders that may outlive its owner: the owner disposes it
/// before going away, and the object then answers as if empty.
class IDruvDisposableZQ
{
public:
    virtual ~IDruvDisposableZQ() = default;
    virtual void Dispose() = 0;
};

// ---- Multicast events ----------------------------------------------------------------------------

/// A bound method: the object and the method's identity, plus a caller for the typed event.
struct TMethodZQ
{
    void* Data = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> Code{};
    void* Invoker = nullptr;

    /// The same handler: the same method of the same object.
    [[nodiscard]] bool operator==(const TMethodZQ& other) const
    {
        return Data == other.Data && Code == other.Code;
    }

    template <class TMember>
    static TMethodZQ Make(void* object, TMember member, void* invoker)
    {
        static_assert(std::is_member_function_pointer_v<TMember>);
        static_assert(sizeof(TMember) <= sizeof(Code));
        TMethodZQ method;
        method.Data = object;
        std::memcpy(method.Code.data(), &member, sizeof(TMember));
        method.Invoker = invoker;
        return method;
    }
};

/// Handlers of one event, called in registration order; a handler is registered once. Events are
/// registered and called by one thread at a time (the owner's); nothing here locks.
class TDruvMulticastEventZQ : public TObject
{
public:
    TDruvMulticastEventZQ() = default;
    /// A call running on this event (a handler destroyed the event's owner) stops after the
    /// current handler.
    ~TDruvMulticastEventZQ() override { *FAlive = false; }
    TDruvMulticastEventZQ(const TDruvMulticastEventZQ&) = delete;
    TDruvMulticastEventZQ& operator=(const TDruvMulticastEventZQ&) = delete;

    /// True when there is no handler; also for a null event.
    [[nodiscard]] static bool IsEmpty(const TDruvMulticastEventZQ* event) { return !event || event->FCount == 0; }
    [[nodiscard]] bool IsEmpty() const { return FCount == 0; }
    [[nodiscard]] int IndexOf(const TMethodZQ& method) const;
    void Add(const TMethodZQ& method);
    void Remove(const TMethodZQ& method);
    /// Raises "Index out of bounds." outside 0..Count-1.
    [[nodiscard]] TMethodZQ GetMethod(int index) const;
    [[nodiscard]] int Count() const { return FCount; }
    [[nodiscard]] int Capacity() const { return int(FMethodList.size()); }

protected:
    /// The handlers registered when a call starts. A call runs over this copy, so handlers that
    /// change the list never make it skip or stop; before each handler it asks whether the handler
    /// still stands: one removed during the call is not called (its object may be gone), one added
    /// during the call waits for the next call, and nothing more runs once a handler destroyed
    /// the event itself. Only removals cost a look-up.
    class TCallList
    {
    public:
        explicit TCallList(const TDruvMulticastEventZQ& event)
            : FEvent(event), FHandlers(event.FMethodList.begin(), event.FMethodList.begin() + event.FCount),
              FAlive(event.FAlive), FRemovals(event.FRemovals)
        {
        }
        [[nodiscard]] const std::vector<TMethodZQ>& Handlers() const { return FHandlers; }
        /// False once the event is destroyed; then nothing of it may be touched.
        [[nodiscard]] bool EventAlive() const { return *FAlive; }
        /// Whether the handler is still registered (ask only while the event is alive).
        [[nodiscard]] bool Stands(const TMethodZQ& method) const
        {
            return FEvent.FRemovals == FRemovals || FEvent.IndexOf(method) >= 0;
        }

    private:
        const TDruvMulticastEventZQ& FEvent;
        std::vector<TMethodZQ> FHandlers;
        std::shared_ptr<const bool> FAlive;
        std::uint64_t FRemovals;
    };

private:
    std::vector<TMethodZQ> FMethodList;
    int FCount = 0;
    std::uint64_t FRemovals = 0;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

/// A typed multicast event: handlers are methods `void T::Handler(Args...)`.
template <class... Args>
class TDruvMulticastEventOfZQ : public TDruvMulticastEventZQ
{
public:
    template <class T>
    void Add(T* object, void (T::*handler)(Args...))
    {
        TDruvMulticastEventZQ::Add(Bind(object, handler));
    }
    template <class T>
    void Remove(T* object, void (T::*handler)(Args...))
    {
        TDruvMulticastEventZQ::Remove(Bind(object, handler));
    }
    /// Calls the handlers registered when the call starts and still registered when their turn
    /// comes, in order; an exception of a handler ends the call.
    void Call(Args... args) const
    {
        const TCallList list(*this);
        for (const TMethodZQ& method : list.Handlers()) {
            if (!list.EventAlive())
                return;
            if (list.Stands(method))
                reinterpret_cast<TInvoker>(method.Invoker)(method, args...);
        }
    }

private:
    using TInvoker = void (*)(const TMethodZQ&, Args...);

    template <class T>
    static TMethodZQ Bind(T* object, void (T::*handler)(Args...))
    {
        TInvoker invoker = [](const TMethodZQ& method, Args... args) {
            void (T::*member)(Args...);
            std::memcpy(&member, method.Code.data(), sizeof(member));
            (static_cast<T*>(method.Data)->*member)(args...);
        };
        return TMethodZQ::Make(object, handler, reinterpret_cast<void*>(invoker));
    }
};

/// The notify event: handlers take the sender.
class TDruvMulticastNotifyEventZQ : public TDruvMulticastEventOfZQ<TObject*>
{
};

// ---- String builder ------------------------------------------------------------------------------

/// A growable UTF-16 buffer with stream semantics whose bytes beyond the content are zero, so a
/// caller may fill it directly through ToBuffer. Capacity is in characters, rounded up to 64. A
/// negative size, a capacity below the content and more than it can hold raise zq::EStreamError.
class TDruvStringBuilderZQ : public TObject
{
public:
    explicit TDruvStringBuilderZQ(int capacity);
    explicit TDruvStringBuilderZQ(const QString& text);
    ~TDruvStringBuilderZQ() override;
    TDruvStringBuilderZQ(const TDruvStringBuilderZQ&) = delete;
    TDruvStringBuilderZQ& operator=(const TDruvStringBuilderZQ&) = delete;

    TDruvStringBuilderZQ& Append(const QString& text);
    TDruvStringBuilderZQ& Append(QChar character, int count);
    /// The characters from the start of the block up to the first zero character.
    [[nodiscard]] QString ToString() const;
    /// The block itself; null while the capacity is 0.
    [[nodiscard]] char16_t* ToBuffer() const { return FMemory; }
    void Clear();

    [[nodiscard]] int Capacity() const { return FCapacity; }
    void SetCapacity(int characters);
    /// Content size in bytes.
    [[nodiscard]] std::int64_t Length() const { return FSize; }
    void SetLength(std::int64_t bytes) { SetSize(bytes); }
    [[nodiscard]] std::int64_t Size() const { return FSize; }
    void SetSize(std::int64_t bytes);
    [[nodiscard]] std::int64_t Position() const { return FPosition; }
    void SetPosition(std::int64_t position) { FPosition = position; }
    std::int64_t Write(const void* buffer, std::int64_t count);

private:
    char16_t* FMemory = nullptr;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
    int FCapacity = 0;
};

// ---- Callback thunks -----------------------------------------------------------------------------

/// Turns an object and one of its methods into a plain C function address that the RFC library
/// can call on any thread. The address is made on first request (a libffi closure) and stays the
/// same until Clear.
///
/// No exception leaves a thunk into the library's C frames: a call whose method raises is traced
/// and answers RFC_EXTERNAL_FAILURE (15) for an integer result (the callbacks answer an RFC_RC),
/// null for a pointer result, nothing for a void one.
///
/// Thread rule: GetCallAddress and Clear are the owner's, called on one thread at a time; the
/// thunk may be called on any thread, concurrently. Clear (and so the destructor) waits until the
/// calls running through the thunk have returned, except those of the calling thread itself (a
/// method may clear its own thunk), so the owner must not clear while holding a lock that the
/// method takes; after Clear no call reaches the object. A cleared thunk is not
/// freed at once, since the library may still hold its address: it is retired, answers every late
/// call as a failure (above) without reaching the object, and is freed only when the library has
/// been unloaded (DruvReleaseRetiredThunks).
///
/// Reuse of retired thunks is opt-in (TThunkReuseZQ::SameMethod, for every wrapper of the method):
/// a retired thunk of an opted-in wrapper through which no call runs any more is handed out again
/// by the next GetCallAddress of an opted-in wrapper of the same method and signature (never to
/// the wrapper that has just cleared it: Clear always changes the address). A late call through
/// such an address reaches the new wrapper's object. Opt in only when that is sound for every
/// object of the method: the method finds the call's real target from the call's own arguments
/// (or refuses the call), so that no object behind the address can take a call meant for
/// something else. Without opting in a thunk is never handed on and its late calls answer the
/// failure above; the server application's transaction callbacks stay so, since a late step of a
/// stopped application would reach a later start's connections by handle alone.
class TDruvFuncWrapperZQ : public TObject
{
public:
    /// Calls the target with the callback's arguments (libffi's argument array) and writes the
    /// result (widened to a full register) into result; may raise.
    using TInvokerZQ = void (*)(void* self, void* result, void** args);

    enum class TArgKindZQ { Pointer, SInt32, UInt32, Void };
    /// Whether retired thunks of the method are handed on (see above).
    enum class TThunkReuseZQ { Never, SameMethod };

    TDruvFuncWrapperZQ(void* self, TInvokerZQ invoker, TArgKindZQ resultKind, std::vector<TArgKindZQ> argKinds,
                       TThunkReuseZQ reuse = TThunkReuseZQ::Never);
    ~TDruvFuncWrapperZQ() override;
    TDruvFuncWrapperZQ(const TDruvFuncWrapperZQ&) = delete;
    TDruvFuncWrapperZQ& operator=(const TDruvFuncWrapperZQ&) = delete;

    /// Raises "Function wrapper cannot get the call address." when no thunk can be made.
    [[nodiscard]] void* GetCallAddress();
    [[nodiscard]] void* CallAddress() { return GetCallAddress(); }
    void Clear();
    /// Thunks alive in the process, handed out or retired (for tests and diagnostics).
    [[nodiscard]] static std::size_t ThunkCount();

    /// A wrapper for `R (T::*Method)(Args...)` bound to object, where Args are pointers,
    /// enumerations or 32-bit integers and R one of those or void (the shapes of the RFC library's
    /// callbacks).
    template <auto Method, class T>
    static std::unique_ptr<TDruvFuncWrapperZQ> ForMethod(T* object, TThunkReuseZQ reuse = TThunkReuseZQ::Never);

    /// The closure behind one thunk, with its count of running calls (defined in the source).
    struct TClosureZQ;

private:
    template <class X>
    static constexpr TArgKindZQ KindOf()
    {
        static_assert(std::is_pointer_v<X> || std::is_enum_v<X> || (std::is_integral_v<X> && sizeof(X) == 4),
                      "callback arguments must be pointers, enumerations or 32-bit integers");
        if constexpr (std::is_pointer_v<X>)
            return TArgKindZQ::Pointer;
        else if constexpr (std::is_unsigned_v<X>)
            return TArgKindZQ::UInt32;
        else
            return TArgKindZQ::SInt32;
    }
    template <class R>
    static constexpr TArgKindZQ ResultKindOf()
    {
        if constexpr (std::is_void_v<R>)
            return TArgKindZQ::Void;
        else
            return KindOf<R>();
    }

    template <auto Method, class T, class R, class... Args, std::size_t... I>
    static void Invoke(void* self, void* result, void** args, std::index_sequence<I...>);
    /// Takes a retired thunk of the same method that no call runs through, when both opted in;
    /// false when none.
    bool TakeRetired();

    void* FSelfPtr;
    TInvokerZQ FInvoker;
    TArgKindZQ FResultKind;
    std::vector<TArgKindZQ> FArgKinds;
    TThunkReuseZQ FReuse;
    TClosureZQ* FClosure = nullptr;
    void* FCallAddress = nullptr;
    /// The thunk this wrapper cleared last (compared only, never used).
    const TClosureZQ* FLastRetired = nullptr;
};

namespace zq::detail {
template <class M>
struct MemberTraits;
template <class T, class R, class... Args>
struct MemberTraits<R (T::*)(Args...)>
{
    using Class = T;
    using Result = R;
    using ArgsTuple = std::tuple<Args...>;
    static constexpr std::size_t Arity = sizeof...(Args);
};
} // namespace zq::detail

template <auto Method, class T, class R, class... Args, std::size_t... I>
void TDruvFuncWrapperZQ::Invoke(void* self, void* result, void** args, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        (static_cast<T*>(self)->*Method)(*static_cast<Args*>(args[I])...);
    } else {
        R value = (static_cast<T*>(self)->*Method)(*static_cast<Args*>(args[I])...);
        if constexpr (std::is_pointer_v<R>)
            *static_cast<void**>(result) = value;
        else if constexpr (std::is_unsigned_v<R>)
            *static_cast<std::uint64_t*>(result) = std::uint64_t(value);
        else
            *static_cast<std::int64_t*>(result) = std::int64_t(value);
    }
}

template <auto Method, class T>
std::unique_ptr<TDruvFuncWrapperZQ> TDruvFuncWrapperZQ::ForMethod(T* object, TThunkReuseZQ reuse)
{
    using Traits = zq::detail::MemberTraits<decltype(Method)>;
    static_assert(std::is_base_of_v<typename Traits::Class, T>);
    auto make = []<class... Args>(std::tuple<Args...>*) {
        TInvokerZQ invoker = [](void* self, void* result, void** args) {
            Invoke<Method, typename Traits::Class, typename Traits::Result, Args...>(
                self, result, args, std::index_sequence_for<Args...>{});
        };
        return std::make_pair(invoker, std::vector<TArgKindZQ>{KindOf<Args>()...});
    };
    auto [invoker, kinds] = make(static_cast<typename Traits::ArgsTuple*>(nullptr));
    return std::make_unique<TDruvFuncWrapperZQ>(static_cast<typename Traits::Class*>(object), invoker,
                                                ResultKindOf<typename Traits::Result>(), std::move(kinds), reuse);
}

/// Frees the thunks cleared so far. Only call it when nothing can call them any more (after the
/// RFC library has been unloaded).
void DruvReleaseRetiredThunks();

// ---- Application trace: messages -----------------------------------------------------------------

/// Whether a logon parameter carries a credential (a name containing PASSW, or MYSAPSSO2,
/// X509CERT, EXTIDDATA), without regard to case. A name behind a comment mark of the RFC
/// library's INI file ("#", "//", "/*") counts as that name. Traces and reports never show the
/// value of such a parameter.
[[nodiscard]] bool DruvIsSecretParameter(const QString& name);

enum TDruvTraceMessageTypeZQ { mtInformationZQ, mtWarningZQ, mtErrorZQ };

struct TDruvTraceMessageTypeHelperZQ
{
    /// "Info", "Warnings", "Errors".
    [[nodiscard]] static QString LongName(TDruvTraceMessageTypeZQ value);
    /// "I", "W", "E".
    [[nodiscard]] static QString ShortName(TDruvTraceMessageTypeZQ value);
};

/// One queued trace line. The producer creates it (its thread id and time are the producer's);
/// the tracer owns it from the moment it is handed over.
class TDruvTraceMessageZQ : public TObject
{
public:
    TDruvTraceMessageZQ(QString text, TDruvTraceMessageTypeZQ type);

    [[nodiscard]] virtual QString MsgAsTraceLine() const;
    [[nodiscard]] virtual QString MsgAsTraceHeaderLine() const;

    /// Milliseconds since the epoch; formatted in local time when written.
    [[nodiscard]] std::int64_t MsgDateTime() const { return FMsgDateTime; }
    [[nodiscard]] std::int32_t ThreadID() const { return FThreadID; }
    [[nodiscard]] TDruvTraceMessageTypeZQ MsgType() const { return FMsgType; }
    [[nodiscard]] const QString& MsgText() const { return FMsgText; }
    /// "yyyy.mm.dd hh:nn:ss:zzz" in local time.
    [[nodiscard]] QString TimeText() const;

private:
    std::int64_t FMsgDateTime;
    std::int32_t FThreadID;
    TDruvTraceMessageTypeZQ FMsgType;
    QString FMsgText;
};

/// A trace line about an object: its class name and id stand before the text.
class TDruvTraceTechMessageZQ : public TDruvTraceMessageZQ
{
public:
    TDruvTraceTechMessageZQ(QString objClassName, QString objID, QString text, TDruvTraceMessageTypeZQ type);

    [[nodiscard]] QString MsgAsTraceLine() const override;
    [[nodiscard]] QString MsgAsTraceHeaderLine() const override;

    [[nodiscard]] const QString& ObjClassName() const { return FObjClassName; }
    [[nodiscard]] const QString& ObjID() const { return FObjID; }

private:
    QString FObjClassName;
    QString FObjID;
};

/// The tracer's own status lines ("started", "terminated").
class TDruvTracerMsgTracerInternalZQ : public TDruvTraceMessageZQ
{
public:
    using TDruvTraceMessageZQ::TDruvTraceMessageZQ;

    [[nodiscard]] QString MsgAsTraceLine() const override;
    [[nodiscard]] QString MsgAsTraceHeaderLine() const override;
};

// ---- Application trace: writers ------------------------------------------------------------------

class TDruvTraceWriterBaseZQ : public TObject
{
public:
    ~TDruvTraceWriterBaseZQ() override = default;

    [[nodiscard]] virtual bool GetActive() const = 0;
    virtual void SetActive(bool value) = 0;
    [[nodiscard]] bool Active() const { return GetActive(); }
    virtual void WriteMessage(const TDruvTraceMessageZQ& message, bool writeHeader, bool firstMessage) = 0;

protected:
    /// Raises "the trace writer has to be inactive to perform this action" while active.
    void CheckInactive() const;
};

/// Writes trace lines to a UTF-16 little-endian file with byte-order mark and CR LF line ends.
/// The file is open while the writer is active. Used by the tracer thread only once active.
/// Lines are encoded into a buffer that goes to the file in large writes: when it is full, at the
/// end of each batch the tracer writes, on activation and on closing.
class TDruvTraceFileWriterZQ : public TDruvTraceWriterBaseZQ
{
public:
    TDruvTraceFileWriterZQ();
    ~TDruvTraceFileWriterZQ() override;

    [[nodiscard]] bool GetActive() const override;
    void SetActive(bool value) override;
    void WriteMessage(const TDruvTraceMessageZQ& message, bool writeHeader, bool firstMessage) override;
    void WriteLine(const QString& text);

    [[nodiscard]] const QString& TraceFileName() const { return FTraceFileName; }
    /// Settable only while inactive; a name without extension gets ".trc".
    void SetTraceFileName(const QString& value);
    [[nodiscard]] bool Append() const { return FAppend; }
    void SetAppend(bool value);
    /// The file actually opened by the last activation (the program's name with ".trc" when no
    /// name was set); empty before the first activation.
    [[nodiscard]] const QString& ActualFileName() const { return FActualFileName; }

protected:
    /// Writes the header of a newly created file; empty here.
    virtual void WriteTraceHeader() {}

private:
    friend class TDruvTracerZQ;
    class TFileStream;
    /// Writes the buffered lines to the file; raises the file error when the file takes fewer
    /// bytes (the buffer is emptied either way).
    void FlushBuffer();
    std::unique_ptr<TFileStream> FStream;
    QString FTraceFileName;
    QString FActualFileName;
    bool FAppend = false;
};

/// Creates a file writer of a given class.
using TDruvTraceFileWriterClassZQ = std::function<std::unique_ptr<TDruvTraceFileWriterZQ>()>;

// ---- Application trace: the tracer thread --------------------------------------------------------

/// The thread that queues trace messages from any thread and writes them to its writer every
/// FlushTimeInterval milliseconds or as soon as FlushMaxMsgNo messages wait. Producers only take
/// the queue lock; the writer is used by the tracer thread alone once the tracer runs. A failure
/// of the writer on the tracer thread (a full disk) is swallowed: the tracer keeps draining.
/// The queue is bounded by MaxQueueBytes, since a writer is slower than a tracing loop: a
/// producer that finds the queue full wakes the thread and waits until it has taken the queue,
/// so no line is dropped. The tracer thread itself (a writer that traces) and the destructor's
/// own line never wait.
class TDruvTracerZQ : public TObject
{
public:
    /// Raises an assertion error when writerClass is empty. Starts the thread; the writer is not
    /// yet active. The file name is stored as given and listed for the unload report.
    TDruvTracerZQ(const TDruvTraceFileWriterClassZQ& writerClass, const QString& fileName, bool append);
    /// Queues "terminated", ends the thread (writing what is queued) and closes the writer.
    ~TDruvTracerZQ() override;
    TDruvTracerZQ(const TDruvTracerZQ&) = delete;
    TDruvTracerZQ& operator=(const TDruvTracerZQ&) = delete;

    [[nodiscard]] bool Active() const;
    /// Activates or deactivates the writer (on the calling thread); activation queues "started".
    void SetActive(bool value);
    /// Takes ownership; while inactive the message is dropped.
    void AddTraceMsg(std::unique_ptr<TDruvTraceMessageZQ> message);

    [[nodiscard]] int FlushTimeInterval() const { return FFlushTimeInterval; }
    void SetFlushTimeInterval(int milliseconds) { FFlushTimeInterval = milliseconds; }
    [[nodiscard]] int FlushMaxMsgNo() const { return FFlushMaxMsgNo; }
    void SetFlushMaxMsgNo(int count) { FFlushMaxMsgNo = count; }
    /// The bound of the queue in bytes, an estimate of the memory its messages hold (each costs
    /// QueuedMessageBytes); 0 means no bound. Default 4 MiB, several thousand usual lines: with
    /// the batch being written the tracer holds at most about twice that. A message larger than
    /// the bound still goes into an empty queue.
    [[nodiscard]] std::size_t MaxQueueBytes() const { return FMaxQueueBytes; }
    void SetMaxQueueBytes(std::size_t bytes);
    static constexpr std::size_t DefaultMaxQueueBytes = std::size_t(4) << 20;
    /// The estimate: the message's text and a fixed cost for the object and its other fields.
    [[nodiscard]] static std::size_t QueuedMessageBytes(const TDruvTraceMessageZQ& message);
    [[nodiscard]] TDruvTraceFileWriterZQ* TraceWriter() const { return FTraceWriter.get(); }

    /// The names of every trace file produced in this process, in the order created.
    [[nodiscard]] static QStringList TraceFileList();
    /// Where the unload report goes: standard error unless a program sets a hook (a GUI program
    /// shows it in a window). The hook must not block for long.
    using TReportHookZQ = void (*)(const QString& report);
    static void SetUnloadReportHook(TReportHookZQ hook);
    /// Writes the report of trace files produced (nothing when there were none) and forgets them.
    static void ReportTraceFiles();

private:
    void Execute();
    void FlushMsgQueueToWriter();
    void Signal();
    void Enqueue(std::unique_ptr<TDruvTraceMessageZQ> message, bool mayWait);

    mutable std::mutex FQueueLock;
    std::mutex FWriterLock;
    std::vector<std::unique_ptr<TDruvTraceMessageZQ>> FQueueList;
    /// The messages being written; the tracer thread's alone.
    std::vector<std::unique_ptr<TDruvTraceMessageZQ>> FWriteBatch;
    std::condition_variable FQueueEvent;
    /// Signalled when the thread has taken the queue, the bound was raised or the tracer ends.
    std::condition_variable FRoomEvent;
    bool FSignalled = false;
    std::size_t FQueueBytes = 0;
    std::atomic<std::size_t> FMaxQueueBytes{DefaultMaxQueueBytes};
    std::atomic<int> FFlushTimeInterval{10000};
    std::atomic<int> FFlushMaxMsgNo{100};
    std::unique_ptr<TDruvTraceFileWriterZQ> FTraceWriter;
    const std::type_info* FLastTraceWriterClass = nullptr;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FWriterActive{false};
    std::thread FThread;
};

#pragma GCC visibility pop
