// zqSetEnv: writes a batch file of "set" lines naming the installation folder and the package
// output folders of each requested host IDE version, for build scripts.
//
//   zqSetEnv -d<version>... [-f<file>] [-l]
//
// The second character of each parameter selects the option (the first is not examined): d adds
// the lines of one IDE version, f names the output file (the last one wins), l lists the lines and
// waits for Enter before the file is written. Without a file nothing is listed or written. The
// version is a decimal number with an optional sign; versions below 17 add nothing. Every error is
// one line on standard output and exit code 1; success is exit code 0.
//
// Where the IDE's data come from here:
// - Its registry keys (Software\Embarcadero\BDS\<n>.0 in both hives) through the registry store
//   of platform/, which PELK_REGISTRY_DIR can move.
// - Its installation folder ("RootDir") is a path of this machine. Paths are case-sensitive
//   here, so the folder is used as stored to find Bin/rsvars.bat (whose "Bin" and "rsvars.bat"
//   are matched without regard to case, as the Windows file system did); only the texts written
//   into the set lines are upper-cased, as the tool always did. One trailing "/" or "\" is
//   removed.
// - The documents folder is the XDG documents folder (QStandardPaths); BDSPROJECTSDIR is it +
//   "/RAD Studio/Projects".
// - The file name given with f keeps its letter case: lower-casing it would write another file.
//
// The batch file: every line ends in CR LF, no byte-order mark, encoded in the OEM code page of
// the user's locale, which cmd.exe reads it in. Linux has no OEM code page, so it comes from the
// locale's language and territory (LC_ALL, else LC_CTYPE, else LANG) by Windows' own choice (see
// OemCodePage below); ICU converts. A character that the code page cannot hold is an error naming
// it, and leaves an existing file untouched: turning it into "?" would quietly set another folder.
// The date in the header is the user's short date with Latin digits, which every code page holds.
// The file is replaced atomically. Standard output uses the locale's encoding.
//
// The batch file must not run anything it was not meant to: in the values of set lines the
// command shell's metacharacters are escaped (% doubled; ^ & | < > prefixed with ^ outside double
// quotes, where cmd.exe reads them literally), and a value holding a line break is an error, as is
// a program path holding one. Text that comes from an expandable registry value keeps its
// "%NAME%" references for cmd.exe to expand, as the value means; only its other % are doubled.

#include "zqIntrinsicHelper.h"

#include "host/zqHostExceptions.h"
#include "registry/zqRegistryStore.h"
#include "textfile/zqTextFile.h"
#include "version/zqVersionRecord.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zqIntrinsicHelper;
using zq::platform::Registry;
using zq::platform::RegistryAccess;
using zq::platform::RegistryDataType;
using zq::platform::RegistryHive;
using zq::platform::TextFile;

namespace {

const QString kIdeKeyRoot = QStringLiteral("Software\\Embarcadero\\BDS\\");

enum class TOutputDir { PackageOutput, CompiledPackageOutput };

void PrintLine(const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Text bound for a set line, with one mark per code unit: 1 where the unit comes from an
// expandable registry value, whose %NAME% references are meant for cmd.exe to expand.
struct TBatchText
{
    QString Text;
    QByteArray Expandable;

    TBatchText() = default;
    TBatchText(const QString& text, bool expandable) : Text(text), Expandable(text.size(), expandable ? 1 : 0) {}
};

// Upper case keeps the length (one code unit for one), so the marks stay in place.
TBatchText Upper(const TBatchText& value)
{
    TBatchText upper = value;
    upper.Text = ToUpper(value.Text);
    return upper;
}

TBatchText ReadText(const Registry& registry, const QString& name)
{
    return {registry.readString(name), registry.dataType(name) == RegistryDataType::ExpandString};
}

// Macros by upper-case name. Setting an empty value removes the macro.
class TMacroTable
{
public:
    void Clear() { FValues.clear(); }
    void Set(const QString& name, const TBatchText& value)
    {
        if (value.Text.isEmpty())
            Remove(name);
        else
            FValues.insert(ToUpper(name), value);
    }
    void Remove(const QString& name) { FValues.remove(ToUpper(name)); }
    [[nodiscard]] std::optional<TBatchText> Find(const QString& name) const
    {
        const auto found = FValues.constFind(ToUpper(name));
        return found == FValues.constEnd() ? std::nullopt : std::optional<TBatchText>(*found);
    }

private:
    QHash<QString, TBatchText> FValues;
};

TMacroTable Macros;

// Registry version of an IDE version number: v - 7, one more from 13 on (there is no 13).
QString IdeKey(int version)
{
    int registryVersion = version - 7;
    if (registryVersion >= 13)
        ++registryVersion;
    return kIdeKeyRoot + QString::number(registryVersion) + QStringLiteral(".0");
}

// A decimal integer with an optional sign and nothing else.
std::optional<int> ParseVersion(const QString& text)
{
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() <= digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

TBatchText GetRootDir(const QString& ideKey)
{
    Registry registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly);
    if (!registry.openKeyReadOnly(ideKey) || !registry.valueExists(QStringLiteral("RootDir")))
        return {};
    TBatchText rootDir = ReadText(registry, QStringLiteral("RootDir"));
    // "/" alone stays: it is a folder, not an empty one.
    if (rootDir.Text.size() > 1 && (rootDir.Text.endsWith(u'/') || rootDir.Text.endsWith(u'\\'))) {
        rootDir.Text.chop(1);
        rootDir.Expandable.chop(1);
    }
    return rootDir;
}

// The entry of the folder named like name without regard to case: an exact match first, else the
// first in name order. Empty when there is none.
QString FindIgnoringCase(const QString& folder, const QString& name, QDir::Filters kind)
{
    if (folder.isEmpty())
        return QString();
    const QDir dir(folder);
    const QFileInfo exact(dir.filePath(name));
    if (kind == QDir::Dirs ? exact.isDir() : exact.isFile())
        return exact.filePath();
    const QStringList entries = dir.entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

void ReadRsVars(const QString& rootDir)
{
    if (rootDir.contains(QChar(0)))
        throw zq::EFileError(QStringLiteral("Illegal characters in path: %1").arg(rootDir));
    const QString file = FindIgnoringCase(FindIgnoringCase(rootDir, QStringLiteral("Bin"), QDir::Dirs),
                                          QStringLiteral("rsvars.bat"), QDir::Files);
    if (file.isEmpty())
        return;
    TextFile rsvars(file);
    const QStringList lines = TextFile::splitLines(rsvars.read());
    for (const QString& line : lines) {
        const QString upper = ToUpper(line);
        const int set = IndexOf(upper, QStringLiteral("SET "), 0);
        if (set < 0)
            continue;
        // A value that holds "=" gives three or more parts and sets nothing.
        const QStringList parts = Split(upper.mid(set + 4), u"=");
        if (parts.size() == 1)
            Macros.Remove(parts[0]);
        else if (parts.size() == 2)
            Macros.Set(parts[0], TBatchText(parts[1], false));
    }
}

void BuildMacroTable(const QString& ideKey, const TBatchText& rootDir)
{
    Macros.Clear();
    Macros.Set(QStringLiteral("DELPHI"), Upper(rootDir));
    Macros.Set(QStringLiteral("BDS"), Upper(rootDir));
    ReadRsVars(rootDir.Text);

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString projects = QStringLiteral("RAD Studio/Projects");
    Macros.Set(QStringLiteral("BDSPROJECTSDIR"),
               TBatchText(documents.isEmpty() ? projects : documents + u'/' + projects, false));

    // Later values overwrite earlier ones: the current user's Globals win.
    for (const RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
        for (const char16_t* subKey : {u"Environment Variables", u"Globals"}) {
            Registry registry(hive, RegistryAccess::ReadOnly);
            if (!registry.openKeyReadOnly(ideKey + u'\\' + QString::fromUtf16(subKey)))
                continue;
            const QList<zq::platform::RegistryValueInfo> values = registry.valueInfos();
            for (const auto& value : values)
                if (value.type == RegistryDataType::String || value.type == RegistryDataType::ExpandString)
                    Macros.Set(ToUpper(value.name), Upper(ReadText(registry, value.name)));
        }
    }

    if (const std::optional<TBatchText> projectsDir = Macros.Find(QStringLiteral("DEFAULTPROJECTSDIRECTORY")))
        Macros.Set(QStringLiteral("BDSPROJECTSDIR"), *projectsDir);
}

// Replaces every "$(NAME)" by the macro, else the environment variable, else nothing, and expands
// references inside inserted values too. A reference that lies inside the expansion of a macro of
// the same name (a macro referring to itself, directly or through others) is left as written, so
// BDS = "$(BDS)\X" turns "$(BDS)\BIN" into "$(BDS)\X\BIN". Each distinct chain of macros expands
// at most once; a bound on the number of substitutions stops pathological nesting, leaving the
// rest of the text as it stands. Inserted text keeps the marks of where it came from.
TBatchText ExpandMacros(const TBatchText& path)
{
    constexpr int kMaxSubstitutions = 1000;
    struct Expansion
    {
        QString name;
        qsizetype end; // one past the inserted value
    };
    std::vector<Expansion> open; // nested expansions around the search position, innermost last

    TBatchText expanded = Upper(path);
    QString& text = expanded.Text;
    qsizetype from = 0;
    for (int substitutions = 0; substitutions < kMaxSubstitutions;) {
        const qsizetype start = text.indexOf(QStringLiteral("$("), from);
        if (start < 0)
            break;
        const qsizetype close = text.indexOf(u')', start + 2);
        if (close < 0)
            break;
        while (!open.empty() && open.back().end <= start)
            open.pop_back();
        const QString name = text.mid(start + 2, close - start - 2);
        const bool selfReference =
            std::any_of(open.begin(), open.end(), [&](const Expansion& e) { return e.name == name; });
        if (selfReference) {
            from = close + 1;
            continue;
        }
        const TBatchText value = Macros.Find(name).value_or(
            TBatchText(qEnvironmentVariable(name.toLocal8Bit().constData()), false));
        const qsizetype referenceLength = close - start + 1;
        text.replace(start, referenceLength, value.Text);
        expanded.Expandable.replace(start, referenceLength, value.Expandable);
        const qsizetype valueLength = value.Text.size();
        for (Expansion& e : open)
            e.end += valueLength - referenceLength;
        open.push_back({name, start + valueLength});
        from = start;
        ++substitutions;
    }
    return expanded;
}

TBatchText GetLibraryOutputDir(const QString& ideKey, TOutputDir which)
{
    const QString valueName = which == TOutputDir::PackageOutput ? QStringLiteral("Package DPL Output")
                                                                  : QStringLiteral("Package DCP Output");
    for (const RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        Registry registry(hive, RegistryAccess::ReadOnly);
        if (!registry.openKeyReadOnly(ideKey + QStringLiteral("\\Library\\Win32")))
            continue;
        const TBatchText folder = ExpandMacros(ReadText(registry, valueName));
        if (!folder.Text.isEmpty())
            return folder;
    }
    return {};
}

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// The closing "%" of the reference "%NAME%" that opens at `at`, when all of it comes from an
// expandable value; -1 otherwise.
qsizetype ReferenceEnd(const TBatchText& value, qsizetype at)
{
    for (qsizetype i = at; i < value.Text.size() && value.Expandable[i]; ++i) {
        if (i > at && value.Text[i] == u'%')
            return i > at + 1 ? i : -1;
    }
    return -1;
}

// The value as cmd.exe must read it in "set name=value": percent signs are expanded everywhere,
// the other metacharacters only outside double quotes. The references of expandable values are
// left for cmd.exe to expand.
QString EscapeForBatch(const TBatchText& value)
{
    const QString& text = value.Text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        switch (ch.unicode()) {
        case u'%':
            if (const qsizetype end = ReferenceEnd(value, i); end > 0) {
                escaped += QStringView(text).sliced(i, end - i + 1);
                i = end;
            } else {
                escaped += QStringLiteral("%%");
            }
            continue;
        case u'"':
            quoted = !quoted;
            break;
        case u'^':
        case u'&':
        case u'|':
        case u'<':
        case u'>':
            if (!quoted)
                escaped += u'^';
            break;
        default:
            break;
        }
        escaped += ch;
    }
    return escaped;
}

QString SetLine(const QString& prefix, int version, const TBatchText& value)
{
    const QString name = prefix + QString::number(version);
    if (HasLineBreak(value.Text))
        throw zq::Exception(QStringLiteral("Error - The value of %1 holds a line break").arg(name));
    return QStringLiteral("set ") + name + u'=' + EscapeForBatch(value);
}

struct TOemCodePage
{
    int Number;
    const char* Converter; // ICU's name
};

// The OEM code page Windows gives the user's locale (its LOCALE_IDEFAULTCODEPAGE), found from the
// locale's language, territory and modifier ("ll_TT.codeset@modifier" in LC_ALL, else LC_CTYPE,
// else LANG). The first row that matches wins:
//   en_US                                          437  (and C, POSIX and every language not listed)
//   other English, Western European languages      850
//   Central European, Serbian in Latin script      852
//   Serbian (Cyrillic)                             855
//   Turkish, Azerbaijani                           857
//   Russian and the other Cyrillic languages       866
//   Greek 737, Baltic 775, Hebrew 862, Arabic and Persian 720, Thai 874, Vietnamese 1258,
//   Japanese 932, Korean 949, Chinese 950 (Taiwan, Hong Kong, Macao) or 936.
TOemCodePage OemCodePage()
{
    struct Row
    {
        const char* Languages; // blank-separated
        const char* Territories; // blank-separated; empty for any
        const char* Modifier; // empty for any
        TOemCodePage Page;
    };
    static const Row rows[] = {
        {"en", "US", "", {437, "ibm-437"}},
        {"af ca da de en es eu fi fo fr ga gl id is it lb ms nb nl nn no pt rm sv", "", "", {850, "ibm-850"}},
        {"sr", "", "latin", {852, "ibm-852"}},
        {"bs cs hr hu pl ro sk sl sq", "", "", {852, "ibm-852"}},
        {"sr", "", "", {855, "ibm-855"}},
        {"az tr", "", "", {857, "ibm-857"}},
        {"be bg kk ky mk ru tt uk", "", "", {866, "ibm-866"}},
        {"el", "", "", {737, "ibm-737"}},
        {"et lt lv", "", "", {775, "ibm-775"}},
        {"he yi", "", "", {862, "ibm-862"}},
        {"ar fa ur", "", "", {720, "ibm-720"}},
        {"th", "", "", {874, "windows-874"}},
        {"vi", "", "", {1258, "windows-1258"}},
        {"ja", "", "", {932, "windows-932"}},
        {"ko", "", "", {949, "windows-949"}},
        {"zh", "TW HK MO", "", {950, "windows-950"}},
        {"zh", "", "", {936, "windows-936"}},
    };
    QString locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = qEnvironmentVariable(variable);
        if (!locale.isEmpty())
            break;
    }
    const qsizetype at = locale.indexOf(u'@');
    const QString modifier = at < 0 ? QString() : locale.mid(at + 1);
    const QString name = locale.left(at < 0 ? locale.size() : at).section(u'.', 0, 0);
    const QString language = name.section(u'_', 0, 0).toLower();
    const QString territory = name.section(u'_', 1, 1).toUpper();
    const auto listed = [](const char* list, const QString& item) {
        return QString::fromLatin1(list).split(u' ').contains(item);
    };
    for (const Row& row : rows) {
        if (listed(row.Languages, language) && (!*row.Territories || listed(row.Territories, territory))
            && (!*row.Modifier || modifier == QLatin1StringView(row.Modifier)))
            return row.Page;
    }
    return {437, "ibm-437"};
}

struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

QByteArray EncodeForBatch(const QString& text, const QString& fileName)
{
    const TOemCodePage page = OemCodePage();
    const auto failure = [&](const QString& reason) {
        return zq::EFileError(QStringLiteral("Cannot write batch file \"%1\": %2").arg(fileName, reason));
    };
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(page.Converter, &status));
    if (U_FAILURE(status))
        throw failure(QStringLiteral("code page %1 is not available (%2)").arg(page.Number).arg(u_errorName(status)));
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    QByteArray bytes(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(converter.get())),
                     Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), int32_t(bytes.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
        UChar invalid[32]; // ICU keeps at most one character's units here
        int8_t count = int8_t(std::size(invalid));
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidUChars(converter.get(), invalid, &count, &ignored);
        const QString character =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(invalid), U_SUCCESS(ignored) ? count : 0);
        const char32_t code = character.isEmpty() ? 0 : character.toUcs4().value(0);
        throw failure(QStringLiteral("the character \"%1\" (U+%2) has no code in code page %3")
                          .arg(character)
                          .arg(uint(code), 4, 16, QLatin1Char('0'))
                          .arg(page.Number));
    }
    if (U_FAILURE(status))
        throw failure(QString::fromLatin1(u_errorName(status)));
    bytes.truncate(length);
    return bytes;
}

// The user's short date with Latin digits: a DOS code page has no others, nor the directional
// marks of some right-to-left formats.
QString HeaderDate()
{
    const QString local = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QString date;
    date.reserve(local.size());
    for (const QChar ch : local) {
        if (ch.category() == QChar::Other_Format)
            continue;
        const int digit = ch.digitValue();
        date += digit >= 0 ? QChar(u'0' + digit) : ch;
    }
    return date;
}

void WriteBatchFile(const QString& fileName, bool list, const QStringList& lines)
{
    if (list) {
        for (const QString& line : lines)
            PrintLine(line);
        std::string enter;
        std::getline(std::cin, enter);
    }
    // Encoded before the file is opened, so a character the code page lacks leaves it untouched.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    TextFile::writeBytes(fileName, EncodeForBatch(text, fileName));
}

int Run(const QStringList& parameters)
{
    const QString program = zq::platform::runningProgramFile();
    if (HasLineBreak(program))
        throw zq::Exception(QStringLiteral("Error - The program path holds a line break"));
    QStringList lines{
        QStringLiteral("rem *** This file was automatically generated at ")
            + HeaderDate(),
        QStringLiteral("rem *** by ") + program,
    };
    QString outputFile;
    bool list = false;
    bool requested = false;
    bool found = false;

    for (const QString& typed : parameters) {
        const QString parameter = ToLower(typed);
        const auto invalid = [&typed] {
            return zq::Exception(QStringLiteral("Error - Invalid command line parameter [%1]").arg(typed));
        };
        if (parameter.size() < 2)
            throw invalid();
        switch (parameter[1].unicode()) {
        case u'd': {
            requested = true;
            const std::optional<int> version = parameter.size() < 3 ? std::nullopt : ParseVersion(parameter.mid(2));
            if (!version)
                throw invalid();
            if (*version < 17)
                break;
            const QString ideKey = IdeKey(*version);
            const TBatchText rootDir = GetRootDir(ideKey);
            if (rootDir.Text.isEmpty())
                break;
            found = true;
            BuildMacroTable(ideKey, rootDir);
            lines << SetLine(QStringLiteral("cmpD"), *version, Upper(rootDir))
                  << SetLine(QStringLiteral("bplD"), *version, GetLibraryOutputDir(ideKey, TOutputDir::PackageOutput))
                  << SetLine(QStringLiteral("dcpD"), *version,
                             GetLibraryOutputDir(ideKey, TOutputDir::CompiledPackageOutput));
            break;
        }
        case u'f':
            outputFile = typed.mid(2);
            break;
        case u'l':
            list = true;
            break;
        default:
            throw invalid();
        }
    }

    if (requested && !found && list)
        PrintLine(QStringLiteral("Error - No compilers installed"));
    if (!outputFile.isEmpty())
        WriteBatchFile(outputFile, list, lines);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    try {
        return Run(application.arguments().mid(1));
    } catch (const zq::Exception& error) {
        PrintLine(error.message());
    } catch (const std::exception& error) {
        PrintLine(QString::fromLocal8Bit(error.what()));
    }
    return 1;
}
