/*
 * Checks how TDruvSapGuiConfiguration reads a landscape XML document: which service, message
 * server and router entries it keeps, how it splits server text into host and system number, and
 * how it reports and skips malformed or repeated GUIDs. Further tests cover failed loads, the
 * file-name cache, out-of-range indexes, entity handling and where the default file name comes
 * from. Each test owns a temporary folder, and two ScopedEnv members point the registry hive
 * directory and the configuration home into it. Documents are written there and read through
 * SetFileName, after which the tests look up services by index, message servers and routers by
 * GUID, and read the Problems list.
 */
#include "zqDruvSapGuiConfiguration.h"

#include "registry/zqRegistryStore.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure output.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Joins with quote-comma-quote so {"a", "b"} prints as written; an empty list and a list holding
// one empty string both print as {""}.
static void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{\"" << list.join(QStringLiteral("\", \"")).toStdString() << "\"}";
}

// QUuid::toString puts braces around the GUID by default, so failures show it as {xxxxxxxx-...}.
static void PrintTo(const QUuid& uid, std::ostream* os)
{
    *os << uid.toString().toStdString();
}

namespace {

using zq::platform::Registry;
using zq::platform::RegistryHive;

using pelk::test::ScopedEnv;

// QUuid::fromString gives the null QUuid for text it cannot parse, so a mistyped literal here
// would compare equal to an unset uid instead of failing loudly.
QUuid uid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// A landscape document with the given section contents.
QByteArray landscapeXml(const QString& services, const QString& messageServers = {}, const QString& routers = {})
{
    // The three sections are always written, empty when not given, in Services, Messageservers,
    // Routers order under a top-level Landscape. The arguments go in unescaped, so callers pass
    // ready markup.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Landscape>\n"
                          "<Services>%1</Services>\n<Messageservers>%2</Messageservers>\n"
                          "<Routers>%3</Routers>\n</Landscape>\n")
        .arg(services, messageServers, routers)
        .toUtf8();
}

// Every text the configuration shows of its services, one line each.
QStringList serviceTexts(const TDruvSapGuiConfiguration& config)
{
    QStringList texts;
    for (int i = 0; i < config.ServiceCount(); ++i) {
        const TDruvSapGuiConfigService* s = config.GetService(i);
        // Seven fields per service, so a leaked entity value in any of them shows up when the list
        // is joined and searched.
        texts << s->Name() << s->Server() << s->SysNr() << s->SncName() << s->SystemId() << s->SapCodePage()
              << s->Locale();
    }
    return texts;
}

class LandscapeTest : public ::testing::Test
{
protected:
    // Each test gets its own hives and configuration folder.
    LandscapeTest()
        : m_registry("PELK_REGISTRY_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("registry")))),
          m_config("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))))
    {
    }

    // Truncate makes a second write to the same name replace the content, which the update and
    // broken-file tests rely on. A failed open only records a failure and the path is still
    // returned; the QFile closes when it leaves scope, so the bytes are on disk when the caller
    // reads the path.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
        return path;
    }

    // Reads a document into a new configuration; a load error fails the test.
    void load(TDruvSapGuiConfiguration& config, const QByteArray& content)
    {
        // Every call writes the same file name, so each load replaces the previous document.
        const QString path = writeFile(QStringLiteral("SAPUILandscape.xml"), content);
        // Catching turns an exception into a recorded failure, so a loop over cases goes on with
        // the next case.
        try {
            config.SetFileName(path);
        } catch (const zq::Exception& error) {
            ADD_FAILURE() << "load raised: " << error.what();
        }
    }

    // The message of the EDruvSapGuiConfigException the action raises.
    static QString loadError(const std::function<void()>& action)
    {
        // Only EDruvSapGuiConfigException is caught; any other exception leaves the test.
        try {
            action();
        } catch (const EDruvSapGuiConfigException& error) {
            return error.message();
        }
        // A fixed text instead of an empty string, so an EXPECT_EQ against the expected message
        // shows plainly that nothing was raised.
        return QStringLiteral("<no EDruvSapGuiConfigException>");
    }

    // m_dir must stay declared before the two ScopedEnv members. Members are built in declaration
    // order, so the constructor's initializers can call m_dir.filePath, and they are destroyed in
    // reverse order, so the environment is restored before the folder is removed.
    QTemporaryDir m_dir;
    ScopedEnv m_registry;
    ScopedEnv m_config;
};

// ---- Reading --------------------------------------------------------------------------------------

TEST_F(LandscapeTest, ReadsServicesMessageServersAndRoutersOfALandscapeFile)
{
    TDruvSapGuiConfiguration config;
    config.SetFileName(QStringLiteral(PELK_LANDSCAPE_FIXTURES "/SAPUILandscape.xml"));

    EXPECT_EQ(config.Problems(), QStringList());
    // The mode-2 entry and the entry of another type are left out; file order is kept.
    ASSERT_EQ(config.ServiceCount(), 3);

    const TDruvSapGuiConfigService* prd = config.GetService(0);
    EXPECT_EQ(prd->Uid(), uid("b1a5c6d2-0c3e-4f7a-9d2b-8e1f3a4b5c61"));
    EXPECT_EQ(prd->Name(), QStringLiteral("PRD Production"));
    EXPECT_EQ(prd->SystemId(), QStringLiteral("PRD"));
    EXPECT_EQ(prd->Server(), QStringLiteral("PUBLIC"));
    EXPECT_EQ(prd->SysNr(), QString());
    // A positive sncop is what lets the sncname through; see the case table of the SncOp test.
    EXPECT_EQ(prd->SncOp(), 9);
    EXPECT_EQ(prd->SncName(), QStringLiteral("p:CN=PRD, O=Example"));
    EXPECT_EQ(prd->SapCodePage(), QStringLiteral("1100"));
    EXPECT_EQ(prd->Locale(), QStringLiteral("de_DE"));
    EXPECT_TRUE(prd->RouterUid().isNull());
    // The service carries only the message server's GUID; the entry itself is looked up in the
    // configuration's own list.
    const TDruvSapGuiConfigMessageServer* ms = config.FindMessageServer(prd->MessageServerUid());
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->Name(), QStringLiteral("PRD"));
    EXPECT_EQ(ms->Host(), QStringLiteral("prd-ms.example.com"));
    EXPECT_EQ(ms->Port(), QStringLiteral("3600"));

    // Upper-case GUID text, an entity and UTF-8 in the name, content inside the element; no
    // sncop, so the sncname is not taken.
    const TDruvSapGuiConfigService* qas = config.GetService(1);
    // The file writes this GUID in upper case while the literal is lower case: uids are compared
    // as QUuid values, not as text.
    EXPECT_EQ(qas->Uid(), uid("c2b6d7e3-1d4f-4a8b-8e3c-9f2a4b5c6d72"));
    EXPECT_EQ(qas->Name(), QStringLiteral("Qualität & Test"));
    EXPECT_EQ(qas->Server(), QStringLiteral("qas-app.example.com"));
    EXPECT_EQ(qas->SysNr(), QStringLiteral("10"));
    EXPECT_EQ(qas->SncOp(), 0);
    EXPECT_EQ(qas->SncName(), QString());
    EXPECT_EQ(qas->SapCodePage(), QStringLiteral("4110"));
    EXPECT_EQ(qas->Locale(), QString());
    // A service without msid has the null uid, and a lookup with the null uid finds no entry.
    EXPECT_TRUE(qas->MessageServerUid().isNull());
    EXPECT_EQ(config.FindMessageServer(qas->MessageServerUid()), nullptr);
    const TDruvSapGuiConfigRouter* router = config.FindRouter(qas->RouterUid());
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->Name(), QStringLiteral("Example hub"));
    EXPECT_EQ(router->Router(), QStringLiteral("/H/saprouter.example.com/S/3299"));

    const TDruvSapGuiConfigService* dev = config.GetService(2);
    EXPECT_EQ(dev->Name(), QStringLiteral("DEV Sandbox"));
    EXPECT_EQ(dev->Server(), QStringLiteral("dev.example.com"));
    EXPECT_EQ(dev->SysNr(), QStringLiteral("00"));

    // A message server no service names is read all the same.
    const TDruvSapGuiConfigMessageServer* other = config.FindMessageServer(uid("a6f0b1c7-5b8d-4e2f-9c7a-3d6e8f9a0b16"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Port(), QStringLiteral("sapmsQAS"));
}

TEST_F(LandscapeTest, ReadsOnlySapGuiEntriesThatAreNotMode2)
{
    struct Case
    {
        const char* attributes;
        bool read;
    };
    // The type must be exactly SAPGUI, case included, and a missing type excludes the entry. Only
    // a mode of exactly 2 excludes it; a missing or empty mode does not.
    const Case cases[] = {
        {R"(type="SAPGUI")", true},
        {R"(type="SAPGUI" mode="1")", true},
        {R"(type="SAPGUI" mode="")", true},
        {R"(type="SAPGUI" mode="2")", false},
        {R"(type="NWBC")", false},
        {R"(type="sapgui")", false},
        {R"(mode="1")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        TDruvSapGuiConfiguration config;
        // A fresh configuration per case, so a count left over from an earlier case cannot mask
        // the result.
        load(config, landscapeXml(QStringLiteral("<Service %1 name=\"S\" server=\"h:3200\"/>").arg(QLatin1String(c.attributes))));
        EXPECT_EQ(config.ServiceCount(), c.read ? 1 : 0);
    }
}

TEST_F(LandscapeTest, SplitsServerAtTheLastColonAndTakesSysNrOnlyFromADispatcherPort)
{
    struct Case
    {
        const char* text;
        const char* server;
        const char* sysNr;
    };
    // The text is split at its last colon. A four-digit port 32nn gives nn as system number, e.g.
    // 3299 → 99, and so does sapdp followed by two digits, e.g. sapdp07 → 07. Any other port keeps
    // the host but gives no number. A bracketed IPv6 host splits after its closing bracket. The
    // text stays whole when it has no colon outside brackets, when an unbracketed host has several
    // colons, when a bracket is unclosed, or when the part before the colon is empty.
    const Case cases[] = {
        {"host:3200", "host", "00"},
        {"host.example.com:3299", "host.example.com", "99"},
        {"host:sapdp00", "host", "00"},
        {"host:sapdp07", "host", "07"},
        // Other ports keep the host and give no system number.
        {"host:3600", "host", ""},
        {"host:32", "host", ""},
        {"host:320", "host", ""},
        {"host:32000", "host", ""},
        {"host:32ab", "host", ""},
        {"host:sapdp0", "host", ""},
        {"host:sapms00", "host", ""},
        {"host:", "host", ""},
        // Cutting a fixed length off broke short ports and IPv4 addresses.
        {"10.0.0.1:32", "10.0.0.1", ""},
        {"10.0.0.1:3201", "10.0.0.1", "01"},
        {"[fd00::1]:3201", "[fd00::1]", "01"},
        {"[fd00::1]:sapdp02", "[fd00::1]", "02"},
        {"[fd00::1]", "[fd00::1]", ""},
        {"fd00::1", "fd00::1", ""},
        {"fd00::32:3200", "fd00::32:3200", ""},
        {"[fd00::1", "[fd00::1", ""},
        {"host", "host", ""},
        {":3200", ":3200", ""},
        {"", "", ""},
    };
    QString services;
    // Each case becomes one service whose name and server are the case text, all in one document,
    // so service i belongs to case i.
    for (const Case& c : cases)
        services += QStringLiteral("<Service type=\"SAPGUI\" name=\"%1\" server=\"%1\"/>\n").arg(QLatin1String(c.text));
    TDruvSapGuiConfiguration config;
    load(config, landscapeXml(services));
    // The count check first: a lost entry, e.g. the one with an empty server, would shift every
    // later index onto the wrong case.
    ASSERT_EQ(config.ServiceCount(), int(std::size(cases)));
    for (int i = 0; i < config.ServiceCount(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(config.GetService(i)->Server(), QLatin1String(c.server));
        EXPECT_EQ(config.GetService(i)->SysNr(), QLatin1String(c.sysNr));
    }
}

TEST_F(LandscapeTest, SncOpIsZeroWhenMissingOrNotANumberAndSncNameNeedsAPositiveSncOp)
{
    struct Case
    {
        const char* attributes;
        qint32 sncOp;
        const char* sncName;
    };
    // The value is trimmed and read as a decimal integer: " 8 " → 8, while "", "high" and "0x9"
    // give 0. A negative value is kept (-1) but still drops the sncname, which is taken only when
    // sncop is above zero; a positive sncop without sncname gives an empty name.
    const Case cases[] = {
        {R"(sncop="9" sncname="p:CN=A")", 9, "p:CN=A"},
        {R"(sncop=" 8 " sncname="p:CN=A")", 8, "p:CN=A"},
        {R"(sncname="p:CN=A")", 0, ""},
        {R"(sncop="" sncname="p:CN=A")", 0, ""},
        {R"(sncop="high" sncname="p:CN=A")", 0, ""},
        {R"(sncop="0x9" sncname="p:CN=A")", 0, ""},
        {R"(sncop="0" sncname="p:CN=A")", 0, ""},
        {R"(sncop="-1" sncname="p:CN=A")", -1, ""},
        {R"(sncop="3")", 3, ""},
    };
    QString services;
    for (const Case& c : cases)
        services += QStringLiteral("<Service type=\"SAPGUI\" name=\"S\" %1/>\n").arg(QLatin1String(c.attributes));
    TDruvSapGuiConfiguration config;
    load(config, landscapeXml(services));
    // An unreadable sncop only falls back to zero; unlike a bad GUID it is not reported.
    EXPECT_EQ(config.Problems(), QStringList());
    ASSERT_EQ(config.ServiceCount(), int(std::size(cases)));
    for (int i = 0; i < config.ServiceCount(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(config.GetService(i)->SncOp(), c.sncOp);
        EXPECT_EQ(config.GetService(i)->SncName(), QLatin1String(c.sncName));
    }
}

TEST_F(LandscapeTest, SkipsAndReportsEntriesWithAMalformedGuidAndKeepsTheRest)
{
    TDruvSapGuiConfiguration config;
    load(config,
         landscapeXml(
             QStringLiteral(
                 R"(<Service type="SAPGUI" uuid="11111111-1111-1111-1111-111111111111" name="Good" server="good:3200"/>)"
                 R"(<Service type="SAPGUI" uuid="not-a-guid" name="Bad uuid"/>)"
                 R"(<Service type="SAPGUI" name="Bad msid" msid="{22222222-2222-2222-2222-222222222222}"/>)"
                 R"(<Service type="SAPGUI" name="Bad routerid" routerid="33333333-3333-3333-3333-33333333333g"/>)"
                 R"(<Service type="SAPGUI" name="Also good" server="also:3201"/>)"
                 // Skipped for its type before anything is read, so not reported.
                 R"(<Service type="NWBC" uuid="junk" name="Other type"/>)"),
             QStringLiteral(
                 R"(<Messageserver uuid="44444444-4444-4444-4444-444444444444" name="MS good" host="ms"/>)"
                 R"(<Messageserver uuid="4444444444444444444444444444444444444" name="MS bad" host="x"/>)"),
             QStringLiteral(
                 R"(<Router uuid="55555555-5555-5555-5555-55555555555" name="R bad" router="/H/x"/>)"
                 R"(<Router uuid="66666666-6666-6666-6666-666666666666" name="R good" router="/H/r"/>)")));

    // One line per skipped entry in document order: services, then message servers, then routers.
    // Each quotes the entry's name, the offending text and the attribute. A GUID must be bare
    // 8-4-4-4-12 hex: braces, a missing hyphen, a short group or a non-hex digit all fail.
    EXPECT_EQ(config.Problems(),
              QStringList({
                  QStringLiteral(R"(Service "Bad uuid" skipped: "not-a-guid" in attribute uuid is not a valid GUID.)"),
                  QStringLiteral(R"(Service "Bad msid" skipped: "{22222222-2222-2222-2222-222222222222}" in attribute msid is not a valid GUID.)"),
                  QStringLiteral(R"(Service "Bad routerid" skipped: "33333333-3333-3333-3333-33333333333g" in attribute routerid is not a valid GUID.)"),
                  QStringLiteral(R"(Messageserver "MS bad" skipped: "4444444444444444444444444444444444444" in attribute uuid is not a valid GUID.)"),
                  QStringLiteral(R"(Router "R bad" skipped: "55555555-5555-5555-5555-55555555555" in attribute uuid is not a valid GUID.)"),
              }));
    // Skipped services leave no gap: the two good ones keep their relative order at indexes 0 and
    // 1.
    ASSERT_EQ(config.ServiceCount(), 2);
    EXPECT_EQ(config.GetService(0)->Name(), QStringLiteral("Good"));
    EXPECT_EQ(config.GetService(1)->Name(), QStringLiteral("Also good"));
    EXPECT_NE(config.FindMessageServer(uid("44444444-4444-4444-4444-444444444444")), nullptr);
    EXPECT_NE(config.FindRouter(uid("66666666-6666-6666-6666-666666666666")), nullptr);
}

TEST_F(LandscapeTest, RepeatedUidKeepsTheFirstEntryAndReportsTheOthers)
{
    TDruvSapGuiConfiguration config;
    load(config,
         landscapeXml(
             // Services may share a uid: they are a list, not a dictionary.
             QStringLiteral(R"(<Service type="SAPGUI" uuid="77777777-7777-7777-7777-777777777777" name="A"/>)"
                            R"(<Service type="SAPGUI" uuid="77777777-7777-7777-7777-777777777777" name="B"/>)"),
             QStringLiteral(
                 R"(<Messageserver uuid="88888888-8888-8888-8888-888888888888" name="First" host="first"/>)"
                 R"(<Messageserver uuid="88888888-8888-8888-8888-888888888888" name="Second" host="second"/>)"
                 R"(<Messageserver uuid="99999999-9999-9999-9999-999999999999" name="Third" host="third"/>)"),
             QStringLiteral(R"(<Router uuid="aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa" name="R1" router="/H/one"/>)"
                            R"(<Router uuid="AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA" name="R2" router="/H/two"/>)")));

    // Message servers and routers are looked up by uid, so a repeat is reported and dropped. The
    // reported uid is the parsed value in lower case, not the R2 text as written: GUIDs compare as
    // values, so upper and lower case collide.
    EXPECT_EQ(config.Problems(),
              QStringList({
                  QStringLiteral(R"(Messageserver "Second" skipped: uuid 88888888-8888-8888-8888-888888888888 is already used by "First".)"),
                  QStringLiteral(R"(Router "R2" skipped: uuid aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa is already used by "R1".)"),
              }));
    // Repeated service uids are neither reported nor dropped, so both services remain.
    EXPECT_EQ(config.ServiceCount(), 2);
    const TDruvSapGuiConfigMessageServer* ms = config.FindMessageServer(uid("88888888-8888-8888-8888-888888888888"));
    ASSERT_NE(ms, nullptr);
    // The host proves the kept entry is the first one, not the last one read.
    EXPECT_EQ(ms->Host(), QStringLiteral("first"));
    EXPECT_NE(config.FindMessageServer(uid("99999999-9999-9999-9999-999999999999")), nullptr);
    const TDruvSapGuiConfigRouter* router = config.FindRouter(uid("aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa"));
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->Router(), QStringLiteral("/H/one"));
}

TEST_F(LandscapeTest, EmptyGuidNamesNoEntry)
{
    // Entries without uuid exist in the file, yet a service with an empty msid or routerid must
    // not find them.
    TDruvSapGuiConfiguration config;
    load(config, landscapeXml(QStringLiteral(R"(<Service type="SAPGUI" name="S" msid="" server="h:3200"/>)"),
                              QStringLiteral(R"(<Messageserver name="No uid" host="ms"/>)"),
                              QStringLiteral(R"(<Router uuid="" name="No uid" router="/H/r"/>)")));
    ASSERT_EQ(config.ServiceCount(), 1);
    EXPECT_TRUE(config.GetService(0)->MessageServerUid().isNull());
    // Entries without a uuid are read, yet the null uid finds none of them, so an empty msid or
    // routerid cannot land on such an entry.
    EXPECT_EQ(config.FindMessageServer(QUuid()), nullptr);
    EXPECT_EQ(config.FindRouter(QUuid()), nullptr);
    EXPECT_EQ(config.FindMessageServer(uid("12345678-1234-1234-1234-123456789abc")), nullptr);
    // An empty uuid or msid counts as absent, not as a malformed GUID, so nothing is reported.
    EXPECT_EQ(config.Problems(), QStringList());
}

TEST_F(LandscapeTest, ReadsOnlyTheSectionsOfATopLevelLandscape)
{
    const QString service = QStringLiteral(R"(<Service type="SAPGUI" name="%1"/>)");
    struct Case
    {
        const char* what;
        QByteArray xml;
        QStringList names;
    };
    // Only the first Services element that is a direct child of a top-level Landscape is read.
    // Element names are case-sensitive, and only direct Service children count: B is read despite
    // its content, while the Service nested inside it is not.
    const Case cases[] = {
        {"another top-level element",
         QStringLiteral("<Workspace><Services>%1</Services></Workspace>").arg(service.arg(u"S")).toUtf8(), {}},
        {"Services below another element",
         QStringLiteral("<Landscape><Group><Services>%1</Services></Group></Landscape>").arg(service.arg(u"S")).toUtf8(),
         {}},
        {"names are case-sensitive",
         QStringLiteral("<Landscape><services>%1</services></Landscape>").arg(service.arg(u"S")).toUtf8(), {}},
        {"only the first Services section",
         QStringLiteral("<Landscape><Services>%1</Services><Services>%2</Services></Landscape>")
             .arg(service.arg(u"First"), service.arg(u"Second"))
             .toUtf8(),
         {QStringLiteral("First")}},
        {"comments, text and nested content between entries",
         QStringLiteral("<Landscape><Services><!-- c -->text%1<Service type=\"SAPGUI\" name=\"B\">"
                        "<Service type=\"SAPGUI\" name=\"Nested\"/></Service></Services></Landscape>")
             .arg(service.arg(u"A"))
             .toUtf8(),
         {QStringLiteral("A"), QStringLiteral("B")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDruvSapGuiConfiguration config;
        load(config, c.xml);
        QStringList names;
        for (int i = 0; i < config.ServiceCount(); ++i)
            names << config.GetService(i)->Name();
        EXPECT_EQ(names, c.names);
    }
}

// ---- File name and errors -------------------------------------------------------------------------

TEST_F(LandscapeTest, AFileThatCannotBeParsedRaisesAndLeavesTheListsEmpty)
{
    const QString good = QStringLiteral(R"(<Service type="SAPGUI" name="S"/>)");
    const QString ms = QStringLiteral(R"(<Messageserver uuid="88888888-8888-8888-8888-888888888888" name="M"/>)");
    struct Case
    {
        const char* what;
        QByteArray xml;
    };
    // The parse is all or nothing. Cutting 20 bytes off the end breaks the closing tags after
    // complete entries, and the file still yields nothing. In the last case the missing closing
    // tag wins over the bad GUID, so no GUID problem is reported either.
    const Case cases[] = {
        {"not XML", "SAP GUI landscape\n[Services]\n"},
        {"an empty file", ""},
        {"truncated after good entries", landscapeXml(good, ms).chopped(20)},
        {"a second top-level element", landscapeXml(good, ms) + "<Landscape/>"},
        {"an undeclared entity", landscapeXml(QStringLiteral(R"(<Service type="SAPGUI" name="&nope;"/>)"), ms)},
        {"a bad GUID in a broken file",
         QByteArray(R"(<Landscape><Services><Service type="SAPGUI" uuid="x" name="S"/></Services>)")},
    };
    // A good file is loaded first, so the lists start out non-empty and the failed load must
    // visibly clear them.
    const QString earlier = writeFile(QStringLiteral("earlier.xml"), landscapeXml(good, ms));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeFile(QStringLiteral("broken.xml"), c.xml);
        TDruvSapGuiConfiguration config;
        config.SetFileName(earlier);
        ASSERT_EQ(config.ServiceCount(), 1);
        EXPECT_EQ(loadError([&] { config.SetFileName(path); }),
                  QStringLiteral("Cannot load the SAP GUI landscape configuration file %1.").arg(path));
        // The new name is kept even though reading it failed.
        EXPECT_EQ(config.FileName(), path);
        EXPECT_EQ(config.ServiceCount(), 0);
        EXPECT_EQ(config.FindMessageServer(uid("88888888-8888-8888-8888-888888888888")), nullptr);
        // Problems gathered before the parse failed are not kept.
        EXPECT_EQ(config.Problems(), QStringList());
    }
}

TEST_F(LandscapeTest, NoFileIsNoErrorAndClearsTheLists)
{
    // One service is skipped for its bad uuid and one is kept, so both lists start non-empty: one
    // service and one problem.
    const QString good = writeFile(QStringLiteral("good.xml"),
                                   landscapeXml(QStringLiteral(R"(<Service type="SAPGUI" uuid="x" name="S"/>)"
                                                               R"(<Service type="SAPGUI" name="T"/>)")));
    // A directory under a .xml name must be treated like a missing file, not like an unreadable
    // one.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.xml")));
    // A missing file, an empty name and a directory all count as no file.
    for (const QString& name : {m_dir.filePath(QStringLiteral("missing.xml")), QString(),
                                m_dir.filePath(QStringLiteral("folder.xml"))}) {
        SCOPED_TRACE(name.toStdString());
        TDruvSapGuiConfiguration config;
        config.SetFileName(good);
        ASSERT_EQ(config.ServiceCount(), 1);
        ASSERT_EQ(config.Problems().size(), 1);
        EXPECT_NO_THROW(config.SetFileName(name));
        EXPECT_EQ(config.ServiceCount(), 0);
        EXPECT_EQ(config.Problems(), QStringList());
    }
}

TEST_F(LandscapeTest, TheSameFileNameIsNotReadAgainButUpdateReadsIt)
{
    const QString one = QStringLiteral(R"(<Service type="SAPGUI" name="One"/>)");
    const QString path = writeFile(QStringLiteral("landscape.xml"), landscapeXml(one));
    TDruvSapGuiConfiguration config;
    config.SetFileName(path);
    ASSERT_EQ(config.ServiceCount(), 1);

    // The file on disk now holds two services, but SetFileName with the unchanged path does not
    // read it again; only Update does.
    writeFile(QStringLiteral("landscape.xml"), landscapeXml(one + one));
    config.SetFileName(path);
    EXPECT_EQ(config.ServiceCount(), 1);
    config.Update();
    EXPECT_EQ(config.ServiceCount(), 2);
}

TEST_F(LandscapeTest, GetServiceOutsideTheListRaisesTheListError)
{
    TDruvSapGuiConfiguration config;
    load(config, landscapeXml(QStringLiteral(R"(<Service type="SAPGUI" name="S"/>)")));
    ASSERT_EQ(config.ServiceCount(), 1);
    // -1 and 1 both lie outside a one-entry list; the message carries the index as given.
    for (const int index : {-1, 1}) {
        try {
            (void)config.GetService(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const zq::EListError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
    }
    TDruvSapGuiConfiguration empty;
    // An empty list raises the same error type for index 0.
    EXPECT_THROW((void)empty.GetService(0), zq::EListError);
}

// ---- Entities -------------------------------------------------------------------------------------

TEST_F(LandscapeTest, ExternalEntitiesAreNeverResolved)
{
    // A distinctive text: it must not show up anywhere in what the configuration exposes.
    const QByteArray marker = "EXTERNAL-MARKER-5e1f";
    const QString secret = writeFile(QStringLiteral("secret.txt"), marker);
    // The DTD also sets a default sncop of 9 for Service, so applying it would show up as SncOp 9
    // instead of 0.
    const QString secretDtd = writeFile(QStringLiteral("secret.dtd"),
                                        "<!ENTITY ext \"" + marker + "\">\n<!ATTLIST Service sncop CDATA \"9\">\n");
    // File URLs give absolute system ids. The relative case below relies on writeFile putting
    // secret.txt in the folder of the landscape file, where a relative lookup would find it.
    const QByteArray secretUrl = QUrl::fromLocalFile(secret).toEncoded();
    const QByteArray dtdUrl = QUrl::fromLocalFile(secretDtd).toEncoded();
    const QByteArray body = R"(<Landscape><Services><Service type="SAPGUI" name="S" server="h:3200">&ext;</Service>)"
                            R"(</Services></Landscape>)";
    // e0 is one word and each level holds ten references to the level below. e9 would expand to
    // 10^9 copies of the 8-byte word, about 8 GB, so the file must fail rather than expand.
    QByteArray bomb = "<!DOCTYPE Landscape [<!ENTITY e0 \"EXPANDED\">";
    for (int level = 1; level <= 9; ++level)
        bomb += QStringLiteral("<!ENTITY e%1 \"%2\">").arg(level).arg(QStringLiteral("&e%1;").arg(level - 1).repeated(10)).toUtf8();
    bomb += R"(]><Landscape><Services><Service type="SAPGUI" name="&e9;"/></Services></Landscape>)";
    struct Case
    {
        const char* what;
        QByteArray xml;
        bool loads;    // else the file counts as unparsable
    };
    // An external entity in content, a parameter entity or an external DTD is ignored and the file
    // still loads its one service. An external entity in an attribute, and the bomb, make the file
    // unparsable.
    const Case cases[] = {
        {"a general entity in content", "<!DOCTYPE Landscape [<!ENTITY ext SYSTEM \"" + secretUrl + "\">]>" + body, true},
        {"a relative system id", "<!DOCTYPE Landscape [<!ENTITY ext SYSTEM \"secret.txt\">]>" + body, true},
        {"a parameter entity", "<!DOCTYPE Landscape [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]>" + body, true},
        {"an external DTD", "<!DOCTYPE Landscape SYSTEM \"" + dtdUrl + "\">" + body, true},
        {"a general entity in an attribute",
         "<!DOCTYPE Landscape [<!ENTITY ext SYSTEM \"" + secretUrl +
             "\">]><Landscape><Services><Service type=\"SAPGUI\" name=\"&ext;\"/></Services></Landscape>",
         false},
        {"an expansion bomb", bomb, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeFile(QStringLiteral("SAPUILandscape.xml"), c.xml);
        TDruvSapGuiConfiguration config;
        QString error;
        try {
            config.SetFileName(path);
        } catch (const EDruvSapGuiConfigException& e) {
            error = e.message();
        }
        EXPECT_EQ(error.isEmpty(), c.loads) << error.toStdString();
        EXPECT_EQ(config.ServiceCount(), c.loads ? 1 : 0);
        // Service fields, problem lines and the error text are searched together, so the marker
        // cannot leak through any of them.
        const QString everything = (serviceTexts(config) + config.Problems() + QStringList(error)).join(u'\n');
        EXPECT_FALSE(everything.contains(QLatin1String(marker))) << everything.toStdString();
        // Nor are the attribute defaults of an external DTD applied.
        for (int i = 0; i < config.ServiceCount(); ++i)
            EXPECT_EQ(config.GetService(i)->SncOp(), 0);
    }
}

// ---- Default file name ----------------------------------------------------------------------------

TEST_F(LandscapeTest, DefaultFileNameComesFromSapLogonElseFromTheConfigurationFolder)
{
    const QString key = QStringLiteral("Software\\SAP\\SAPLogon\\Options");
    const QString value = QStringLiteral("PathConfigFilesLocal");
    // The fallback lies under the config folder the fixture sets as XDG_CONFIG_HOME.
    const QString fallback = m_dir.filePath(QStringLiteral("config/SAP/Common/SAPUILandscape.xml"));
    struct Case
    {
        const char* what;
        std::function<void(Registry& user, Registry& machine)> setUp;
        QString expected;
    };
    // The current user's value wins over the machine's. An empty user value falls through to the
    // machine, and an expand-string value is taken like a plain string, a trailing slash giving a
    // single separator. An integer value, or a value under another name, is ignored and the
    // configuration folder is used.
    const Case cases[] = {
        {"no key", [](Registry&, Registry&) {}, fallback},
        {"the current user's value",
         [&](Registry& user, Registry& machine) {
             user.writeString(value, QStringLiteral("/home/u/sap"));
             machine.writeString(value, QStringLiteral("/srv/sap"));
         },
         QStringLiteral("/home/u/sap/SAPUILandscape.xml")},
        {"the local machine's value",
         [&](Registry&, Registry& machine) { machine.writeExpandString(value, QStringLiteral("/srv/sap/")); },
         QStringLiteral("/srv/sap/SAPUILandscape.xml")},
        {"an empty user value",
         [&](Registry& user, Registry& machine) {
             user.writeString(value, QString());
             machine.writeString(value, QStringLiteral("/srv/sap"));
         },
         QStringLiteral("/srv/sap/SAPUILandscape.xml")},
        {"a number instead of a folder",
         [&](Registry& user, Registry&) { user.writeInteger(value, 7); }, fallback},
        {"another value of the key",
         [&](Registry& user, Registry&) { user.writeString(QStringLiteral("PathConfigFiles"), QStringLiteral("/x")); },
         fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // &c - cases is the case index 0..5, so each case gets a fresh hive folder and no value
        // from an earlier case remains; this ScopedEnv overrides the fixture's setting for this
        // case only.
        const QString registryDir = m_dir.filePath(QStringLiteral("registry-%1").arg(&c - cases));
        ScopedEnv hives("PELK_REGISTRY_DIR", QFile::encodeName(registryDir));
        Registry user(RegistryHive::CurrentUser);
        Registry machine(RegistryHive::LocalMachine);
        ASSERT_TRUE(user.openKey(key, true));
        ASSERT_TRUE(machine.openKey(key, true));
        c.setUp(user, machine);
        // Static: the result depends only on the hives and the environment, not on any
        // configuration object.
        EXPECT_EQ(TDruvSapGuiConfiguration::GetDefaultFileName(), c.expected);
    }
}

TEST_F(LandscapeTest, DefaultFileNameSurvivesADamagedHive)
{
    const QString registryDir = m_dir.filePath(QStringLiteral("damaged"));
    ScopedEnv hives("PELK_REGISTRY_DIR", QFile::encodeName(registryDir));
    // The folder must exist before a hive file can be written into it.
    ASSERT_TRUE(QDir().mkpath(registryDir));
    // hiveFilePath is resolved after the ScopedEnv above, so the path points into the damaged
    // folder.
    QFile hive(Registry::hiveFilePath(RegistryHive::CurrentUser));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write("not json");
    hive.close();
    Registry machine(RegistryHive::LocalMachine);
    ASSERT_TRUE(machine.openKey(QStringLiteral("Software\\SAP\\SAPLogon\\Options"), true));
    machine.writeString(QStringLiteral("PathConfigFilesLocal"), QStringLiteral("/srv/sap"));

    // The unreadable user hive is passed over without an exception, and the machine's value is
    // still used.
    EXPECT_EQ(TDruvSapGuiConfiguration::GetDefaultFileName(), QStringLiteral("/srv/sap/SAPUILandscape.xml"));
}

} // namespace
