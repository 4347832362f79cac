// Server functions: the RFC description built from the local declaration, installation with a
// callback, the process-wide routing of calls to the function of the receiving connection, and
// the serving of one call.
#include "zqDruvServerFunction.h"
#include "zqDruvServerConnection.h"
#include "zqDruvCoreUtils.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

/// Longest message that fits the error record's message field with its terminating zero.
constexpr qsizetype C_MaxMessageLength = qsizetype(sizeof(RFC_ERROR_INFO::message) / sizeof(SAP_UC)) - 1;

/// An RFC name field: zeroed, then at most 30 characters, so it stays terminated.
void FillNameBuffer(RFC_ABAP_NAME& buffer, const QString& name)
{
    std::memset(buffer, 0, sizeof buffer);
    const qsizetype count = std::min<qsizetype>(name.size(), qsizetype(sizeof buffer / sizeof(SAP_UC)) - 1);
    std::memcpy(buffer, name.utf16(), std::size_t(count) * sizeof(SAP_UC));
}

/// Character types are described with half their Unicode length for non-Unicode partners.
unsigned NonUnicodeLength(TDruvDataTypeZQ type, unsigned length)
{
    const bool characters = type == dtCharZQ || type == dtDateZQ || type == dtTimeZQ || type == dtNumZQ ||
                            type == dtStringZQ || type == dtXStringZQ;
    return characters ? length >> 1 : length;
}

/// Answers RFC_EXTERNAL_FAILURE with the message, cut to what the record holds (never inside a
/// surrogate pair).
RFC_RC AnswerFailure(RFC_ERROR_INFO* errorInfo, const QString& message) noexcept
{
    if (errorInfo) {
        qsizetype length = std::min(message.size(), C_MaxMessageLength);
        if (length > 0 && length < message.size() && message.at(length - 1).isHighSurrogate())
            --length;
        errorInfo->code = RFC_EXTERNAL_FAILURE;
        std::memcpy(errorInfo->message, message.utf16(), std::size_t(length) * sizeof(SAP_UC));
        errorInfo->message[length] = 0;
    }
    return RFC_EXTERNAL_FAILURE;
}

QString RegistryKey(const QString& systemID, const QString& name)
{
    return systemID.toUpper() + QChar(0) + name.toUpper();
}

/// A parameter, table or field as a server function declares it: what the container of its calls
/// must hold for it.
struct TDeclaredItem
{
    QString Name; // upper case
    int Kind = 0; // fields 0, parameters 1 + their parameter type, tables -1
    TDruvDataTypeZQ Type = dtCharZQ; // a table's is its row's, a structure
    std::uint32_t Size = 0;
    int Decimals = 0;
    std::vector<TDeclaredItem> Fields; // of a structure, or of a table's row
};
using TDeclaredItems = std::vector<TDeclaredItem>;

TDeclaredItems DeclaredFields(TDruvFieldCollectionZQ* fields);

TDeclaredItem DeclaredItem(TDruvDataItemZQ* item, int kind)
{
    TDeclaredItem declared;
    declared.Name = item->Name().toUpper();
    declared.Kind = kind;
    declared.Type = item->GetDataType();
    declared.Size = item->GetDataSize();
    declared.Decimals = item->Decimals();
    if (declared.Type == dtStructureZQ)
        declared.Fields = DeclaredFields(item->AsStruct()->Fields());
    return declared;
}

TDeclaredItems DeclaredFields(TDruvFieldCollectionZQ* fields)
{
    TDeclaredItems items;
    for (TDruvFieldZQ* field : *fields)
        items.push_back(DeclaredItem(field, 0));
    return items;
}

/// Every parameter and table the function declares, in the order of its description.
TDeclaredItems DeclaredInterface(TDruvServerFunctionZQ& function)
{
    TDeclaredItems items;
    for (TDruvParameterCollectionZQ* collection :
         {function.InParameters(), function.OutParameters(), function.VarParameters()}) {
        for (TDruvParameterZQ* parameter : *collection)
            items.push_back(DeclaredItem(parameter, 1 + int(parameter->ParameterType())));
    }
    for (TDruvTableZQ* table : *function.Tables()) {
        TDeclaredItem& row = items.emplace_back();
        row.Name = table->Name().toUpper();
        row.Kind = -1;
        row.Type = dtStructureZQ;
        row.Fields = DeclaredFields(table->GetFields());
    }
    return items;
}

/// The declaration of a structure's fields, nested structures included: what a type made from
/// them depends on besides its name.
QString Signature(const TDeclaredItems& fields)
{
    QString signature;
    for (const TDeclaredItem& field : fields) {
        signature +=
            QStringLiteral("%1 %2 %3 %4").arg(field.Name).arg(int(field.Type)).arg(field.Size).arg(field.Decimals);
        if (field.Type == dtStructureZQ)
            signature += QLatin1Char('(') + Signature(field.Fields) + QLatin1Char(')');
        signature += QLatin1Char(';');
    }
    return signature;
}

/// Whether a container described after `holder` has every item of `held`, each of the same kind
/// and type, a structure's or a row's fields held in turn, anything else of the same size and
/// decimals. If not, `missing` names the first item that is not held ("POINT-Y").
bool Holds(const TDeclaredItems& holder, const TDeclaredItems& held, QString& missing, const QString& path = {})
{
    for (const TDeclaredItem& item : held) {
        const auto it = std::find_if(holder.begin(), holder.end(),
                                     [&item](const TDeclaredItem& each) { return each.Name == item.Name; });
        const bool deep = item.Type == dtStructureZQ;
        const bool same = it != holder.end() && it->Kind == item.Kind && it->Type == item.Type &&
                          (deep || (it->Size == item.Size && it->Decimals == item.Decimals));
        if (!same) {
            missing = path + item.Name;
            return false;
        }
        if (deep && !Holds(it->Fields, item.Fields, missing, path + item.Name + QLatin1Char('-')))
            return false;
    }
    return true;
}

} // namespace

// ---- Registry of installed functions -------------------------------------------------------------

/// Every installed server function by system id and name, with the one whose description the RFC
/// library holds for that key, and the calls each function is serving. Each key has one callback
/// thunk for the life of the process, installed by every function of the key: a call that the
/// library dispatched through it is routed by name and receiving connection whenever it arrives,
/// also after the function that installed it was uninstalled.
struct TServerFunctionRegistryZQ
{
    struct TEntry
    {
        TEntry(QString systemID, QString name) : SystemID(std::move(systemID)), Name(std::move(name)) {}
        /// The RFC server callback of the key, called through Callback. Never raises.
        RFC_RC Route(RFC_CONNECTION_HANDLE connection, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo);
        /// Route's work: the call to the function of the receiving connection.
        RFC_RC Dispatch(RFC_CONNECTION_HANDLE connection, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo);

        /// Of the functions of the key, the one whose description the RFC library is to hold: the
        /// RFC library builds every call's container from one description, so it must hold what
        /// every function of the key declares. The functions' declarations hold one another one
        /// way or the other (Install refuses any other), so the latest of those that hold all the
        /// others is the answer; null without functions.
        [[nodiscard]] TDruvServerFunctionZQ* Widest() const
        {
            TDruvServerFunctionZQ* widest = nullptr;
            QString missing;
            for (TDruvServerFunctionZQ* each : Functions) {
                if (!widest || Holds(Declarations.at(each), Declarations.at(widest), missing))
                    widest = each;
            }
            return widest;
        }

        const QString SystemID;
        const QString Name;
        std::vector<TDruvServerFunctionZQ*> Functions; // in the order installed
        std::unordered_map<const TDruvServerFunctionZQ*, TDeclaredItems> Declarations; // as installed
        TDruvServerFunctionZQ* Installed = nullptr;
        std::unique_ptr<TDruvFuncWrapperZQ> Callback = TDruvFuncWrapperZQ::ForMethod<&TEntry::Route>(this);
    };

    static TServerFunctionRegistryZQ& Instance()
    {
        static auto* registry = new TServerFunctionRegistryZQ;
        return *registry;
    }

    /// The calls running on this thread, innermost first.
    static TDruvServerFunctionZQ::TCallScope*& CallScopes()
    {
        static thread_local TDruvServerFunctionZQ::TCallScope* scopes = nullptr;
        return scopes;
    }

    /// The entry of the key, made on first use; under Lock.
    TEntry& EntryOf(const QString& systemID, const QString& name)
    {
        std::unique_ptr<TEntry>& entry = Entries[RegistryKey(systemID, name)];
        if (!entry)
            entry = std::make_unique<TEntry>(systemID.toUpper(), name.toUpper());
        return *entry;
    }
    /// The entry of the key, or null; under Lock.
    TEntry* FindEntry(const QString& systemID, const QString& name)
    {
        const auto it = Entries.find(RegistryKey(systemID, name));
        return it == Entries.end() ? nullptr : it->second.get();
    }

    std::mutex Lock;
    std::condition_variable CallEnded;
    std::unordered_map<QString, std::unique_ptr<TEntry>> Entries;
};

// ---- Descriptions that outlive a server function -------------------------------------------------

namespace {

/// What server functions leave to the process. The structure types they added to the RFC library's
/// default repository, by name and declaration, so that every later install of the same declaration
/// takes the one made first and a re-registration adds none; the repository holds one type of a
/// name, so a look-up by name cannot tell declarations apart. And the function descriptions the library
/// refused to destroy while a container of the process still used them: tried again whenever any
/// server function installs, uninstalls or goes, so none is lost with the function that made it.
/// Both are forgotten when the library is unloaded.
class TSharedDescriptions final : public TDruvLibraryClientZQ
{
public:
    static TSharedDescriptions& Instance()
    {
        static auto* shared = new TSharedDescriptions; // kept to the end, as the registry
        return *shared;
    }

    /// Held while a type is looked up and made, so that one declaration makes one type.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockTypes() { return std::unique_lock(FTypesLock); }
    /// The type added under the key, or null; under LockTypes.
    [[nodiscard]] RFC_TYPE_DESC_HANDLE FindType(const QString& key) const
    {
        const auto it = FTypes.find(key);
        return it == FTypes.end() ? nullptr : it->second;
    }
    /// Under LockTypes.
    void AddType(const QString& key, RFC_TYPE_DESC_HANDLE type)
    {
        GetEnvironment(); // told of the next unload
        FTypes.insert_or_assign(key, type);
        FOwnTypes.insert(type);
    }
    /// Whether a server function made the type (for whichever declaration); under LockTypes.
    [[nodiscard]] bool IsOwnType(RFC_TYPE_DESC_HANDLE type) const { return FOwnTypes.contains(type); }

    void Retire(RFC_FUNCTION_DESC_HANDLE description)
    {
        GetEnvironment();
        std::lock_guard guard(FRetiredLock);
        FRetired.push_back(description);
    }
    [[nodiscard]] std::vector<RFC_FUNCTION_DESC_HANDLE> TakeRetired()
    {
        std::lock_guard guard(FRetiredLock);
        return std::exchange(FRetired, {});
    }

protected:
    void InternalOnUnload() override
    {
        {
            std::lock_guard guard(FTypesLock);
            FTypes.clear();
            FOwnTypes.clear();
        }
        std::lock_guard guard(FRetiredLock);
        FRetired.clear();
    }

private:
    std::recursive_mutex FTypesLock;
    std::unordered_map<QString, RFC_TYPE_DESC_HANDLE> FTypes;
    std::unordered_set<RFC_TYPE_DESC_HANDLE> FOwnTypes;
    std::mutex FRetiredLock;
    std::vector<RFC_FUNCTION_DESC_HANDLE> FRetired;
};

} // namespace

/// One call running on this thread: the function whose description the library held for the key
/// and the one that serves it.
struct TDruvServerFunctionZQ::TCallScope
{
    TDruvServerFunctionZQ* Through;
    TDruvServerFunctionZQ* Target;
    TCallScope* Outer;
};

// ---- Life --------------------------------------------------------------------------------------

TDruvServerFunctionZQ::TDruvServerFunctionZQ()
    : FErrorHandler(std::make_shared<TDruvErrorHandlerZQ>([this] { return Prepared(); })),
      FHandleProvider(std::make_shared<TDruvContainerHandleProviderZQ>([this] { return FFuncHandle; }))
{
    IDruvParametersContainerZQ* parameters = this;
    const TDruvDataFormatProviderRefZQ& format = GetDataFormatProvider();
    FInParameters = std::make_unique<TDruvParameterCollectionZQ>(this, parameters, ptInZQ, format, FErrorHandler);
    FOutParameters = std::make_unique<TDruvParameterCollectionZQ>(this, parameters, ptOutZQ, format, FErrorHandler);
    FVarParameters = std::make_unique<TDruvParameterCollectionZQ>(this, parameters, ptVarZQ, format, FErrorHandler);
    FTables = std::make_unique<TDruvTableCollectionZQ>(FHandleProvider, this, format, FErrorHandler);
}

TDruvServerFunctionZQ::~TDruvServerFunctionZQ()
{
    // Unprepare here, while the overrides still run (the base's destructor would not reach them);
    // this waits for the calls the function serves.
    try {
        SetConnection(nullptr);
        SetPrepared(false);
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Unpreparing on destruction failed: ") + QString::fromUtf8(error.what()));
    }
    DestroyRetiredDescs();
    // Still used by a call on this thread: destroyed later, by whichever function comes next.
    for (RFC_FUNCTION_DESC_HANDLE description : std::exchange(FRetiredDescs, {}))
        TSharedDescriptions::Instance().Retire(description);
    FTables.reset();
    FVarParameters.reset();
    FOutParameters.reset();
    FInParameters.reset();
    DruvTryDispose(FHandleProvider.get());
    DruvTryDispose(FErrorHandler.get());
}

TDruvServerConnectionZQ* TDruvServerFunctionZQ::ServerConnection() const
{
    return dynamic_cast<TDruvServerConnectionZQ*>(Connection());
}

void TDruvServerFunctionZQ::SetSystemID(const QString& value)
{
    if (value == FSystemID)
        return;
    // Installed under the old id: uninstall before it changes.
    SetPrepared(false);
    FSystemID = value;
}

QString TDruvServerFunctionZQ::ItemFullName(const TDruvItemZQ* item) const
{
    return QStringLiteral("%1.%2").arg(Name(), item ? item->Name() : QString());
}

void TDruvServerFunctionZQ::DoExecute()
{
    if (FOnExecute)
        FOnExecute(this);
}

void TDruvServerFunctionZQ::CheckDefinition() const
{
    if (Name().isEmpty())
        throw EDruvExceptionZQ(QStringLiteral("Server function name cannot be empty."));
    if (!FOnExecute && !OverridesDoExecute())
        throw EDruvExceptionZQ(QStringLiteral("Server function implementation cannot be empty."));
}

// ---- Containers ----------------------------------------------------------------------------------

QString TDruvServerFunctionZQ::GetName(TObject* asker)
{
    if (!asker)
        return Name();
    if (const auto* collection = dynamic_cast<TDruvItemCollectionZQ*>(asker))
        return collection->CollectionTypeName();
    return {};
}

void TDruvServerFunctionZQ::FillList(TDruvParameterCollectionZQ* collection)
{
    RefreshLayout(collection);
    RefreshValues(collection);
}

void TDruvServerFunctionZQ::RefreshLayout(TDruvParameterCollectionZQ* collection)
{
    TDruvRfcDataReaderZQ::GetParams(collection, FFuncHandle);
}

void TDruvServerFunctionZQ::RefreshValues(TDruvParameterCollectionZQ* collection)
{
    for (TDruvParameterZQ* parameter : *collection) {
        // A structure reads its fields in place: assigning it a copy would replace them.
        if (parameter->GetDataType() == dtStructureZQ)
            parameter->AsStruct()->RefreshValues();
        else
            TDruvRfcDataReaderZQ::GetItemValue(parameter, FFuncHandle, collection->DataFormatProvider(), FErrorHandler);
    }
}

void TDruvServerFunctionZQ::FillList(TDruvTableCollectionZQ* collection)
{
    TDruvRfcDataReaderZQ::GetTables(collection, FFuncHandle);
}

TDruvValueAdapterRefZQ TDruvServerFunctionZQ::CreateAdapter(TDruvDataItemZQ* item)
{
    return std::make_shared<TDruvImportExportValueAdapterZQ>(item->Name(), FHandleProvider, GetDataFormatProvider(),
                                                             FErrorHandler);
}

// ---- Prepare and unprepare -----------------------------------------------------------------------

void TDruvServerFunctionZQ::InternalPrepare()
{
    TraceEnter(QStringLiteral("InternalPrepare"));
    CheckDefinition();
    Install();
    TDruvConnectedObjectZQ::InternalPrepare();
    TraceExit(QStringLiteral("InternalPrepare"));
}

void TDruvServerFunctionZQ::InternalUnprepare()
{
    TraceEnter(QStringLiteral("InternalUnprepare"));
    // The function ends unprepared even when the RFC library refuses a step.
    std::exception_ptr error;
    try {
        Uninstall();
    } catch (...) {
        error = std::current_exception();
    }
    TDruvConnectedObjectZQ::InternalUnprepare();
    TraceExit(QStringLiteral("InternalUnprepare"));
    if (error)
        std::rethrow_exception(error);
}

void TDruvServerFunctionZQ::InternalOnUnload()
{
    TDruvConnectedObjectZQ::InternalOnUnload();
    {
        TServerFunctionRegistryZQ& registry = TServerFunctionRegistryZQ::Instance();
        std::lock_guard guard(registry.Lock);
        if (FRegistered) {
            if (TServerFunctionRegistryZQ::TEntry* entry = registry.FindEntry(FSystemID, Name())) {
                std::erase(entry->Functions, this);
                entry->Declarations.erase(this);
                if (entry->Installed == this)
                    entry->Installed = entry->Widest();
            }
            FRegistered = false;
        }
        FRouteHandle = nullptr;
    }
    FFuncDescHandle = nullptr;
    FFuncHandle = nullptr;
    FRetiredDescs.clear();
}

void TDruvServerFunctionZQ::Install()
{
    if (FFuncDescHandle)
        Uninstall();
    DestroyRetiredDescs();
    TDruvEnvironmentZQ* environment = GetEnvironment();
    RFC_FUNCTION_DESC_HANDLE description = environment->RfcCreateFunctionDesc(Name());
    FFuncDescHandle = description;
    try {
        environment->RfcEnableBASXML(description);
        AddParameters();
        TDeclaredItems declared = DeclaredInterface(*this);
        TServerFunctionRegistryZQ& registry = TServerFunctionRegistryZQ::Instance();
        std::lock_guard guard(registry.Lock);
        TServerFunctionRegistryZQ::TEntry& entry = registry.EntryOf(FSystemID, Name());
        // The RFC library serves every function of the key from one description: of two
        // declarations, one must hold the other.
        for (TDruvServerFunctionZQ* other : entry.Functions) {
            const TDeclaredItems& theirs = entry.Declarations.at(other);
            QString here;
            QString there;
            if (!Holds(declared, theirs, there) && !Holds(theirs, declared, here))
                throw EDruvExceptionZQ(QStringLiteral("Server function '%1' cannot be served beside another server "
                                                      "function of its name: neither declaration holds the other "
                                                      "(%2 here, %3 there).")
                                           .arg(Name(), here, there));
        }
        QString missing;
        const TDruvServerFunctionZQ* widest = entry.Widest();
        if (!widest || Holds(declared, entry.Declarations.at(widest), missing)) {
            // Installed while the registry is locked, so that the library's description and the
            // registry's record of it never disagree.
            const auto callback = reinterpret_cast<RFC_SERVER_FUNCTION>(entry.Callback->GetCallAddress());
            environment->RfcInstallServerFunction(FSystemID, description, callback);
            entry.Installed = this;
        }
        entry.Functions.push_back(this);
        entry.Declarations.insert_or_assign(this, std::move(declared));
        FRouteHandle = Connection() ? Connection()->Handle() : nullptr;
        FRegistered = true;
    } catch (...) {
        FFuncDescHandle = nullptr;
        try {
            environment->RfcDestroyFunctionDesc(description);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Destroying the function description failed: ") + QString::fromUtf8(error.what()));
        }
        throw;
    }
}

void TDruvServerFunctionZQ::Uninstall()
{
    if (!FFuncDescHandle)
        return;
    TDruvEnvironmentZQ* environment = GetEnvironment();
    std::exception_ptr error;
    {
        TServerFunctionRegistryZQ& registry = TServerFunctionRegistryZQ::Instance();
        std::unique_lock lock(registry.Lock);
        if (FRegistered) {
            if (TServerFunctionRegistryZQ::TEntry* entry = registry.FindEntry(FSystemID, Name())) {
                std::erase(entry->Functions, this);
                entry->Declarations.erase(this);
                // When the library holds another function's description, nothing changes there.
                try {
                    if (entry->Installed == this && !entry->Functions.empty()) {
                        // The others of the name stay installed.
                        TDruvServerFunctionZQ* next = entry->Widest();
                        entry->Installed = next;
                        environment->RfcInstallServerFunction(
                            FSystemID, next->FFuncDescHandle,
                            reinterpret_cast<RFC_SERVER_FUNCTION>(entry->Callback->GetCallAddress()));
                    } else if (entry->Installed == this) {
                        entry->Installed = nullptr;
                        environment->RfcInstallServerFunction(FSystemID, FFuncDescHandle, nullptr);
                    }
                } catch (...) {
                    error = std::current_exception();
                }
            }
            FRegistered = false;
        }
        FRouteHandle = nullptr;
        // No new call reaches the function now; those it serves on other threads run to their end.
        int ownCalls = 0;
        for (const TCallScope* scope = TServerFunctionRegistryZQ::CallScopes(); scope; scope = scope->Outer)
            ownCalls += scope->Target == this ? 1 : 0;
        registry.CallEnded.wait(lock, [this, ownCalls] { return FCallsRunning == ownCalls; });
    }
    FRetiredDescs.push_back(std::exchange(FFuncDescHandle, nullptr));
    DestroyRetiredDescs();
    if (error)
        std::rethrow_exception(error);
}

void TDruvServerFunctionZQ::DestroyRetiredDescs()
{
    TSharedDescriptions& shared = TSharedDescriptions::Instance();
    std::vector<RFC_FUNCTION_DESC_HANDLE> retired = shared.TakeRetired();
    // A call of this thread that came through this function's thunk still uses its description
    // (a handler that unprepared its own function): it waits for a later chance.
    const auto ownCall = [this] {
        for (const TCallScope* scope = TServerFunctionRegistryZQ::CallScopes(); scope; scope = scope->Outer) {
            if (scope->Through == this)
                return true;
        }
        return false;
    };
    if (!FRetiredDescs.empty() && !ownCall()) {
        retired.insert(retired.end(), FRetiredDescs.begin(), FRetiredDescs.end());
        FRetiredDescs.clear();
    }
    if (retired.empty() || !TDruvEnvironmentZQ::IsLibaryLoaded())
        return;
    for (RFC_FUNCTION_DESC_HANDLE description : retired) {
        try {
            GetEnvironment()->RfcDestroyFunctionDesc(description);
        } catch (const std::exception& error) {
            // Still in use (a function container of the process made from it): tried again at
            // the next install, uninstall or destruction of any server function. Freeing it is no
            // concern of the caller.
            Trace(QStringLiteral("Destroying the function description failed: ") + QString::fromUtf8(error.what()));
            shared.Retire(description);
        }
    }
}

// ---- The description -----------------------------------------------------------------------------

void TDruvServerFunctionZQ::AddParameters()
{
    AddParams(FInParameters.get());
    AddParams(FOutParameters.get());
    AddParams(FVarParameters.get());
    AddTables();
}

void TDruvServerFunctionZQ::AddParams(TDruvParameterCollectionZQ* collection)
{
    for (TDruvParameterZQ* parameter : *collection)
        AddParam(parameter);
}

void TDruvServerFunctionZQ::AddParam(TDruvParameterZQ* parameter)
{
    RFC_PARAMETER_DESC description;
    std::memset(&description, 0, sizeof description);
    FillNameBuffer(description.name, parameter->Name());
    const TDruvDataTypeZQ type = parameter->GetDataType();
    if (type == dtStructureZQ) {
        const QString typeName = parameter->StructName().isEmpty() ? ItemFullName(parameter) : parameter->StructName();
        description.typeDescHandle = GetStructHandle(typeName, parameter->AsStruct()->Fields());
    }
    const unsigned length = parameter->GetDataSize();
    description.ucLength = length;
    description.nucLength = NonUnicodeLength(type, length);
    description.type = RFCTYPE(TDruvDataTypeHelperZQ::ToRfcType(type));
    description.direction = RFC_DIRECTION(TDruvParameterTypeHelperZQ::ToRfcDirection(parameter->ParameterType()));
    description.decimals = unsigned(parameter->Decimals());
    GetEnvironment()->RfcAddParameter(FFuncDescHandle, description);
}

void TDruvServerFunctionZQ::AddTables()
{
    for (TDruvTableZQ* table : *FTables)
        AddTable(table);
}

void TDruvServerFunctionZQ::AddTable(TDruvTableZQ* table)
{
    RFC_PARAMETER_DESC description;
    std::memset(&description, 0, sizeof description);
    FillNameBuffer(description.name, table->Name());
    description.type = RFCTYPE_TABLE;
    description.direction = RFC_TABLES;
    TDruvFieldCollectionZQ* fields = table->GetFields();
    description.nucLength = fields->NonUnicodeDataSize();
    description.ucLength = fields->DataSize();
    const QString typeName = table->GetStructName().isEmpty() ? ItemFullName(table) : table->GetStructName();
    description.typeDescHandle = GetStructHandle(typeName, fields);
    GetEnvironment()->RfcAddParameter(FFuncDescHandle, description);
}

RFC_TYPE_DESC_HANDLE TDruvServerFunctionZQ::GetStructHandle(const QString& typeName, TDruvFieldCollectionZQ* fields)
{
    TDruvEnvironmentZQ* environment = GetEnvironment();
    RFC_TYPE_DESC_HANDLE known = nullptr;
    const RFC_CONNECTION_HANDLE connection = Connection() ? Connection()->Handle() : nullptr;
    const bool found = environment->RfcTryGetTypeDesc(connection, typeName, known) == RFC_OK && known;
    TSharedDescriptions& shared = TSharedDescriptions::Instance();
    const auto typesLock = shared.LockTypes();
    // The partner's type of the name wins. One that a server function added to the default
    // repository, where the look-up by name finds it too, describes its own declaration, which may
    // not be this one: the declaration decides.
    if (found && !shared.IsOwnType(known))
        return known;
    const QString key = typeName.toUpper() + QChar(0) + Signature(DeclaredFields(fields));
    if (const RFC_TYPE_DESC_HANDLE added = shared.FindType(key))
        return added;
    RFC_TYPE_DESC_HANDLE type = environment->RfcCreateTypeDesc(typeName);
    try {
        unsigned nucOffset = 0;
        unsigned ucOffset = 0;
        for (TDruvFieldZQ* field : *fields) {
            RFC_FIELD_DESC description;
            std::memset(&description, 0, sizeof description);
            FillNameBuffer(description.name, field->Name());
            const TDruvDataTypeZQ fieldType = field->GetDataType();
            description.type = RFCTYPE(TDruvDataTypeHelperZQ::ToRfcType(fieldType));
            if (fieldType == dtStructureZQ) {
                // A structure in the structure: its own type, named after its place.
                description.typeDescHandle =
                    GetStructHandle(QStringLiteral("%1.%2").arg(typeName, field->Name()), field->AsStruct()->Fields());
                description.ucLength = environment->RfcGetTypeLength(description.typeDescHandle, true);
                description.nucLength = environment->RfcGetTypeLength(description.typeDescHandle, false);
            } else {
                description.ucLength = field->GetDataSize();
                description.nucLength = NonUnicodeLength(fieldType, description.ucLength);
            }
            description.nucOffset = nucOffset;
            description.ucOffset = ucOffset;
            description.decimals = unsigned(field->Decimals());
            environment->RfcAddTypeField(type, description);
            nucOffset += description.nucLength;
            ucOffset += description.ucLength;
        }
        environment->RfcSetTypeLength(type, nucOffset, ucOffset);
        environment->RfcAddTypeDesc(QString(), type);
        shared.AddType(key, type);
    } catch (...) {
        try {
            environment->RfcDestroyTypeDesc(type);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Destroying the type description failed: ") + QString::fromUtf8(error.what()));
        }
        throw;
    }
    return type;
}

// ---- Calls ---------------------------------------------------------------------------------------

RFC_RC TServerFunctionRegistryZQ::TEntry::Route(RFC_CONNECTION_HANDLE connection, RFC_FUNCTION_HANDLE function,
                                                RFC_ERROR_INFO* errorInfo)
{
    const RFC_RC code = Dispatch(connection, function, errorInfo);
    // The RFC library closes the registration after this answer.
    if (code == RFC_EXTERNAL_FAILURE)
        TDruvServerConnectionThreadZQ::RegistrationClosing(connection);
    return code;
}

RFC_RC TServerFunctionRegistryZQ::TEntry::Dispatch(RFC_CONNECTION_HANDLE connection, RFC_FUNCTION_HANDLE function,
                                                   RFC_ERROR_INFO* errorInfo)
{
    try {
        TServerFunctionRegistryZQ& registry = Instance();
        TDruvServerFunctionZQ* through = nullptr;
        TDruvServerFunctionZQ* target = nullptr;
        {
            // The function of the receiving connection: same system id first, then none.
            std::lock_guard guard(registry.Lock);
            const auto find = [connection](const TEntry* entry) -> TDruvServerFunctionZQ* {
                if (entry) {
                    for (TDruvServerFunctionZQ* each : entry->Functions) {
                        if (each->FRouteHandle == connection)
                            return each;
                    }
                }
                return nullptr;
            };
            through = Installed;
            target = find(this);
            if (!target && !SystemID.isEmpty())
                target = find(registry.FindEntry(QString(), Name));
            if (target)
                ++target->FCallsRunning;
        }
        if (!target)
            return AnswerFailure(errorInfo, QStringLiteral("Server function '%1' was not found.").arg(Name));

        // Leaves the scope and tells waiting unpreparers on every path.
        struct TScopeGuard
        {
            TDruvServerFunctionZQ::TCallScope Scope;
            TServerFunctionRegistryZQ& Registry;
            ~TScopeGuard()
            {
                CallScopes() = Scope.Outer;
                std::lock_guard guard(Registry.Lock);
                --Scope.Target->FCallsRunning;
                Registry.CallEnded.notify_all();
            }
        } scope{{through, target, CallScopes()}, registry};
        CallScopes() = &scope.Scope;
        return target->Serve(function, errorInfo);
    } catch (const std::exception& error) {
        return AnswerFailure(errorInfo, QString::fromUtf8(error.what()));
    } catch (...) {
        return AnswerFailure(errorInfo, QStringLiteral("Server function '%1' failed.").arg(Name));
    }
}

RFC_RC TDruvServerFunctionZQ::Serve(RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
{
    RFC_RC result = RFC_OK;
    FFuncHandle = function;
    // Values cached from the previous call's container are stale now.
    TDruvEnvironmentZQ::ContainersChanged();
    try {
        // The items are the declaration the description was built from: only their values change.
        FInParameters->RefreshValues();
        FVarParameters->RefreshValues();
        // The library made the container with every out parameter at its type's initial value:
        // the values erased from the previous call need not be written into it again.
        for (TDruvParameterZQ* parameter : *FOutParameters) {
            if (!parameter->HasValueAdapter())
                continue;
            if (auto* adapter = dynamic_cast<TDruvTransportValueAdapterZQ*>(parameter->ValueAdapter().get()))
                adapter->EraseInNewContainer();
            else
                parameter->Erase();
        }
        for (TDruvTableZQ* table : *FTables) {
            table->SetActive(false);
            table->Open();
            table->Refresh();
        }
        try {
            DoExecute();
        } catch (const std::exception& error) {
            TDruvErrorActionZQ action = eaDefault;
            DoError(error, action);
            if (action != eaSilence)
                result = AnswerFailure(errorInfo, QString::fromUtf8(error.what()));
        }
    } catch (const std::exception& error) {
        // Reading the call's values failed, or an error handler raised.
        result = AnswerFailure(errorInfo, QString::fromUtf8(error.what()));
    } catch (...) {
        result = AnswerFailure(errorInfo, QStringLiteral("Server function '%1' failed.").arg(Name()));
    }
    ReleaseCall();
    return result;
}

void TDruvServerFunctionZQ::ReleaseCall()
{
    // The library frees the container when the callback returns: nothing may keep reading it.
    // Simple values hold no handle (their adapters ask FFuncHandle, and their caches are stale with
    // the container); a structure holds the handles of its place in the container and forgets them.
    FFuncHandle = nullptr;
    TDruvEnvironmentZQ::ContainersChanged();
    for (TDruvTableZQ* table : *FTables) {
        try {
            table->SetActive(false);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Closing table %1 failed: ").arg(table->Name()) + QString::fromUtf8(error.what()));
        }
    }
    for (TDruvParameterCollectionZQ* collection : {FInParameters.get(), FOutParameters.get(), FVarParameters.get()}) {
        for (TDruvParameterZQ* parameter : *collection) {
            if (parameter->HasValueAdapter() && parameter->GetDataType() == dtStructureZQ)
                parameter->AsStruct()->ForgetHandles();
        }
    }
}
