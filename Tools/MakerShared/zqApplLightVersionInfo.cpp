// The version-information reader over the modules' version records.
#include "zqApplLight.h"

#include "zqError.h"
#include "zqIntrinsicHelper.h"

#include <QSysInfo>

#include <utility>

using zq::platform::VersionRecord;
using zq::platform::VersionRecordError;

namespace {

// One hook is kept for the whole program in a function-local static, so every
// TApplFileVersionInfoZQ sees the same one. It stays empty until SetApplicationLanguageHook sets
// it, and FillAboutBoxRows adds no language row while it is empty.
TApplFileVersionInfoZQ::TApplicationLanguageFuncZQ& ApplicationLanguageHook()
{
    static TApplFileVersionInfoZQ::TApplicationLanguageFuncZQ hook;
    return hook;
}

// language_default gives an empty name because FillAboutBoxRows writes "default" itself for that
// case. The return behind the switch covers values that match no case.
QString LanguageName(TLanguageZQ language)
{
    switch (language) {
    case language_default:
        return QString();
    case language_de:
        return QStringLiteral("Deutsch");
    case language_en:
        return QStringLiteral("English");
    case language_fr:
        return QStringLiteral("Français");
    case language_it:
        return QStringLiteral("Italiano");
    case language_sp:
        return QStringLiteral("Español");
    }
    return QString();
}

// The fourth part, the build, is left out, so {2,5,1,30} gives "2.5.1".
QString ShortText(const std::array<quint16, 4>& v)
{
    return QStringLiteral("%1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]);
}

QString LongText(const std::array<quint16, 4>& v)
{
    // A build of zero gives the short text. Otherwise {2,5,1,30} gives "2.5.1  (Build 30)" with
    // two blanks, the form that CompareToBuildLongVersionString reads back.
    if (v[3] == 0)
        return ShortText(v);
    return QStringLiteral("%1.%2.%3  (Build %4)").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// Only major and minor are used, so {2,5,1,30} gives "2.5".
QString TwoPartText(const std::array<quint16, 4>& v)
{
    return QStringLiteral("%1.%2").arg(v[0]).arg(v[1]);
}

// The text as a decimal integer (leading blanks and a sign allowed, nothing behind the digits),
// else the default.
int StrToIntDef(const QString& text, int defaultValue)
{
    bool ok = false;
    const QString trimmed = zqIntrinsicHelper::TrimLeft(text);
    // A text whose last character is a blank or control character (code below 33) is refused, so
    // "12 " gives the default while " 12" gives 12.
    if (trimmed.isEmpty() || trimmed.back().unicode() < 33)
        return defaultValue;
    const int value = trimmed.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

// Cuts the text at the first separator: answers the part before it and keeps the rest behind it
// (all of the text and nothing when the separator is missing).
QString TakeUpTo(QString& rest, QChar separator)
{
    const qsizetype at = rest.indexOf(separator);
    QString part;
    // For example, "1.2.3" answers "1" and keeps "2.3", and "3" answers "3" and keeps an empty
    // text.
    if (at < 0) {
        part = std::exchange(rest, QString());
    } else {
        part = rest.left(at);
        rest = rest.mid(at + 1);
    }
    return part;
}

// The comparison is done in long long, so unsigned 16-bit halves and parsed ints are compared
// without any sign or width problem.
int Order(long long mine, long long theirs)
{
    return mine > theirs ? 1 : (mine < theirs ? -1 : 0);
}

// Major, minor and release of the text against the version; the text keeps what follows the
// release when it ends at releaseEnd.
int CompareMajorMinorRelease(quint32 majorMinor, quint32 releaseBuild, QString& text, QChar releaseEnd,
                             bool releaseIsRest)
{
    // Parts that are missing or not numbers count as 0, so "2" compares as 2.0.0.
    const int major = StrToIntDef(TakeUpTo(text, u'.'), 0);
    const int minor = StrToIntDef(TakeUpTo(text, u'.'), 0);
    // With releaseIsRest the whole remainder is the release, so "2.5.1" gives release 1. Otherwise
    // the release ends at releaseEnd and the text keeps what lies behind it.
    const int release = StrToIntDef(releaseIsRest ? std::exchange(text, QString()) : TakeUpTo(text, releaseEnd), 0);
    if (const int order = Order(majorMinor >> 16, major))
        return order;
    if (const int order = Order(majorMinor & 0xFFFF, minor))
        return order;
    return Order(releaseBuild >> 16, release);
}

quint32 HighPart(const std::array<quint16, 4>& v)
{
    // Packs major over minor, so {2,5,1,30} gives 0x00020005.
    return quint32(v[0]) << 16 | v[1];
}

quint32 LowPart(const std::array<quint16, 4>& v)
{
    // Packs release over build, so {2,5,1,30} gives 0x0001001E.
    return quint32(v[2]) << 16 | v[3];
}

QString Quoted(QString text)
{
    // Inner quotes are doubled before the text is enclosed, so a"b becomes "a""b".
    return u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString OperatingSystemText(quint32 fileOS)
{
    // Only the exact values listed have a text. Every other value gives "Unknown", as does the 0
    // that FileOS passes when no record was read.
    switch (fileOS) {
    case 0x00001:
        return QStringLiteral("Designed for 16-bit Windows");
    case 0x00002:
        return QStringLiteral("Designed for 16-bit PM");
    case 0x00003:
        return QStringLiteral("Designed for 32-bit PM");
    case 0x00004:
        return QStringLiteral("Designed for 32-bit Windows");
    case 0x10000:
        return QStringLiteral("Designed for MS-DOS");
    case 0x10001:
        return QStringLiteral("Designed for 16-bit Windows, running on MS-DOS");
    case 0x10004:
        return QStringLiteral("Designed for Win32 API, running on MS-DOS");
    case 0x20000:
        return QStringLiteral("Designed for 16-bit OS/2");
    case 0x20002:
        return QStringLiteral("Designed for 16-bit PM, running on 16-bit OS/2");
    case 0x30000:
        return QStringLiteral("Designed for 32-bit OS/2");
    case 0x30003:
        return QStringLiteral("Designed for 32-bit PM, running on 32-bit OS/2");
    case 0x40000:
        return QStringLiteral("Designed for Windows NT");
    case 0x40004:
        return QStringLiteral("Designed for Win32 API, running on Windows/NT");
    default:
        return QStringLiteral("Unknown");
    }
}

QString TypeText(quint32 type, quint32 subtype)
{
    // For types 3 and 4 the subtype indexes these tables, and a subtype past their end gives
    // "Unknown".
    static const char* const drivers[] = {
        "Unknown Driver", "Printer Driver", "Keyboard Driver", "Language Driver",     "Display Driver",
        "Mouse Driver",   "Network Driver", "System Driver",   "Installable Driver", "Sound Driver",
        "Communications Driver"};
    static const char* const fonts[] = {"Unknown Font", "Raster Font", "Vector Font", "Truetype Font"};
    switch (type) {
    case 1:
        return QStringLiteral("Application");
    case 2:
        return QStringLiteral("DLL");
    case 3:
        return subtype < std::size(drivers) ? QString::fromLatin1(drivers[subtype]) : QStringLiteral("Unknown");
    case 4:
        return subtype < std::size(fonts) ? QString::fromLatin1(fonts[subtype]) : QStringLiteral("Unknown");
    case 5:
        // The subtype is printed as eight upper-case hex digits, so 0x1A gives "0000001A".
        return QStringLiteral("Virtual Device Identifier = ")
               + QString::number(subtype, 16).toUpper().rightJustified(8, u'0');
    case 7:
        return QStringLiteral("Static-link Library");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

void TApplFileVersionInfoZQ::SetApplicationLanguageHook(TApplicationLanguageFuncZQ hook)
{
    // The new hook applies to every instance from the next FillAboutBoxRows on.
    ApplicationLanguageHook() = std::move(hook);
}

bool TApplFileVersionInfoZQ::ReadFileVersionInfo(const QString& fileName)
{
    FFileName = fileName;
    // The old record is dropped first, so after a failed read the accessors behave as if nothing
    // was read. The file name is kept even then.
    FRecord.reset();
    // Starts as NoRecord, so a failed read that reports no reason still gets the "not available"
    // message. FLastErrorMsg is written only on failure and keeps its old text after a success.
    VersionRecordError whyNot = VersionRecordError::NoRecord;
    std::optional<VersionRecord> record = zq::platform::readVersionRecord(fileName, &whyNot);
    if (!record) {
        switch (whyNot) {
        // A file that is missing or cannot be opened has no version size to ask for, as on Windows.
        case VersionRecordError::Unreadable:
        case VersionRecordError::NoRecord:
        case VersionRecordError::NotModule:
            FLastErrorMsg = QStringLiteral("No File Version Info available");
            break;
        case VersionRecordError::Corrupt:
            FLastErrorMsg = QStringLiteral("Error reading File Version Info");
            break;
        }
        return false;
    }
    FRecord = std::move(record);
    return true;
}

bool TApplFileVersionInfoZQ::ReadApplicationVersionInfo()
{
    // Only a successful read rebuilds the about-box rows. ReadFileVersionInfo alone leaves them as
    // they were.
    if (!ReadFileVersionInfo(zq::platform::runningProgramFile()))
        return false;
    FillAboutBoxRows();
    return true;
}

void TApplFileVersionInfoZQ::FillAboutBoxRows()
{
    // All rows are filed under the product name. The order of the array does not matter, because
    // RegisterVersionInfoForAboutBox keeps the list sorted.
    FVersionInfoForAboutBox.clear();
    const QString group = ProductName();
    const std::pair<const char*, QString> rows[] = {
        {"FileType", FileType()},
        {"CompanyName", CompanyName()},
        {"FileDescription", FileDescription()},
        {"FileVersion", FileVersion()},
        {"FileFlags", FileFlags()},
        {"InternalName", InternalName()},
        {"LegalCopyRight", LegalCopyright().isEmpty() ? QString() : Copyright()},
        {"LegalTradeMarks", LegalTrademarks()},
        {"OriginalFileName", OriginalFilename()},
        {"ProductName", ProductName()},
        {"ProductVersion", ProductVersion()},
        {"Comments", Comments()},
    };
    // Empty values are skipped for these rows. The operating system row that follows is registered
    // even when its text is empty.
    for (const auto& [key, value] : rows)
        if (!value.isEmpty())
            RegisterVersionInfoForAboutBox(group, QString::fromLatin1(key), value);
    RegisterVersionInfoForAboutBox(group, QStringLiteral("OperatingSystem"), QSysInfo::prettyProductName());
    if (const auto& hook = ApplicationLanguageHook()) {
        // A hook that answers no language adds no row.
        if (const std::optional<TLanguageZQ> language = hook()) {
            RegisterVersionInfoForAboutBox(group, QStringLiteral("UILanguage"),
                                           *language == language_default ? QStringLiteral("default")
                                                                         : LanguageName(*language));
        }
    }
}

QString TApplFileVersionInfoZQ::StringValue(const QString& key) const
{
    // Without a record the key itself comes back. With a record, a key the record lacks gives an
    // empty text.
    if (!FRecord)
        return key;
    return FRecord->stringValue(key).value_or(QString());
}

QString TApplFileVersionInfoZQ::GetUserDefinedSetting(const QString& key) const
{
    return StringValue(key);
}

void TApplFileVersionInfoZQ::RegisterVersionInfoForAboutBox(const QString& group, const QString& key,
                                                            const QString& value)
{
    // A row has the form "group";"key";"value". The list stays sorted by a case-insensitive
    // Compare, and a row equal to one already present under that comparison is not added, so the
    // first registration wins.
    const QString row = Quoted(group) + u';' + Quoted(key) + u';' + Quoted(value);
    qsizetype low = 0;
    // On an empty list high is -1, the search is skipped and the row goes in at 0.
    qsizetype high = FVersionInfoForAboutBox.size() - 1;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        const QString& at = FVersionInfoForAboutBox[middle];
        const int order = zqIntrinsicHelper::Compare(at, 0, row, 0, int(at.size()), int(row.size()), true);
        if (order == 0)
            return;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // low is the first position whose row sorts after the new one, so inserting there keeps the
    // order.
    FVersionInfoForAboutBox.insert(low, row);
}

int TApplFileVersionInfoZQ::CompareToBuildVersionString(quint32 majorMinor, quint32 releaseBuild,
                                                        const QString& compareToBuildVersionString)
{
    // A copy is made because CompareMajorMinorRelease consumes the text it parses. The build is
    // not compared.
    QString text = compareToBuildVersionString;
    return CompareMajorMinorRelease(majorMinor, releaseBuild, text, u'.', true);
}

int TApplFileVersionInfoZQ::CompareToBuildLongVersionString(quint32 majorMinor, quint32 releaseBuild,
                                                            const QString& compareToBuildVersionString)
{
    QString rest = compareToBuildVersionString;
    // The release ends at the first blank. "2.5.1  (Build 30)" leaves "  (Build 30)" to read the
    // build from.
    if (const int order = CompareMajorMinorRelease(majorMinor, releaseBuild, rest, u' ', false))
        return order;
    // After trimming, the text cannot end in a blank. The part behind the blank is therefore never
    // empty, and chopped(1) has a character to drop: "(Build 30)" gives "30".
    rest = zqIntrinsicHelper::Trim(rest);
    const qsizetype blank = rest.indexOf(u' ');
    // A text without a build part counts as equal once major, minor and release match.
    if (blank < 0)
        return 0;
    // "(Build 5)": the text behind the blank without its closing parenthesis.
    const int build = StrToIntDef(rest.mid(blank + 1).chopped(1), 0);
    const int order = Order(releaseBuild & 0xFFFF, build);
    // A newer own build answers 2 rather than 1, which tells it apart from a newer release. An
    // older build answers -1.
    return order > 0 ? 2 : order;
}

int TApplFileVersionInfoZQ::CompareFileVersion(const QString& compareToFileVersion) const
{
    // RaiseOrmvaleError throws and never returns, so FRecord is dereferenced below only when a
    // record exists.
    if (!FRecord)
        RaiseOrmvaleError(
            QStringLiteral("Error in TApplFileVersionInfoZQ.CompareFileVersion: Could not read FileVersionInfo!"));
    return CompareToBuildVersionString(HighPart(FRecord->fileVersion), LowPart(FRecord->fileVersion),
                                       compareToFileVersion);
}

int TApplFileVersionInfoZQ::CompareLongFileVersion(const QString& compareToLongFileVersion) const
{
    if (!FRecord)
        RaiseOrmvaleError(
            QStringLiteral("Error in TApplFileVersionInfoZQ.CompareLongFileVersion: Could not read FileVersionInfo!"));
    return CompareToBuildLongVersionString(HighPart(FRecord->fileVersion), LowPart(FRecord->fileVersion),
                                           compareToLongFileVersion);
}

QString TApplFileVersionInfoZQ::FileVersion() const
{
    // Without a record the zero version gives "0.0.0". The other numeric version texts below give
    // "0.0.0" or "0.0" the same way.
    return ShortText(FRecord ? FRecord->fileVersion : std::array<quint16, 4>{});
}

QString TApplFileVersionInfoZQ::LongFileVersion() const
{
    return LongText(FRecord ? FRecord->fileVersion : std::array<quint16, 4>{});
}

QString TApplFileVersionInfoZQ::ShortFileVersion() const
{
    return TwoPartText(FRecord ? FRecord->fileVersion : std::array<quint16, 4>{});
}

QString TApplFileVersionInfoZQ::ProductVersion() const
{
    return ShortText(FRecord ? FRecord->productVersion : std::array<quint16, 4>{});
}

QString TApplFileVersionInfoZQ::ShortProductVersion() const
{
    return TwoPartText(FRecord ? FRecord->productVersion : std::array<quint16, 4>{});
}

QString TApplFileVersionInfoZQ::LongProductVersion() const
{
    // Comes from the string table as written there, unlike ProductVersion, which is formatted from
    // the numeric fields.
    return StringValue(QStringLiteral("ProductVersion"));
}

QString TApplFileVersionInfoZQ::CompanyName() const
{
    return StringValue(QStringLiteral("CompanyName"));
}

QString TApplFileVersionInfoZQ::FileDescription() const
{
    return StringValue(QStringLiteral("FileDescription"));
}

QString TApplFileVersionInfoZQ::InternalName() const
{
    return StringValue(QStringLiteral("InternalName"));
}

QString TApplFileVersionInfoZQ::LegalCopyright() const
{
    return StringValue(QStringLiteral("LegalCopyright"));
}

QString TApplFileVersionInfoZQ::LegalTrademarks() const
{
    return StringValue(QStringLiteral("LegalTrademarks"));
}

QString TApplFileVersionInfoZQ::OriginalFilename() const
{
    return StringValue(QStringLiteral("OriginalFilename"));
}

QString TApplFileVersionInfoZQ::ProductName() const
{
    return StringValue(QStringLiteral("ProductName"));
}

QString TApplFileVersionInfoZQ::Comments() const
{
    return StringValue(QStringLiteral("Comments"));
}

QString TApplFileVersionInfoZQ::Copyright() const
{
    return QStringLiteral("© ") + LegalCopyright();
}

QString TApplFileVersionInfoZQ::FileOS() const
{
    return OperatingSystemText(FRecord ? FRecord->fileOS : 0);
}

QString TApplFileVersionInfoZQ::FileFlags() const
{
    if (!FRecord)
        return QString();
    static const std::pair<quint32, const char*> texts[] = {
        {VersionRecord::FlagDebug, "Debug"},
        {VersionRecord::FlagPreRelease, "Pre-release"},
        {VersionRecord::FlagPatched, "Patched"},
        {VersionRecord::FlagPrivateBuild, "Private build"},
        {VersionRecord::FlagInfoInferred, "Info inferred"},
        {VersionRecord::FlagSpecialBuild, "Special build"},
    };
    // A flag counts only when it is set in both the flags and the mask.
    const quint32 set = FRecord->flags & FRecord->flagsMask;
    QStringList present;
    for (const auto& [flag, text] : texts) {
        if (set & flag) {
            const QString name = QString::fromLatin1(text);
            // Names with a blank are quoted, so Debug plus Private build gives Debug;"Private
            // build". No set flags give an empty text.
            present.append(name.contains(u' ') ? Quoted(name) : name);
        }
    }
    return present.join(u';');
}

QString TApplFileVersionInfoZQ::FileType() const
{
    return FRecord ? TypeText(FRecord->fileType, FRecord->fileSubtype) : QStringLiteral("Unknown");
}
