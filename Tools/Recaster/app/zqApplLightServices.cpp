// The application-services component: lifecycle, start parameters, paths, settings, error log,
// about box, year window and language.
#include "zqApplLight.h"
#include "zqApplLight_p.h"

#include "zqError.h"
#include "zqFAbout.h"
#include "zqFApplStartParam.h"
#include "zqIntrinsicHelper.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <atomic>
#include <cstdlib>

namespace {

// The first instance created; reached through ApplicationKvLight().
TApplicationKvLightZQ* RegisteredInstance = nullptr;
// This flag is set when the registered instance is destroyed and is never cleared. From then on
// CheckCanCreate refuses every new instance for the rest of the process.
bool RegisteredInstanceDestroyed = false;

// Zero means no two-digit-year window is set. The value is atomic so the getter and setter can be
// used from any thread.
std::atomic<int> TwoDigitYearWindow{0};

const QString ApplSettingsSection = QStringLiteral("S_ApplSettings");
const QString HelpViewerDirIdent = QStringLiteral("HelpViewerDir");

bool SameTextInLocale(const QString& a, const QString& b)
{
    // The comparison covers both full lengths, so only texts of equal length that differ at most
    // in case compare as zero.
    return zqIntrinsicHelper::Compare(a, 0, b, 0, int(a.size()), int(b.size()), true) == 0;
}

// The one-instance rules, checked before the component exists.
TComponent* CheckCanCreate(TComponent* owner)
{
    // CheckCanCreate runs in the constructor's base initializer, so a refused instance throws
    // before its TComponent base is built.
    if (RegisteredInstanceDestroyed)
        RaiseOrmvaleError(QStringLiteral("do not recreate a Application zq!"));
    if (!IsIdeHost() && RegisteredInstance)
        RaiseOrmvaleError(QStringLiteral("only one ApplicationKvLight object allowed!"));
    return owner;
}

} // namespace

namespace zqApplLightInternal {

QString ProjectNameOf(const QString& exeName)
{
    // The name is cut at the first dot of the file name, so "C:/app/my.tool.exe" gives "my".
    const QString fileName = QFileInfo(exeName).fileName();
    const qsizetype dot = fileName.indexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString ExePathOf(const QString& exeName)
{
    // "C:/app/x.exe" gives "C:/app/". A name with no "/" gives an empty folder.
    const qsizetype slash = exeName.lastIndexOf(u'/');
    return slash < 0 ? QString() : exeName.left(slash + 1);
}

QString RootPathOf(const QString& exePath)
{
    // Drop the trailing separator, then the last folder name up to the separator before it.
    QString root = exePath;
    // "C:/a/bin/" loses its trailing "/", then everything after the remaining last "/", which
    // gives "C:/a/". For both "/" and an empty path, nothing is left, and appending "/" gives "/".
    if (root.endsWith(u'/'))
        root.chop(1);
    const qsizetype slash = root.lastIndexOf(u'/');
    root.truncate(slash < 0 ? 0 : slash + 1);
    if (!root.endsWith(u'/'))
        root.append(u'/');
    return root;
}

namespace {

QString ParamName(const QString& param)
{
    const qsizetype equals = param.indexOf(u'=');
    if (equals < 0)
        return param;
    const QString name = param.left(equals);
    // For "=x" the text before "=" is blank, so the whole parameter "=x" is its name. For
    // "/IniFile=a.ini" the name is "/IniFile".
    return zqIntrinsicHelper::IsEmptyOrBlank(name) ? param : name;
}

// The first matching parameter wins. The returned pointer points into the list and lives only as
// long as the list does.
const QString* FindParam(const QStringList& params, const QString& paramID)
{
    for (const QString& param : params)
        if (SameTextInLocale(ParamName(param), paramID))
            return &param;
    return nullptr;
}

} // namespace

bool StartParamExistIn(const QStringList& params, const QString& paramID)
{
    return FindParam(params, paramID) != nullptr;
}

QString StartParamValueIn(const QStringList& params, const QString& paramID)
{
    const QString* param = FindParam(params, paramID);
    if (!param)
        return QString();
    const qsizetype equals = param->indexOf(u'=');
    // Only the first "=" splits, so "/IniFile=a=b" gives "a=b". A matching parameter with no "="
    // gives an empty value, the same as a missing one.
    return equals < 0 ? QString() : param->mid(equals + 1);
}

TLanguageZQ LanguageOfResourceModule(const QString& moduleFileName)
{
    const QString fileName = QFileInfo(moduleFileName).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "prog.exe.DE" gives "DE". The table is compared ignoring case, and an extension it does not
    // list, such as "EXE", falls to language_default.
    const QString extension = dot < 0 ? QString() : fileName.mid(dot).remove(u'.');
    static const std::pair<const char*, TLanguageZQ> languages[] = {
        {"de", language_de}, {"en", language_en}, {"fr", language_fr}, {"it", language_it}, {"sp", language_sp}};
    for (const auto& [name, language] : languages)
        if (SameTextInLocale(extension, QString::fromLatin1(name)))
            return language;
    return language_default;
}

QString ResourceModuleFileName(const QString& exeName)
{
    // As the Windows resource loader picks a satellite module named for the user's language beside
    // the program; the start-up locale stands for the user's.
    const QString language = zqIntrinsicHelper::StartupLocaleID().section(u'_', 0, 0);
    if (!language.isEmpty()) {
        for (const QString& extension : {language.toUpper(), language.toLower()}) {
            const QString candidate = exeName + u'.' + extension;
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return exeName;
}

QString LogFileNameOf(const QString& exeName)
{
    // Only the program's own name loses ".exe": a folder called "x.exe" stays, and a program without
    // the extension never logs into itself.
    QString base = exeName;
    const qsizetype slash = base.lastIndexOf(u'/');
    // Requiring at least one character before ".exe" keeps a file named just ".exe" whole. So
    // "C:/app/.exe" becomes "C:/app/.exe.log", while "prog.EXE" becomes "prog.log".
    if (base.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) && base.size() - 4 > slash + 1)
        base.chop(4);
    return base + QStringLiteral(".log");
}

int TwoDigitYearWindowFor(int pivot, int currentYear)
{
    // A pivot of zero or less clears the window, and 1 to 99 is taken as it is. Anything larger is
    // read as a year: pivot 1950 in 2024 gives (2024 - 50) % 100 = 74, and Epoch then returns 2024
    // - 74 = 1950.
    if (pivot <= 0)
        return 0;
    if (pivot <= 99)
        return pivot;
    return (currentYear - pivot % 100) % 100;
}

} // namespace zqApplLightInternal

using namespace zqApplLightInternal;

int TwoDigitYearCenturyWindow()
{
    return TwoDigitYearWindow.load();
}

void SetTwoDigitYearCenturyWindow(int value)
{
    TwoDigitYearWindow.store(value);
}

bool IsIdeHost()
{
    // Always false here, so the run-time rules apply: at most one instance, a language taken from
    // the resource module, and version info read in Loaded.
    return false;
}

TApplicationKvLightZQ& ApplicationKvLight()
{
    if (!RegisteredInstance)
        RaiseOrmvaleError(QStringLiteral("ApplicationKvLight cannot be located\r\n(in runtime mode exactly one "
                                         "TApplicationKvLightZQ component has to be created a first component on "
                                         "the data module or main form)"));
    return *RegisteredInstance;
}

bool ApplicationKvLightAssigned()
{
    return RegisteredInstance != nullptr;
}

TApplicationKvLightZQ::TApplicationKvLightZQ(TComponent* owner)
    : TComponent(CheckCanCreate(owner)), FExeName(zq::platform::runningProgramFile())
{
    // Only the first instance is registered and hooked. Outside the IDE host no second one can get
    // this far.
    if (!RegisteredInstance) {
        RegisteredInstance = this;
        // The hook reads RegisteredInstance on every call, so once the registered instance has
        // been destroyed it returns no language.
        TApplFileVersionInfoZQ::SetApplicationLanguageHook([]() -> std::optional<TLanguageZQ> {
            if (!RegisteredInstance)
                return std::nullopt;
            return RegisteredInstance->Language();
        });
    }
    // The language comes from the extension of the satellite module picked for the start-up
    // locale, for example ".DE" for German. With no satellite module, the program's own ".exe"
    // gives language_default.
    FLanguage = IsIdeHost() ? language_default : LanguageOfResourceModule(ResourceModuleFileName(FExeName));
    // The qualified call uses this class's key even while a descendant is being built.
    // AfterConstruction replaces it with the overridden one.
    FRegistrySubKey = TApplicationKvLightZQ::GetDefaultRegistrySubKey();
}

TApplicationKvLightZQ::~TApplicationKvLightZQ()
{
    if (RegisteredInstance == this) {
        RegisteredInstance = nullptr;
        RegisteredInstanceDestroyed = true;
    }
}

void TApplicationKvLightZQ::AfterConstruction()
{
    TComponent::AfterConstruction();
    // Now that the object is whole, a descendant's key applies.
    FRegistrySubKey = GetDefaultRegistrySubKey();
}

QString TApplicationKvLightZQ::GetDefaultRegistrySubKey() const
{
    // For "my.tool.exe" this gives "Software\Tolvane\my".
    return QStringLiteral("Software\\Tolvane\\") + ApplicationProjectName();
}

QStringList TApplicationKvLightZQ::StartParams() const
{
    // Without a QCoreApplication there are no parameters. mid(1) drops the program path, which
    // arguments() puts first.
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::arguments().mid(1);
}

bool TApplicationKvLightZQ::StartParamExist(const QString& paramID) const
{
    return StartParamExistIn(StartParams(), paramID);
}

QString TApplicationKvLightZQ::StartParamValue(const QString& paramID) const
{
    return StartParamValueIn(StartParams(), paramID);
}

QString TApplicationKvLightZQ::ApplicationProjectName() const
{
    return ProjectNameOf(FExeName);
}

QString TApplicationKvLightZQ::ApplicationExePath() const
{
    return ExePathOf(FExeName);
}

QString TApplicationKvLightZQ::ApplicationRootPath() const
{
    return RootPathOf(ApplicationExePath());
}

QString TApplicationKvLightZQ::ApplicationHelpPath() const
{
    return ApplicationRootPath() + QStringLiteral("HELP/");
}

TApplFileVersionInfoZQ& TApplicationKvLightZQ::VersionInfo()
{
    if (!FVersionInfo)
        FVersionInfo = std::make_unique<TApplFileVersionInfoZQ>();
    return *FVersionInfo;
}

int TApplicationKvLightZQ::EpochPivot() const
{
    // This returns the stored window, not the pivot that was set: setting 1950 in 2024 reads back
    // as 74.
    return TwoDigitYearCenturyWindow();
}

void TApplicationKvLightZQ::SetEpochPivot(int value)
{
    SetTwoDigitYearCenturyWindow(TwoDigitYearWindowFor(value, QDate::currentDate().year()));
}

int TApplicationKvLightZQ::Epoch() const
{
    return QDate::currentDate().year() - TwoDigitYearCenturyWindow();
}

std::unique_ptr<TRegIniFile> TApplicationKvLightZQ::CreateProjectRegistryObj(bool readOnly)
{
    // The handler can change both the root and the sub key before each open. Its changes stay in
    // the fields and carry over to later opens.
    if (FOnGetProjectRegistryKey)
        FOnGetProjectRegistryKey(FRegistryRootKey, FRegistrySubKey);
    return std::make_unique<TRegIniFile>(FRegistryRootKey, FRegistrySubKey, readOnly);
}

void TApplicationKvLightZQ::ReadSettings(TRegIniFile& registry)
{
    FHelpViewerDir = registry.ReadString(ApplSettingsSection, HelpViewerDirIdent, QString());
}

void TApplicationKvLightZQ::WriteSettings(TRegIniFile& registry)
{
    registry.WriteString(ApplSettingsSection, HelpViewerDirIdent, FHelpViewerDir);
}

void TApplicationKvLightZQ::SaveSettings()
{
    // Nothing is written while the component is being designed or loaded, so values applied during
    // streaming do not overwrite the stored settings.
    if (ComponentState() & (csDesigning | csLoading))
        return;
    WriteSettings(*CreateProjectRegistryObj(false));
}

void TApplicationKvLightZQ::SetHelpViewerDir(const QString& value)
{
    ChangeSetting(FHelpViewerDir, value);
}

void TApplicationKvLightZQ::AddStartParamDescriptions(QStringList& startParams, QStringList& /*iniFileDescr*/)
{
    // For a program "my.exe" the heading reads "Project MY Start-Parameter", followed by an empty
    // line.
    startParams.append(QStringLiteral("Project") + u' ' + zqIntrinsicHelper::ToUpper(ApplicationProjectName()) + u' '
                       + QStringLiteral("Start-Parameter"));
    startParams.append(QString());
    startParams.append(QStringLiteral("/?\t\tThis message box"));
    startParams.append(QStringLiteral("/Help\t\tThis message box"));
}

void TApplicationKvLightZQ::GetStartParamDescriptions(QStringList& startParams, QStringList& iniFileDescr)
{
    // The virtual call lets descendants add their own lines first; the event handlers then append
    // after them.
    AddStartParamDescriptions(startParams, iniFileDescr);
    if (FOnAddStartParamDescr)
        FOnAddStartParamDescr(startParams);
    if (FOnAddIniFileDescr)
        FOnAddIniFileDescr(iniFileDescr);
}

void TApplicationKvLightZQ::Loaded()
{
    TComponent::Loaded();
    // With /? or /Help the parameter form is shown and the process ends with code 0. std::exit
    // does not destroy local objects, so the inner block frees the two lists before it.
    if (StartParamExist(QStringLiteral("/?")) || StartParamExist(QStringLiteral("/Help"))) {
        {
            QStringList startParams;
            QStringList iniFileDescr;
            GetStartParamDescriptions(startParams, iniFileDescr);
            ShowApplStartParamForm(startParams, iniFileDescr);
        }
        std::exit(0);
    }
    if (!IsIdeHost())
        VersionInfo().ReadApplicationVersionInfo();
    // Settings are read through a read-only object, so loading never creates the registry key.
    if (!(ComponentState() & csDesigning))
        ReadSettings(*CreateProjectRegistryObj(true));
    if (FOnAfterLoaded)
        FOnAfterLoaded(this);
}

QString TApplicationKvLightZQ::LogFileName() const
{
    return LogFileNameOf(FExeName);
}

void TApplicationKvLightZQ::LogError(const QString& errorText) noexcept
{
    try {
        QFile file(LogFileName());
        // If the log cannot be opened, the error is dropped without any message.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // Each entry is encoded in the system code page and ends with a single "\n".
        QStringEncoder encoder(QStringConverter::System);
        const QByteArray line = encoder.encode(errorText + u'\n');
        file.write(line);
    } catch (...) {
        // The log is a last resort: a failure to write it has nowhere to go.
    }
}

void TApplicationKvLightZQ::ShowAboutBox()
{
    // A handler replaces the built-in box completely, so FOnBeforeShowAboutBox is not called in
    // that case.
    if (FOnShowAboutBox) {
        FOnShowAboutBox(VersionInfo());
        return;
    }
    // Centred on the window the user works in.
    TfrmAboutZQ form(QApplication::activeWindow());
    form.Init(VersionInfo());
    if (FOnBeforeShowAboutBox)
        FOnBeforeShowAboutBox(&form);
    form.exec();
}
