// The environment: finding, loading and binding the RFC library, the tracing switch and trace
// entry, the alias-file name in the registry, the library and system info rows, library clients
// and the forced unload.
#include "zqDruvCore.h"
#include "zqDruvCoreUtils.h"

#include "registry/zqRegistryStore.h"
#include "version/zqVersionRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <dlfcn.h>
#include <elf.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace {

const QString kEnvironmentClass = QStringLiteral("TDruvEnvironmentZQ");
const QString kRegistryKey = QStringLiteral("Software\\Tolvane\\Pelk");
const QString kCfgFileValue = QStringLiteral("CfgFile");

/// Guards creation and loading, the list of clients, the tracing switch of the instance and the
/// end of the forced unload.
std::recursive_mutex& EnvironmentLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/// Lets one forced unload run at a time: held while the clients are told, when the environment
/// lock is not.
std::recursive_mutex& UnloadLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/// The instance from its creation on: its load is traced through it.
std::atomic<TDruvEnvironmentZQ*> instance{nullptr};
// The tracer of the published instance. The trace entry takes a reference to it, so switching
// tracing off while other threads trace never frees a tracer that is in use.
std::atomic<std::shared_ptr<TDruvTracerZQ>> currentTracer;

std::vector<IDruvLibraryClientZQ*>& ClientList()
{
    static std::vector<IDruvLibraryClientZQ*> clients;
    return clients;
}

// Class-wide state of the environment.
std::mutex& SwitchLock()
{
    static std::mutex lock;
    return lock;
}
bool useTracing = false;
QString traceFileName;
void* rfcDllHandle = nullptr;
std::atomic<unsigned> rfcLibVersionMajor{0};

QString RunningProgramFolder()
{
    return QFileInfo(zq::platform::runningProgramFile()).path();
}

/// The folders of the library search: the program's folder, then LD_LIBRARY_PATH's items. An
/// item may be written in double quotes (a doubled quote inside stands for one).
QStringList SearchFolders(const QString& pathValue)
{
    QStringList items = (RunningProgramFolder() + u':' + pathValue).split(u':');
    if (pathValue.endsWith(u':'))
        items.removeLast();
    for (QString& item : items) {
        if (item.size() >= 2 && item.startsWith(u'"') && item.endsWith(u'"'))
            item = item.mid(1, item.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return items;
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString HandleText(const void* handle)
{
    return QString::number(quintptr(handle), 16).toUpper().rightJustified(8, u'0');
}

QString LoadErrorHead()
{
    return QStringLiteral("Could not initialize Pelk engine.\r\nSAP RFC NetWeaver library is required on the "
                          "machine.\r\nPlease install the library or contact technical support.\r\n\r\nReason : ");
}

} // namespace

std::atomic<bool> TDruvEnvironmentZQ::FTracingNow{false};
std::atomic<TDruvEnvironmentZQ*> TDruvEnvironmentZQ::FLoadedInstance{nullptr};
std::atomic<std::uint64_t> TDruvEnvironmentZQ::FContainerEpoch{1};
std::array<TDruvEnvironmentZQ::TContainerChangesZQ, std::size_t(1) << TDruvEnvironmentZQ::kContainerShardBits>
    TDruvEnvironmentZQ::FContainerChanges;

// ---- Life of the binding -------------------------------------------------------------------------

TDruvEnvironmentZQ::TDruvEnvironmentZQ()
{
    bool active = false;
    QString fileName;
    {
        std::lock_guard guard(SwitchLock());
        active = useTracing;
        fileName = traceFileName;
    }
    InternalSetTracing(active, fileName);
}

TDruvEnvironmentZQ::~TDruvEnvironmentZQ()
{
    try {
        UnloadLibrary();
    } catch (...) {
        // Unloading must not throw out of a destructor; the trace line is the only loss.
    }
    FTracer.reset();
}

TDruvEnvironmentZQ* TDruvEnvironmentZQ::Instance()
{
    // Every value access asks for the environment: once loaded it costs one load, no lock.
    if (TDruvEnvironmentZQ* loaded = FLoadedInstance.load(std::memory_order_acquire))
        return loaded;
    std::lock_guard guard(EnvironmentLock());
    // Another thread may have loaded it while this one waited, or this thread asks again from
    // inside its own load (the lock is re-entrant).
    if (TDruvEnvironmentZQ* existing = instance.load())
        return existing;
    auto* created = new TDruvEnvironmentZQ();
    Publish(created);
    try {
        created->LoadLibrary();
    } catch (...) {
        Publish(nullptr);
        delete created;
        throw;
    }
    FLoadedInstance.store(created, std::memory_order_release);
    return created;
}

void TDruvEnvironmentZQ::Publish(TDruvEnvironmentZQ* value)
{
    instance.store(value);
    std::shared_ptr<TDruvTracerZQ> tracer = value ? value->FTracer : nullptr;
    currentTracer.store(tracer);
    FTracingNow.store(tracer != nullptr);
}

bool TDruvEnvironmentZQ::IsLibaryLoaded()
{
    return FLoadedInstance.load(std::memory_order_acquire) != nullptr;
}

QString TDruvEnvironmentZQ::RfcDllFileName()
{
    return QStringLiteral("libsapnwrfc.so");
}

unsigned TDruvEnvironmentZQ::RfcLibVersionMajor()
{
    return rfcLibVersionMajor;
}

TDruvEnvironmentZQ* DruvInitialize()
{
    return TDruvEnvironmentZQ::Instance();
}

void DruvFinalize()
{
    TDruvEnvironmentZQ::ForceUnloadLibrary();
}

void TDruvEnvironmentZQ::LoadLibrary()
{
    if (FLibraryLoaded)
        return;
    TraceEnv(QStringLiteral("Loading SAP RFC library [") + RfcDllFileName() + QStringLiteral("] ..."));
    LoadRfcDll();
    InitEntryPoints();
    InitRfcLibVersion();
    TraceEnv(QStringLiteral("... loaded"));
    FLibraryLoaded = true;
}

void TDruvEnvironmentZQ::LoadRfcDll()
{
    TraceEnv(QStringLiteral("LoadRfcDll - begin"));
    // A library loaded by an earlier failed attempt is released before its handle is dropped.
    if (rfcDllHandle) {
        dlclose(rfcDllHandle);
        rfcDllHandle = nullptr;
    }

    const QString pathValue = qEnvironmentVariable("LD_LIBRARY_PATH");
    if (!pathValue.isEmpty()) {
        const QStringList folders = SearchFolders(pathValue);
        TraceEnv(QStringLiteral("LoadRfcDll - Path item count = ") + QString::number(folders.size()));
        for (const QString& folder : folders) {
            const QString candidate = JoinPath(folder, RfcDllFileName());
            TraceEnv(QStringLiteral("LoadRfcDll - Verify file: ") + candidate);
            if (!QFileInfo::exists(candidate) || !IsNativePlatformTypeVersion(candidate)) {
                TraceEnv(QStringLiteral("LoadRfcDll - Verify file result: Failed"));
                continue;
            }
            TraceEnv(QStringLiteral("LoadRfcDll - Verify file result: Ok"));
            // There is no per-process library search folder here; the current folder stays as it is.
            TraceEnv(QStringLiteral("LoadRfcDll - pSetDllDirectory = nil"));
            TraceEnv(QStringLiteral("LoadRfcDll - SafeLoadLibrary(") + candidate + u')');
            if (void* handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL)) {
                rfcDllHandle = handle;
                TraceEnv(QStringLiteral("LoadRfcDll - SafeLoadLibrary(): FRfcDllHandle = $") + HandleText(handle));
                break;
            }
        }
    }

    if (!rfcDllHandle) {
        TraceEnv(QStringLiteral("LoadRfcDll - FRfcDllHandle = 0 -> LoadLibraryEx(") + RfcDllFileName() + u')');
        void* handle = dlopen(QFile::encodeName(RfcDllFileName()).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            const QString reason = QString::fromLocal8Bit(error ? error : "unknown error").trimmed();
            TraceEnv(QStringLiteral("LoadRfcDll - Error: ") + reason);
            throw EDruvExceptionZQ(LoadErrorHead() + QStringLiteral("Error when loading the SAP RFC NetWeaver library - [%1]. %2")
                                                         .arg(RfcDllFileName(), reason),
                                   EDruvExceptionZQ::TNoTraceZQ{});
        }
        rfcDllHandle = handle;
        TraceEnv(QStringLiteral("LoadRfcDll - LoadLibraryEx(): FRfcDllHandle = $") + HandleText(handle));
    }
    TraceEnv(QStringLiteral("LoadRfcDll - end"));
}

TDruvPlatformTypeZQ TDruvEnvironmentZQ::GetPlatformType(const QString& fileName)
{
    TraceEnv(QStringLiteral("GetPlatformType - begin"));
    TraceEnv(QStringLiteral("GetPlatformType - FileName: ") + fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        TraceEnv(QStringLiteral("GetPlatformType - exception"));
        TraceEnv(QStringLiteral("GetPlatformType - end"));
        return ptUnknownZQ;
    }
    // e_ident (16 bytes), e_type (2), e_machine (2): the same place in 32- and 64-bit files.
    const QByteArray header = file.read(20);
    if (header.size() < 20 || !header.startsWith(ELFMAG))
        return ptUnknownZQ;
    const auto elfClass = static_cast<unsigned char>(header[EI_CLASS]);
    const bool bigEndian = static_cast<unsigned char>(header[EI_DATA]) == ELFDATA2MSB;
    const auto low = static_cast<unsigned char>(header[18]);
    const auto high = static_cast<unsigned char>(header[19]);
    const unsigned machine = bigEndian ? (low << 8 | high) : (high << 8 | low);
    TDruvPlatformTypeZQ type = ptOtherZQ;
    if (machine == EM_386 && elfClass == ELFCLASS32)
        type = pt32BitZQ;
    else if (machine == EM_X86_64 && elfClass == ELFCLASS64)
        type = pt64BitZQ;
    TraceEnv(QStringLiteral("GetPlatformType - PlatformType = ") + TDruvPlatformTypeHelperZQ::ToString(type));
    TraceEnv(QStringLiteral("GetPlatformType - end"));
    return type;
}

bool TDruvEnvironmentZQ::IsNativePlatformTypeVersion(const QString& fileName)
{
    return GetPlatformType(fileName) == TDruvPlatformTypeHelperZQ::C_Native;
}

void TDruvEnvironmentZQ::InitEntryPoints()
{
    TraceEnv(QStringLiteral("Initializing entry points of RFC - begin"));
#define PELK_RESOLVE(name, ret, params) F.name = reinterpret_cast<name##Fn>(GetEntryPointAddress(#name));
    PELK_NWRFC_ENTRY_POINTS(PELK_RESOLVE)
#undef PELK_RESOLVE
    TraceEnv(QStringLiteral("Initializing entry points of RFC - end"));
}

void* TDruvEnvironmentZQ::GetEntryPointAddress(const char* name)
{
    void* address = dlsym(rfcDllHandle, name);
    if (!address)
        throw EDruvExceptionZQ(LoadErrorHead() +
                                   QStringLiteral("Entry point [%1] was not found in the SAP RFC NetWeaver library - [%2]")
                                       .arg(QString::fromLatin1(name), RfcDllFileName()),
                               EDruvExceptionZQ::TNoTraceZQ{});
    return address;
}

void TDruvEnvironmentZQ::InitRfcLibVersion()
{
    unsigned major = 0, minor = 0, patch = 0;
    RfcGetVersion(major, minor, patch);
    if (major == 0) {
        // The loaded module's version record, when it has one: the first two characters of its
        // file version as a decimal number.
        const QString module = zq::platform::moduleFileOfAddress(reinterpret_cast<const void*>(F.RfcInit));
        if (const auto record = zq::platform::readVersionRecord(module)) {
            const QString fileVersion = record->stringValue(u"FileVersion").value_or(QString());
            if (!fileVersion.isEmpty()) {
                bool ok = false;
                const int value = fileVersion.left(2).toInt(&ok);
                if (!ok)
                    throw zq::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(fileVersion.left(2)));
                major = unsigned(value);
            }
        }
    }
    rfcLibVersionMajor = major;
    TraceEnv(QStringLiteral("FRfcLibVersionMajor = ") + QString::number(major));
}

void TDruvEnvironmentZQ::UnloadLibrary()
{
    if (!FLibraryLoaded)
        return;
    InternalTraceEnv(QStringLiteral("Unloading SAP RFC library [") + RfcDllFileName() + QStringLiteral("] ..."));
    if (rfcDllHandle)
        dlclose(rfcDllHandle);
    rfcDllHandle = nullptr;
    F = TEntryPointsZQ{};
    InternalTraceEnv(QStringLiteral("... unloaded"));
    FLibraryLoaded = false;
}

// ---- Library clients -----------------------------------------------------------------------------

void TDruvEnvironmentZQ::AddClient(IDruvLibraryClientZQ* client)
{
    std::lock_guard guard(EnvironmentLock());
    ClientList().push_back(client);
}

void TDruvEnvironmentZQ::RemoveClient(IDruvLibraryClientZQ* client)
{
    std::lock_guard guard(EnvironmentLock());
    auto& clients = ClientList();
    const auto found = std::find(clients.begin(), clients.end(), client);
    if (found != clients.end())
        clients.erase(found);
}

void TDruvEnvironmentZQ::ForceUnloadLibrary()
{
    std::lock_guard unloadGuard(UnloadLock());
    // Every client is told, oldest first, even when one of them fails; the first failure is
    // raised once all were told and the library is gone. A client is told without the
    // environment lock: it may wait for threads that need the lock (a server's threads ending
    // their calls and freeing their objects), which would otherwise never come.
    std::exception_ptr firstFailure;
    std::unique_lock guard(EnvironmentLock());
    auto& clients = ClientList();
    while (!clients.empty()) {
        IDruvLibraryClientZQ* client = clients.front();
        guard.unlock();
        try {
            client->OnUnload();
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
        guard.lock();
        if (!clients.empty() && clients.front() == client)
            clients.erase(clients.begin());
    }
    // Still under the lock from the last look at the list: a client registered meanwhile was told.
    FLoadedInstance.store(nullptr, std::memory_order_release);
    if (TDruvEnvironmentZQ* old = instance.load()) {
        Publish(nullptr);
        delete old;
    }
    // Nothing can call a retired callback thunk once the library is unloaded.
    DruvReleaseRetiredThunks();
    guard.unlock();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

TDruvLibraryClientZQ::TDruvLibraryClientZQ()
{
    TDruvEnvironmentZQ::AddClient(this);
    FRegistered = true;
}

TDruvLibraryClientZQ::~TDruvLibraryClientZQ()
{
    if (FRegistered)
        TDruvEnvironmentZQ::RemoveClient(this);
}

void TDruvLibraryClientZQ::OnUnload()
{
    // Leaves the list even when the heir fails, so the forced unload goes on with the others.
    struct Leave
    {
        TDruvLibraryClientZQ* self;
        ~Leave()
        {
            self->FEnvironment = nullptr;
            if (self->FRegistered) {
                self->FRegistered = false;
                TDruvEnvironmentZQ::RemoveClient(self);
            }
        }
    } leave{this};
    InternalOnUnload();
}

TDruvEnvironmentZQ* TDruvLibraryClientZQ::GetEnvironment()
{
    if (!FEnvironment) {
        FEnvironment = TDruvEnvironmentZQ::Instance();
        // A client that survived a forced unload joins the list again, so the next unload tells it.
        if (!FRegistered) {
            TDruvEnvironmentZQ::AddClient(this);
            FRegistered = true;
        }
    }
    return FEnvironment;
}

// ---- Tracing switch and trace entry --------------------------------------------------------------

void TDruvEnvironmentZQ::SetTracing(bool active, const QString& fileName)
{
    {
        std::lock_guard guard(SwitchLock());
        useTracing = active;
        traceFileName = fileName;
    }
    // The lock keeps the switch from racing the creation or the forced unload of the environment.
    std::lock_guard guard(EnvironmentLock());
    if (TDruvEnvironmentZQ* current = instance.load())
        current->InternalSetTracing(active, fileName);
}

void TDruvEnvironmentZQ::GetTracing(bool& active, QString& fileName)
{
    fileName.clear();
    std::lock_guard guard(EnvironmentLock());
    if (const TDruvEnvironmentZQ* current = instance.load()) {
        active = current->FTracer && current->FTracer->Active();
        if (current->FTracer)
            fileName = current->FTracer->TraceWriter()->TraceFileName();
        return;
    }
    std::lock_guard switchGuard(SwitchLock());
    active = useTracing;
    fileName = traceFileName;
}

void TDruvEnvironmentZQ::InternalSetTracing(bool active, const QString& fileName)
{
    const bool published = instance.load() == this;
    if (FTracer) {
        if (published) {
            FTracingNow.store(false);
            currentTracer.store(nullptr);
        }
        FTracer.reset(); // the last thread that still traces through it frees it
    }
    if (!active)
        return;

    QString name = fileName;
    if (name.isEmpty()) {
        timespec uptime{};
        clock_gettime(CLOCK_MONOTONIC, &uptime);
        const auto ticks = std::int32_t(std::int64_t(uptime.tv_sec) * 1000 + uptime.tv_nsec / 1000000);
        name = QStringLiteral("./Druv%1.trc").arg(ticks);
    }
    auto tracer = std::make_shared<TDruvTracerZQ>([] { return std::make_unique<TInfoReportTraceWriter>(); }, name, false);
    tracer->SetActive(true); // raises when the file cannot be created; the tracer then goes
    FTracer = tracer;
    if (published) {
        currentTracer.store(tracer);
        FTracingNow.store(true);
    }
}

void TDruvEnvironmentZQ::Trace(const QString& objClassName, const QString& text)
{
    if (!FTracingNow.load(std::memory_order_relaxed))
        return;
    if (const std::shared_ptr<TDruvTracerZQ> tracer = currentTracer.load())
        tracer->AddTraceMsg(std::make_unique<TDruvTraceTechMessageZQ>(objClassName, QStringLiteral("---"), text,
                                                                       mtInformationZQ));
}

void TDruvEnvironmentZQ::TraceEnv(const QString& text)
{
    Trace(kEnvironmentClass, text);
}

void TDruvEnvironmentZQ::InternalTrace(const QString& objClassName, const QString& text) const
{
    if (FTracer)
        FTracer->AddTraceMsg(std::make_unique<TDruvTraceTechMessageZQ>(objClassName, QStringLiteral("---"), text,
                                                                        mtInformationZQ));
}

void TDruvEnvironmentZQ::InternalTraceEnv(const QString& text) const
{
    InternalTrace(kEnvironmentClass, text);
}

void TDruvEnvironmentZQ::TInfoReportTraceWriter::WriteTraceHeader()
{
    TDruvTraceFileWriterZQ::WriteTraceHeader();
    WriteLine(TDruvInfoZQ::GetReportAsString(QStringLiteral("\r\n")));
}

// ---- Alias-file name -----------------------------------------------------------------------------

QString TDruvEnvironmentZQ::ReadCfgFileName()
{
    using namespace zq::platform;
    for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        Registry registry(hive, RegistryAccess::ReadOnly);
        if (registry.openKeyReadOnly(kRegistryKey))
            return registry.readString(kCfgFileValue);
    }
    return {};
}

void TDruvEnvironmentZQ::WriteCfgFileName(const QString& value)
{
    using namespace zq::platform;
    try {
        Registry registry(RegistryHive::CurrentUser, RegistryAccess::ReadWrite);
        if (registry.openKey(kRegistryKey, true)) {
            registry.writeString(kCfgFileValue, value);
            return;
        }
    } catch (const RegistryError&) {
        // Reported below with the library's own message.
    }
    throw EDruvExceptionZQ(QStringLiteral("Cannot save the config file name into the registry.\r\nPlease ensure "
                                          "that the application is run with administration privileges."));
}

// ---- Info rows -----------------------------------------------------------------------------------

namespace {

QStringList FileInfoLines(const QString& file)
{
    QStringList lines;
    std::uint32_t size = 0;
    if (!DruvGetFileSize(file, size))
        size = 0;
    lines << QStringLiteral("Size=") + QString::number(size);
    const QString version = DruvGetVersionName(file);
    if (!version.isEmpty())
        lines << QStringLiteral("Version=") + version;
    const QString folder = QFileInfo(file).absolutePath();
    lines << QStringLiteral("Path=") + (folder.endsWith(u'/') ? folder : folder + u'/');
    return lines;
}

/// Every file of that name (or matching that mask) in the search folders that is built for this
/// processor. Diagnostics only: nothing is loaded and nothing raises.
QStringList FindLibrary(const QString& nameOrMask)
{
    QStringList found;
    const bool isMask = nameOrMask.contains(u'*');
    const QString pathValue = qEnvironmentVariable("LD_LIBRARY_PATH");
    const QStringList folders = pathValue.isEmpty() ? QStringList{RunningProgramFolder()} : SearchFolders(pathValue);
    auto consider = [&found](const QString& candidate) {
        if (QFileInfo(candidate).isFile() && TDruvEnvironmentZQ::IsNativePlatformTypeVersion(candidate))
            found << candidate;
    };
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        if (isMask) {
            const QDir dir(folder);
            for (const QString& entry : dir.entryList({nameOrMask}, QDir::Files, QDir::Unsorted))
                consider(dir.filePath(entry));
        } else {
            consider(JoinPath(folder, nameOrMask));
        }
    }
    if (found.isEmpty() && !isMask) {
        // Where the system loader would find it, looked up without loading it.
        for (const char* folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64",
                                   "/lib", "/usr/lib", "/usr/local/lib"}) {
            const QString candidate = JoinPath(QString::fromLatin1(folder), nameOrMask);
            if (QFileInfo(candidate).isFile() && TDruvEnvironmentZQ::IsNativePlatformTypeVersion(candidate)) {
                found << candidate;
                break;
            }
        }
    }
    return found;
}

void GetLibraryInfo(const QString& nameOrMask, TDruvNameValuesListZQ& rows)
{
    const QStringList files = FindLibrary(nameOrMask);
    for (const QString& file : files)
        rows.Add(QFileInfo(file).fileName(), FileInfoLines(file));
    if (files.isEmpty())
        rows.Add(nameOrMask, QStringLiteral("Not found"));
}

} // namespace

void TDruvEnvironmentZQ::GetSystemInfo(TDruvNameValuesListZQ& rows)
{
    rows.Add(QStringLiteral("OS Version"), QStringLiteral("%1 (%2 %3, %4)")
                                               .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                                    QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture()));
    rows.Add(QStringLiteral("PATH Variable"), qEnvironmentVariable("LD_LIBRARY_PATH"));
}

void TDruvEnvironmentZQ::GetRfcLibraryInfo(TDruvNameValuesListZQ& rows)
{
    QString loadedModule;
    {
        std::lock_guard guard(EnvironmentLock());
        if (const TDruvEnvironmentZQ* current = instance.load(); current && current->FLibraryLoaded)
            loadedModule = zq::platform::moduleFileOfAddress(reinterpret_cast<const void*>(current->F.RfcInit));
    }
    if (!loadedModule.isEmpty()) {
        QStringList lines = FileInfoLines(loadedModule);
        lines << QStringLiteral("Loaded");
        rows.Add(QFileInfo(loadedModule).fileName(), lines);
    } else {
        GetLibraryInfo(RfcDllFileName(), rows);
    }
    for (const QString& companion : {QStringLiteral("libicuuc.so*"), QStringLiteral("libicui18n.so*"),
                                     QStringLiteral("libicudata.so*"), QStringLiteral("libsapucum.so"),
                                     QStringLiteral("libicudecnumber.so")})
        GetLibraryInfo(companion, rows);
}

// ---- Root objects --------------------------------------------------------------------------------

void TDruvTracingObjectZQ::Trace(const QString& className, const QString& message) const
{
    TDruvEnvironmentZQ::Trace(className, message);
}

void TDruvTracingObjectZQ::Trace(const QString& message) const
{
    if (TDruvEnvironmentZQ::IsTracing())
        TDruvEnvironmentZQ::Trace(ClassName(), message);
}

// ---- ABAP type letters ---------------------------------------------------------------------------

TDruvDataTypeZQ TDruvEnvironmentZQ::ExID2TypeHandle(const QString& exID, const TDruvCustomConnectionZQ* connection,
                                                    bool raiseError)
{
    return TDruvDataTypeHelperZQ::FromExID(exID, connection, raiseError);
}

QString TDruvEnvironmentZQ::TypeHandle2ExID(TDruvDataTypeZQ type, const TDruvCustomConnectionZQ* connection)
{
    return TDruvDataTypeHelperZQ::ToExID(type, connection);
}

// ---- Unit start and end --------------------------------------------------------------------------

/// Runs when the module that holds the core is unloaded (or the program ends): the forced unload,
/// then the report of trace files written.
struct TDruvCoreUnitZQ
{
    TDruvCoreUnitZQ()
    {
        // Process-wide tables used at unload are made first, so they are destroyed after this.
        EnvironmentLock();
        UnloadLock();
        ClientList();
        (void)TDruvTracerZQ::TraceFileList();
        DruvReleaseRetiredThunks();
    }
    ~TDruvCoreUnitZQ()
    {
        try {
            DruvFinalize();
        } catch (...) {
            // Nothing can be reported to anyone at this point.
        }
        TDruvTracerZQ::ReportTraceFiles();
    }
};

namespace {
TDruvCoreUnitZQ coreUnit;
}
