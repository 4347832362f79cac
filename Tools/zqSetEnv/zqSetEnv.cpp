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
// The batch file: every line ends in CR LF, no byte-order mark, encoded in Windows-1252 (the
// single-byte code page the text-file helper writes; Linux has no OEM code page). A character
// that Windows-1252 cannot hold is an error and leaves an existing file untouched, instead of
// turning into "?". The file is replaced atomically. Standard output uses the locale's encoding.
//
// The batch file must not run anything it was not meant to: in the values of set lines the
// command shell's metacharacters are escaped (% doubled; ^ & | < > prefixed with ^ outside double
// quotes, where cmd.exe reads them literally), and a value holding a line break is an error, as is
// a program path holding one.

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

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace zqIntrinsicHelper;
using zq::platform::Registry;
using zq::platform::RegistryAccess;
using zq::platform::RegistryDataType;
using zq::platform::RegistryHive;
using zq::platform::TextEncoding;
using zq::platform::TextFile;

namespace {

const QString kIdeKeyRoot = QStringLiteral("Software\\Embarcadero\\BDS\\");

enum class TOutputDir { PackageOutput, CompiledPackageOutput };

void PrintLine(const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Macros by upper-case name. Setting an empty value removes the macro.
class TMacroTable
{
public:
    void Clear() { FValues.clear(); }
    void Set(const QString& name, const QString& value)
    {
        if (value.isEmpty())
            Remove(name);
        else
            FValues.insert(ToUpper(name), value);
    }
    void Remove(const QString& name) { FValues.remove(ToUpper(name)); }
    [[nodiscard]] std::optional<QString> Find(const QString& name) const
    {
        const auto found = FValues.constFind(ToUpper(name));
        return found == FValues.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }

private:
    QHash<QString, QString> FValues;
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

QString GetRootDir(const QString& ideKey)
{
    Registry registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly);
    if (!registry.openKeyReadOnly(ideKey) || !registry.valueExists(QStringLiteral("RootDir")))
        return QString();
    QString rootDir = registry.readString(QStringLiteral("RootDir"));
    // "/" alone stays: it is a folder, not an empty one.
    if (rootDir.size() > 1 && (rootDir.endsWith(u'/') || rootDir.endsWith(u'\\')))
        rootDir.chop(1);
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
            Macros.Set(parts[0], parts[1]);
    }
}

void BuildMacroTable(const QString& ideKey, const QString& rootDir)
{
    Macros.Clear();
    Macros.Set(QStringLiteral("DELPHI"), ToUpper(rootDir));
    Macros.Set(QStringLiteral("BDS"), ToUpper(rootDir));
    ReadRsVars(rootDir);

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString projects = QStringLiteral("RAD Studio/Projects");
    Macros.Set(QStringLiteral("BDSPROJECTSDIR"), documents.isEmpty() ? projects : documents + u'/' + projects);

    // Later values overwrite earlier ones: the current user's Globals win.
    for (const RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
        for (const char16_t* subKey : {u"Environment Variables", u"Globals"}) {
            Registry registry(hive, RegistryAccess::ReadOnly);
            if (!registry.openKeyReadOnly(ideKey + u'\\' + QString::fromUtf16(subKey)))
                continue;
            const QList<zq::platform::RegistryValueInfo> values = registry.valueInfos();
            for (const auto& value : values)
                if (value.type == RegistryDataType::String || value.type == RegistryDataType::ExpandString)
                    Macros.Set(ToUpper(value.name), ToUpper(registry.readString(value.name)));
        }
    }

    if (const std::optional<QString> projectsDir = Macros.Find(QStringLiteral("DEFAULTPROJECTSDIRECTORY")))
        Macros.Set(QStringLiteral("BDSPROJECTSDIR"), *projectsDir);
}

// Replaces every "$(NAME)" by the macro, else the environment variable, else nothing, and expands
// references inside inserted values too. A reference that lies inside the expansion of a macro of
// the same name (a macro referring to itself, directly or through others) is left as written, so
// BDS = "$(BDS)\X" turns "$(BDS)\BIN" into "$(BDS)\X\BIN". Each distinct chain of macros expands
// at most once; a bound on the number of substitutions stops pathological nesting, leaving the
// rest of the text as it stands.
QString ExpandMacros(const QString& path)
{
    constexpr int kMaxSubstitutions = 1000;
    struct Expansion
    {
        QString name;
        qsizetype end; // one past the inserted value
    };
    std::vector<Expansion> open; // nested expansions around the search position, innermost last

    QString text = ToUpper(path);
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
        const QString value = Macros.Find(name).value_or(qEnvironmentVariable(name.toLocal8Bit().constData()));
        const qsizetype referenceLength = close - start + 1;
        text.replace(start, referenceLength, value);
        for (Expansion& e : open)
            e.end += value.size() - referenceLength;
        open.push_back({name, start + value.size()});
        from = start;
        ++substitutions;
    }
    return text;
}

QString GetLibraryOutputDir(const QString& ideKey, TOutputDir which)
{
    const QString valueName = which == TOutputDir::PackageOutput ? QStringLiteral("Package DPL Output")
                                                                  : QStringLiteral("Package DCP Output");
    for (const RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        Registry registry(hive, RegistryAccess::ReadOnly);
        if (!registry.openKeyReadOnly(ideKey + QStringLiteral("\\Library\\Win32")))
            continue;
        const QString folder = ExpandMacros(registry.readString(valueName));
        if (!folder.isEmpty())
            return folder;
    }
    return QString();
}

bool HasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// The value as cmd.exe must read it in "set name=value": percent signs are expanded everywhere,
// the other metacharacters only outside double quotes.
QString EscapeForBatch(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    bool quoted = false;
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case u'%':
            escaped += QStringLiteral("%%");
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

QString SetLine(const QString& prefix, int version, const QString& value)
{
    const QString name = prefix + QString::number(version);
    if (HasLineBreak(value))
        throw zq::Exception(QStringLiteral("Error - The value of %1 holds a line break").arg(name));
    return QStringLiteral("set ") + name + u'=' + EscapeForBatch(value);
}

void WriteBatchFile(const QString& fileName, bool list, const QStringList& lines)
{
    if (list) {
        for (const QString& line : lines)
            PrintLine(line);
        std::string enter;
        std::getline(std::cin, enter);
    }
    TextFile batch(fileName, TextEncoding::Windows1252, zq::platform::LineBreak::CrLf);
    batch.write(lines.join(u'\n') + u'\n');
}

int Run(const QStringList& parameters)
{
    const QString program = zq::platform::runningProgramFile();
    if (HasLineBreak(program))
        throw zq::Exception(QStringLiteral("Error - The program path holds a line break"));
    QStringList lines{
        QStringLiteral("rem *** This file was automatically generated at ")
            + QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat),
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
            const QString rootDir = GetRootDir(ideKey);
            if (rootDir.isEmpty())
                break;
            found = true;
            BuildMacroTable(ideKey, rootDir);
            lines << SetLine(QStringLiteral("cmpD"), *version, ToUpper(rootDir))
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
