#pragma once
// The client components: the client connection component, the handler components through which a
// program plugs its busy cursor and login dialog into the library, and the remote object and
// function components that work over a client connection component.

#include "dataset/zqDataSet.h"
#include "zqDruvClient.h"
#include "zqDruvCoreComp.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#pragma GCC visibility push(default)

class TDruvClientCompConnectionZQ;

/// The host's cursor values. A form holds a cursor by its identifier (crHourGlass) when it has
/// one, otherwise as a number; crSize is an older name of crSizeAll.
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;
inline constexpr TCursor crSize = crSizeAll;

/// The identifier of a cursor value (crSizeAll for -22); empty when the value has none.
[[nodiscard]] QString DruvCursorToIdent(TCursor cursor);
/// The value of a cursor identifier, without regard to case; false when there is none.
[[nodiscard]] bool DruvIdentToCursor(const QString& ident, TCursor& cursor);

// ---- Handler components ---------------------------------------------------------------------------

/// Called around each busy period of a client connection component, on the thread that makes the
/// RFC call.
class IDruvClientCompConnectionBusyHandlerZQ
{
public:
    virtual ~IDruvClientCompConnectionBusyHandlerZQ() = default;
    virtual void BeginBusy(TDruvClientCompConnectionZQ* connection) = 0;
    virtual void EndBusy(TDruvClientCompConnectionZQ* connection) = 0;
};
using TDruvClientCompConnectionBusyHandlerRefZQ = std::shared_ptr<IDruvClientCompConnectionBusyHandlerZQ>;

/// Counts the live instances of each exact descendant class: Initialize runs when the first
/// instance of a class is whole, Finalize when the last instance of that class is being freed.
class TDruvClientCompRefCountHandlerZQ : public TComponent
{
    Q_OBJECT

public:
    explicit TDruvClientCompRefCountHandlerZQ(TComponent* owner) : TComponent(owner) {}

    void AfterConstruction() override;
    void BeforeDestruction() override;

    /// The live instances of exactly this class (by its typeid).
    [[nodiscard]] static int RefCount(const std::type_info& componentClass);

protected:
    /// Class-wide start and end; they run on the first and the last instance of the class.
    virtual void Initialize() = 0;
    virtual void Finalize() = 0;
};

/// Registers one busy handler per descendant class with the client connection component while an
/// instance of that class lives. Descendants make the handler (CreateBusyHandler).
class TDruvClientCompConnectionBusyZQ : public TDruvClientCompRefCountHandlerZQ
{
    Q_OBJECT

public:
    /// Sets the cursor of the connection component that enters a busy period and resets it when
    /// the last busy connection ends its period. Connections whose WaitCursor is crDefault are
    /// left alone.
    class TBusyHandler : public IDruvClientCompConnectionBusyHandlerZQ
    {
    public:
        void BeginBusy(TDruvClientCompConnectionZQ* connection) override;
        void EndBusy(TDruvClientCompConnectionZQ* connection) override;

    protected:
        virtual void SetBusyCursor(TCursor cursor) = 0;

    private:
        std::mutex FLock;
        std::unordered_set<TDruvClientCompConnectionZQ*> FBusyConnections;
    };

    explicit TDruvClientCompConnectionBusyZQ(TComponent* owner) : TDruvClientCompRefCountHandlerZQ(owner) {}

protected:
    void Initialize() override;
    void Finalize() override;
    [[nodiscard]] virtual TDruvClientCompConnectionBusyHandlerRefZQ CreateBusyHandler() = 0;
};

/// Registers one login provider per descendant class with the client connection while an instance
/// of that class lives. Descendants make the provider (CreateLoginProvider).
class TDruvClientCompLoginZQ : public TDruvClientCompRefCountHandlerZQ
{
    Q_OBJECT

public:
    /// A login provider whose GetLoginData the descendant fills.
    class TLoginProvider : public IDruvClientLoginProviderZQ
    {
    };

    explicit TDruvClientCompLoginZQ(TComponent* owner) : TDruvClientCompRefCountHandlerZQ(owner) {}

protected:
    void Initialize() override;
    void Finalize() override;
    [[nodiscard]] virtual TDruvClientLoginProviderRefZQ CreateLoginProvider() = 0;
};

// ---- The client connection component --------------------------------------------------------------

/// A client connection on a form: alias file, alias and logon parameters, Active applied when the
/// form has been read, a login prompt switch and a wait cursor. Calls the registered busy handlers
/// around each busy period, tells the components that use it when it becomes active or inactive
/// (also on every disconnect of the RFC connection, a forced one included), and shows activation
/// errors at design time in one error box (DruvSetErrorBoxHook) before the silent abort.
///
/// Params streams as its logon parameters, never with the password (PASSWD), whatever its
/// PasswordMode: a login component or the alias supplies it.
///
/// Its event handlers, and those of the remote object components and data sets on it, may free the
/// component or its form: the free is deferred until the call has returned (zqComponent.h,
/// "Freeing from inside a call").
///
/// Thread rule: main thread; the busy handlers run on the thread that makes the RFC call, so the
/// class-wide handler list is locked.
class TDruvClientCompConnectionZQ : public TDruvCoreCompCustomConnectionZQ
{
    Q_OBJECT
    Q_PROPERTY(QString AliasFileName READ AliasFileName WRITE SetAliasFileName)
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(TDruvClientAliasZQ* Params READ Params WRITE SetParams)
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(bool LoginPrompt READ LoginPrompt WRITE SetLoginPrompt)
    Q_CLASSINFO("AliasFileName.Stored", "IsAFNS")
    Q_CLASSINFO("Active.Default", "False")
    Q_CLASSINFO("LoginPrompt.Default", "True")

public:
    explicit TDruvClientCompConnectionZQ(TComponent* owner);

    [[nodiscard]] TDruvClientConnectionZQ* RfcConnection() const;

    [[nodiscard]] QString AliasFileName() const;
    void SetAliasFileName(const QString& value);
    [[nodiscard]] QString AliasName() const;
    void SetAliasName(const QString& value);
    [[nodiscard]] TDruvClientAliasZQ* Params() const;
    /// Assigns the given parameters into the connection's own.
    void SetParams(TDruvClientAliasZQ* value);
    /// The current value does nothing; while a form is read the value waits until every component
    /// of the form is loaded (LoadedOpen).
    void SetActive(bool value);
    [[nodiscard]] bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }
    /// Streamed by DefineProperties: by identifier where the value has one, else as a number;
    /// crHourGlass is not stored.
    [[nodiscard]] TCursor WaitCursor() const { return FWaitCursor; }
    void SetWaitCursor(TCursor value) { FWaitCursor = value; }
    [[nodiscard]] const TDruvConnectionLoginEventZQ& OnLogin() const;
    void SetOnLogin(TDruvConnectionLoginEventZQ value);

    /// Whether AliasFileName differs from the configured default alias file.
    Q_INVOKABLE [[nodiscard]] bool IsAFNS() const;

    /// The RFC connection's transaction calls; a native error with code 15 first tells the
    /// components that the connection is inactive.
    QString BeginTransaction(const QString& tid = QString());
    void EndTransaction();
    void CancelTransaction();

    /// A new alias list of the connection's storage class over AliasFileName (the list's own
    /// default when empty); the caller owns it.
    [[nodiscard]] std::unique_ptr<TDruvClientCustomAliasListZQ> GetAliasList() const;

    /// The busy handlers of the process, called in registration order; a handler registers once.
    static void RegisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler);
    static void UnregisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler);

    /// The base's, plus WaitCursor.
    void DefineProperties(TFiler& filer) override;

protected:
    void LoadedOpen() override;
    void ApplyOldConnected(bool value) override;
    void InternalBeginBusy() override;
    void InternalEndBusy() override;
    /// A busy period brackets every call, logon and close of the RFC connection, and with them
    /// the connection's events: the component counts as inside a call (TComponentCallGuard)
    /// throughout, so a handler may free it or its form.
    void DoRfcConnectionEnterBusy(TObject* sender) override;
    void DoRfcConnectionExitBusy(TObject* sender) override;
    void DoRfcConnectionAfterDisconnect(TObject* sender) override;

private:
    template <class F>
    decltype(auto) WithCode15Reaction(F&& body);
    void EndBusyCall() noexcept;

    TCursor FWaitCursor = crHourGlass;
    bool FLoginPrompt = true;
    bool FStreamedActive = false;
    bool FSettingActive = false;
    bool FInBusyCall = false;
};

// ---- Remote object and function components --------------------------------------------------------

/// What a remote object component needs of a data set that reads from it (AddTable): the
/// data-set engine's data sets implement this when they link to a function component.
class IDruvClientCompLinkedDataSetZQ
{
public:
    virtual ~IDruvClientCompLinkedDataSetZQ() = default;
    [[nodiscard]] virtual bool LinkedDataSetActive() const = 0;
    /// Brings the data set back to browse mode: a pending insert or edit is posted.
    virtual void LinkedDataSetCheckBrowseMode() = 0;
    virtual void LinkedDataSetRefresh() = 0;
    virtual void LinkedDataSetClose() = 0;
};

class TDruvClientCompCustomRemoteObjectZQ : public TDruvCoreCompCustomObjectZQ
{
    Q_OBJECT

public:
    explicit TDruvClientCompCustomRemoteObjectZQ(TComponent* owner) : TDruvCoreCompCustomObjectZQ(owner) {}
};

/// A client connected object on a form, bound to a client connection component: re-raises the
/// object's events with the component as sender, applies Prepared once the form is read and the
/// connection is active, and closes the linked data sets before every unprepare of the object and
/// when the connection component reports inactive. Its operations and call events count as calls
/// of the component and of its connection component, so a handler may free it, its connection
/// component or its form: the free waits until the call has returned (zqComponent.h). Main thread.
class TDruvClientCompRemoteObjectZQ : public TDruvClientCompCustomRemoteObjectZQ, public TDruvCoreCompObjectEventsZQ
{
    Q_OBJECT
    Q_PROPERTY(QString ObjName READ ObjName WRITE SetObjName)
    Q_PROPERTY(bool Prepared READ StreamedPrepared WRITE SetPrepared)
    Q_PROPERTY(TDruvClientCompConnectionZQ* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(bool Async READ Async WRITE SetAsync)
    Q_PROPERTY(TDruvDataFormatZQ* DataFormat READ DataFormat WRITE SetDataFormat)
    Q_CLASSINFO("Prepared.Default", "False")
    Q_CLASSINFO("Async.Default", "False")

public:
    [[nodiscard]] TDruvClientConnectedObjectZQ* RFCRemoteObject() const { return FRemoteObject.get(); }

    [[nodiscard]] QString ObjName() const;
    void SetObjName(const QString& value);
    [[nodiscard]] bool Prepared() const;
    void SetPrepared(bool value);
    /// What a form holds for Prepared: also true while a Prepared = True read from a form waits
    /// for its connection to become active.
    [[nodiscard]] bool StreamedPrepared() const { return Prepared() || FPendingPrepared; }
    [[nodiscard]] TDruvClientCompConnectionZQ* Connection() const { return FConnection; }
    void SetConnection(TDruvClientCompConnectionZQ* value);
    [[nodiscard]] bool Async() const;
    void SetAsync(bool value);
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const;
    void SetDataFormat(TDruvDataFormatZQ* value);

    /// Activates the connection component when one is set, then prepares.
    void Prepare();
    void Unprepare();

    /// The data sets that read from this component (not owned), in registration order.
    void AddTable(IDruvClientCompLinkedDataSetZQ* dataSet);
    void RemoveTable(IDruvClientCompLinkedDataSetZQ* dataSet);
    void PostTables();
    void RefreshTables();
    void CloseTables();

    [[nodiscard]] const TNotifyEvent& OnIdle() const { return FOnIdle; }
    void SetOnIdle(TNotifyEvent value) { FOnIdle = std::move(value); }
    [[nodiscard]] const TNotifyEvent& AfterCall() const { return FAfterCall; }
    void SetAfterCall(TNotifyEvent value) { FAfterCall = std::move(value); }
    [[nodiscard]] const TNotifyEvent& BeforeCall() const { return FBeforeCall; }
    void SetBeforeCall(TNotifyEvent value) { FBeforeCall = std::move(value); }

protected:
    /// Takes the remote object (never null) and hooks its eight events.
    TDruvClientCompRemoteObjectZQ(TComponent* owner, std::unique_ptr<TDruvClientConnectedObjectZQ> remoteObject);
    ~TDruvClientCompRemoteObjectZQ() override;

    void BeforeDestruction() override;
    /// Prepares when the form stored Prepared = True, after the connection component's own open.
    void LoadedOpen() override;
    void Notification(TComponent* component, TOperation operation) override;

    virtual void DoAfterCall(TObject* sender);
    virtual void DoBeforeCall(TObject* sender);
    virtual void DoIdle(TObject* sender);
    /// The linked data sets read the object's tables, which the unprepare frees: they close first.
    void ObjectUnpreparing() override;

    void DoConnectionActiveChanged(TObject* sender, bool active);

private:
    void HookRemoteObject(bool hook);
    /// Applies the Prepared value read from the form, now or once the connection is active.
    void ApplyStreamedPrepared();
    /// Runs body for every linked data set, in registration order, as a call of this component.
    template <class F>
    void ForEachTable(F&& body);

    std::unique_ptr<TDruvClientConnectedObjectZQ> FRemoteObject;
    TDruvClientCompConnectionZQ* FConnection = nullptr;
    std::vector<IDruvClientCompLinkedDataSetZQ*> FTablesList;
    std::uint64_t FTablesRemovals = 0; // RemoveTable calls that removed one
    bool FStreamedPrepared = false;
    /// A Prepared = True read from the form that waits for the connection to become active.
    bool FPendingPrepared = false;
    TNotifyEvent FOnIdle;
    TNotifyEvent FAfterCall;
    TNotifyEvent FBeforeCall;
};

/// A function module on a form: ExecFunction posts the linked data sets, calls the function and
/// refreshes them.
class TDruvClientCompFunctionZQ : public TDruvClientCompRemoteObjectZQ
{
    Q_OBJECT
    Q_PROPERTY(zqDruvClientFunctionEnums::TDruvFunctionCallTypeZQ CallType READ GetCallType WRITE SetCallType)
    Q_CLASSINFO("CallType.Default", "ftNonTransactionalZQ")

public:
    explicit TDruvClientCompFunctionZQ(TComponent* owner);

    /// The remote object, a function.
    [[nodiscard]] TDruvClientFunctionZQ* RFCFunction() const;
    [[nodiscard]] TDruvParameterCollectionZQ* InParameters() const { return RFCFunction()->InParameters(); }
    [[nodiscard]] TDruvParameterCollectionZQ* OutParameters() const { return RFCFunction()->OutParameters(); }
    [[nodiscard]] TDruvParameterCollectionZQ* VarParameters() const { return RFCFunction()->VarParameters(); }
    [[nodiscard]] TDruvTableCollectionZQ* Tables() const { return RFCFunction()->Tables(); }

    /// The function's call type.
    [[nodiscard]] TDruvFunctionCallTypeZQ GetCallType() const;
    void SetCallType(TDruvFunctionCallTypeZQ value);

    /// A native error with code 15 tells every component on the connection that it is inactive
    /// before it passes on.
    bool ExecFunction(bool waitForCompletion = true);
};

/// The remote object component over a table-reading transfer (used by the server-table data set).
/// It is no function component: a transfer has no parameter collections, no call type and nothing
/// to execute on its own (the server-table data set reads through it), so neither ExecFunction nor
/// the designer's "Execute" verb applies to it.
class TDruvClientCompEasyDataMoveZQ : public TDruvClientCompRemoteObjectZQ
{
    Q_OBJECT

public:
    explicit TDruvClientCompEasyDataMoveZQ(TComponent* owner);

    [[nodiscard]] TDruvClientDataMoveZQ* RFCDataMove() const;
};

// ---- Data sets over RFC tables --------------------------------------------------------------------

/// The parameter kinds a parameters data set shows, as a set the form streaming can name.
namespace zqDruvClientCompEnums {
Q_NAMESPACE
enum TDruvParameterTypeFlagZQ { ptOutZQ = 0x1, ptInZQ = 0x2, ptVarZQ = 0x4 };
Q_DECLARE_FLAGS(TDruvParameterTypesZQ, TDruvParameterTypeFlagZQ)
Q_FLAG_NS(TDruvParameterTypesZQ)
} // namespace zqDruvClientCompEnums
Q_DECLARE_OPERATORS_FOR_FLAGS(zqDruvClientCompEnums::TDruvParameterTypesZQ)
using TDruvParameterTypesZQ = zqDruvClientCompEnums::TDruvParameterTypesZQ;

/// The set member of a parameter kind.
[[nodiscard]] zqDruvClientCompEnums::TDruvParameterTypeFlagZQ DruvParameterTypeFlag(TDruvParameterTypeZQ type);

/// Reads and writes values in the native field buffers of the data-set engine (zqFields.h): each
/// item in the layout of the host field its data set declares for it (FieldType). Values are in
/// host byte order: the RFC library delivers them so whatever the partner's byte order.
///
///   CHAR, STRING    wide string (zero-terminated UTF-16)
///   DATE, TIME      day number, milliseconds since midnight (32-bit)
///   INT, INT2, INT1 32-, 16- and 16-bit integers (INT1 is unsigned and needs more than 8 bits)
///   FLOAT           double
///   BCD             exact decimal with the item's decimals
///   NUM             16-, 32- or 64-bit integer by the item's data size, an exact decimal
///                   without decimals beyond 18 digits
///   BYTE, XSTRING   variable bytes (16-bit length, then the bytes)
/// The unassigned date and time count as no value (CanWrite is false for them).
class TDruvDataSetBufferFormatterZQ : public TDruvValueFormatterZQ
{
public:
    [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override;
    /// The native buffer size of the adapter's host field.
    [[nodiscard]] std::uint32_t GetDataSize(IDruvValueAdapterZQ* adapter) override;
    /// The same size, for the types that have a host field of their own (0 for structures and
    /// types without one).
    [[nodiscard]] static std::uint32_t NativeSize(IDruvValueAdapterZQ* adapter);
    /// The native day number and milliseconds since midnight of a date and a time.
    [[nodiscard]] static std::int32_t NativeDate(TDateTime value);
    [[nodiscard]] static std::int32_t NativeTime(TDateTime value);
    /// The host field type of an item, and its size (characters, bytes or decimals; 0 for types
    /// without one).
    [[nodiscard]] static TFieldType FieldType(IDruvValueAdapterZQ* adapter, int& size);
    /// Writes the item's value into a native buffer of size bytes that the caller zeroed.
    void WriteNative(TDruvDataItemZQ* item, void* buffer, std::uint32_t size);
    /// Reads the item's value from a native buffer of size bytes.
    void ReadNative(TDruvDataItemZQ* item, const void* buffer, std::uint32_t size);

private:
    // The values the native buffers of unbounded fields point to after WriteNative.
    QString FText;
    QByteArray FBytes;
public:

protected:
    bool InternalCanWrite(IDruvValueAdapterZQ* adapter) override;

    void InternalWriteDate(zq::TStream& stream, IDruvValueAdapterZQ* adapter) override;
    void InternalWriteTime(zq::TStream& stream, IDruvValueAdapterZQ* adapter) override;
    void InternalWriteNumber(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) override;
    void InternalWriteFloat(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                            TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteInt(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                          TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteInt1(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                           TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteInt2(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter,
                           TDruvDataFormatZQ* dataFormat) override;
    void InternalWriteBCD(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) override;
    void InternalReadBCD(const void* buffer, std::uint32_t available, std::uint32_t size,
                         IDruvValueAdapterZQ* adapter) override;
    void InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                            IDruvValueAdapterZQ* adapter) override;
    void InternalReadFloat(const void* buffer, std::uint32_t available, std::uint32_t size,
                           IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadInt(const void* buffer, std::uint32_t available, std::uint32_t size,
                         IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadInt1(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadInt2(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter, TDruvDataFormatZQ* dataFormat) override;
    void InternalReadDate(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter) override;
    void InternalReadTime(const void* buffer, std::uint32_t available, std::uint32_t size,
                          IDruvValueAdapterZQ* adapter) override;
};

/// The formatter of a data set's record buffers: the field-layout text formatter, placing the
/// table's fields by position (field i in description i) so that two fields of one name keep
/// their own slots.
class TDruvRecordBufferFormatterZQ : public TDruvFieldLayoutTextFormatterZQ
{
public:
    using TDruvFieldLayoutTextFormatterZQ::TDruvFieldLayoutTextFormatterZQ;
    [[nodiscard]] std::unique_ptr<TDruvValueFormatterZQ> Clone() const override;
    /// Field i into description i while the counts agree; otherwise by name.
    void WriteFields(TDruvFieldCollectionZQ* fields) override;
    /// The slot of description index in buffer into the item, or the item into the slot. STRING,
    /// XSTRING and BYTE slots hold a 32-bit length (-1: no value) and the value, so that trailing
    /// blanks and zero bytes stay. Numbers, packed numbers, floats, dates and times (HasNativeSlot)
    /// hold a 16-bit state and then the bytes of the data-set buffer's host field, so that a field
    /// reads them without a conversion: the value the text of the field-layout formatter would
    /// give back (a date or time to the second, a midnight or zero date as no value). A value that
    /// text would not give back unchanged (a NUM that is not all digits, a float that is not
    /// finite, a packed number too long for its field) stays text. CHAR is text.
    void ReadSlot(int index, TDruvDataItemZQ* item, const void* buffer, std::uint32_t bufferSize);
    void WriteSlot(int index, TDruvDataItemZQ* item, void* buffer, std::uint32_t bufferSize);
    /// Whether the own layout gives the type a slot of native bytes.
    [[nodiscard]] static bool HasNativeSlot(TDruvDataTypeZQ type);
    enum class TSlotState : std::uint16_t { NoValue = 0, Native = 1, Text = 2 };
    /// The state of a native slot, and where its native bytes start.
    [[nodiscard]] TSlotState NativeSlot(int index, const void* buffer, std::uint32_t bufferSize,
                                        const std::uint8_t*& bytes) const;
    /// The text of a CHAR slot without its trailing blanks, as ReadSlot gives it to an item
    /// (empty: no value).
    [[nodiscard]] QStringView CharSlot(int index, const void* buffer, std::uint32_t bufferSize) const;
    /// The bytes a record buffer slot of the item takes.
    [[nodiscard]] static std::uint32_t SlotSize(IDruvValueAdapterZQ* adapter);
    /// A STRING or XSTRING of unbounded length (data size of a reference) has a reference slot:
    /// a state and a QString or QByteArray that the record buffer owns, so that a value of any
    /// length is held without copying its characters. The owner of the buffer constructs and
    /// destroys the slot's object (8-byte aligned, ReferenceSlotSize bytes).
    [[nodiscard]] static bool IsReferenceSlot(IDruvValueAdapterZQ* adapter);
    static constexpr std::uint32_t ReferenceSlotSize = 8 + sizeof(QString);
    static void ConstructReferenceSlot(void* slot, bool text);
    static void DestroyReferenceSlot(void* slot, bool text);
    /// False for records laid out by someone else (the text lines of the table-reading transfer):
    /// every slot is then text, BYTE values as hex digits.
    void SetLengthPrefixedSlots(bool value) { FLengthPrefixedSlots = value; }

protected:
    bool GetItemOffset(const QString& itemName, IDruvValueAdapterZQ* adapter, std::uint32_t& offset,
                       std::uint32_t& size) override;
    /// NUM values as their digits: a NUM may have more digits than a 64-bit number holds.
    void InternalWriteNumber(zq::TStream& stream, std::uint32_t size, IDruvValueAdapterZQ* adapter) override;
    void InternalReadNumber(const void* buffer, std::uint32_t available, std::uint32_t size,
                            IDruvValueAdapterZQ* adapter) override;

private:
    struct TSlot
    {
        std::uint32_t Offset;
        std::uint32_t Size;
    };
    /// The slot of description index; raises when it lies outside the buffer.
    [[nodiscard]] TSlot Slot(int index, std::uint32_t bufferSize) const;
    /// The bytes a value takes as text.
    [[nodiscard]] static std::uint32_t TextSlotSize(IDruvValueAdapterZQ* adapter);
    /// The native bytes of the value the slot's text would give back into out (zeroed, room
    /// bytes); the state to record (NoValue, or Text when the value has to stay text).
    [[nodiscard]] static TSlotState WriteNativeSlot(IDruvValueAdapterZQ* adapter, std::uint8_t* out, std::uint32_t room);
    void ReadTextSlot(TDruvDataItemZQ* item, const std::uint8_t* bytes, std::uint32_t size);
    void WriteTextSlot(TDruvDataItemZQ* item, std::uint8_t* bytes, std::uint32_t size);

    TDruvDataSetBufferFormatterZQ FNative;
    bool FInSlot = false;
    bool FLengthPrefixedSlots = true;
};

/// A one-row table that lives in memory: its fields' values stay in their adapters. It gives the
/// table interface to the parameters data set, and a row of scratch items to every data set.
/// Operations a single row does not have raise zq::ENotSupportedError "Operation '%s' not
/// supported in Standalone Table".
class TDruvStandaloneTableZQ : public TObject,
                               public IDruvContainerHandleProviderZQ,
                               public IDruvFieldsContainerZQ,
                               public IDruvValueAdapterFactoryZQ,
                               public IDruvTableZQ
{
public:
    TDruvStandaloneTableZQ(TDruvHandleProviderRefZQ handleProvider, TDruvDataFormatProviderRefZQ dataFormatProvider,
                           TDruvErrorHandlerRefZQ errorHandler);
    ~TDruvStandaloneTableZQ() override;

    /// A new field with the name, description, type, sizes and decimals of source (no value).
    TDruvFieldZQ* AddFieldLike(TDruvDataItemZQ* source);

    // The handle provider: no container.
    [[nodiscard]] DATA_CONTAINER_HANDLE GetHandle() override { return nullptr; }
    // The fields container.
    [[nodiscard]] QString GetName(TObject* asker) override;
    void FillList(TDruvFieldCollectionZQ* collection) override;
    void RefreshValues(TDruvFieldCollectionZQ* collection) override;
    void RefreshLayout(TDruvFieldCollectionZQ* collection) override;
    // The adapter factory: values that live in the adapter.
    [[nodiscard]] TDruvValueAdapterRefZQ CreateAdapter(TDruvDataItemZQ* item) override;

    // The table.
    void SetRecNo(int value) override { FRecordIndex = value; }
    [[nodiscard]] int GetRecNo() const override { return FRecordIndex; }
    void SetActive(bool value) override;
    [[nodiscard]] bool GetActive() const override { return true; }
    void SetTableFormat(TDruvReadTableFormatZQ value) override;
    [[nodiscard]] TDruvReadTableFormatZQ GetTableFormat() const override { return rtAutoDetect; }
    void SetReadOnly(bool value) override;
    [[nodiscard]] bool GetReadOnly() const override { return false; }
    [[nodiscard]] QString GetStructName() const override { return {}; }
    void SetStructName(const QString& value) override;
    [[nodiscard]] bool GetEof() const override { return FRecordIndex > 1; }
    [[nodiscard]] bool GetBof() const override { return FRecordIndex < 1; }
    [[nodiscard]] int GetRecordCount() const override { return 1; }
    TDruvFieldCollectionZQ* GetFields() override { return FFields.get(); }
    std::uint32_t GetRecordSize() override { return FFields->DataSize(); }
    void Open() override {}
    void Close() override {}
    void FetchRow() override {}
    void First() override { FRecordIndex = 1; }
    void Last() override { FRecordIndex = 1; }
    void Prior() override { --FRecordIndex; }
    void Next() override { ++FRecordIndex; }
    void Refresh() override {}
    void Append() override;
    void Insert() override;
    /// Keeps the values, so that Cancel can restore them.
    void Edit() override;
    void Post() override;
    /// Restores the values kept at Edit.
    void Cancel() override;
    void Delete() override;
    void Erase() override;
    void CopyRecord(void* buffer, std::uint32_t bufferSize, TDruvValueFormatterZQ* formatter) override;

private:
    [[noreturn]] static void NotSupported(const QString& operation);

    int FRecordIndex = 1;
    TDruvDataFormatProviderRefZQ FDataFormatProvider;
    TDruvErrorHandlerRefZQ FErrorHandler;
    TDruvHandleProviderRefZQ FHandleProvider;
    std::unique_ptr<TDruvFieldCollectionZQ> FFields;
    std::vector<QVariant> FEditSnapshot;
    bool FEditing = false;
};

/// The common base of the data sets over an RFC table (IDruvTableZQ, which a descendant
/// allocates). The data set keeps one record buffer per row of its window: the row's values at the
/// places of the field descriptions (TDruvRecordBufferFormatterZQ::WriteSlot: text, or the native
/// bytes of the host field, which a field reads as they are), then the calculated fields, then 8 bytes
/// of record information (record number = bookmark, update status, bookmark flag). Fields are read
/// from the record buffer, so a view reads any row of its window without moving the table; the
/// pending values of an edit or insert stay in the record buffer and the table enters its edit or
/// insert state only while the record is posted, so any row can be read for display meanwhile
/// (GetRecordAt).
///
/// Mended faults of the behaviour this port follows: buffer sizes are 32-bit and checked; each
/// native value is written in the size of its host field; packed numbers are exact decimals; no
/// byte reversal is applied to values the library already delivered in host order; writing Null
/// erases the value; STRING and XSTRING values whose data size is that of a pointer have no bound
/// (host fields of size 0, record slots that hold the value by reference), a CHAR slot holds 8192
/// characters when the CHAR has no size; a value longer than its RFC field is refused naming the
/// field; NUM values keep all their digits in the record; slots start on even offsets and the
/// record information on its alignment; Locate searches the table itself with keys converted to
/// the field's type, restores the position when nothing matches; Lookup fills the temporary
/// buffer; a view reads rows without moving the current record; closing, or deleting the record
/// being edited, drops the table's edit too, and after a failed post the record can be posted
/// again or cancelled.
///
/// A handler of an operation may close the data set, unprepare its function or log the connection
/// off (which closes it), or free the function or the connection component: the operation stops
/// as after any close (zqDataSet.h), and a free waits until the operation has returned.
///
/// Main thread.
class TDruvClientCompCustomTableZQ : public TDataSet, public IDruvClientCompLinkedDataSetZQ
{
    Q_OBJECT
    // The engine's Active, AutoCalcFields, ObjectView and Filtered with their defaults: declaring
    // them again in a descendant would make a form carry each of them twice.
    Q_CLASSINFO("Active.Default", "False")
    Q_CLASSINFO("AutoCalcFields.Default", "True")
    Q_CLASSINFO("ObjectView.Default", "True")
    Q_CLASSINFO("Filtered.Default", "False")

public:
    /// The table the data set reads (null while closed).
    [[nodiscard]] IDruvTableZQ* RFCTable() const { return GetTable(); }
    /// The formatter of the native field buffers (created on first use).
    [[nodiscard]] TDruvValueFormatterZQ* DataSetBufferFormatter();
    /// Keeps a clone of the given formatter (null: the default one at next use). Only while
    /// closed.
    void SetDataSetBufferFormatter(TDruvValueFormatterZQ* value);

    [[nodiscard]] bool ReadOnly() const { return FReadOnly; }
    /// Only while the data set is closed.
    void SetReadOnly(bool value);

    [[nodiscard]] TDruvClientCompRemoteObjectZQ* RemoteObject() const { return FRemoteObject; }
    void SetRemoteObject(TDruvClientCompRemoteObjectZQ* value);
    /// The remote object component as a function component; raises zq::EConvertError for another
    /// class.
    [[nodiscard]] TDruvClientCompFunctionZQ* GetFunc() const;
    void SetFunc(TDruvClientCompFunctionZQ* value) { SetRemoteObject(value); }

    /// The field descriptions of the record buffer (by table field).
    [[nodiscard]] const TDruvFieldDescriptionListZQ& FieldDescriptions() const { return FFieldDescriptions; }
    /// Bytes of the field-data part and of a whole record buffer.
    [[nodiscard]] std::uint32_t RecordSize() const { return FRecordSize; }
    [[nodiscard]] std::uint32_t RecBufSize() const { return FRecBufSize; }

    void SetRecNo(int value) override;
    [[nodiscard]] bool BookmarkValid(const TBookmark& bookmark) override;
    [[nodiscard]] int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
    /// Searches the table's rows from the first; key values are compared with the table's field
    /// values (see LocateRecord). Nothing moves when no row matches.
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) override;
    /// The values of resultFields of the first row that matches exactly, computed in the
    /// temporary buffer (calculated fields included); the current record does not change.
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) override;
    /// True raises "Filter is not implemented in '%s'.".
    void SetFiltered(bool value) override;
    /// A text that is not empty raises "Filter is not implemented in '%s'.".
    void SetFilterText(const QString& value) override;

    // What the function component asks of a linked data set.
    [[nodiscard]] bool LinkedDataSetActive() const override { return Active(); }
    void LinkedDataSetCheckBrowseMode() override;
    void LinkedDataSetRefresh() override;
    void LinkedDataSetClose() override;

protected:
    explicit TDruvClientCompCustomTableZQ(TComponent* owner);
    ~TDruvClientCompCustomTableZQ() override;
    void BeforeDestruction() override;

    void Notification(TComponent* component, TOperation operation) override;
    /// Opens when the form stored Active = True; the opens of the function component and of its
    /// connection component go first, wherever they stand in the form.
    void LoadedOpen() override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    bool GetCanModify() override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void InitRecord(TRecordBuffer buffer) override;
    void InternalCancel() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalRefresh() override;
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    int GetRecordSize() override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalDelete() override;
    void InternalFirst() override;
    using TDataSet::InternalGotoBookmark;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalLast() override;
    void InternalPost() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void InternalClose() override;
    void InternalHandleException(const std::exception_ptr& error) override;
    void InternalInitFieldDefs() override;
    void InternalOpen() override;
    bool IsCursorOpen() override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    bool GetFieldData(TField* field, void* buffer) override;
    bool GetFieldData(int fieldNo, void* buffer) override;
    bool IsSequenced() override { return true; }
    /// Moves the table to the record and copies it.
    bool GetRecordAt(int recNo, TRecordBuffer buffer) override;

    // Slots of this class, in slot order.
    /// Adds the host field definition of a table field to FieldDefs() with number fieldNo, and
    /// advances fieldNo.
    virtual void AddFieldDesc(TDruvFieldZQ* field, int& fieldNo);
    virtual void FreeTable() = 0;
    virtual void AllocateTable() = 0;
    /// Rebuilds the field descriptions from the table's fields; answers the total size.
    virtual std::uint32_t InitFieldDescriptions();
    [[nodiscard]] virtual IDruvTableZQ* GetTable() const = 0;
    /// The field has a value the data-set buffer formatter can write.
    virtual bool HasData(TDruvFieldZQ* field);
    /// The table field of a data-set field number (null below 1 or without a table).
    virtual TDruvFieldZQ* FieldIdToField(int fieldId);

    /// Adds the definition of a table field to defs: type and size by the data-set buffer
    /// formatter, named by UniqueFieldDefName.
    TFieldDef* AddFieldDef(TDruvFieldZQ* field, int fieldNo, TFieldDefs& defs);
    /// name, or when defs holds it already "%s_%d" with the first free number from 1.
    [[nodiscard]] static QString UniqueFieldDefName(const TFieldDefs& defs, const QString& name);
    [[nodiscard]] TDruvFieldDescriptionListZQ& MutableFieldDescriptions() { return FFieldDescriptions; }
    /// The record buffer of the current state (null when there is none).
    [[nodiscard]] TRecordBuffer GetActiveRecBuf() const;
    /// Whether the data set is being read from a form.
    [[nodiscard]] bool IsReading() const { return ComponentState().testFlag(csReading); }
    /// False when the field descriptions come with the table (its rows are text lines).
    [[nodiscard]] virtual bool LaysOutRecord() const { return true; }

private:
    struct TRecInfo;
    [[nodiscard]] TRecInfo* RecInfo(TRecordBuffer buffer) const;
    [[nodiscard]] static int BookmarkRecNo(const void* bookmark);
    /// Where a table field lives: its description (record buffer slot) and its position among the
    /// table's fields (and so in the scratch row).
    struct TFieldSlot
    {
        int Description = -1;
        int Position = -1;
        std::uint32_t NativeSize = 0; // of a slot of native bytes; 0 for other slots
    };
    TDruvRecordBufferFormatterZQ* RecordBufferFormatter();
    /// The data-set buffer formatter when it writes native buffers, else null.
    TDruvDataSetBufferFormatterZQ* NativeBufferFormatter();
    void InitBufferPointers();
    /// The scratch row whose items take the values of record buffers, and the slot of every table
    /// field.
    void BuildScratchRow();
    [[nodiscard]] TFieldSlot SlotOf(TDruvFieldZQ* field) const { return FFieldSlots.value(field); }
    /// Writes every table field into the buffer's field-data part.
    void WriteTableFields(TRecordBuffer buffer);
    /// Moves the table for the data set (a move for reading is then forgotten).
    void MoveTable(int recNo);
    /// Puts the table back where the data set left it, when GetRecordAt moved it.
    void RestoreReadPosition();
    /// The table's current row into buffer (end and start answered as GetRecord does).
    TGetResult ReadRecordInto(TRecordBuffer buffer, bool doCheck);
    void ResetModified();
    /// The fields written since the edit began go from the record buffer into the table's items.
    void TransferModifiedFields(TRecordBuffer buffer);
    /// Posts the table (with the modified fields of buffer) and reloads buffer from the row.
    void PostToTable(TRecordBuffer buffer);
    /// Posts the buffer into the table, which enters its edit or insert state for it; on failure
    /// cancels the table's edit and passes the post's error on.
    void PostOrCancelTableEdit(TRecordBuffer buffer);
    /// Cancels the table's edit or insert, when it has one.
    void CancelTableEdit();
    bool ReadFieldData(int fieldNo, void* buffer, std::uint32_t bufferSize);
    /// Raises naming the field when a native value is longer than the RFC field holds (bytes of a
    /// BYTE, digits of a NUM).
    static void CheckValueFits(const TField* field, TDruvFieldZQ* item, const void* buffer);
    /// Whether a table field has a value as the record buffer would show it.
    bool ShowsValue(TDruvFieldZQ* field);
    /// The table's first row matching the keys, or 0 (the table left where it stood).
    int LocateRecord(const QString& keyFields, const QVariant& keyValues, TLocateOptions options);

    TDruvClientCompRemoteObjectZQ* FRemoteObject = nullptr;
    std::uint32_t FRecordSize = 0;
    std::uint32_t FRecInfoOfs = 0;
    std::uint32_t FRecBufSize = 0;
    bool FReadOnly = false;
    TDruvFieldDescriptionListZQ FFieldDescriptions;
    std::unique_ptr<TDruvRecordBufferFormatterZQ> FRecordBufferFormatter;
    std::unique_ptr<TDruvValueFormatterZQ> FDataSetBufferFormatter;
    TDruvDataSetBufferFormatterZQ* FNativeBufferFormatter = nullptr; // FDataSetBufferFormatter, when native
    std::unique_ptr<TDruvStandaloneTableZQ> FScratchRow;
    QHash<const TDruvFieldZQ*, TFieldSlot> FFieldSlots;
    /// The reference slots of the record layout: offset, and whether it holds text.
    std::vector<std::pair<std::uint32_t, bool>> FReferenceSlots;
    /// By table field position: written since the edit or insert began.
    std::vector<bool> FModifiedFields;
    /// The table's record number when the insert began.
    int FInsertRecNo = 0;
    /// The table is in its edit or insert state for the data set's record.
    bool FTableEditing = false;
    /// GetRecordAt moved the table away from FReadSavedRecNo, where the data set left it.
    bool FReadMoved = false;
    int FReadSavedRecNo = 0;
};

/// A table parameter of a function component, chosen by TableName.
class TDruvClientCompTableZQ : public TDruvClientCompCustomTableZQ
{
    Q_OBJECT
    Q_PROPERTY(TDruvClientCompFunctionZQ* Func READ GetFunc WRITE SetFunc)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_CLASSINFO("ReadOnly.Default", "False")

public:
    Q_INVOKABLE explicit TDruvClientCompTableZQ(TComponent* owner);

    [[nodiscard]] const QString& TableName() const { return FTableName; }
    /// Closes the data set (unless it is being read) when the name changes.
    void SetTableName(const QString& value);

protected:
    void FreeTable() override;
    /// Prepares the function component and activates its table TableName; raises "RFC Function
    /// or TableName properties is not defined." without either.
    void AllocateTable() override;
    [[nodiscard]] IDruvTableZQ* GetTable() const override { return FTable; }

private:
    QString FTableName;
    IDruvTableZQ* FTable = nullptr;
};

/// One entry of the parameters data set's map: which parameter (or structure field) a data-set
/// field shows.
class TDruvClientCompParametersMapItemZQ : public TObject
{
public:
    int FDestFieldIndex = -1; // index in the standalone table, -1 for a structure's object field
    int FDestFieldNo = 0;     // data-set field number, from 1
    int FSrcParamIndex = 0;
    int FSrcSubFieldIndex = -1; // structure field index, -1 for a whole parameter
    TDruvParameterTypeZQ FParameterType = ptInZQ;
};

/// The map of the parameters data set; each search raises EDruvExceptionZQ when nothing matches.
class TDruvClientCompParametersMapZQ : public TObject
{
public:
    TDruvClientCompParametersMapItemZQ* Add();
    void Clear();
    [[nodiscard]] int Count() const { return int(FItems.size()); }
    [[nodiscard]] TDruvClientCompParametersMapItemZQ* Items(int index) const { return FItems.at(std::size_t(index)).get(); }
    /// "Field [%d] not found in the map."
    [[nodiscard]] TDruvClientCompParametersMapItemZQ* FindByField(int fieldIndex) const;
    /// "FieldNo %d not found in the map."
    [[nodiscard]] TDruvClientCompParametersMapItemZQ* FindByFieldNo(int fieldNo) const;
    /// "Parameter [%d] not found in the map." or "Parameter [%d] with sub field [%d] not found in
    /// the map."
    [[nodiscard]] TDruvClientCompParametersMapItemZQ* FindByParam(int paramIndex, int subFieldIndex) const;

private:
    std::vector<std::unique_ptr<TDruvClientCompParametersMapItemZQ>> FItems;
};

/// The import, export and/or changing parameters of a function component as the fields of one
/// row; structure parameters are object fields whose children are the structure's fields. Export
/// parameters are read-only; rows can be neither inserted nor deleted. Post writes the row into
/// the parameters, Refresh reads it again (ExecFunction does both).
class TDruvClientCompParametersZQ : public TDruvClientCompCustomTableZQ
{
    Q_OBJECT
    Q_PROPERTY(TDruvClientCompFunctionZQ* Func READ GetFunc WRITE SetFunc)
    Q_PROPERTY(zqDruvClientCompEnums::TDruvParameterTypesZQ ParameterTypes READ ParameterTypes WRITE SetParameterTypes)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_CLASSINFO("ParameterTypes.Default", "ptInZQ")
    Q_CLASSINFO("ReadOnly.Default", "False")

public:
    /// The one-row table that holds the parameters' values while the data set is open.
    using TStandaloneTable = TDruvStandaloneTableZQ;

    Q_INVOKABLE explicit TDruvClientCompParametersZQ(TComponent* owner);
    ~TDruvClientCompParametersZQ() override;

    [[nodiscard]] TDruvParameterTypesZQ ParameterTypes() const { return FParameterTypes; }
    /// Closes the data set (unless it is being read) when the value changes.
    void SetParameterTypes(TDruvParameterTypesZQ value);
    [[nodiscard]] const TDruvClientCompParametersMapZQ& Map() const { return FMap; }
    /// The parameter (and structure field) a data-set field shows; answers the parameter's kind.
    TDruvParameterTypeZQ FieldIdToParam(int fieldId, TDruvParameterZQ*& param, TDruvFieldZQ*& subField);

protected:
    void DefineProperties(TFiler& filer) override;
    void DoBeforeDelete() override;
    void DoBeforeInsert() override;
    void InternalRefresh() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalPost() override;
    bool IsCursorOpen() override;
    /// Opened without fields, the data set is read-only.
    bool GetCanModify() override;
    void AddFieldDesc(TDruvFieldZQ* field, int& fieldNo) override;
    void FreeTable() override;
    /// Prepares the function component and builds the row; raises "RFC Function property is not
    /// defined." without Func.
    void AllocateTable() override;
    [[nodiscard]] IDruvTableZQ* GetTable() const override;
    TDruvFieldZQ* FieldIdToField(int fieldId) override;

private:
    [[nodiscard]] TDruvParameterCollectionZQ* Parameters(TDruvParameterTypeZQ type) const;
    /// The map entry of a field number in constant time (raises as FindByFieldNo).
    [[nodiscard]] const TDruvClientCompParametersMapItemZQ* MapEntry(int fieldNo) const;
    /// The parameter or structure field the map entry names.
    [[nodiscard]] TDruvDataItemZQ* SourceItem(const TDruvClientCompParametersMapItemZQ* entry) const;
    void LoadParamValues();
    void SaveParamValues();
    static void SafeAssign(TDruvDataItemZQ* source, TDruvDataItemZQ* destination);

    TDruvParameterTypesZQ FParameterTypes = zqDruvClientCompEnums::ptInZQ;
    bool FOpenedWithoutFields = false;
    TDruvClientCompParametersMapZQ FMap;
    std::unique_ptr<TDruvStandaloneTableZQ> FParamsTable;
    // While AddFieldDesc runs: the definitions list it adds to and the fields left in the
    // structure being described.
    TFieldDefs* FCurrentDefs = nullptr;
    int FStructFieldsLeft = 0;
};

/// A table of the SAP system read through the table-reading transfer of an internal function
/// component. Asking a closed data set for its fields describes the table without reading rows.
class TDruvClientCompServerTableZQ : public TDruvClientCompCustomTableZQ
{
    Q_OBJECT
    Q_PROPERTY(TDruvClientCompConnectionZQ* Connection READ Connection WRITE SetConnection)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int RowSkips READ RowSkips WRITE SetRowSkips)
    Q_PROPERTY(QStringList Select READ Select WRITE SetSelect)
    Q_PROPERTY(QStringList Where READ Where WRITE SetWhere)
    Q_PROPERTY(TDruvDataFormatZQ* DataFormat READ DataFormat WRITE SetDataFormat)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_CLASSINFO("RowCount.Default", "0")
    Q_CLASSINFO("RowSkips.Default", "0")
    Q_CLASSINFO("ReadOnly.Default", "False")

public:
    Q_INVOKABLE explicit TDruvClientCompServerTableZQ(TComponent* owner);
    ~TDruvClientCompServerTableZQ() override;

    [[nodiscard]] TDruvClientCompConnectionZQ* Connection() const;
    void SetConnection(TDruvClientCompConnectionZQ* value);
    [[nodiscard]] QString TableName() const;
    void SetTableName(const QString& value);
    [[nodiscard]] int RowCount() const;
    void SetRowCount(int value);
    [[nodiscard]] int RowSkips() const;
    void SetRowSkips(int value);
    [[nodiscard]] QStringList Select() const;
    void SetSelect(const QStringList& value);
    [[nodiscard]] QStringList Where() const;
    void SetWhere(const QStringList& value);
    [[nodiscard]] TDruvDataFormatZQ* DataFormat() const;
    void SetDataFormat(TDruvDataFormatZQ* value);
    /// The transfer of the internal function component.
    [[nodiscard]] TDruvClientDataMoveZQ* RFCEasyDataMove() const;

protected:
    void BeforeDestruction() override;
    void OpenCursor(bool infoQuery) override;
    void FreeTable() override;
    /// Activates the connection component; prepares the transfer for a field-information query,
    /// otherwise activates it (reads the rows).
    void AllocateTable() override;
    /// The transfer's own field descriptions (the text layout of its rows).
    std::uint32_t InitFieldDescriptions() override;
    [[nodiscard]] IDruvTableZQ* GetTable() const override { return FTable; }
    [[nodiscard]] bool LaysOutRecord() const override { return false; }

private:
    void TransferChanged(TObject* sender);

    TDruvClientCompEasyDataMoveZQ* FDataMoveFunc = nullptr; // owned, created without owner
    bool FGetFields = false;
    IDruvTableZQ* FTable = nullptr;
};

#pragma GCC visibility pop
