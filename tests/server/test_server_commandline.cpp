// The registration parameters of a server connection: switches of the command line over the
// properties, the options of the host toolkit that are no switches, and the properties' rules.
#include "zqDruvServer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using TPairs = std::vector<std::pair<QString, QString>>;

// Copies the collection's entries by index into name/value pairs, so EXPECT_EQ checks their order
// as well as their content; an empty collection gives an empty vector.
TPairs PairsOf(TDruvConnectionParamsZQ* params)
{
    TPairs pairs;
    for (int index = 0; index < params->Count(); ++index)
        pairs.emplace_back(params->Params(index).Name, params->Params(index).Value);
    return pairs;
}

// Builds one expected name/value pair from Latin-1 literals.
std::pair<QString, QString> P(const char* name, const char* value)
{
    return {QString::fromLatin1(name), QString::fromLatin1(value)};
}

// Builds an argument list from Latin-1 literals, in the order given.
QStringList Args(std::initializer_list<const char*> arguments)
{
    QStringList list;
    for (const char* argument : arguments)
        list << QString::fromLatin1(argument);
    return list;
}

// Every case sets the same four properties and then its arguments. The expected pairs show how
// switches work: they replace a property's value; a bare "-t" means level 1; the first repeat of a
// switch wins ("-t3 -t1" gives 3); lowercase "-d" and "-s" are not switches; "-D" drops all three
// gateway pairs. Full trace gives TRACE "3".
TEST(ServerCommandLine, SwitchesOverrideTheProperties)
{
    struct TCase
    {
        const char* What;
        QStringList Arguments;
        TPairs Expected;
    };
    // The properties of every case: a program registered at a gateway, full trace.
    const std::vector<TCase> cases = {
        {"no switches", {}, {P("GWHOST", "gwhost"), P("GWSERV", "sapgw00"), P("PROGRAM_ID", "Z_SRV"), P("TRACE", "3")}},
        {"program id", Args({"-aZ_OTHER"}),
         {P("GWHOST", "gwhost"), P("GWSERV", "sapgw00"), P("PROGRAM_ID", "Z_OTHER"), P("TRACE", "3")}},
        {"a switch alone is 1", Args({"-t"}),
         {P("GWHOST", "gwhost"), P("GWSERV", "sapgw00"), P("PROGRAM_ID", "Z_SRV"), P("TRACE", "1")}},
        {"trace level", Args({"-t3", "-t1"}),
         {P("GWHOST", "gwhost"), P("GWSERV", "sapgw00"), P("PROGRAM_ID", "Z_SRV"), P("TRACE", "3")}},
        {"the first wins", Args({"-gfirst", "-gsecond", "-x3301"}),
         {P("GWHOST", "first"), P("GWSERV", "3301"), P("PROGRAM_ID", "Z_SRV"), P("TRACE", "3")}},
        {"case matters", Args({"-dDEST", "-ssnc"}),
         {P("GWHOST", "gwhost"), P("GWSERV", "sapgw00"), P("PROGRAM_ID", "Z_SRV"), P("TRACE", "3")}},
        {"a destination suppresses the gateway", Args({"-DMYDEST", "-Lsnclib", "-Sp:CN=me"}),
         {P("DEST", "MYDEST"), P("TRACE", "3"), P("SNC_LIB", "snclib"), P("SNC_MYNAME", "p:CN=me")}},
        {"other arguments", Args({"file.txt", "--verbose", "-"}),
         {P("GWHOST", "gwhost"), P("GWSERV", "sapgw00"), P("PROGRAM_ID", "Z_SRV"), P("TRACE", "3")}},
    };
    // A fresh command line for each case, so no switch or cached parameter list carries over into
    // the next case.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDruvServerCommandLineZQ commandLine;
        commandLine.SetGWHOST(QStringLiteral("gwhost"));
        commandLine.SetGWSERV(QStringLiteral("sapgw00"));
        commandLine.SetPROGID(QStringLiteral("Z_SRV"));
        commandLine.SetTRACE(stFullTraceZQ);
        // The arguments are set after the properties, so the expected pairs show the switches
        // winning over values that were already set.
        commandLine.SetArguments(c.Arguments);
        EXPECT_EQ(PairsOf(commandLine.ConnectionParameters()), c.Expected);
    }
}

// No properties are set here, so only switches can add pairs. Toolkit options are skipped, and the
// separate value after "-geometry" or "-session" goes with them: "-session -aTAKEN_AS_VALUE"
// yields no PROGRAM_ID. "-geometryx" is not a toolkit option, so it is read as "-g" with the value
// "eometryx".
TEST(ServerCommandLine, OptionsOfTheToolkitAreNoSwitches)
{
    struct TCase
    {
        QStringList Arguments;
        TPairs Expected;
    };
    const std::vector<TCase> cases = {
        {Args({"-geometry", "800x600"}), {}},
        {Args({"-title", "X"}), {}},
        {Args({"-style", "fusion"}), {}},
        {Args({"-style=fusion", "-stylesheet=a.qss"}), {}},
        {Args({"-session", "-aTAKEN_AS_VALUE"}), {}},
        {Args({"-testability", "-graphicssystem", "raster", "-reverse", "-sync"}), {}},
        {Args({"-geometry", "800x600", "-gHOST"}), {P("GWHOST", "HOST")}},
        {Args({"-reverse", "-aZ_PROG"}), {P("PROGRAM_ID", "Z_PROG")}},
        {Args({"-gHOST"}), {P("GWHOST", "HOST")}},
        {Args({"-geometryx"}), {P("GWHOST", "eometryx")}}, // no option of the toolkit
        {Args({"-title=X", "-t2"}), {P("TRACE", "2")}},
    };
    for (const TCase& c : cases) {
        // The joined arguments name the failing case, since these cases have no description of
        // their own.
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        TDruvServerCommandLineZQ commandLine;
        commandLine.SetArguments(c.Arguments);
        EXPECT_EQ(PairsOf(commandLine.ConnectionParameters()), c.Expected);
    }
}

TEST(ServerCommandLine, DestinationAndGatewayClearEachOther)
{
    TDruvServerCommandLineZQ commandLine;
    // An empty list rather than none, so the process's own arguments (read when none are set, as
    // the last test shows) add no switches.
    commandLine.SetArguments(QStringList());
    commandLine.SetGWHOST(QStringLiteral("gwhost"));
    commandLine.SetGWSERV(QStringLiteral("sapgw00"));
    commandLine.SetPROGID(QStringLiteral("Z_SRV"));
    commandLine.SetSNC_LIB(QStringLiteral("snclib"));
    // Setting the destination clears the program id and both gateway properties, but keeps SNC;
    // the pairs that follow hold only DEST and SNC_LIB, since no trace level was set.
    commandLine.SetIniDest(QStringLiteral("MYDEST"));
    EXPECT_TRUE(commandLine.GWHOST().isEmpty());
    EXPECT_TRUE(commandLine.GWSERV().isEmpty());
    EXPECT_TRUE(commandLine.PROGID().isEmpty());
    EXPECT_EQ(commandLine.SNC_LIB(), QStringLiteral("snclib")) << "SNC and trace clear nothing";
    EXPECT_EQ(PairsOf(commandLine.ConnectionParameters()), (TPairs{P("DEST", "MYDEST"), P("SNC_LIB", "snclib")}));

    // The clearing works both ways. Each of GWHOST, PROGID and GWSERV on its own empties the
    // destination, so the destination is set again before each of them is tried.
    commandLine.SetGWHOST(QStringLiteral("other"));
    EXPECT_TRUE(commandLine.IniDest().isEmpty());
    commandLine.SetIniDest(QStringLiteral("MYDEST"));
    commandLine.SetPROGID(QStringLiteral("Z_SRV"));
    EXPECT_TRUE(commandLine.IniDest().isEmpty());
    commandLine.SetIniDest(QStringLiteral("MYDEST"));
    commandLine.SetGWSERV(QStringLiteral("sapgw01"));
    EXPECT_TRUE(commandLine.IniDest().isEmpty());
}

// ConnectionParameters keeps one collection while the values stay the same, and setting a value
// equal to the current one counts as no change.
TEST(ServerCommandLine, AChangeBuildsTheParametersAnew)
{
    TDruvServerCommandLineZQ commandLine;
    commandLine.SetArguments(QStringList());
    commandLine.SetPROGID(QStringLiteral("Z_SRV"));
    TDruvConnectionParamsZQ* first = commandLine.ConnectionParameters();
    EXPECT_EQ(commandLine.ConnectionParameters(), first) << "kept while nothing changes";
    commandLine.SetPROGID(QStringLiteral("Z_SRV"));
    EXPECT_EQ(commandLine.ConnectionParameters(), first) << "an equal value changes nothing";

    using TChange = void (*)(TDruvServerCommandLineZQ&);
    const TChange changes[] = {
        [](TDruvServerCommandLineZQ& c) { c.SetPROGID(QStringLiteral("Z_NEW")); },
        [](TDruvServerCommandLineZQ& c) { c.SetTRACE(stBriefZQ); },
        [](TDruvServerCommandLineZQ& c) { c.SetSNC_MYNAME(QStringLiteral("p:CN=me")); },
        [](TDruvServerCommandLineZQ& c) { c.SetArguments(Args({"-gHOST"})); },
    };
    // The changes build on one another on the same object, so each "before" is taken after the
    // previous change. Each change must therefore differ from the state the previous one left: a
    // program id that differs, then a brief trace, then an SNC name, then a "-g" switch.
    for (TChange change : changes) {
        const TPairs before = PairsOf(commandLine.ConnectionParameters());
        change(commandLine);
        EXPECT_NE(PairsOf(commandLine.ConnectionParameters()), before);
    }
}

// Assign copies every value, empty ones included: the target's program id ends up empty because
// the source never set one. The verbose trace level appears as TRACE "2".
TEST(ServerCommandLine, AssignCopiesTheValuesAndTheLegacyTraceFlagSetsTheLevel)
{
    TDruvServerCommandLineZQ source;
    source.SetIniDest(QStringLiteral("MYDEST"));
    source.SetTRACE(stVerboseZQ);
    source.SetSNC_LIB(QStringLiteral("snclib"));
    source.SetSNC_MYNAME(QStringLiteral("p:CN=me"));
    TDruvServerCommandLineZQ target;
    target.SetArguments(QStringList());
    target.SetPROGID(QStringLiteral("Z_SRV"));
    (void)target.ConnectionParameters();
    target.Assign(source);
    EXPECT_EQ(target.IniDest(), QStringLiteral("MYDEST"));
    EXPECT_TRUE(target.PROGID().isEmpty());
    EXPECT_EQ(target.TRACE(), stVerboseZQ);
    EXPECT_EQ(target.SNC_LIB(), QStringLiteral("snclib"));
    EXPECT_EQ(target.SNC_MYNAME(), QStringLiteral("p:CN=me"));
    EXPECT_EQ(PairsOf(target.ConnectionParameters()),
              (TPairs{P("DEST", "MYDEST"), P("TRACE", "2"), P("SNC_LIB", "snclib"), P("SNC_MYNAME", "p:CN=me")}));

    // ReadRfcTrace(true) sets full trace and ReadRfcTrace(false) sets no trace, whatever the level
    // was before.
    target.ReadRfcTrace(true);
    EXPECT_EQ(target.TRACE(), stFullTraceZQ);
    target.ReadRfcTrace(false);
    EXPECT_EQ(target.TRACE(), stNoTraceZQ);
}

// With no arguments of its own, the command line takes the process's arguments, starting after
// argv[0], as gtest holds them. Setting std::nullopt returns to those arguments. The final
// EXPECT_NE relies on the process not having been started with exactly "-aZ".
TEST(ServerCommandLine, WithoutArgumentsOfItsOwnItReadsTheProcesssWithoutTheProgramName)
{
    TDruvServerCommandLineZQ commandLine;
    // Not one entry may end in the executable's name, since argv[0] is left out.
    for (const QString& argument : commandLine.Arguments())
        EXPECT_FALSE(argument.endsWith(QStringLiteral("test_server_commandline"))) << argument.toStdString();
    QStringList expected;
    const std::vector<std::string> argv = ::testing::internal::GetArgvs();
    for (std::size_t i = 1; i < argv.size(); ++i)
        expected << QString::fromLocal8Bit(argv[i].c_str());
    EXPECT_EQ(commandLine.Arguments(), expected);
    commandLine.SetArguments(Args({"-aZ"}));
    EXPECT_EQ(commandLine.Arguments(), Args({"-aZ"}));
    commandLine.SetArguments(std::nullopt);
    EXPECT_NE(commandLine.Arguments(), Args({"-aZ"}));
}

} // namespace
