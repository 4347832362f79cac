// The connection base, its attribute snapshot and parameters, and the connected objects.
#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

#include <algorithm>
#include <chrono>
#include <thread>

// ---- Attributes ----------------------------------------------------------------------------------

namespace {
/// The characters of an attribute array up to its first NUL, at most count.
template <std::size_t N>
QString AttributeText(const SAP_UC (&chars)[N], std::size_t count)
{
    // The limit is the smaller of count and the array length, so a count above N cannot read past
    // the array. Without a NUL all limit characters are taken. Example: client "800" followed by
    // NUL with count 4 gives "800".
    const std::size_t limit = std::min(count, N);
    const SAP_UC* end = std::find(chars, chars + limit, SAP_UC(0));
    return QString::fromUtf16(chars, end - chars);
}

/// "A".."Z" upper-cased, every other character kept.
QString AsciiUpper(const QString& text)
{
    // Only a to z change, by subtracting the fixed distance 'a' - 'A'; other letters such as
    // accented ones stay as they are, so the result does not depend on the locale.
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}
} // namespace

TDruvConnectionAttributesZQ::TDruvConnectionAttributesZQ() = default;

void TDruvConnectionAttributesZQ::Initialize(const RFC_ATTRIBUTES& attributes)
{
    // The cached answer belongs to the previous record, so it must be cleared together with the
    // copy.
    FAttributes = attributes;
    FIsPartnerOlder46D = tsUndefinedZQ;
}

QString TDruvConnectionAttributesZQ::Destination() const { return AttributeText(FAttributes.dest, 65); }
QString TDruvConnectionAttributesZQ::OwnHost() const { return AttributeText(FAttributes.host, 101); }
QString TDruvConnectionAttributesZQ::PartnerHost() const { return AttributeText(FAttributes.partnerHost, 101); }
QString TDruvConnectionAttributesZQ::SystemNumber() const { return AttributeText(FAttributes.sysNumber, 3); }
QString TDruvConnectionAttributesZQ::SystemID() const { return AttributeText(FAttributes.sysId, 9); }
QString TDruvConnectionAttributesZQ::Client() const { return AttributeText(FAttributes.client, 4); }
QString TDruvConnectionAttributesZQ::User() const { return AttributeText(FAttributes.user, 13); }
QString TDruvConnectionAttributesZQ::Language() const { return AttributeText(FAttributes.language, 3); }
QString TDruvConnectionAttributesZQ::Trace() const { return AttributeText(FAttributes.trace, 2); }
QString TDruvConnectionAttributesZQ::ISOLanguage() const { return AttributeText(FAttributes.isoLanguage, 3); }
QString TDruvConnectionAttributesZQ::OwnCodePage() const { return AttributeText(FAttributes.codepage, 5); }
QString TDruvConnectionAttributesZQ::PartnerCodepage() const { return AttributeText(FAttributes.partnerCodepage, 5); }
QString TDruvConnectionAttributesZQ::RfcRole() const { return AttributeText(FAttributes.rfcRole, 2); }
QString TDruvConnectionAttributesZQ::OwnType() const { return AttributeText(FAttributes.type, 2); }
QString TDruvConnectionAttributesZQ::OwnRel() const { return AttributeText(FAttributes.rel, 5); }
QString TDruvConnectionAttributesZQ::PartnerType() const { return AttributeText(FAttributes.partnerType, 2); }
QString TDruvConnectionAttributesZQ::PartnerRel() const { return AttributeText(FAttributes.partnerRel, 5); }
QString TDruvConnectionAttributesZQ::KernelRel() const { return AttributeText(FAttributes.kernelRel, 5); }
QString TDruvConnectionAttributesZQ::CPICConvID() const { return AttributeText(FAttributes.cpicConvId, 9); }
QString TDruvConnectionAttributesZQ::OwnCodepagePCS() const { return AttributeText(FAttributes.codepage, 5); }
QString TDruvConnectionAttributesZQ::PCS() const { return AttributeText(FAttributes.partnerBytesPerChar, 2); }
QString TDruvConnectionAttributesZQ::RealPartnerCodepage() const
{
    return AttributeText(FAttributes.partnerSystemCodepage, 5);
}
QString TDruvConnectionAttributesZQ::ProgName() const { return AttributeText(FAttributes.progName, 129); }

// Computed on the first call and kept in the mutable cache until the next Initialize.
bool TDruvConnectionAttributesZQ::IsPartnerOlder46D() const
{
    if (FIsPartnerOlder46D == tsUndefinedZQ) {
        bool older = false;
        bool ok = false;
        const int partnerType = PartnerType().toInt(&ok);
        const QString release = AsciiUpper(PartnerRel());
        // Examples: type "3" with release "46c" becomes "46C", which is below "46D", so true.
        // "46D" itself is false. A release starting with "7", a type above 4, or a type that is
        // not a number all give false.
        if (ok && partnerType <= 4 && release.size() >= 2 && release[0] >= u'0' && release[0] <= u'6') {
            // Releases are a digit, a digit and a letter ("46C"); digits sort before letters, so
            // the text order of the first three characters is the release order.
            older = release.left(3) < QStringLiteral("46D");
        }
        FIsPartnerOlder46D = older ? tsTrueZQ : tsFalseZQ;
    }
    return FIsPartnerOlder46D == tsTrueZQ;
}

// ---- Connection parameters -----------------------------------------------------------------------

std::vector<RFC_CONNECTION_PARAMETER> TDruvConnectionParamsZQ::AsArray() const
{
    // Reserving once keeps the elements in the list's order with a single allocation.
    std::vector<RFC_CONNECTION_PARAMETER> result;
    result.reserve(FParams.size());
    for (const TParam& param : FParams)
        result.push_back({DruvStrToAPIStr(param.Name), DruvStrToAPIStr(param.Value)});
    return result;
}

// ---- Connection base -----------------------------------------------------------------------------

TDruvCustomConnectionZQ::TDruvCustomConnectionZQ() : FAttributes(std::make_unique<TDruvConnectionAttributesZQ>())
{
}

TDruvCustomConnectionZQ::~TDruvCustomConnectionZQ()
{
    // Each connected object is detached, so none keeps pointing to this connection after it is
    // freed.
    DisconnectObjects();
}

int TDruvCustomConnectionZQ::ObjectCount() const
{
    std::lock_guard guard(FObjectListSync);
    return int(FObjectList.size());
}

TDruvConnectedObjectZQ* TDruvCustomConnectionZQ::GetObjects(int index) const
{
    std::lock_guard guard(FObjectListSync);
    if (index < 0 || index >= int(FObjectList.size()))
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FObjectList[std::size_t(index)];
}

void TDruvCustomConnectionZQ::CheckInactive() const
{
    if (FActive)
        throw EDruvExceptionZQ(QStringLiteral("To perform this operation the connection must be inactive."));
}

void TDruvCustomConnectionZQ::CheckActive() const
{
    if (!FActive)
        throw EDruvExceptionZQ(QStringLiteral("To perform this operation the connection must be active."));
}

void TDruvCustomConnectionZQ::EnterBusyState()
{
    // fetch_add answers the previous count, so only the step from 0 to 1 runs the enter handlers.
    // Two nested enters leave the count at 2 with one handler call.
    if (FBusyCount.fetch_add(1) != 0)
        return;
    try {
        DoEnterBusy();
    } catch (...) {
        // The caller's bracket never started: without this the connection would stay busy.
        FBusyCount.fetch_sub(1);
        throw;
    }
}

void TDruvCustomConnectionZQ::ExitBusyState()
{
    // The compare-exchange reloads count on failure and retries, so the count drops only while it
    // is at least 1. Only the caller that moved it from 1 to 0 runs the exit handlers.
    int count = FBusyCount.load();
    do {
        if (count < 1)
            return;
    } while (!FBusyCount.compare_exchange_weak(count, count - 1));
    if (count == 1)
        DoExitBusy();
}

void TDruvCustomConnectionZQ::DoEnterBusy()
{
    if (!FOnEnterBusyEvent.IsEmpty())
        FOnEnterBusyEvent.Call(this);
}

void TDruvCustomConnectionZQ::DoExitBusy()
{
    if (!FOnExitBusyEvent.IsEmpty())
        FOnExitBusyEvent.Call(this);
}

void TDruvCustomConnectionZQ::DoError(const std::exception& error, TDruvErrorActionZQ& action)
{
    if (!FOnErrorEvent.IsEmpty())
        FOnErrorEvent.Call(this, error, action);
}

void TDruvCustomConnectionZQ::DoIdle()
{
    // The sleep happens on every call, also when no idle handler is registered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!FOnIdleEvent.IsEmpty())
        FOnIdleEvent.Call(this);
}

void TDruvCustomConnectionZQ::DoDetectActualDataFormat()
{
    // These fixed base values replace the autodetect markers that ResetConnection sets.
    FDetectedIntType = itLittleEndian;
    FDetectedFloatType = ftIEEE;
    FDetectedBytesPerChar = bcOne;
}

void TDruvCustomConnectionZQ::DoBeforeDisconnect()
{
    if (!FBeforeDisconnectEvent.IsEmpty())
        FBeforeDisconnectEvent.Call(this);
}

void TDruvCustomConnectionZQ::DoAfterDisconnect()
{
    if (!FAfterDisconnectEvent.IsEmpty())
        FAfterDisconnectEvent.Call(this);
}

void TDruvCustomConnectionZQ::AddObject(TDruvConnectedObjectZQ* object)
{
    std::lock_guard guard(FObjectListSync);
    FObjectList.push_back(object);
}

void TDruvCustomConnectionZQ::RemoveObject(TDruvConnectedObjectZQ* object)
{
    std::lock_guard guard(FObjectListSync);
    // The removal counter grows only when the object was actually in the list; removing an absent
    // object changes nothing.
    if (auto it = std::find(FObjectList.begin(), FObjectList.end(), object); it != FObjectList.end()) {
        FObjectList.erase(it);
        ++FObjectRemovals;
    }
}

template <class F>
void TDruvCustomConnectionZQ::ForEachObject(F&& step)
{
    // The mutex is recursive: step calls SetPrepared and may reach RemoveObject, and both take
    // this lock again on the same thread.
    std::lock_guard guard(FObjectListSync);
    // The objects' events run inside the walk; a handler that frees or detaches another object
    // changes the list (on this thread), so the walk goes over a copy and skips what left.
    const std::vector<TDruvConnectedObjectZQ*> objects = FObjectList;
    const std::uint64_t removals = FObjectRemovals;
    for (TDruvConnectedObjectZQ* object : objects) {
        // The look-up runs only after a removal since the copy was taken. Example: for A, B and C,
        // if A's handler detaches C, the counter moves, C is not found and is skipped.
        if (FObjectRemovals != removals && std::find(FObjectList.begin(), FObjectList.end(), object) == FObjectList.end())
            continue;
        step(object);
    }
}

void TDruvCustomConnectionZQ::PrepareObjects()
{
    // SetPrepared does nothing for an object already in the wanted state, so objects that are
    // already prepared are passed over.
    ForEachObject([](TDruvConnectedObjectZQ* object) { object->SetPrepared(true); });
}

void TDruvCustomConnectionZQ::UnprepareObjects()
{
    ForEachObject([](TDruvConnectedObjectZQ* object) { object->SetPrepared(false); });
}

void TDruvCustomConnectionZQ::DisconnectObjects()
{
    std::lock_guard guard(FObjectListSync);
    // The loop advances because SetConnection(nullptr) removes the object from the list before it
    // unprepares. A failure is traced and not re-raised, so the remaining objects are still
    // detached.
    while (!FObjectList.empty()) {
        TDruvConnectedObjectZQ* object = FObjectList.back();
        try {
            object->SetConnection(nullptr);
        } catch (const std::exception& error) {
            // The object has left the list (SetConnection completes the move); go on with the rest.
            TDruvEnvironmentZQ::Trace(ClassName(), QStringLiteral("Unpreparing %1 failed: %2")
                                                       .arg(object->Name(), QString::fromUtf8(error.what())));
        }
    }
}

void TDruvCustomConnectionZQ::ResetConnection()
{
    // Resetting to the autodetect markers makes the data format be detected again after the next
    // open.
    SetHandle(nullptr);
    FActive = false;
    FDetectedIntType = itAutoDetect;
    FDetectedFloatType = ftAutoDetect;
    FDetectedBytesPerChar = bcAutoDetect;
}

void TDruvCustomConnectionZQ::Close()
{
    // Objects are unprepared and InternalClose runs while the handle is still valid. If the
    // before-disconnect handlers, unpreparing or InternalClose raise, the state is not reset and
    // the connection stays active. The after-disconnect handlers run only on success.
    CheckActive();
    DruvInBusyState(*this, [this] {
        DoBeforeDisconnect();
        UnprepareObjects();
        InternalClose();
        // Without a handle the library close is skipped; if the library close raises, the state is
        // reset first and then the error passes on.
        if (const RFC_CONNECTION_HANDLE handle = Handle()) {
            try {
                GetEnvironment()->RfcCloseConnection(handle);
            } catch (...) {
                ResetConnection();
                throw;
            }
        }
        ResetConnection();
        DoAfterDisconnect();
    });
}

void TDruvCustomConnectionZQ::ForceDisconnect()
{
    // Any failure of the handlers, of unpreparing or of InternalForceDisconnect resets the state
    // before passing on. The library close is never called here.
    DruvInBusyState(*this, [this] {
        try {
            DoBeforeDisconnect();
            UnprepareObjects();
            InternalForceDisconnect();
        } catch (...) {
            ResetConnection();
            throw;
        }
        ResetConnection();
        DoAfterDisconnect();
    });
}

void TDruvCustomConnectionZQ::InternalOnUnload()
{
    // Only the handle is dropped after the base unload; the active flag is left as it is.
    TDruvLibraryClientZQ::InternalOnUnload();
    SetHandle(nullptr);
}

bool TDruvCustomConnectionZQ::IsOldSystem() const
{
    // Examples: "3" gives true, "6" gives false, and an empty text raises the conversion error.
    const QString partnerType = FAttributes->PartnerType();
    bool ok = false;
    const int value = partnerType.toInt(&ok);
    if (!ok)
        throw zq::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(partnerType));
    return value < 6;
}

RFC_CONNECTION_HANDLE TDruvCustomConnectionZQ::AllowStartProgram(int argCount, SAP_UC** arguments,
                                                                 std::span<const RFC_CONNECTION_PARAMETER> connectionParams)
{
    return GetEnvironment()->RfcStartServer(argCount, arguments, connectionParams);
}

// ---- Connected objects ---------------------------------------------------------------------------

TDruvDataFormatZQ* TDruvConnectedObjectZQ::TDataFormatProvider::GetDataFormat() const
{
    // Every answer is null once Dispose has cleared FObject; the parent format is the
    // connection's, if there is one.
    return FObject ? FObject->FDataFormat.get() : nullptr;
}

TDruvDataFormatZQ* TDruvConnectedObjectZQ::TDataFormatProvider::GetParentDataFormat() const
{
    return FObject && FObject->FConnection ? FObject->FConnection->GetDataFormat() : nullptr;
}

IDruvConnectionDataFormatZQ* TDruvConnectedObjectZQ::TDataFormatProvider::GetConnectionDataFormat() const
{
    return FObject && FObject->FConnection ? FObject->FConnection : nullptr;
}

TDruvConnectedObjectZQ::TDruvConnectedObjectZQ()
    : FDataFormat(std::make_unique<TDruvDataFormatZQ>(DruvUncounted<IDruvHierarchyDataFormatProviderZQ>(this)))
{
}

TDruvConnectedObjectZQ::~TDruvConnectedObjectZQ()
{
    // The provider is shared and may outlive this object, so it is disposed first and its holders
    // get null instead of a freed pointer. Inside the destructor, virtual calls reach this class's
    // versions, not a descendant's.
    if (FDataFormatProvider) {
        DruvTryDispose(FDataFormatProvider.get());
        FDataFormatProvider.reset();
    }
    try {
        SetConnection(nullptr);
    } catch (const std::exception& error) {
        // A destructor must not raise, so an unprepare failure is only traced.
        Trace(QStringLiteral("Unpreparing on destruction failed: ") + QString::fromUtf8(error.what()));
    }
}

const TDruvDataFormatProviderRefZQ& TDruvConnectedObjectZQ::GetDataFormatProvider() const
{
    // Created on first use; the const_cast is needed because this getter is const, and the field
    // is mutable for the same reason.
    if (!FDataFormatProvider)
        FDataFormatProvider = std::make_shared<TDataFormatProvider>(const_cast<TDruvConnectedObjectZQ*>(this));
    return FDataFormatProvider;
}

void TDruvConnectedObjectZQ::SetName(const QString& value)
{
    // The comparison follows the upper-casing, so setting "abc" over "ABC" keeps the object
    // prepared.
    const QString name = AsciiUpper(value);
    if (name == FName)
        return;
    SetPrepared(false);
    FName = name;
}

void TDruvConnectedObjectZQ::SetConnection(TDruvCustomConnectionZQ* value)
{
    if (value == FConnection)
        return;
    // The old list is left first, so the object is no longer in it even if unpreparing then
    // raises.
    if (FConnection)
        FConnection->RemoveObject(this);
    std::exception_ptr unprepareError;
    try {
        // FConnection still names the old connection here, so SetPrepared takes the old
        // connection's list lock.
        SetPrepared(false); // still against the old connection
    } catch (...) {
        unprepareError = std::current_exception();
    }
    FConnection = value;
    if (FConnection)
        FConnection->AddObject(this);
    // The error is re-raised only after the new connection's list holds the object, so the move is
    // complete when the caller sees it.
    if (unprepareError)
        std::rethrow_exception(unprepareError);
}

void TDruvConnectedObjectZQ::SetPrepared(bool value)
{
    // Under the connection's list lock: a server's worker prepares and unprepares the objects of
    // its connection (a lost registration) while the program's thread may free one of them.
    std::unique_lock<std::recursive_mutex> guard;
    // The guard stays empty without a connection. The state test follows the lock, so it is
    // decided under the same lock as the list walks.
    if (FConnection)
        guard = std::unique_lock(FConnection->FObjectListSync);
    if (value == FPrepared)
        return;
    if (value)
        Prepare();
    else
        Unprepare();
}

void TDruvConnectedObjectZQ::CheckConnected() const
{
    if (!FConnection)
        throw EDruvExceptionZQ(QStringLiteral("Connection for RFC object '%1' is undefined.").arg(FName));
    FConnection->CheckActive();
}

void TDruvConnectedObjectZQ::CheckPrepared() const
{
    if (!FPrepared)
        throw EDruvExceptionZQ(QStringLiteral("RFC object '%1' must be prepared.").arg(FName));
}

void TDruvConnectedObjectZQ::CheckNotPrepared() const
{
    if (FPrepared)
        throw EDruvExceptionZQ(QStringLiteral("RFC object '%1' must be unprepared.").arg(FName));
}

void TDruvConnectedObjectZQ::Prepare()
{
    CheckConnected();
    // If a before-prepare handler raises, InternalPrepare and the after-prepare handlers do not
    // run.
    CheckNotPrepared();
    if (!FBeforePrepareEvent.IsEmpty())
        FBeforePrepareEvent.Call(this);
    InternalPrepare();
    if (!FAfterPrepareEvent.IsEmpty())
        FAfterPrepareEvent.Call(this);
}

void TDruvConnectedObjectZQ::Unprepare()
{
    // No connection test: an object can be unprepared after its connection was closed or lost.
    CheckPrepared();
    if (!FBeforeUnprepareEvent.IsEmpty())
        FBeforeUnprepareEvent.Call(this);
    InternalUnprepare();
    if (!FAfterUnprepareEvent.IsEmpty())
        FAfterUnprepareEvent.Call(this);
}

void TDruvConnectedObjectZQ::EnterBusyState()
{
    if (!FConnection)
        throw EDruvExceptionZQ(QStringLiteral("Connection for RFC object '%1' is undefined.").arg(FName));
    FConnection->EnterBusyState();
    // FBusy is set only after the connection's enter succeeded, so a failed enter leaves neither
    // busy.
    FBusy = true;
}

void TDruvConnectedObjectZQ::ExitBusyState()
{
    // FBusy is cleared first, so it stays false even when the connection's exit handler raises.
    FBusy = false;
    if (FConnection)
        FConnection->ExitBusyState();
}

void TDruvConnectedObjectZQ::DoIdle()
{
    if (FConnection)
        FConnection->DoIdle();
}

void TDruvConnectedObjectZQ::DoError(const std::exception& error, TDruvErrorActionZQ& action)
{
    if (FConnection)
        FConnection->DoError(error, action);
    // Example: if a connection handler sets eaSilence, the object's own handlers are skipped; they
    // run only while the action is still eaDefault.
    if (action == eaDefault && !FOnErrorEvent.IsEmpty())
        FOnErrorEvent.Call(this, error, action);
}
