#pragma once
// The maker's application services unit: the user-interface language type, the version-information
// reader, the registry INI object and the application-services component.
//
// The version-information reader is QtCore-only and lives in pelk_recaster_utils. The registry INI
// object, the application-services component and IsIdeHost need windows and screens and live in
// pelk_recaster_app (Qt Widgets); this header names widgets only by forward declaration, so QtCore
// code may still include it. The error display and the handler guard are the GUI programs' shared
// layer (zqGuiGuard.h).

#include "components/zqComponent.h"
#include "host/zqHostObject.h"
#include "registry/zqRegistryStore.h"
#include "version/zqVersionRecord.h"

#include <QKeyCombination>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TfrmAboutZQ;

enum TLanguageZQ { language_default, language_de, language_en, language_fr, language_it, language_sp };

/// Reads the version record of a module (by default of the running program) and offers its fixed
/// and string values as texts, compares version strings with the module's file version, and keeps
/// the rows the about box lists.
///
/// Version records stand in for Windows version resources (platform/version): a missing or
/// unreadable file, a module without a record, or a file that is no module, answers "No File
/// Version Info available"; a damaged record answers "Error reading File Version Info". A record
/// always has its translation and its complete fixed part, so the other read errors that Windows
/// version resources can give do not occur. Every read starts afresh: after a failed read nothing of an
/// earlier module is reported under the new file name.
///
/// Read failures are answered and kept in GetLastErrorMsg, never raised; CompareFileVersion and
/// CompareLongFileVersion without a successful read raise EOrmvaleError.
///
/// Thread rule: one thread at a time; SetApplicationLanguageHook belongs to start-up.
class TApplFileVersionInfoZQ : public TObject
{
public:
    TApplFileVersionInfoZQ() = default;

    /// ReadFileVersionInfo of the running program; on success also fills the about-box rows.
    bool ReadApplicationVersionInfo();
    bool ReadFileVersionInfo(const QString& fileName);
    [[nodiscard]] QString GetLastErrorMsg() const { return FLastErrorMsg; }
    /// The string value of the key (see the string properties below).
    [[nodiscard]] QString GetUserDefinedSetting(const QString& key) const;
    /// Adds the row "group";"key";"value" (embedded double quotes doubled, so delimited-text
    /// parsing gets the texts back); an equal row, ignoring case, is not added twice.
    void RegisterVersionInfoForAboutBox(const QString& group, const QString& key, const QString& value);

    /// Compares "major.minor.release" with the version's high (major << 16 | minor) and low
    /// (release << 16 | build) parts: 1 when the version is greater, -1 when smaller, 0 when equal.
    /// A part that does not convert counts as 0.
    [[nodiscard]] static int CompareToBuildVersionString(quint32 majorMinor, quint32 releaseBuild,
                                                         const QString& compareToBuildVersionString);
    /// As above for "major.minor.release  (Build n)", then the build: 2 when the version's build is
    /// greater, -1 when smaller, 0 when equal or when the text has no build part.
    [[nodiscard]] static int CompareToBuildLongVersionString(quint32 majorMinor, quint32 releaseBuild,
                                                             const QString& compareToBuildVersionString);
    [[nodiscard]] int CompareFileVersion(const QString& compareToFileVersion) const;
    [[nodiscard]] int CompareLongFileVersion(const QString& compareToLongFileVersion) const;

    // Texts of the module read last; the values without a read follow in parentheses.
    [[nodiscard]] QString FileVersion() const;         // "1.2.3" ("0.0.0")
    [[nodiscard]] QString LongFileVersion() const;     // "1.2.3  (Build 4)", or as FileVersion for build 0
    [[nodiscard]] QString ShortFileVersion() const;    // "1.2" ("0.0")
    [[nodiscard]] QString ProductVersion() const;      // from the fixed product version
    [[nodiscard]] QString ShortProductVersion() const; // likewise
    [[nodiscard]] QString LongProductVersion() const;  // the string value "ProductVersion"
    // String values: "" when the key is missing, the key itself when nothing was read.
    [[nodiscard]] QString CompanyName() const;
    [[nodiscard]] QString FileDescription() const;
    [[nodiscard]] QString InternalName() const;
    [[nodiscard]] QString LegalCopyright() const;
    [[nodiscard]] QString LegalTrademarks() const;
    [[nodiscard]] QString OriginalFilename() const;
    [[nodiscard]] QString ProductName() const;
    [[nodiscard]] QString Comments() const;
    /// "© " + LegalCopyright.
    [[nodiscard]] QString Copyright() const;
    /// Text of the operating-system field ("Unknown").
    [[nodiscard]] QString FileOS() const;
    /// Texts of the flags set in both flags and mask, joined with ";", texts holding a blank in
    /// double quotes ("").
    [[nodiscard]] QString FileFlags() const;
    /// Text of the type and subtype ("Unknown").
    [[nodiscard]] QString FileType() const;
    [[nodiscard]] QString FileName() const { return FFileName; }
    /// Sorted (ignoring case) about-box rows.
    [[nodiscard]] const QStringList& VersionInfoForAboutBox() const { return FVersionInfoForAboutBox; }

    /// Answers the language of the registered application-services instance, or nothing while none
    /// is registered. The application services install it; without it there is no "UILanguage" row.
    using TApplicationLanguageFuncZQ = std::function<std::optional<TLanguageZQ>()>;
    static void SetApplicationLanguageHook(TApplicationLanguageFuncZQ hook);

private:
    [[nodiscard]] QString StringValue(const QString& key) const;
    void FillAboutBoxRows();

    QString FFileName;
    QString FLastErrorMsg;
    std::optional<zq::platform::VersionRecord> FRecord; // set once a read succeeded
    QStringList FVersionInfoForAboutBox;
};


/// The registry as an INI file: one key of a hive, whose sub-keys are the sections and whose values
/// are the idents. As with the classic class, integers and Booleans are written as decimal strings
/// ("1"/"0" for Booleans) and read from a string or a 32-bit number; a missing or unconvertible value,
/// a missing section and a missing key read as the default. Writing creates the section; writing
/// through a read-only object raises zq::platform::RegistryError.
///
/// Thread rule: one thread at a time (the store itself is thread-safe).
class TRegIniFile final : public TObject
{
public:
    /// Opens subKey of hive; creates it unless readOnly. A read-only object on a missing key reads
    /// defaults.
    TRegIniFile(zq::platform::RegistryHive hive, const QString& subKey, bool readOnly);

    [[nodiscard]] zq::platform::RegistryHive RootKey() const { return FRegistry.hive(); }
    /// The key this object works on (as given, also when it could not be opened).
    [[nodiscard]] const QString& FileName() const { return FFileName; }
    [[nodiscard]] bool KeyOpened() const { return FOpened; }

    [[nodiscard]] QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    [[nodiscard]] qint32 ReadInteger(const QString& section, const QString& ident, qint32 defaultValue) const;
    [[nodiscard]] bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, qint32 value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    /// Whether the section's key exists below this key.
    [[nodiscard]] bool SectionExists(const QString& section) const;

private:
    // The section's key below this one; false when it is missing (and not created).
    bool OpenSection(zq::platform::Registry& section, const QString& name, bool create) const;

    zq::platform::Registry FRegistry;
    QString FFileName;
    bool FOpened = false;
};

using TApplNotifyEventZQ = std::function<void(QObject* sender)>;
/// Receives description lines to add to.
using TApplAddDescriptionEventZQ = std::function<void(QStringList& descr)>;
using TApplShowAboutBoxEventZQ = std::function<void(TApplFileVersionInfoZQ& fileVersionInfo)>;
/// May change the root key and sub-key of the program's settings for good.
using TGetProjectRegistryKeyEventZQ = std::function<void(zq::platform::RegistryHive& rootKey, QString& subKey)>;

/// The application services of a program: start parameters ("/?" and "/Help" show the
/// start-parameter window and end the program with exit code 0), the program's settings under
/// "Software\Tolvane\<project name>" of the current user's hive, the version information (read
/// lazily, owned), the about box, the error log beside the program, form placements, the two-digit
/// year pivot and the user-interface language.
///
/// A program creates exactly one (CreateComponent<TApplicationKvLightZQ>(owner)); the first one
/// created is registered and reached through ApplicationKvLight(). A second one, or a new one after
/// the registered one was destroyed, raises EOrmvaleError. Outside a form load, the window that
/// holds it sets its properties and events and then calls Loaded() once, as the form loader would.
///
/// The converter's windows are built in code, not read from forms, so the published values are plain
/// getter/setter pairs without Qt property metadata.
///
/// Thread rule: main (GUI) thread only; the start parameters come from QCoreApplication.
class TApplicationKvLightZQ : public TComponent
{
public:
    explicit TApplicationKvLightZQ(TComponent* owner);

    void AfterConstruction() override;
    /// After the holding window has set this component up: "/?" or "/Help" shows the start-parameter
    /// window and ends the program with exit code 0 before anything else; then reads the version
    /// information, reads the settings (unless csDesigning) and calls OnAfterLoaded.
    void Loaded() override;

    // Start parameters: "name=value" or "name"; ids carry their slash ("/SourcePath"); names compare
    // ignoring case in the start-up locale; the first match wins.
    [[nodiscard]] bool StartParamExist(const QString& paramID) const;
    [[nodiscard]] QString StartParamValue(const QString& paramID) const;

    /// A registry INI object on the program's settings key (after OnGetProjectRegistryKey, which may
    /// change it for good); the key is created unless readOnly. The caller owns it.
    [[nodiscard]] std::unique_ptr<TRegIniFile> CreateProjectRegistryObj(bool readOnly);

    /// Appends the text as one line to the program's error log, "<program file>.log" beside the
    /// program (a trailing ".exe" of the program name is dropped first), created when missing,
    /// written in the system's encoding. Never raises.
    void LogError(const QString& errorText) noexcept;
    /// The log file LogError writes.
    [[nodiscard]] QString LogFileName() const;

    /// OnShowAboutBox when assigned; otherwise the about box with VersionInfo, handed to
    /// OnBeforeShowAboutBox first, shown modally.
    void ShowAboutBox();
    void OverrideLanguage(TLanguageZQ language) { FLanguage = language; }

    /// Saves the form's normal-state geometry and maximized state under section/prefix + "FormLeft",
    /// "FormTop", "FormWidth", "FormHeight", "FormMaximized"; does nothing while the form has no
    /// native window.
    void SaveFormSizeAndPosition(QWidget* form, const QString& registrySection, const QString& registryIdentPrefix);
    /// Restores what SaveFormSizeAndPosition saved, fitted to the screens present: with one screen
    /// the form is cut to it and moved onto it; a top-left corner on no screen centres the form with
    /// its current size on the primary screen.
    void RestoreFormSizeAndPosition(QWidget* form, const QString& registrySection, const QString& registryIdentPrefix);
    /// Section "S_ApplSettings", prefix "Main".
    void SaveMainFormSizeAndPosition(QWidget* mainForm);
    void RestoreMainFormSizeAndPosition(QWidget* mainForm);

    // Paths, each folder with a trailing "/".
    [[nodiscard]] QString ApplicationExeName() const { return FExeName; }
    /// The program's file name up to its first ".".
    [[nodiscard]] QString ApplicationProjectName() const;
    [[nodiscard]] QString ApplicationExePath() const;
    /// The parent of ApplicationExePath ("/" for a program in "/").
    [[nodiscard]] QString ApplicationRootPath() const;
    /// ApplicationRootPath + "HELP/".
    [[nodiscard]] QString ApplicationHelpPath() const;
    [[nodiscard]] QString HelpViewerDir() const { return FHelpViewerDir; }
    /// A different value is stored and saved to the registry (unless designing or loading).
    void SetHelpViewerDir(const QString& value);

    [[nodiscard]] TLanguageZQ Language() const { return FLanguage; }
    /// Created on first use, owned.
    [[nodiscard]] TApplFileVersionInfoZQ& VersionInfo();

    /// The process-wide two-digit-year window (TwoDigitYearCenturyWindow). Setting: 0 or less gives
    /// 0, 1..99 the value, a larger value (current year - value % 100) % 100.
    [[nodiscard]] int EpochPivot() const;
    void SetEpochPivot(int value);
    /// The current year minus the window.
    [[nodiscard]] int Epoch() const;

    /// Empty combination (toCombined() == 0) means none.
    [[nodiscard]] QKeyCombination KeyAssist() const { return FKeyAssist; }
    void SetKeyAssist(QKeyCombination value) { FKeyAssist = value; }
    [[nodiscard]] QKeyCombination KeySearch() const { return FKeySearch; }
    void SetKeySearch(QKeyCombination value) { FKeySearch = value; }

    [[nodiscard]] zq::platform::RegistryHive RegistryRootKey() const { return FRegistryRootKey; }
    [[nodiscard]] const QString& RegistrySubKey() const { return FRegistrySubKey; }

    // Events.
    /// Sender: the about form (a TfrmAboutZQ), before it is shown.
    void SetOnBeforeShowAboutBox(TApplNotifyEventZQ value) { FOnBeforeShowAboutBox = std::move(value); }
    void SetOnShowAboutBox(TApplShowAboutBoxEventZQ value) { FOnShowAboutBox = std::move(value); }
    /// Start-parameter lines of the start-parameter window.
    void SetOnAddStartParamDescr(TApplAddDescriptionEventZQ value) { FOnAddStartParamDescr = std::move(value); }
    /// Settings-file lines of the start-parameter window.
    void SetOnAddIniFileDescr(TApplAddDescriptionEventZQ value) { FOnAddIniFileDescr = std::move(value); }
    /// Sender: this component.
    void SetOnAfterLoaded(TApplNotifyEventZQ value) { FOnAfterLoaded = std::move(value); }
    void SetOnGetProjectRegistryKey(TGetProjectRegistryKeyEventZQ value) { FOnGetProjectRegistryKey = std::move(value); }

    /// The lines the start-parameter window shows (AddStartParamDescriptions, then the two events).
    void GetStartParamDescriptions(QStringList& startParams, QStringList& iniFileDescr);

protected:
    ~TApplicationKvLightZQ() override;

    /// "Software\Tolvane\" + ApplicationProjectName.
    [[nodiscard]] virtual QString GetDefaultRegistrySubKey() const;
    /// The base adds the title line, an empty line, "/?" and "/Help" to startParams.
    virtual void AddStartParamDescriptions(QStringList& startParams, QStringList& iniFileDescr);
    /// The base reads and writes "HelpViewerDir" of "S_ApplSettings".
    virtual void ReadSettings(TRegIniFile& registry);
    virtual void WriteSettings(TRegIniFile& registry);
    /// Opens the registry object for writing and calls WriteSettings, unless designing or loading.
    void SaveSettings();
    /// Stores a different value of a setting and saves the settings.
    template <class T>
    void ChangeSetting(T& setting, const T& value)
    {
        if (setting == value)
            return;
        setting = value;
        SaveSettings();
    }

private:
    [[nodiscard]] QStringList StartParams() const;

    QString FExeName;
    TLanguageZQ FLanguage = language_default;
    QKeyCombination FKeyAssist{Qt::Key_F2};
    QKeyCombination FKeySearch{Qt::Key_F4};
    QString FHelpViewerDir;
    zq::platform::RegistryHive FRegistryRootKey = zq::platform::RegistryHive::CurrentUser;
    QString FRegistrySubKey;
    std::unique_ptr<TApplFileVersionInfoZQ> FVersionInfo;
    TApplNotifyEventZQ FOnBeforeShowAboutBox;
    TApplShowAboutBoxEventZQ FOnShowAboutBox;
    TApplAddDescriptionEventZQ FOnAddStartParamDescr;
    TApplAddDescriptionEventZQ FOnAddIniFileDescr;
    TApplNotifyEventZQ FOnAfterLoaded;
    TGetProjectRegistryKeyEventZQ FOnGetProjectRegistryKey;
};

/// The registered instance; raises EOrmvaleError "ApplicationKvLight cannot be located ..." without one.
[[nodiscard]] TApplicationKvLightZQ& ApplicationKvLight();
[[nodiscard]] bool ApplicationKvLightAssigned();

/// Whether the code runs inside the host IDE. There is no host IDE on this platform (the library is
/// built once, for programs only), so always false: the one-instance rule always applies.
[[nodiscard]] bool IsIdeHost();

/// The host's process-wide two-digit-year window of the format settings (0: none), as
/// EpochPivot sets it.
[[nodiscard]] int TwoDigitYearCenturyWindow();
void SetTwoDigitYearCenturyWindow(int value);
