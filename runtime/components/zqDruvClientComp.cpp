/*
 * Binds the client connection to the component layer: a connection component wraps a client
 * connection, forwards alias, parameter and login properties to it, reports its opening and
 * closing to other components, and streams its wait cursor by the host's cursor identifiers.
 * Handler components count their live instances per exact class; the first instance creates and
 * registers a busy handler or login provider, and only the last one to go unregisters it. Each
 * registered busy handler is told when a connection enters and leaves a busy period and shows a
 * wait cursor while connections that have one are busy. Transaction calls are forwarded under a
 * component call guard, and an RFC_EXTERNAL_FAILURE among them reports the connection inactive.
 */
#include "zqDruvClientComp.h"

#include <algorithm>
#include <limits>
#include <map>
#include <typeindex>

namespace {

// Live instances per exact handler-component class; main thread, locked all the same.
std::mutex refCountLock;
// Keyed by the dynamic type, so a subclass is counted apart from its base class. The
// function-local static is created on first use.
std::map<std::type_index, int>& RefCounts()
{
    static std::map<std::type_index, int> counts;
    return counts;
}

// One busy handler and one login provider per exact class (a class-wide slot shared by all
// descendants would let one class's Finalize unregister another's handler).
std::map<std::type_index, TDruvClientCompConnectionBusyHandlerRefZQ>& BusyHandlersByClass()
{
    static std::map<std::type_index, TDruvClientCompConnectionBusyHandlerRefZQ> handlers;
    return handlers;
}

std::map<std::type_index, TDruvClientLoginProviderRefZQ>& LoginProvidersByClass()
{
    static std::map<std::type_index, TDruvClientLoginProviderRefZQ> providers;
    return providers;
}

// The busy handlers of the process: registered on the main thread, called on the calling thread.
std::mutex busyHandlersLock;
std::vector<TDruvClientCompConnectionBusyHandlerRefZQ>& BusyHandlers()
{
    static std::vector<TDruvClientCompConnectionBusyHandlerRefZQ> handlers;
    return handlers;
}

// The list is copied under the lock, so handlers run without it held and may register or
// unregister during the loop.
std::vector<TDruvClientCompConnectionBusyHandlerRefZQ> BusyHandlersNow()
{
    std::lock_guard guard(busyHandlersLock);
    return BusyHandlers();
}

struct TCursorIdent
{
    TCursor Value;
    const char* Ident;
};

// The host's cursor identifiers; the first entry of a value is the one written.
constexpr TCursorIdent cursorIdents[] = {
    {crDefault, "crDefault"},   {crNone, "crNone"},         {crArrow, "crArrow"},
    {crCross, "crCross"},       {crIBeam, "crIBeam"},       {crSizeNESW, "crSizeNESW"},
    {crSizeNS, "crSizeNS"},     {crSizeNWSE, "crSizeNWSE"}, {crSizeWE, "crSizeWE"},
    {crUpArrow, "crUpArrow"},   {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
    {crNoDrop, "crNoDrop"},     {crHSplit, "crHSplit"},     {crVSplit, "crVSplit"},
    {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"}, {crNo, "crNo"},
    {crAppStart, "crAppStart"}, {crHelp, "crHelp"},         {crHandPoint, "crHandPoint"},
    {crSizeAll, "crSizeAll"},   {crSize, "crSize"},
};

} // namespace

// A linear search that returns the first identifier of the value. An unknown value yields an empty
// string, and the writer then stores a number.
QString DruvCursorToIdent(TCursor cursor)
{
    for (const TCursorIdent& entry : cursorIdents)
        if (entry.Value == cursor)
            return QString::fromLatin1(entry.Ident);
    return {};
}

bool DruvIdentToCursor(const QString& ident, TCursor& cursor)
{
    for (const TCursorIdent& entry : cursorIdents) {
        // The match ignores case, so "CRHOURGLASS" reads as crHourGlass.
        if (ident.compare(QLatin1String(entry.Ident), Qt::CaseInsensitive) == 0) {
            cursor = entry.Value;
            return true;
        }
    }
    return false;
}

// ---- TDruvClientCompRefCountHandlerZQ ---------------------------------------------------------------

void TDruvClientCompRefCountHandlerZQ::AfterConstruction()
{
    TComponent::AfterConstruction();
    // After construction typeid(*this) gives the most-derived class, which is the key shared by
    // every instance of that exact class.
    const std::type_index key(typeid(*this));
    {
        std::lock_guard guard(refCountLock);
        // An existing count means the class is already initialized: it is incremented and
        // Initialize is skipped.
        if (auto it = RefCounts().find(key); it != RefCounts().end()) {
            ++it->second;
            return;
        }
    }
    // Initialize runs outside the lock. The count is recorded only after it returns, so if it
    // raises the class stays uncounted and the next instance tries again.
    Initialize();
    std::lock_guard guard(refCountLock);
    ++RefCounts()[key];
}

void TDruvClientCompRefCountHandlerZQ::BeforeDestruction()
{
    TComponent::BeforeDestruction();
    const std::type_index key(typeid(*this));
    {
        // Only the instance that brings the count from 1 to 0 erases the entry and calls Finalize,
        // outside the lock. A class with no entry, such as one whose Initialize raised, does
        // nothing.
        std::lock_guard guard(refCountLock);
        auto it = RefCounts().find(key);
        if (it == RefCounts().end())
            return;
        if (it->second > 1) {
            --it->second;
            return;
        }
        RefCounts().erase(it);
    }
    Finalize();
}

int TDruvClientCompRefCountHandlerZQ::RefCount(const std::type_info& componentClass)
{
    std::lock_guard guard(refCountLock);
    auto it = RefCounts().find(std::type_index(componentClass));
    // A class with no live instances reports 0.
    return it == RefCounts().end() ? 0 : it->second;
}

// ---- TDruvClientCompConnectionBusyZQ ----------------------------------------------------------------

void TDruvClientCompConnectionBusyZQ::Initialize()
{
    TDruvClientCompConnectionBusyHandlerRefZQ handler = CreateBusyHandler();
    // The handler is stored under this exact class, so this class's Finalize unregisters only its
    // own handler.
    BusyHandlersByClass()[std::type_index(typeid(*this))] = handler;
    TDruvClientCompConnectionZQ::RegisterBusyHandler(handler);
}

void TDruvClientCompConnectionBusyZQ::Finalize()
{
    auto& handlers = BusyHandlersByClass();
    auto it = handlers.find(std::type_index(typeid(*this)));
    if (it == handlers.end())
        return;
    // The handler is taken out and the slot erased before unregistering, so a second Finalize for
    // the class finds nothing.
    const TDruvClientCompConnectionBusyHandlerRefZQ handler = std::move(it->second);
    handlers.erase(it);
    TDruvClientCompConnectionZQ::UnregisterBusyHandler(handler);
}

void TDruvClientCompConnectionBusyZQ::TBusyHandler::BeginBusy(TDruvClientCompConnectionZQ* connection)
{
    // A connection whose wait cursor is crDefault is never recorded, so its EndBusy changes
    // nothing.
    if (connection->WaitCursor() == crDefault)
        return;
    std::lock_guard guard(FLock);
    // The connections form a set: one that enters twice is held once, and its single EndBusy
    // removes it.
    FBusyConnections.insert(connection);
    SetBusyCursor(connection->WaitCursor());
}

void TDruvClientCompConnectionBusyZQ::TBusyHandler::EndBusy(TDruvClientCompConnectionZQ* connection)
{
    std::lock_guard guard(FLock);
    // Only a connection that set the cursor resets it, and only as the last busy one.
    if (FBusyConnections.erase(connection) != 0 && FBusyConnections.empty())
        SetBusyCursor(crDefault);
}

// ---- TDruvClientCompLoginZQ -------------------------------------------------------------------------

void TDruvClientCompLoginZQ::Initialize()
{
    TDruvClientLoginProviderRefZQ provider = CreateLoginProvider();
    // This follows the same per-class pattern as the busy handler: one provider per exact class,
    // registered with the client connection.
    LoginProvidersByClass()[std::type_index(typeid(*this))] = provider;
    TDruvClientConnectionZQ::RegisterLoginProvider(provider);
}

void TDruvClientCompLoginZQ::Finalize()
{
    auto& providers = LoginProvidersByClass();
    auto it = providers.find(std::type_index(typeid(*this)));
    if (it == providers.end())
        return;
    const TDruvClientLoginProviderRefZQ provider = std::move(it->second);
    providers.erase(it);
    TDruvClientConnectionZQ::UnregisterLoginProvider(provider);
}

// ---- TDruvClientCompConnectionZQ --------------------------------------------------------------------

TDruvClientCompConnectionZQ::TDruvClientCompConnectionZQ(TComponent* owner)
    : TDruvCoreCompCustomConnectionZQ(owner, std::make_unique<TDruvClientConnectionZQ>())
{
}

TDruvClientConnectionZQ* TDruvClientCompConnectionZQ::RfcConnection() const
{
    // The static_cast holds because the constructor passes a TDruvClientConnectionZQ to the base
    // class.
    return static_cast<TDruvClientConnectionZQ*>(CustomRfcConnection());
}

QString TDruvClientCompConnectionZQ::AliasFileName() const
{
    return RfcConnection()->AliasFileName();
}

void TDruvClientCompConnectionZQ::SetAliasFileName(const QString& value)
{
    RfcConnection()->SetAliasFileName(value);
}

QString TDruvClientCompConnectionZQ::AliasName() const
{
    return RfcConnection()->AliasName();
}

void TDruvClientCompConnectionZQ::SetAliasName(const QString& value)
{
    RfcConnection()->SetAliasName(value);
}

TDruvClientAliasZQ* TDruvClientCompConnectionZQ::Params() const
{
    return RfcConnection()->Params();
}

void TDruvClientCompConnectionZQ::SetParams(TDruvClientAliasZQ* value)
{
    // The connection keeps its own params object; the value is assigned into it, and assigning
    // that object to itself is skipped.
    if (value != Params())
        Params()->Assign(value);
}

const TDruvConnectionLoginEventZQ& TDruvClientCompConnectionZQ::OnLogin() const
{
    return RfcConnection()->OnLogin();
}

void TDruvClientCompConnectionZQ::SetOnLogin(TDruvConnectionLoginEventZQ value)
{
    RfcConnection()->SetOnLogin(std::move(value));
}

bool TDruvClientCompConnectionZQ::IsAFNS() const
{
    // True when the alias file differs from the environment's configuration file name.
    return AliasFileName() != TDruvEnvironmentZQ::ReadCfgFileName();
}

void TDruvClientCompConnectionZQ::SetActive(bool value)
{
    // While the component loads, the value is only remembered. LoadedOpen applies it once every
    // property has been read.
    if (ComponentState().testFlag(csLoading)) {
        FStreamedActive = value;
        return;
    }
    if (value == GetActive())
        return;
    const TComponentCallGuard call(this);
    try {
        // The login prompt setting is handed over only when opening.
        if (value)
            RfcConnection()->SetLoginPrompt(FLoginPrompt);
        {
            // FSettingActive marks the close as SetActive's own, so DoRfcConnectionAfterDisconnect
            // does not notify a second time. TRestore puts back the earlier value even if
            // SetActive raises.
            const bool wasSetting = std::exchange(FSettingActive, true);
            struct TRestore
            {
                bool& Flag;
                bool Value;
                ~TRestore() { Flag = Value; }
            } restore{FSettingActive, wasSetting};
            RfcConnection()->SetActive(value);
        }
        // Other components are notified only after the connection changed state without raising.
        NotifyActiveChange(value);
    } catch (const zq::EAbort&) {
        throw;
    } catch (const std::exception& error) {
        // At run time any error reaches the caller. At design time it is shown in a box and
        // replaced by a silent EAbort.
        if (!ComponentState().testFlag(csDesigning))
            throw;
        const auto* plain = dynamic_cast<const zq::Exception*>(&error);
        DruvShowErrorBox(plain ? plain->message() : QString::fromUtf8(error.what()));
        throw zq::EAbort();
    }
}

void TDruvClientCompConnectionZQ::LoadedOpen()
{
    TDruvCoreCompCustomConnectionZQ::LoadedOpen();
    if (FStreamedActive)
        SetActive(true);
}

void TDruvClientCompConnectionZQ::DefineProperties(TFiler& filer)
{
    TDruvCoreCompCustomConnectionZQ::DefineProperties(filer);
    // The host writes a cursor by its identifier; numbers are read too.
    auto read = [this](TReader& reader) {
        TCursor cursor = crDefault;
        // An identifier must name a known cursor; a number must fit TCursor, or reading fails with
        // "Invalid property value".
        if (reader.Value().kind() == zq::platform::FormValueKind::Identifier) {
            if (!DruvIdentToCursor(reader.ReadIdent(), cursor))
                throw zq::EReadError(QStringLiteral("Invalid property value"));
        } else {
            const std::int64_t number = reader.ReadInteger();
            if (number < std::numeric_limits<TCursor>::min() || number > std::numeric_limits<TCursor>::max())
                throw zq::EReadError(QStringLiteral("Invalid property value"));
            cursor = TCursor(number);
        }
        FWaitCursor = cursor;
    };
    auto write = [this](TWriter& writer) {
        // A cursor with an identifier is written by it, and any other value as an integer.
        if (const QString ident = DruvCursorToIdent(FWaitCursor); !ident.isEmpty())
            writer.WriteIdent(ident);
        else
            writer.WriteInteger(FWaitCursor);
    };
    // The property is written only when it differs from crHourGlass, so crHourGlass is the value
    // assumed when nothing is stored.
    filer.DefineProperty(QStringLiteral("WaitCursor"), read, write, FWaitCursor != crHourGlass);
}

void TDruvClientCompConnectionZQ::ApplyOldConnected(bool value)
{
    SetActive(value);
}

void TDruvClientCompConnectionZQ::DoRfcConnectionAfterDisconnect(TObject* sender)
{
    // The flag and state check keep SetActive's own closes and destruction from notifying twice or
    // notifying from a dying component.
    TDruvCoreCompCustomConnectionZQ::DoRfcConnectionAfterDisconnect(sender);
    // A close that SetActive did not start (a forced disconnect, a change of alias or
    // parameters) reaches the components as well.
    if (!FSettingActive && !ComponentState().testFlag(csDestroying))
        NotifyActiveChange(false);
}

void TDruvClientCompConnectionZQ::DoRfcConnectionEnterBusy(TObject* sender)
{
    // Not while the component is being freed: nothing of it is to outlive that.
    if (!FInBusyCall && !ComponentState().testFlag(csDestroying)) {
        // FInBusyCall pairs each busy period with one EnterCall, which EndBusyCall balances with
        // one LeaveCall.
        EnterCall();
        FInBusyCall = true;
    }
    try {
        TDruvCoreCompCustomConnectionZQ::DoRfcConnectionEnterBusy(sender);
    } catch (...) {
        // The connection sends no exit after a failed enter, so the call period is ended here.
        EndBusyCall(); // the connection takes a failed enter back without an exit
        throw;
    }
}

void TDruvClientCompConnectionZQ::DoRfcConnectionExitBusy(TObject* sender)
{
    // The period is over also when a handler raises.
    struct TEnd
    {
        TDruvClientCompConnectionZQ* Self;
        ~TEnd() { Self->EndBusyCall(); }
    } end{this};
    // TEnd's destructor ends the call period even when the base class or a handler raises.
    TDruvCoreCompCustomConnectionZQ::DoRfcConnectionExitBusy(sender);
}

void TDruvClientCompConnectionZQ::EndBusyCall() noexcept
{
    // The exchange makes the end happen once: a second call finds the flag already false.
    if (std::exchange(FInBusyCall, false))
        LeaveCall();
}

// Runs the body under a call guard. A native RFC_EXTERNAL_FAILURE makes the components see the
// connection as inactive and is then rethrown; every other error passes through untouched.
// decltype(auto) returns the body's result, QString or nothing.
template <class F>
decltype(auto) TDruvClientCompConnectionZQ::WithCode15Reaction(F&& body)
{
    const TComponentCallGuard call(this);
    try {
        return body();
    } catch (const EDruvNativeExceptionZQ& error) {
        if (error.RFCCode() == RFC_EXTERNAL_FAILURE)
            NotifyActiveChange(false);
        throw;
    }
}

QString TDruvClientCompConnectionZQ::BeginTransaction(const QString& tid)
{
    return WithCode15Reaction([&] { return RfcConnection()->BeginTransaction(tid); });
}

void TDruvClientCompConnectionZQ::EndTransaction()
{
    WithCode15Reaction([&] { RfcConnection()->EndTransaction(); });
}

void TDruvClientCompConnectionZQ::CancelTransaction()
{
    WithCode15Reaction([&] { RfcConnection()->CancelTransaction(); });
}

std::unique_ptr<TDruvClientCustomAliasListZQ> TDruvClientCompConnectionZQ::GetAliasList() const
{
    // Each call makes new storage owned by the caller. The file name is set only when one is
    // configured; otherwise the storage keeps its own default.
    std::unique_ptr<TDruvClientCustomAliasListZQ> list = RfcConnection()->CreateAliasStorage();
    if (!AliasFileName().isEmpty())
        list->SetFileName(AliasFileName());
    return list;
}

void TDruvClientCompConnectionZQ::RegisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler)
{
    std::lock_guard guard(busyHandlersLock);
    auto& handlers = BusyHandlers();
    // Registering the same handler twice keeps one entry.
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
        handlers.push_back(handler);
}

void TDruvClientCompConnectionZQ::UnregisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler)
{
    std::lock_guard guard(busyHandlersLock);
    auto& handlers = BusyHandlers();
    // The erase-remove step removes every entry equal to the handler.
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}

void TDruvClientCompConnectionZQ::InternalBeginBusy()
{
    // The base class goes first, then every handler registered at that moment.
    TDruvCoreCompCustomConnectionZQ::InternalBeginBusy();
    for (const auto& handler : BusyHandlersNow())
        handler->BeginBusy(this);
}

void TDruvClientCompConnectionZQ::InternalEndBusy()
{
    // As on entry, the base class runs first and then each handler, so a handler's cursor reset
    // follows the base class's own end of busy.
    TDruvCoreCompCustomConnectionZQ::InternalEndBusy();
    for (const auto& handler : BusyHandlersNow())
        handler->EndBusy(this);
}
