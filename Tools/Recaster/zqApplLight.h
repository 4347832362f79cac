#pragma once
// The maker's application services unit. It holds the user-interface language type and the
// version-information reader; the application-services component joins it later.

#include "host/zqHostObject.h"
#include "version/zqVersionRecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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
