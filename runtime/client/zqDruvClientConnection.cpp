// The client connection: logon, data-format detection, info sections and the call lock.
#include "zqDruvClientConnection.h"
#include "zqDruvClientFunctions.h"
#include "zqDruvClientConnectionInternal.h"
#include "zqDruvClientUtils.h"
#include "textfile/zqTextFile.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {
/// The registered login providers, in registration order.
std::vector<TDruvClientLoginProviderRefZQ>& LoginProviders()
{
    // A function-local static, so it is built on first use; every connection in the process shares
    // this one list, and nothing here locks it.
    static std::vector<TDruvClientLoginProviderRefZQ> providers;
    return providers;
}

/// The lines of one info section: a name set twice keeps its first place and its last value, and
/// an empty value shows as two single quotes.
class TInfoSection final
{
public:
    // Replaces the first line whose name matches case-insensitively, keeping that line's place but
    // taking the new name's spelling. For example, Set("User","a") then Set("USER","") leaves one
    // line, "USER=''", where "User=a" stood.
    void Set(const QString& name, const QString& value)
    {
        const QString line = name + u'=' + (value.isEmpty() ? QStringLiteral("''") : value);
        const QString prefix = name + u'=';
        for (QString& existing : FLines) {
            // The prefix includes the '=', so setting "A" never matches an existing "AB=x".
            if (existing.startsWith(prefix, Qt::CaseInsensitive)) {
                existing = line;
                return;
            }
        }
        FLines.append(line);
    }
    [[nodiscard]] const QStringList& Lines() const { return FLines; }

private:
    QStringList FLines;
};

/// The block of a destination in the RFC library's configuration file: the lines after its
/// "DEST=<destination>" line up to a line without a name or the next destination's DEST line.
QStringList DestinationBlock(const QString& fileName, const QString& destination)
{
    // A read failure is only traced and gives an empty list, and GetInfo then leaves out the
    // destination section.
    QStringList lines;
    try {
        zq::platform::TextFile file(fileName);
        lines = zq::platform::TextFile::splitLines(file.read());
    } catch (const zq::platform::TextFileError& error) {
        TDruvEnvironmentZQ::Trace(QStringLiteral("TDruvClientConnectionZQ"), error.message());
        return {};
    }
    // Collecting through TInfoSection collapses a name that is repeated in the block and shows
    // empty values as ''.
    TInfoSection section;
    bool inBlock = false;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        // A line without '=' gets an empty name, and once inside the block that ends it.
        const QString name = equals < 0 ? QString() : line.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        const bool isDest = name.compare(QLatin1String("DEST"), Qt::CaseInsensitive) == 0;
        if (!inBlock) {
            // Example: for destination "abc" and the lines "DEST=ABC", "TYPE=A", "ASHOST=h", "",
            // "DEST=XYZ", the block starts after the first line, collects TYPE and ASHOST, and
            // stops at the blank line.
            inBlock = isDest && value.compare(destination, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (name.isEmpty() || isDest)
            break;
        // Only non-empty secrets are masked; an empty secret still shows as ''.
        section.Set(name, TDruvClientAliasHelperZQ::IsSecretParameter(name) && !value.isEmpty()
                              ? TDruvClientAliasHelperZQ::MaskedValue()
                              : value);
    }
    return section.Lines();
}
} // namespace

// ---- Life --------------------------------------------------------------------------------------------

TDruvClientConnectionZQ::TDruvClientConnectionZQ()
    : FAliasFileName(zqDruvClientInternal::ConfiguredAliasFileName()),
      FParams(std::make_unique<TDruvClientAliasZQ>(DruvUncounted<IDruvDataFormatProviderZQ>(this))),
      FResultAlias(std::make_unique<TDruvClientAliasZQ>(DruvUncounted<IDruvDataFormatProviderZQ>(this)))
{
    // While the connection is inactive, GetDataFormat answers this Params format, so it starts
    // from its defaults.
    FParams->DataFormat()->RestoreDefaults();
    // Any change to Params closes an open connection through ParamsChanging, so an open connection
    // never runs on logon data that has since changed.
    FParams->SetOnChanging([this](TObject* sender) { ParamsChanging(sender); });
}

TDruvClientConnectionZQ::~TDruvClientConnectionZQ()
{
    // The handler captures this, so it is detached before the connection is torn down and FParams
    // is destroyed after it.
    FParams->SetOnChanging({});
    try {
        // Only std::exception is caught and traced, so a failing close cannot escape the
        // destructor as one.
        SetActive(false);
    } catch (const std::exception& error) {
        Trace(QStringLiteral("Closing on destruction failed: ") + QString::fromUtf8(error.what()));
    }
    // Runs whether or not the close succeeded, so no transaction handle outlives the connection.
    DropTransaction();
}

void TDruvClientConnectionZQ::ParamsChanging(TObject* /*sender*/)
{
    SetActive(false);
}

// ---- Login providers ----------------------------------------------------------------------------------

void TDruvClientConnectionZQ::RegisterLoginProvider(const TDruvClientLoginProviderRefZQ& provider)
{
    auto& providers = LoginProviders();
    // A null provider is ignored, and equality is by the object pointed to, so the same provider
    // is never listed twice.
    if (provider && std::find(providers.begin(), providers.end(), provider) == providers.end())
        providers.push_back(provider);
}

void TDruvClientConnectionZQ::UnregisterLoginProvider(const TDruvClientLoginProviderRefZQ& provider)
{
    auto& providers = LoginProviders();
    // Removes every equal entry; an unknown or null provider leaves the list unchanged.
    providers.erase(std::remove(providers.begin(), providers.end(), provider), providers.end());
}

void TDruvClientConnectionZQ::EnumLanguages(const TDruvClientEnumStringProcZQ& proc)
{
    static const char16_t* const kLanguages[] = {u"CS", u"DE", u"DA", u"EL", u"EN", u"ES", u"ET", u"FI", u"FR",
                                                 u"HE", u"HR", u"HU", u"IT", u"JA", u"KO", u"LT", u"LV", u"MS",
                                                 u"NL", u"NO", u"PL", u"PT", u"RO", u"RU", u"SK", u"SL", u"SV",
                                                 u"TH", u"TR", u"UK", u"Z1", u"ZF", u"ZH"};
    for (const char16_t* language : kLanguages)
        proc(QString::fromUtf16(language));
}

// ---- Settings ------------------------------------------------------------------------------------------

void TDruvClientConnectionZQ::SetAliasFileName(const QString& value)
{
    // An equal value keeps an open connection; a new value closes it before storing, so the next
    // Open uses the new file.
    if (value == FAliasFileName)
        return;
    SetActive(false);
    FAliasFileName = value;
}

void TDruvClientConnectionZQ::SetAliasName(const QString& value)
{
    // Same rule as SetAliasFileName: a change closes first, then stores.
    if (value == FAliasName)
        return;
    SetActive(false);
    FAliasName = value;
}

void TDruvClientConnectionZQ::SetActive(bool value)
{
    // Asking for the current state neither reopens nor closes.
    if (value == Active())
        return;
    if (value)
        Open();
    else
        Close();
}

TDruvDataFormatZQ* TDruvClientConnectionZQ::GetDataFormat() const
{
    const std::unique_ptr<TDruvClientAliasZQ>& alias = Active() ? FResultAlias : FParams;
    return alias ? alias->DataFormat() : nullptr;
}

TDruvCustomAliasListClassZQ TDruvClientConnectionZQ::GetAliasStorageClass() const
{
    return [] { return std::unique_ptr<TDruvClientCustomAliasListZQ>(std::make_unique<TDruvClientFileAliasListZQ>()); };
}

std::unique_ptr<TDruvClientCustomAliasListZQ> TDruvClientConnectionZQ::CreateAliasStorage() const
{
    // Goes through the virtual GetAliasStorageClass, so a descendant's override decides which list
    // reads the alias file.
    return GetAliasStorageClass()();
}

// ---- Open and close -----------------------------------------------------------------------------------

void TDruvClientConnectionZQ::Open()
{
    CheckInactive();
    // The handler runs before the merge, so its edits to Params or the alias settings reach this
    // open; the SetActive(false) they trigger does nothing while inactive.
    if (!BeforeConnectEvent().IsEmpty())
        BeforeConnectEvent().Call(this);
    MergeLogonData();
    // A false result from InternalLogin aborts silently; InternalLogin raises instead when neither
    // OnLogin nor any provider exists.
    if (FLoginPrompt && !InternalLogin())
        throw zq::EAbort();
    // Checked after the login step, so credentials supplied by a handler or provider count.
    if (!FResultAlias->IsLoginPossible())
        throw EDruvExceptionZQ(QStringLiteral("Authentication parameters for the connection is not fully specified.\r\n"
                                              "Please, check that Client, User Name, Language and Password are defined."));
    TDruvConnectionParamsZQ* parameters = FResultAlias->GetConnectionParameters();
    if (!parameters || parameters->IsEmpty())
        throw EDruvExceptionZQ(QStringLiteral("Connection parameters are empty"));

    DruvInBusyState(*this, [this] {
        // AfterConnect runs only once OpenRfcConnection has returned without raising.
        OpenRfcConnection();
        if (!AfterConnectEvent().IsEmpty())
            AfterConnectEvent().Call(this);
    });
}

void TDruvClientConnectionZQ::MergeLogonData()
{
    // Without an alias name, the merged data is a plain copy of Params.
    if (FAliasName.isEmpty()) {
        FResultAlias->Assign(FParams.get());
        return;
    }
    FResultAlias->Clear();
    // An empty AliasFileName falls back to the configured file name; when that is empty too, no
    // alias is read and the cleared alias takes only Params' values.
    const QString fileName = FAliasFileName.isEmpty() ? TDruvEnvironmentZQ::ReadCfgFileName() : FAliasFileName;
    if (!fileName.isEmpty()) {
        std::unique_ptr<TDruvClientCustomAliasListZQ> storage = CreateAliasStorage();
        storage->SetFileName(fileName);
        storage->Open();
        FResultAlias->Assign(storage->AliasByName(FAliasName));
    }
    // Applied last, so Params is merged over whatever the alias file supplied.
    FResultAlias->OverrideBy(FParams.get());
}

void TDruvClientConnectionZQ::OpenRfcConnection()
{
    TDruvEnvironmentZQ* environment = GetEnvironment();
    const std::vector<RFC_CONNECTION_PARAMETER> parameters = FResultAlias->GetConnectionParameters()->AsArray();
    const RFC_CONNECTION_HANDLE handle = environment->RfcOpenConnection(parameters);
    // Stored before the try, so AbandonOpen can find and close the handle if anything below fails.
    SetHandle(handle);
    try {
        RFC_ATTRIBUTES attributes{};
        environment->RfcGetConnectionAttributes(handle, attributes);
        Attributes()->Initialize(attributes);
        // The qualified call bypasses this class's SetActive, which would call Open again. Marking
        // the connection active here lets the Active() check below tell whether detection
        // disconnected it.
        TDruvCustomConnectionZQ::SetActive(true);
        // Clears any transaction left over from a previous connection before the new one is used.
        DropTransaction();
        DoDetectActualDataFormat();
        // An error handler silenced a failure that dropped the connection while detecting: the
        // open failed, whatever the handler chose for the call.
        if (!Active())
            throw EDruvExceptionZQ(QStringLiteral("The connection was lost while the partner's data format was being "
                                                  "detected."));
        TraceConnectionInfo();
    } catch (...) {
        // Any exception, including one raised by the base class, closes and resets everything; the
        // original exception is then rethrown unchanged.
        AbandonOpen();
        throw;
    }
}

void TDruvClientConnectionZQ::AbandonOpen() noexcept
{
    // A forced disconnect during the detection has forgotten the handle: the RFC library closed
    // that connection itself (codes 1, 3 and 6).
    if (RFC_CONNECTION_HANDLE handle = Handle()) {
        try {
            GetEnvironment()->RfcCloseConnection(handle);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Closing the connection after a failed open failed: ") + QString::fromUtf8(error.what()));
        }
    }
    DropTransaction();
    SetHandle(nullptr);
    TDruvCustomConnectionZQ::SetActive(false);
    // The detected values go back to auto-detect, so nothing from a partner that was half-opened
    // is kept.
    FDetectedIntType = itAutoDetect;
    FDetectedFloatType = ftAutoDetect;
    FDetectedBytesPerChar = bcAutoDetect;
}

void TDruvClientConnectionZQ::Close()
{
    // Closing unprepares the functions: not while another thread's call uses one of them.
    const std::lock_guard lock(FCallLock);
    // The lock is recursive, so a thread that holds it for a call can still close.
    TDruvCustomConnectionZQ::Close();
}

bool TDruvClientConnectionZQ::InternalLogin()
{
    // A handler takes precedence and always counts as success, even when it changed nothing; the
    // providers are then not asked.
    if (FOnLogin) {
        FOnLogin(this, FResultAlias.get());
        return true;
    }
    // Iterates over a copy, so a provider that registers or unregisters during its call does not
    // invalidate the loop.
    const std::vector<TDruvClientLoginProviderRefZQ> providers = LoginProviders();
    if (providers.empty())
        throw EDruvExceptionZQ(QStringLiteral("There is no way to log in to the server.\r\n"
                                              "Please, check that a logging procedure is assigned."));
    for (const TDruvClientLoginProviderRefZQ& provider : providers) {
        // The values are re-read on each pass, so changes made by a provider that then declines
        // are thrown away. The first provider that answers true wins.
        QString client = FResultAlias->CLIENT();
        QString user = FResultAlias->USER();
        QString password = FResultAlias->PASSWD();
        QString language = FResultAlias->LANG();
        if (provider->GetLoginData(client, user, password, language)) {
            FResultAlias->SetUSER(user);
            FResultAlias->SetPASSWD(password);
            FResultAlias->SetCLIENT(client);
            FResultAlias->SetLANG(language);
            return true;
        }
    }
    return false;
}

void TDruvClientConnectionZQ::InternalOnUnload()
{
    TDruvCustomConnectionZQ::InternalOnUnload();
    // Clears the handle and id directly, without DropTransaction.
    FTransactionHandle = nullptr;
    FTransactionID.clear();
}

void TDruvClientConnectionZQ::InternalClose()
{
    // Closing and a forced disconnect (below) both drop the pending transaction.
    DropTransaction();
}

void TDruvClientConnectionZQ::InternalForceDisconnect()
{
    DropTransaction();
}

// ---- The partner's data format ------------------------------------------------------------------------

void TDruvClientConnectionZQ::DoDetectActualDataFormat()
{
    // The base values are set first and stay in place when the call below fails or is silenced.
    TDruvCustomConnectionZQ::DoDetectActualDataFormat();
    const std::unique_ptr<TDruvSystemInfoZQ> systemInfo = TDruvClientFunctionFactoryZQ::CreateSystemInfo();
    systemInfo->SetConnection(this);
    // A failure silenced by an error handler leaves the base values rather than reading the
    // exports of a call that did not happen.
    if (!systemInfo->ExecFunction(true) || !systemInfo->Prepared())
        return;
    TDruvFieldCollectionZQ* info = systemInfo->OutParameterByName(QStringLiteral("RFCSI_EXPORT"))->SubFields();
    const QString charType = info->ItemByName(QStringLiteral("RFCCHARTYP"))->AsString();
    const QString intType = info->ItemByName(QStringLiteral("RFCINTTYP"))->AsString();
    const QString floatType = info->ItemByName(QStringLiteral("RFCFLOTYP"))->AsString();
    const std::int32_t current = systemInfo->OutParameterByName(QStringLiteral("CURRENT_RESOURCES"))->AsInteger();
    const std::int32_t maximal = systemInfo->OutParameterByName(QStringLiteral("MAXIMAL_RESOURCES"))->AsInteger();

    // Only these two character-type codes mean two bytes; any other value, empty included, means
    // one. Four is never chosen here.
    FDetectedBytesPerChar = charType == QLatin1String("4102") || charType == QLatin1String("4103") ? bcTwo : bcOne;
    // Old partners do not fill RFCINTTYP; a plausible resource count then tells a little-endian
    // partner.
    const auto plausible = [](std::int32_t resources) { return resources != 0 && resources <= 65535; };
    // Example: with an empty RFCINTTYP and CURRENT_RESOURCES of 12, the partner counts as
    // little-endian; with "BIG" and both counts 0, it counts as big-endian.
    FDetectedIntType = intType.compare(QLatin1String("LIT"), Qt::CaseInsensitive) == 0 || plausible(current) ||
                               plausible(maximal)
                           ? itLittleEndian
                           : itBigEndian;
    // Anything but IE3 (compared case-insensitively), empty included, is taken as IBM370.
    FDetectedFloatType = floatType.compare(QLatin1String("IE3"), Qt::CaseInsensitive) == 0 ? ftIEEE : ftIBM370;
}

// ---- Info ------------------------------------------------------------------------------------------------

void TDruvClientConnectionZQ::TraceConnectionInfo() const
{
    // Returns before building the report, so tracing costs nothing when it is off.
    if (!TDruvEnvironmentZQ::IsTracing())
        return;
    TraceEnter(QStringLiteral("Connection Info"));
    QStringList lines;
    TDruvReportKindsZQ kinds;
    kinds.Rfc = true;
    // GetReport takes a non-const connection; only the RFC kind of report is requested.
    TDruvClientInfoZQ::GetReport(lines, const_cast<TDruvClientConnectionZQ*>(this), kinds, nullptr);
    for (const QString& line : lines)
        Trace(line);
    TraceExit(QStringLiteral("Connection Info"));
}

void TDruvClientConnectionZQ::GetInfo(TDruvNameValuesListZQ& info) const
{
    // Inactive connections add no sections at all.
    if (!Active())
        return;
    QStringList alias;
    // Reports the merged alias of the current open, not Params.
    TDruvClientAliasHelperZQ::GetDefinedParameters(*FResultAlias, alias);
    info.Add(QStringLiteral("ALIAS"), alias);

    const QString destination = FResultAlias->DEST();
    if (!destination.isEmpty()) {
        const QString fileName = DruvGetSAPRFCINIFileName();
        // The section appears only when the configuration file exists as a regular file and its
        // block for this destination has at least one line.
        if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
            const QStringList block = DestinationBlock(fileName, destination);
            if (!block.isEmpty())
                info.Add(QStringLiteral("DESTINATION \"%1\"").arg(destination), block);
        }
    }

    const TDruvConnectionAttributesZQ& a = *Attributes();
    // Empty attributes still get a line, shown as '' by TInfoSection.
    TInfoSection attributes;
    attributes.Set(QStringLiteral("Destination"), a.Destination());
    attributes.Set(QStringLiteral("Own Host"), a.OwnHost());
    attributes.Set(QStringLiteral("Partner Host"), a.PartnerHost());
    attributes.Set(QStringLiteral("System Number"), a.SystemNumber());
    attributes.Set(QStringLiteral("System ID"), a.SystemID());
    attributes.Set(QStringLiteral("Client"), a.Client());
    attributes.Set(QStringLiteral("User"), a.User());
    attributes.Set(QStringLiteral("Language"), a.Language());
    attributes.Set(QStringLiteral("Trace"), a.Trace());
    attributes.Set(QStringLiteral("ISO Language"), a.ISOLanguage());
    attributes.Set(QStringLiteral("Own Code Page"), a.OwnCodePage());
    attributes.Set(QStringLiteral("Partner Code Page"), a.PartnerCodepage());
    attributes.Set(QStringLiteral("RFC Role"), a.RfcRole());
    attributes.Set(QStringLiteral("Own Type"), a.OwnType());
    attributes.Set(QStringLiteral("Own Release"), a.OwnRel());
    attributes.Set(QStringLiteral("Partner Type"), a.PartnerType());
    attributes.Set(QStringLiteral("Partner Release"), a.PartnerRel());
    attributes.Set(QStringLiteral("Kernel Release"), a.KernelRel());
    attributes.Set(QStringLiteral("CPIC Conv-ID"), a.CPICConvID());
    attributes.Set(QStringLiteral("Own Code Page PCS"), a.OwnCodepagePCS());
    attributes.Set(QStringLiteral("Partners Char Size"), a.PCS());
    attributes.Set(QStringLiteral("Real Partner Code Page"), a.RealPartnerCodepage());
    attributes.Set(QStringLiteral("Name of the Calling Program"), a.ProgName());
    info.Add(QStringLiteral("ATTRIBUTES"), attributes.Lines());

    TInfoSection other;
    // Any value other than big-endian, itAutoDetect included, shows as Little-endian; likewise,
    // anything but IBM370 shows as IEEE.
    other.Set(QStringLiteral("Integer representation"),
              DetectedIntType() == itBigEndian ? QStringLiteral("Big-endian") : QStringLiteral("Little-endian"));
    other.Set(QStringLiteral("Float representation"),
              DetectedFloatType() == ftIBM370 ? QStringLiteral("IBM370") : QStringLiteral("IEEE"));
    // Only bcTwo and bcFour have their own labels; any other value, auto-detect included, shows as
    // One.
    other.Set(QStringLiteral("Bytes per char"), DetectedBytesPerChar() == bcTwo    ? QStringLiteral("Two")
                                                : DetectedBytesPerChar() == bcFour ? QStringLiteral("Four")
                                                                                   : QStringLiteral("One"));
    info.Add(QStringLiteral("OTHER"), other.Lines());
}
