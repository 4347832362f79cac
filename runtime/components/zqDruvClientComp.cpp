#include "zqDruvClientComp.h"

#include <algorithm>
#include <map>
#include <typeindex>

namespace {

// Live instances per exact handler-component class; main thread, locked all the same.
std::mutex refCountLock;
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

std::vector<TDruvClientCompConnectionBusyHandlerRefZQ> BusyHandlersNow()
{
    std::lock_guard guard(busyHandlersLock);
    return BusyHandlers();
}

} // namespace

// ---- TDruvClientCompRefCountHandlerZQ ---------------------------------------------------------------

void TDruvClientCompRefCountHandlerZQ::AfterConstruction()
{
    TComponent::AfterConstruction();
    const std::type_index key(typeid(*this));
    {
        std::lock_guard guard(refCountLock);
        if (auto it = RefCounts().find(key); it != RefCounts().end()) {
            ++it->second;
            return;
        }
    }
    Initialize();
    std::lock_guard guard(refCountLock);
    ++RefCounts()[key];
}

void TDruvClientCompRefCountHandlerZQ::BeforeDestruction()
{
    TComponent::BeforeDestruction();
    const std::type_index key(typeid(*this));
    {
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
    return it == RefCounts().end() ? 0 : it->second;
}

// ---- TDruvClientCompConnectionBusyZQ ----------------------------------------------------------------

void TDruvClientCompConnectionBusyZQ::Initialize()
{
    TDruvClientCompConnectionBusyHandlerRefZQ handler = CreateBusyHandler();
    BusyHandlersByClass()[std::type_index(typeid(*this))] = handler;
    TDruvClientCompConnectionZQ::RegisterBusyHandler(handler);
}

void TDruvClientCompConnectionBusyZQ::Finalize()
{
    auto& handlers = BusyHandlersByClass();
    auto it = handlers.find(std::type_index(typeid(*this)));
    if (it == handlers.end())
        return;
    const TDruvClientCompConnectionBusyHandlerRefZQ handler = std::move(it->second);
    handlers.erase(it);
    TDruvClientCompConnectionZQ::UnregisterBusyHandler(handler);
}

void TDruvClientCompConnectionBusyZQ::TBusyHandler::BeginBusy(TDruvClientCompConnectionZQ* connection)
{
    if (connection->WaitCursor() == crDefault)
        return;
    std::lock_guard guard(FLock);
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
    return AliasFileName() != TDruvEnvironmentZQ::ReadCfgFileName();
}

void TDruvClientCompConnectionZQ::SetActive(bool value)
{
    if (ComponentState().testFlag(csLoading)) {
        FStreamedActive = value;
        return;
    }
    if (value == GetActive())
        return;
    try {
        if (value)
            RfcConnection()->SetLoginPrompt(FLoginPrompt);
        {
            const bool wasSetting = std::exchange(FSettingActive, true);
            struct TRestore
            {
                bool& Flag;
                bool Value;
                ~TRestore() { Flag = Value; }
            } restore{FSettingActive, wasSetting};
            RfcConnection()->SetActive(value);
        }
        NotifyActiveChange(value);
    } catch (const zq::EAbort&) {
        throw;
    } catch (const std::exception& error) {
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

void TDruvClientCompConnectionZQ::ApplyOldConnected(bool value)
{
    SetActive(value);
}

void TDruvClientCompConnectionZQ::DoRfcConnectionAfterDisconnect(TObject* sender)
{
    TDruvCoreCompCustomConnectionZQ::DoRfcConnectionAfterDisconnect(sender);
    // A close that SetActive did not start (a forced disconnect, a change of alias or
    // parameters) reaches the components as well.
    if (!FSettingActive && !ComponentState().testFlag(csDestroying))
        NotifyActiveChange(false);
}

template <class F>
decltype(auto) TDruvClientCompConnectionZQ::WithCode15Reaction(F&& body)
{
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
    std::unique_ptr<TDruvClientCustomAliasListZQ> list = RfcConnection()->CreateAliasStorage();
    if (!AliasFileName().isEmpty())
        list->SetFileName(AliasFileName());
    return list;
}

void TDruvClientCompConnectionZQ::RegisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler)
{
    std::lock_guard guard(busyHandlersLock);
    auto& handlers = BusyHandlers();
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
        handlers.push_back(handler);
}

void TDruvClientCompConnectionZQ::UnregisterBusyHandler(const TDruvClientCompConnectionBusyHandlerRefZQ& handler)
{
    std::lock_guard guard(busyHandlersLock);
    auto& handlers = BusyHandlers();
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}

void TDruvClientCompConnectionZQ::InternalBeginBusy()
{
    TDruvCoreCompCustomConnectionZQ::InternalBeginBusy();
    for (const auto& handler : BusyHandlersNow())
        handler->BeginBusy(this);
}

void TDruvClientCompConnectionZQ::InternalEndBusy()
{
    TDruvCoreCompCustomConnectionZQ::InternalEndBusy();
    for (const auto& handler : BusyHandlersNow())
        handler->EndBusy(this);
}
