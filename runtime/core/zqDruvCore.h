#pragma once
// The core unit: exceptions and RFC code texts, the process-wide binding to the RFC library
// (TDruvEnvironmentZQ) with a traced wrapper for every entry point, the environment's services
// (tracing switch, alias-file name, library and system info), the root objects and library clients.

#include "zqDruvCoreBaseClasses.h"
#include "zqDruvCoreBaseTypes.h"
#include "zqDruvCoreDataTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <typeinfo>

#pragma GCC visibility push(default)

class TDruvDataFormatZQ;

// ---- Exceptions ----------------------------------------------------------------------------------

/// Base of the library's exceptions. Creating one writes "<kind> error: <message>" to the
/// application trace (line breaks turned into blanks), the kind being the class name without
/// "EDruv" and "ExceptionZQ" ("General" when nothing is left).
class EDruvExceptionZQ : public zq::Exception
{
public:
    explicit EDruvExceptionZQ(const QString& message);

    /// Marks a constructor that writes no trace line (the two load errors of the RFC library).
    struct TNoTraceZQ
    {
    };
    EDruvExceptionZQ(const QString& message, TNoTraceZQ);

    /// The kind of an exception class: its name less "EDruv" and "ExceptionZQ", or "General".
    [[nodiscard]] static QString KindOf(const QString& className);

protected:
    /// Classes derived from this one pass their own type, so the trace line names the actual class.
    EDruvExceptionZQ(const QString& message, const std::type_info& actualClass);
};

/// A failed call of the RFC library; carries the library's return code.
class EDruvNativeExceptionZQ : public EDruvExceptionZQ
{
public:
    EDruvNativeExceptionZQ(const QString& message, RFC_RC code);
    [[nodiscard]] RFC_RC RFCCode() const { return FRFCCode; }

protected:
    EDruvNativeExceptionZQ(const QString& message, RFC_RC code, const std::type_info& actualClass);

private:
    RFC_RC FRFCCode;
};

/// An enumeration value without a mapping.
class EDruvConvertEnumExceptionZQ : public EDruvExceptionZQ
{
public:
    explicit EDruvConvertEnumExceptionZQ(const QString& message);
};

/// An RFC type that the library does not support.
class EDruvNotSupportedDataTypeExceptionZQ : public EDruvExceptionZQ
{
public:
    explicit EDruvNotSupportedDataTypeExceptionZQ(const QString& message);
    /// The same error again with more context: no second trace line.
    EDruvNotSupportedDataTypeExceptionZQ(const QString& message, TNoTraceZQ noTrace)
        : EDruvExceptionZQ(message, noTrace)
    {
    }
};

[[noreturn]] void DruvRaiseException(const QString& message);
[[noreturn]] void DruvRaiseNativeException(const QString& message, RFC_RC code);
/// Raises "<routine>: Argument '<argument>' is not assigned.".
[[noreturn]] void RaiseArgumentNotAssigned(const QString& argumentName, const QString& routineName);

// ---- RFC code texts and display helpers ----------------------------------------------------------

/// The long text of a return code; a code the table does not know gets a text naming its number.
[[nodiscard]] QString RfcRcText(int code);
[[nodiscard]] QString ErrorGroupName(int group);
[[nodiscard]] QString ParameterDirectionName(int direction);
[[nodiscard]] QString UnitStateName(int state);
/// "CHAR", "DATE", ...; "Unknown" for codes without a name.
[[nodiscard]] QString RfcTypeShortName(int type);
/// "$" and at least 8 upper-case hexadecimal digits, or "nil".
[[nodiscard]] QString PointerToText(const void* pointer);
[[nodiscard]] QString BytesToHex(const void* buffer, std::size_t count);
[[nodiscard]] QString AnsiToHex(const QByteArray& bytes);
/// Exactly count UTF-16 units, zero units included.
[[nodiscard]] QString CharsToString(const SAP_UC* source, std::size_t count);
void TrimAnsiToLength(QByteArray& bytes, int newLength, bool keepStart);
bool BytesToAnsiTrimmed(const void* buffer, std::size_t count, const TDruvCharSetZQ& trimSet, QByteArray& result);

void DruvSetTracing(bool active, const QString& fileName);
void DruvGetTracing(bool& active, QString& fileName);
/// The RFC library's configuration file: RFC_INI when it names an existing file, else
/// "sapnwrfc.ini" in the current folder when it exists, else RFC_INI's value as it is.
[[nodiscard]] QString DruvGetSAPRFCINIFileName();
/// True when the ABAP type letter stands for a structure (TDruvEnvironmentZQ::ExID2TypeHandle
/// without raising: the connection decides the letters of old partner systems); a letter without
/// a data type gives false.
[[nodiscard]] bool DruvIsStructType(const QString& exID, const TDruvCustomConnectionZQ* connection);

// ---- Root objects --------------------------------------------------------------------------------

/// Every library object can write technical trace lines under its class name.
class TDruvTracingObjectZQ : public TObject
{
public:
    void Trace(const QString& className, const QString& message) const;
    void Trace(const QString& message) const;
    void TraceEnter(const QString& message) const { Trace(message + QStringLiteral(": begin")); }
    void TraceExit(const QString& message) const { Trace(message + QStringLiteral(": end")); }
};

class TDruvObjectBaseZQ : public TDruvTracingObjectZQ
{
};

/// An object that may own or inherit a data format.
class TDruvObjectZQ : public TDruvObjectBaseZQ
{
public:
    [[nodiscard]] virtual TDruvDataFormatZQ* GetDataFormat() const { return nullptr; }
    [[nodiscard]] virtual TDruvDataFormatZQ* GetParentDataFormat() const { return nullptr; }
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const { return GetDataFormat(); }
    [[nodiscard]] TDruvDataFormatZQ* ParentDataFormat() const { return GetParentDataFormat(); }
    void SetDataFormat(const TDruvDataFormatZQ* value);
};

// ---- Library clients -----------------------------------------------------------------------------

/// What the forced unload tells every object that holds RFC handles. The list of clients counts
/// no references: it never keeps a client alive and never frees one.
class IDruvLibraryClientZQ
{
public:
    virtual void OnUnload() = 0;

protected:
    ~IDruvLibraryClientZQ() = default;
};

class TDruvEnvironmentZQ;

/// Base of every object that holds RFC handles: it stands in the process-wide list of library
/// clients from construction until destruction or its OnUnload, and reaches the environment lazily.
/// A client is used by one thread at a time.
class TDruvLibraryClientZQ : public TDruvObjectZQ, public IDruvLibraryClientZQ
{
public:
    TDruvLibraryClientZQ();
    ~TDruvLibraryClientZQ() override;
    TDruvLibraryClientZQ(const TDruvLibraryClientZQ&) = delete;
    TDruvLibraryClientZQ& operator=(const TDruvLibraryClientZQ&) = delete;

    /// Forgets the handles (InternalOnUnload), the environment, and leaves the list.
    void OnUnload() final;

protected:
    /// The environment, loading the RFC library on first use; raises the load errors.
    TDruvEnvironmentZQ* GetEnvironment();
    /// The heir forgets its handles; the RFC library must not be called here.
    virtual void InternalOnUnload() {}

private:
    TDruvEnvironmentZQ* FEnvironment = nullptr;
    bool FRegistered = false;
};

// ---- The environment -----------------------------------------------------------------------------

/// The one binding of the RFC library in the process (Instance creates it and loads the library on
/// first use), its traced wrappers, and the process-wide services.
///
/// Thread rule: creation, loading, the list of library clients, the tracing switch and the end of
/// the forced unload run under one re-entrant lock. Once the library is loaded, Instance takes no
/// lock (every value access asks for it); a thread that asks while another loads waits for the load
/// and never sees a half-loaded environment. The wrappers keep no state and may be called from any
/// thread; the trace entry takes no lock. The environment Instance answers stays valid until the
/// next forced unload, which does not wait for threads still using it: callers stop their work
/// (and leave the environment alone) before they unload.
class TDruvEnvironmentZQ final : public TObject
{
public:
    // -- life of the binding
    /// The environment, created and loaded on first use; raises EDruvExceptionZQ with the load
    /// error and leaves no environment behind when loading fails.
    static TDruvEnvironmentZQ* Instance();
    /// Instance, read inline once the library is loaded (every value access asks for it).
    [[nodiscard]] static TDruvEnvironmentZQ* Current()
    {
        TDruvEnvironmentZQ* loaded = FLoadedInstance.load(std::memory_order_acquire);
        return loaded ? loaded : Instance();
    }
    /// True while an environment exists and its library is loaded; never loads, takes no lock.
    [[nodiscard]] static bool IsLibaryLoaded();
    /// Tells every library client to forget its handles, then frees the environment. One runs at
    /// a time. Clients are told without the lock, so a client may wait for threads that register
    /// clients or ask for the environment (they get the one about to go); the environment is
    /// freed under the lock once the list is empty, so a client registered meanwhile is told too.
    static void ForceUnloadLibrary();
    static void AddClient(IDruvLibraryClientZQ* client);
    static void RemoveClient(IDruvLibraryClientZQ* client);
    /// The file name the library search looks for ("libsapnwrfc.so").
    [[nodiscard]] static QString RfcDllFileName();
    /// The major version read from the loaded library.
    [[nodiscard]] static unsigned RfcLibVersionMajor();

    // -- tracing switch and trace entry
    static void SetTracing(bool active, const QString& fileName);
    static void GetTracing(bool& active, QString& fileName);
    /// The process-wide trace entry: a technical information line with object id "---", written
    /// only while an environment exists and traces.
    static void Trace(const QString& objClassName, const QString& text);
    static void TraceEnv(const QString& text);
    /// Whether a trace line would be written now; lets callers skip building the text.
    [[nodiscard]] static bool IsTracing() { return FTracingNow.load(std::memory_order_relaxed); }
    [[nodiscard]] TDruvTracerZQ* Tracer() const { return FTracer.get(); }

    // -- changes of data containers
    /// Counts the changes that replace what RFC data containers hold wholesale, behind the values
    /// cached by value adapters: calls, containers made, copied into or destroyed (rows deleted
    /// included), connections closed. None of them happens per value, so the count is read by
    /// every cache check but written only by these. An adapter drops a value it read from or
    /// wrote to a container once the count has moved on. Starts at 1.
    [[nodiscard]] static std::uint64_t ContainerEpoch() { return FContainerEpoch.load(std::memory_order_relaxed); }
    /// Called by the wrappers that make such changes, and by code that receives a container from
    /// the RFC library (a server call).
    static void ContainersChanged() { FContainerEpoch.fetch_add(1, std::memory_order_relaxed); }
    /// Counts the changes made to one container value by value: a table's row moves and new rows
    /// (which change what is read through the table handle), writes through a value adapter. The
    /// counts are kept in shards chosen by the handle, each on a cache line of its own, so threads
    /// on their own containers do not write to the same memory. An adapter also drops a value
    /// once the count of the container it came from has moved on.
    [[nodiscard]] static const std::atomic<std::uint64_t>& ContainerChangeCount(DATA_CONTAINER_HANDLE handle)
    {
        return FContainerChanges[ContainerShard(handle)].Count;
    }
    static void ContainerChanged(DATA_CONTAINER_HANDLE handle)
    {
        FContainerChanges[ContainerShard(handle)].Count.fetch_add(1, std::memory_order_relaxed);
    }

    // -- ABAP type letters: TDruvDataTypeHelperZQ::FromExID and ToExID with the same arguments
    [[nodiscard]] static TDruvDataTypeZQ ExID2TypeHandle(const QString& exID,
                                                         const TDruvCustomConnectionZQ* connection, bool raiseError);
    [[nodiscard]] static QString TypeHandle2ExID(TDruvDataTypeZQ type, const TDruvCustomConnectionZQ* connection);

    // -- alias-file name, info rows
    /// The string value CfgFile of Software\Tolvane\Pelk: current user's hive, else the local
    /// machine's; empty when neither has the key.
    [[nodiscard]] static QString ReadCfgFileName();
    static void WriteCfgFileName(const QString& value);
    static void GetSystemInfo(TDruvNameValuesListZQ& rows);
    static void GetRfcLibraryInfo(TDruvNameValuesListZQ& rows);
    /// The platform type of a module file by its ELF header; ptUnknownZQ for anything else.
    [[nodiscard]] static TDruvPlatformTypeZQ GetPlatformType(const QString& fileName);
    [[nodiscard]] static bool IsNativePlatformTypeVersion(const QString& fileName);

    // -- the traced wrappers (arguments as the RFC library takes them, less the error record)
    void RfcInit();
    QString RfcGetVersion(unsigned& majorVersion, unsigned& minorVersion, unsigned& patchLevel);
    void RfcSetTraceDir(SAP_UC* traceDir);
    void RfcSetTraceLevel(RFC_CONNECTION_HANDLE connection, SAP_UC* destination, unsigned traceLevel);
    QString RfcGetRcAsString(RFC_RC rc);
    void RfcEnableBASXML(RFC_FUNCTION_DESC_HANDLE funcDesc);
    RFC_CONNECTION_HANDLE RfcOpenConnection(std::span<const RFC_CONNECTION_PARAMETER> connectionParams);
    void RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle);
    RFC_RC RfcPing(RFC_CONNECTION_HANDLE rfcHandle);
    /// Whether the library still holds the connection open (no network check); raises nothing:
    /// a handle the library does not know, or has closed after a failure, answers false.
    [[nodiscard]] bool RfcIsConnectionHandleValid(RFC_CONNECTION_HANDLE rfcHandle);
    void RfcGetConnectionAttributes(RFC_CONNECTION_HANDLE rfcHandle, RFC_ATTRIBUTES& attributes);
    RFC_CONNECTION_HANDLE RfcRegisterServer(std::span<const RFC_CONNECTION_PARAMETER> connectionParams);
    RFC_CONNECTION_HANDLE RfcStartServer(int argc, SAP_UC** argv, std::span<const RFC_CONNECTION_PARAMETER> connectionParams);
    RFC_RC RfcListenAndDispatch(RFC_CONNECTION_HANDLE rfcHandle, int timeout);
    void RfcInstallServerFunction(const QString& sysId, RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                  RFC_SERVER_FUNCTION serverFunction);
    void RfcInstallTransactionHandlers(const SAP_UC* sysId, RFC_ON_CHECK_TRANSACTION onCheckFunction,
                                       RFC_ON_COMMIT_TRANSACTION onCommitFunction,
                                       RFC_ON_ROLLBACK_TRANSACTION onRollbackFunction,
                                       RFC_ON_CONFIRM_TRANSACTION onConfirmFunction);
    void RfcGetFloat(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_FLOAT& value);
    void RfcSetFloat(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_FLOAT value);
    void RfcSetStructure(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_STRUCTURE_HANDLE value);
    void RfcGetStructure(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_STRUCTURE_HANDLE& structHandle);
    void RfcGetDate(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_DATE& date);
    void RfcSetDate(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const RFC_DATE& date);
    void RfcSetChars(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const SAP_UC* charValue, unsigned valueLength);
    void RfcGetNum(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* charBuffer, unsigned bufferLength);
    /// The field's text form, blank-padded to the buffer (no terminating zero).
    void RfcGetChars(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* charBuffer, unsigned bufferLength);
    void RfcSetNum(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QString& charValue);
    /// A value longer than the buffer is cut to it (never inside a surrogate pair); requiredLength,
    /// when given, receives the characters of the whole value.
    void RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_UC* stringBuffer,
                      unsigned bufferLength, unsigned& stringLength, unsigned* requiredLength = nullptr);
    void RfcSetString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QString& stringValue);
    void RfcGetXString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_RAW* byteBuffer,
                       unsigned bufferLength, unsigned& xstringLength);
    void RfcSetXString(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QByteArray& byteValue);
    void RfcGetBytes(DATA_CONTAINER_HANDLE dataHandle, const QString& name, SAP_RAW* byteBuffer, unsigned bufferLength);
    void RfcSetBytes(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const QByteArray& byteValue);
    void RfcGetInt(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT& value);
    void RfcSetInt(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT value);
    void RfcGetInt1(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT1& value);
    void RfcSetInt1(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT1 value);
    void RfcGetInt2(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT2& value);
    void RfcSetInt2(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_INT2 value);
    void RfcGetTime(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_TIME& time);
    void RfcSetTime(DATA_CONTAINER_HANDLE dataHandle, const QString& name, const RFC_TIME& time);
    void RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const QString& name, RFC_TABLE_HANDLE& tableHandle);
    unsigned RfcGetStringLength(DATA_CONTAINER_HANDLE dataHandle, const QString& name);
    RFC_TYPE_DESC_HANDLE RfcGetTypeDesc(RFC_CONNECTION_HANDLE rfcHandle, const QString& typeName);
    RFC_RC RfcTryGetTypeDesc(RFC_CONNECTION_HANDLE rfcHandle, const QString& typeName, RFC_TYPE_DESC_HANDLE& typeHandle);
    RFC_TYPE_DESC_HANDLE RfcDescribeType(DATA_CONTAINER_HANDLE dataHandle);
    QString RfcGetTypeName(RFC_TYPE_DESC_HANDLE typeHandle);
    unsigned RfcGetTypeLength(RFC_TYPE_DESC_HANDLE typeHandle, bool isUnicodeSystem);
    RFC_TYPE_DESC_HANDLE RfcCreateTypeDesc(const QString& name);
    void RfcAddTypeField(RFC_TYPE_DESC_HANDLE typeHandle, const RFC_FIELD_DESC& fieldDescr);
    void RfcSetTypeLength(RFC_TYPE_DESC_HANDLE typeHandle, unsigned nucByteLength, unsigned ucByteLength);
    void RfcDestroyTypeDesc(RFC_TYPE_DESC_HANDLE typeHandle);
    void RfcAddTypeDesc(const QString& repositoryID, RFC_TYPE_DESC_HANDLE typeHandle);
    void RfcRemoveTypeDesc(const QString& repositoryID, const QString& typeName);
    unsigned RfcGetFieldCount(RFC_TYPE_DESC_HANDLE typeHandle);
    void RfcGetFieldDescByIndex(RFC_TYPE_DESC_HANDLE typeHandle, unsigned index, RFC_FIELD_DESC& fieldDescr);
    void RfcGetFieldDescByName(RFC_TYPE_DESC_HANDLE typeHandle, const QString& name, RFC_FIELD_DESC& fieldDescr);
    RFC_STRUCTURE_HANDLE RfcCreateStructure(RFC_TYPE_DESC_HANDLE typeDescHandle);
    void RfcDestroyStructure(RFC_STRUCTURE_HANDLE structHandle);
    void RfcMoveTo(RFC_TABLE_HANDLE tableHandle, unsigned index);
    RFC_STRUCTURE_HANDLE RfcGetCurrentRow(RFC_TABLE_HANDLE tableHandle);
    RFC_STRUCTURE_HANDLE RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle);
    RFC_STRUCTURE_HANDLE RfcInsertNewRow(RFC_TABLE_HANDLE tableHandle);
    unsigned RfcGetRowCount(RFC_TABLE_HANDLE tableHandle);
    void RfcDeleteCurrentRow(RFC_TABLE_HANDLE tableHandle);
    void RfcDeleteAllRows(RFC_TABLE_HANDLE tableHandle);
    RFC_FUNCTION_DESC_HANDLE RfcCreateFunctionDesc(const QString& name);
    void RfcDestroyFunctionDesc(RFC_FUNCTION_DESC_HANDLE funcDesc);
    void RfcAddParameter(RFC_FUNCTION_DESC_HANDLE funcDesc, const RFC_PARAMETER_DESC& paramDescr);
    RFC_FUNCTION_HANDLE RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle);
    void RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle);
    void RfcInvoke(RFC_CONNECTION_HANDLE rfcHandle, RFC_FUNCTION_HANDLE funcHandle);
    unsigned RfcGetParameterCount(RFC_FUNCTION_DESC_HANDLE funcDesc);
    void RfcGetParameterDescByIndex(RFC_FUNCTION_DESC_HANDLE funcDesc, unsigned index, RFC_PARAMETER_DESC& paramDesc);
    RFC_FUNCTION_DESC_HANDLE RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle, const QString& funcName);
    RFC_FUNCTION_DESC_HANDLE RfcDescribeFunction(RFC_FUNCTION_HANDLE funcHandle);
    void RfcGetTransactionID(RFC_CONNECTION_HANDLE rfcHandle, RFC_TID& tid);
    RFC_TRANSACTION_HANDLE RfcCreateTransaction(RFC_CONNECTION_HANDLE rfcHandle, const RFC_TID& tid, const SAP_UC* queueName);
    void RfcInvokeInTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_FUNCTION_HANDLE funcHandle);
    /// Answers the code without raising; the library's error record is copied to errorInfo when
    /// one is given, so a caller can name the cause.
    RFC_RC RfcSubmitTransaction(RFC_TRANSACTION_HANDLE tHandle, RFC_ERROR_INFO* errorInfo = nullptr);
    void RfcConfirmTransaction(RFC_TRANSACTION_HANDLE tHandle);
    void RfcDestroyTransaction(RFC_TRANSACTION_HANDLE tHandle);
    void RfcGetUnitID(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNITID& uid);
    RFC_UNIT_HANDLE RfcCreateUnit(RFC_CONNECTION_HANDLE rfcHandle, const RFC_UNITID& uid, const SAP_UC** queueNames,
                                  unsigned queueNameCount, const RFC_UNIT_ATTRIBUTES* unitAttr,
                                  RFC_UNIT_IDENTIFIER* identifier);
    void RfcInvokeInUnit(RFC_UNIT_HANDLE unitHandle, RFC_FUNCTION_HANDLE funcHandle);
    void RfcSubmitUnit(RFC_UNIT_HANDLE unitHandle);
    void RfcConfirmUnit(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier);
    void RfcDestroyUnit(RFC_UNIT_HANDLE unitHandle);
    void RfcGetUnitState(RFC_CONNECTION_HANDLE rfcHandle, RFC_UNIT_IDENTIFIER* identifier, RFC_UNIT_STATE& state);

    // -- error conversion
    /// Raises unless the record's code is RFC_OK or RFC_RETRY. A call that returned failureCode
    /// while its record still says RFC_OK raises too, with that code.
    void CheckRfcResult(const RFC_ERROR_INFO& errorInfo, RFC_RC failureCode = RFC_OK);
    /// Traces "*** Error info ***" and raises EDruvNativeExceptionZQ with the given code.
    [[noreturn]] void RaiseErrorInfo(const RFC_ERROR_INFO& errorInfo, const QString& description, RFC_RC code);
    /// "Group=%s, key='%s', Message='%s'".
    [[nodiscard]] static QString ErrorInfo2Str(const RFC_ERROR_INFO& errorInfo);

    /// The writer of every trace file the environment starts: the info report heads the file.
    class TInfoReportTraceWriter : public TDruvTraceFileWriterZQ
    {
    protected:
        void WriteTraceHeader() override;
    };

private:
    TDruvEnvironmentZQ();
    ~TDruvEnvironmentZQ() override;
    TDruvEnvironmentZQ(const TDruvEnvironmentZQ&) = delete;
    TDruvEnvironmentZQ& operator=(const TDruvEnvironmentZQ&) = delete;
    friend struct TDruvCoreUnitZQ;

    void LoadLibrary();
    void UnloadLibrary();
    void LoadRfcDll();
    void InitEntryPoints();
    void* GetEntryPointAddress(const char* name);
    void InitRfcLibVersion();
    void InternalSetTracing(bool active, const QString& fileName);
    void InternalTrace(const QString& objClassName, const QString& text) const;
    void InternalTraceEnv(const QString& text) const;
    static void Publish(TDruvEnvironmentZQ* instance);

    RFC_RC RfcTryGetTypeDescEx(RFC_CONNECTION_HANDLE rfcHandle, const QString& typeName, RFC_ERROR_INFO& errorInfo,
                               RFC_TYPE_DESC_HANDLE& typeHandle);
    void DumpNameValue(const QString& name, const QString& value, const QString& indent);
    void DumpConnectionParams(std::span<const RFC_CONNECTION_PARAMETER> params);
    void DumpConnectionAttributes(const RFC_ATTRIBUTES& attributes);
    void DumpField(const RFC_FIELD_DESC& field);
    void DumpParameter(const RFC_PARAMETER_DESC& parameter);

    /// One pointer per entry point, named as the function, in the order they are resolved.
    struct TEntryPointsZQ
    {
#define PELK_ENTRY_POINT_FIELD(name, ret, params) name##Fn name = nullptr;
        PELK_NWRFC_ENTRY_POINTS(PELK_ENTRY_POINT_FIELD)
#undef PELK_ENTRY_POINT_FIELD
    };
    TEntryPointsZQ F;
    std::shared_ptr<TDruvTracerZQ> FTracer;
    bool FLibraryLoaded = false;

    static std::atomic<bool> FTracingNow;
    /// The instance once its library is loaded. Stored with release after the load, so a reader
    /// that sees it also sees every entry point.
    static std::atomic<TDruvEnvironmentZQ*> FLoadedInstance;
    static std::atomic<std::uint64_t> FContainerEpoch;

    static constexpr unsigned kContainerShardBits = 9;
    struct alignas(64) TContainerChangesZQ
    {
        std::atomic<std::uint64_t> Count{0};
    };
    static std::array<TContainerChangesZQ, std::size_t(1) << kContainerShardBits> FContainerChanges;
    [[nodiscard]] static std::size_t ContainerShard(DATA_CONTAINER_HANDLE handle)
    {
        // Fibonacci hashing of the address; its low bits are alignment.
        const auto bits = std::uintptr_t(handle) >> 4;
        return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kContainerShardBits));
    }
};

/// Loads the RFC library up front (the environment).
TDruvEnvironmentZQ* DruvInitialize();
/// The forced unload.
void DruvFinalize();

/// Display helpers of the RFC call trace.
struct TDruvRfcDateTimeHelperZQ
{
    /// Eight (six) blanks become "00000000" ("000000"); anything else stays.
    static void MakeValid(RFC_DATE& date);
    static void MakeValid(RFC_TIME& time);
    [[nodiscard]] static QString ToString(const RFC_DATE& date);
    [[nodiscard]] static QString ToString(const RFC_TIME& time);
};

/// "$" and the hexadecimal digits of the handle, or "nil". The handle's own address, not the
/// pointer it holds: a call on a stale handle is traced without reading memory the library freed.
template <class THandle>
[[nodiscard]] QString RfcHandleToString(THandle handle)
{
    return handle ? PointerToText(static_cast<const void*>(handle)) : QStringLiteral("nil");
}

#pragma GCC visibility pop

// ---- The object model ----------------------------------------------------------------------------
// Value types and data types, items and collections, data formats, value adapters, structures and
// tables, the value formatter, connections and connected objects.

#include "zqDruvCoreValues.h"
#include "zqDruvCoreDataTypes.h"
#include "zqDruvCoreDataFormats.h"
#include "zqDruvCoreItems.h"
#include "zqDruvCoreValueAdapters.h"
#include "zqDruvCoreStructures.h"
#include "zqDruvCoreFormatter.h"
#include "zqDruvCoreConnections.h"
