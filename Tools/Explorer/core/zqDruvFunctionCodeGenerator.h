#pragma once
// The source generator: C++ wrapper classes for RFC function modules and the structures their
// parameters use, read from a connected SAP system. A function becomes a TDruvClientFunctionZQ
// that declares its interface in its constructor, a structure a TDruvTableZQ (table row) or a
// TDruvParameterZQ (structure parameter); each with typed accessors N() and SetN(value).
//
// The settings store holds one section per object, named object + "_" + type ("fnc", "tab",
// "str"), with the keys Type, Class, BaseClass, Unit and Gen ("Y" generates the members). Every
// unit's text is built in memory before any file is written, so a failure while reading the
// system writes nothing.
//
// UI thread only: generating calls the SAP system through the connection on the calling thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDruvCustomConnectionZQ;
namespace zq::platform {
class IniFile;
}

/// What the banner shows that changes from run to run; tests inject fixed values.
struct TDruvCodeGeneratorStampZQ
{
    std::function<QString()> Version;
    std::function<QDateTime()> Now;

    /// The running program's version ("major.minor.release.build", " Beta" for a pre-release)
    /// and the system clock.
    [[nodiscard]] static TDruvCodeGeneratorStampZQ Current();
};

/// One generated header: the unit name as the units list spells it, its file name and its text
/// (UTF-8, LF line ends).
struct TDruvGeneratedUnitZQ
{
    QString Name;
    QString FileName;
    QByteArray Text;
};

class TDruvFunctionCodeGeneratorZQ final
{
public:
    /// Asked before an existing file is replaced, with its path; false keeps the file.
    using TReplaceQueryZQ = std::function<bool(const QString& filePath)>;

    /// Sees the EXID of every parameter row of a function and field row of a structure as read
    /// from the system (object, parameter or field name, EXID) and may change it before it is
    /// used: the way for tests to rows that the stand-in cannot send.
    using TExIdHookZQ = std::function<void(const QString& object, const QString& name, QString& exId)>;

    /// The C++ identifier of an SAP or user-given name: "/" and "." become "_", leading "_"
    /// are dropped (a leading underscore before a capital is reserved), a leading digit gets
    /// the prefix "N"; a keyword, a reserved word of the generator or a member name of the base
    /// classes gets a trailing "_".
    [[nodiscard]] static QString Identifier(const QString& name);

    /// The accessor names of one class's items, in order: each the Identifier of its SAP name,
    /// with "_" appended until neither it nor its setter "Set" + it is taken in the class (by
    /// the class name, an earlier accessor or setter, or a base class member).
    [[nodiscard]] static QStringList AccessorNames(const QString& className, const QStringList& sapNames);

    /// The template with its one "%s" replaced by the object name; raises EDruvExceptionZQ
    /// "Format '%s' invalid or incompatible with argument" for a template with no "%s", more
    /// than one, or any other "%".
    [[nodiscard]] static QString FormatTemplate(const QString& nameTemplate, const QString& objectName);

    /// The file of a unit: its identifier + ".h" (a "/" or "." becomes "_"). Raises
    /// EDruvExceptionZQ for an empty name and one that could leave the folder (a backslash or "..").
    [[nodiscard]] static QString UnitFileName(const QString& unit);

    /// Builds every unit of the list (unit names whose files differ only in letter case, as
    /// "zqA.B" and "zqa_b", are one unit, spelled as first listed; an object belongs to it when
    /// its Unit gives that file). Raises the RFC and metadata errors, EDruvExceptionZQ for an
    /// unsupported parameter class, an unsupported type letter (naming the module or structure
    /// and the parameter or field), a unit name that UnitFileName refuses, a class name that is no
    /// C++ class name, two sections whose class names make one C++ class (naming both) and a
    /// section whose class and base class names make one (naming it); the names are checked
    /// before the system is asked. A row whose EXID is "L" is skipped and takes no index.
    [[nodiscard]] static std::vector<TDruvGeneratedUnitZQ> Generate(TDruvCustomConnectionZQ* connection,
                                                                    const zq::platform::IniFile& params,
                                                                    const QStringList& units,
                                                                    const TDruvCodeGeneratorStampZQ& stamp,
                                                                    const TExIdHookZQ& exIdHook = {});

    /// Writes the units into the folder, all or none. Every text is written aside first; then each
    /// existing file is moved to a backup and the new one renamed into its place. A failure at any
    /// step (a target that is a folder, a write or rename error) puts the backups back and removes
    /// the new files, so every existing file stays byte for byte as it was; raises
    /// EDruvExceptionZQ then. Neither temporary files nor backups remain, whatever the outcome.
    /// Answers the paths written; a file whose replacement was declined is left out.
    static QStringList WriteUnits(const QString& folder, const std::vector<TDruvGeneratedUnitZQ>& units,
                                  const TReplaceQueryZQ& replace);
};
