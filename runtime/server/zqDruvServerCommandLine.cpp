// The registration parameters of a server connection and their command-line switches.
#include "zqDruvServerCommandLine.h"

#include <QFile>

#include <array>

namespace {

/// A standard command-line option of Qt's GUI applications (QGuiApplication, QApplication and the
/// X11 options Qt has accepted); TakesValue: the next argument is its value unless "=" joins it.
struct TToolkitOption
{
    QLatin1StringView Name;
    bool TakesValue;
};

// Never switches of ours, though several begin like one ("-geometry" like "-g", "-title" like
// "-t"). Kept in one table; the forms Qt accepts are the option alone and the option with "=".
constexpr std::array C_ToolkitOptions{
    TToolkitOption{QLatin1StringView("-platform"), true},
    TToolkitOption{QLatin1StringView("-platformpluginpath"), true},
    TToolkitOption{QLatin1StringView("-platformtheme"), true},
    TToolkitOption{QLatin1StringView("-plugin"), true},
    TToolkitOption{QLatin1StringView("-qmljsdebugger"), false},
    TToolkitOption{QLatin1StringView("-qwindowgeometry"), true},
    TToolkitOption{QLatin1StringView("-qwindowicon"), true},
    TToolkitOption{QLatin1StringView("-qwindowtitle"), true},
    TToolkitOption{QLatin1StringView("-reverse"), false},
    TToolkitOption{QLatin1StringView("-session"), true},
    TToolkitOption{QLatin1StringView("-display"), true},
    TToolkitOption{QLatin1StringView("-geometry"), true},
    TToolkitOption{QLatin1StringView("-title"), true},
    TToolkitOption{QLatin1StringView("-style"), true},
    TToolkitOption{QLatin1StringView("-stylesheet"), true},
    TToolkitOption{QLatin1StringView("-widgetcount"), false},
    TToolkitOption{QLatin1StringView("-graphicssystem"), true},
    TToolkitOption{QLatin1StringView("-testability"), false},
    TToolkitOption{QLatin1StringView("-dialogs"), true},
    TToolkitOption{QLatin1StringView("-fontengine"), true},
    TToolkitOption{QLatin1StringView("-nograb"), false},
    TToolkitOption{QLatin1StringView("-dograb"), false},
    TToolkitOption{QLatin1StringView("-sync"), false},
    TToolkitOption{QLatin1StringView("-visual"), true},
    TToolkitOption{QLatin1StringView("-ncols"), true},
    TToolkitOption{QLatin1StringView("-cmap"), false},
    TToolkitOption{QLatin1StringView("-im"), true},
    TToolkitOption{QLatin1StringView("-inputstyle"), true},
    TToolkitOption{QLatin1StringView("-name"), true},
    TToolkitOption{QLatin1StringView("-fn"), true},
    TToolkitOption{QLatin1StringView("-font"), true},
    TToolkitOption{QLatin1StringView("-bg"), true},
    TToolkitOption{QLatin1StringView("-background"), true},
    TToolkitOption{QLatin1StringView("-fg"), true},
    TToolkitOption{QLatin1StringView("-foreground"), true},
    TToolkitOption{QLatin1StringView("-btn"), true},
    TToolkitOption{QLatin1StringView("-button"), true},
};

/// The toolkit option the argument is, when it is one; joined tells whether "=" carries its value.
const TToolkitOption* ToolkitOption(const QString& argument, bool& joined)
{
    // Entries are tried in table order, and a longer name that begins with a shorter one still
    // matches: "-platformpluginpath" first meets "-platform", fails both the size test and the "="
    // test (the next character is 'p'), and the loop goes on to its own entry.
    for (const TToolkitOption& option : C_ToolkitOptions) {
        if (!argument.startsWith(option.Name))
            continue;
        if (argument.size() == option.Name.size()) {
            joined = false;
            return &option;
        }
        // The argument is longer than the name here, so that position exists: "-style=fusion"
        // returns "-style" with joined true, while "-stylesheet" fails this test and later matches
        // its own entry.
        if (argument.at(option.Name.size()) == u'=') {
            joined = true;
            return &option;
        }
    }
    // On null, joined is left as the caller set it.
    return nullptr;
}

/// The process's arguments without the program name.
QStringList ProcessArguments()
{
    // The kernel's procfs record of the command line, with each argument ended by a zero byte.
    // When it cannot be opened, the list is empty, so no switch is found and only the property
    // values are sent.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "prog\0-aX\0" splits into "prog", "-aX" and "", so the arguments are those from index 1 up
    // to the empty last part.
    const QList<QByteArray> parts = file.readAll().split('\0');
    QStringList arguments;
    // The program name comes first; the text ends with a zero, which leaves an empty last part.
    for (qsizetype index = 1; index < parts.size(); ++index) {
        // Only the empty part after the final zero is dropped; an empty argument in the middle is
        // kept.
        if (index == parts.size() - 1 && parts.at(index).isEmpty())
            break;
        arguments.append(QString::fromLocal8Bit(parts.at(index)));
    }
    return arguments;
}

} // namespace

TDruvServerCommandLineZQ::TDruvServerCommandLineZQ() = default;

TDruvServerCommandLineZQ::~TDruvServerCommandLineZQ() = default;

void TDruvServerCommandLineZQ::SetIniDest(const QString& value)
{
    // An unchanged value returns early, so the cached parameters survive.
    if (value == FIniDest)
        return;
    FIniDest = value;
    // IniDest and the gateway values exclude each other: any new IniDest, even an empty one,
    // clears all three.
    FPROGID.clear();
    FGWHOST.clear();
    FGWSERV.clear();
    Changed();
}

void TDruvServerCommandLineZQ::SetPROGID(const QString& value)
{
    if (value == FPROGID)
        return;
    FPROGID = value;
    // Without this, a leftover IniDest would produce DEST and suppress the gateway value just set.
    FIniDest.clear();
    Changed();
}

void TDruvServerCommandLineZQ::SetGWHOST(const QString& value)
{
    if (value == FGWHOST)
        return;
    FGWHOST = value;
    FIniDest.clear();
    Changed();
}

void TDruvServerCommandLineZQ::SetGWSERV(const QString& value)
{
    if (value == FGWSERV)
        return;
    FGWSERV = value;
    FIniDest.clear();
    Changed();
}

void TDruvServerCommandLineZQ::SetTRACE(TDruvSapTraceZQ value)
{
    if (value == FTRACE)
        return;
    FTRACE = value;
    Changed();
}

void TDruvServerCommandLineZQ::SetSNC_LIB(const QString& value)
{
    if (value == FSNC_LIB)
        return;
    FSNC_LIB = value;
    Changed();
}

void TDruvServerCommandLineZQ::SetSNC_MYNAME(const QString& value)
{
    if (value == FSNC_MYNAME)
        return;
    FSNC_MYNAME = value;
    Changed();
}

// The fields are copied directly, so a source holding both IniDest and gateway values keeps both
// here; ConnectionParameters then sends only DEST.
void TDruvServerCommandLineZQ::Assign(const TDruvServerCommandLineZQ& source)
{
    if (&source == this)
        return;
    FIniDest = source.FIniDest;
    FPROGID = source.FPROGID;
    FGWHOST = source.FGWHOST;
    FGWSERV = source.FGWSERV;
    FTRACE = source.FTRACE;
    FSNC_MYNAME = source.FSNC_MYNAME;
    FSNC_LIB = source.FSNC_LIB;
    Changed();
}

void TDruvServerCommandLineZQ::ReadRfcTrace(bool value)
{
    SetTRACE(value ? stFullTraceZQ : stNoTraceZQ);
}

void TDruvServerCommandLineZQ::Changed()
{
    // The next ConnectionParameters call builds a new object, so a pointer returned earlier is
    // freed here.
    FConnectionParams.reset();
}

QStringList TDruvServerCommandLineZQ::Arguments() const
{
    // Without arguments set here, the process's command line is read again on each call.
    return FArguments ? *FArguments : ProcessArguments();
}

void TDruvServerCommandLineZQ::SetArguments(std::optional<QStringList> arguments)
{
    // nullopt returns to the process's arguments, while an empty list means that no switch is ever
    // found.
    FArguments = std::move(arguments);
    Changed();
}

std::optional<QString> TDruvServerCommandLineZQ::SwitchValue(const QStringList& arguments, const QString& name) const
{
    // Toolkit options are tested before the switch, so "-title" is skipped rather than read as
    // "-t" with the value "itle".
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        bool joined = false;
        if (const TToolkitOption* option = ToolkitOption(argument, joined)) {
            // With "-title -aX", "-title" takes a value and has no "=", so the index skips "-aX"
            // and nothing is set.
            if (option->TakesValue && !joined)
                ++index; // its value
            continue;
        }
        // The comparison is a case-sensitive prefix test: "-aZ_SRV" yields "Z_SRV", and "-a" alone
        // yields "1".
        if (argument.startsWith(name))
            return argument.size() == name.size() ? QStringLiteral("1") : argument.mid(name.size());
    }
    return std::nullopt;
}

TDruvConnectionParamsZQ* TDruvServerCommandLineZQ::ConnectionParameters()
{
    // Rebuilt only after Changed has dropped the cache.
    if (FConnectionParams)
        return FConnectionParams.get();
    const QStringList arguments = Arguments();
    auto params = std::make_unique<TDruvConnectionParamsZQ>();
    // Returns whether the parameter was added: a switch wins over the property, and an empty
    // property adds nothing.
    const auto add = [&](const char* switchName, const char* parameterName, const QString& propertyValue) {
        if (const std::optional<QString> value = SwitchValue(arguments, QLatin1String(switchName))) {
            params->Add(QLatin1String(parameterName), *value);
            return true;
        }
        if (propertyValue.isEmpty())
            return false;
        params->Add(QLatin1String(parameterName), propertyValue);
        return true;
    };
    // A DEST from either the switch or a non-empty IniDest suppresses all three gateway
    // parameters; otherwise each of the three is added or left out on its own.
    if (!add("-D", "DEST", FIniDest)) {
        add("-g", "GWHOST", FGWHOST);
        add("-x", "GWSERV", FGWSERV);
        add("-a", "PROGRAM_ID", FPROGID);
    }
    // With no trace set, the property counts as empty, so only a "-t" switch adds TRACE; its text
    // is sent as given ("-t3" sends "3").
    add("-t", "TRACE", FTRACE == stNoTraceZQ ? QString() : TDruvSapTraceHelperZQ::ToSapCode(FTRACE));
    add("-L", "SNC_LIB", FSNC_LIB);
    add("-S", "SNC_MYNAME", FSNC_MYNAME);
    FConnectionParams = std::move(params);
    return FConnectionParams.get();
}
