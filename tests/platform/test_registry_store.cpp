/*
 * Tests the Registry store, which keeps registry-style keys and typed values in one JSON hive file
 * per hive. The fixture points PELK_REGISTRY_DIR at a fresh temporary folder, so each test starts
 * with no hive files. Tests write through Registry objects and then check the outcome in one of
 * two ways: by reading the raw file with hiveBytes, or by reading again after rewriteFromOutside.
 * The tests cover round trips, the file layout, case-insensitive names, relative paths, deletion,
 * read-only access, error messages, damaged files, file modes, file locations and concurrent
 * writers.
 */
#include "registry/zqRegistryStore.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

using namespace zq::platform;

// Readable failure output; gtest finds these through the argument types' namespaces.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

static void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace zq::platform {
// Prints the value type as its enumerator's number, because no table of type names is kept here.
static void PrintTo(const RegistryValueInfo& info, std::ostream* os)
{
    *os << '{' << info.name.toStdString() << ", type " << int(info.type) << '}';
}
} // namespace zq::platform

namespace {

// Short names for the two hives, used in the case tables and loops below.
constexpr auto CU = RegistryHive::CurrentUser;
constexpr auto LM = RegistryHive::LocalMachine;

using pelk::test::ScopedEnv;

// Runs the action and returns the message of the RegistryError it throws. If nothing is thrown it
// returns a fixed sentinel, so EXPECT_EQ shows a readable mismatch; the concurrency test compares
// against that sentinel. Other exception types are not caught and pass through.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RegistryError& error) {
        return error.message();
    }
    return QStringLiteral("<no RegistryError>");
}

// Every test gets hives of its own in a fresh folder.
class RegistryStoreTest : public ::testing::Test
{
protected:
    // The redirect member has already been built from m_dir.path() by now, so a failed temporary
    // folder must stop the test before any Registry touches the real hive locations.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Resolves the path through Registry::hiveFilePath at call time, so it follows whatever
    // PELK_REGISTRY_DIR holds at that moment, including a redirect set inside a test.
    static QString hiveFile(RegistryHive hive) { return Registry::hiveFilePath(hive); }

    static QByteArray hiveBytes(RegistryHive hive)
    {
        QFile file(hiveFile(hive));
        // A missing or unreadable file gives an empty array, so a comparison against earlier bytes
        // also covers a file that never existed.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Saves a hive file the way another process does (a new file renamed into place).
    static void saveFromOutside(RegistryHive hive, const QByteArray& bytes)
    {
        // The hive folder may not exist yet, and opening a file in a missing folder fails.
        QDir().mkpath(QFileInfo(hiveFile(hive)).absolutePath());
        QSaveFile file(hiveFile(hive));
        // An ASSERT here only returns from this helper; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // commit() is what moves the new file over the old one; until then the hive file is
        // untouched.
        ASSERT_TRUE(file.commit());
    }

    // Makes the next read come from the files rather than from what this process remembers.
    static void rewriteFromOutside()
    {
        // Each hive that has a file is saved again with the same bytes. A hive without a file is
        // skipped, so no hive is created as a side effect.
        for (RegistryHive hive : {CU, LM}) {
            if (QFile::exists(hiveFile(hive)))
                saveFromOutside(hive, hiveBytes(hive));
        }
    }

    QTemporaryDir m_dir;
    // This initialiser reads m_dir.path(), which works only because m_dir is declared, and so
    // constructed, first.
    ScopedEnv m_redirect{"PELK_REGISTRY_DIR", QFile::encodeName(m_dir.path())};
};

TEST_F(RegistryStoreTest, ValuesRoundTripThroughBothHiveFiles)
{
    struct Case
    {
        const char* what;
        RegistryHive hive;
        QString name;
        RegistryDataType type;
        QString text;
        qint32 number;
    };
    const QString path = QStringLiteral("Software\\Tolvane\\Pelk");
    // Both hives, the unnamed default value, an empty string, text with quotes, backslashes, a
    // newline and non-ASCII letters, and the two 32-bit limits all have to survive storage
    // unchanged.
    const Case cases[] = {
        {"string", CU, "CfgFile", RegistryDataType::String, "/opt/pelk/pelk.cfg", 0},
        {"default value with quotes, backslashes, non-ASCII", LM, "", RegistryDataType::String, "Grüße \"x\" \\ y\n", 0},
        {"empty string", LM, "Empty", RegistryDataType::String, "", 0},
        {"expandable string read unexpanded", CU, "Path", RegistryDataType::ExpandString, "%HOME%\\bin;$(BDS)", 0},
        {"zero", CU, "Zero", RegistryDataType::Integer, {}, 0},
        {"-1, the dword 0xFFFFFFFF", LM, "AllBits", RegistryDataType::Integer, {}, -1},
        {"lowest 32-bit number", CU, "Min", RegistryDataType::Integer, {}, std::numeric_limits<qint32>::min()},
        {"highest 32-bit number", LM, "Max", RegistryDataType::Integer, {}, std::numeric_limits<qint32>::max()},
    };
    for (const Case& c : cases) {
        Registry registry(c.hive);
        ASSERT_TRUE(registry.openKey(path, true)) << c.what;
        switch (c.type) {
        case RegistryDataType::String:
            registry.writeString(c.name, c.text);
            break;
        case RegistryDataType::ExpandString:
            registry.writeExpandString(c.name, c.text);
            break;
        case RegistryDataType::Integer:
            registry.writeInteger(c.name, c.number);
            break;
        case RegistryDataType::Unknown:
            // Unknown is not a type that can be written, so a row using it is an error in the
            // table itself.
            FAIL();
        }
    }

    // Every write finishes before anything is read back, and the files are replaced first, so the
    // reads below come from disk and not from values this process remembers.
    rewriteFromOutside();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A read-only registry must be able to open and read everything a read-write one wrote.
        Registry registry(c.hive, RegistryAccess::ReadOnly);
        ASSERT_TRUE(registry.openKey(path, false));
        EXPECT_EQ(registry.dataType(c.name), c.type);
        if (c.type == RegistryDataType::Integer)
            EXPECT_EQ(registry.readInteger(c.name), c.number);
        else
            EXPECT_EQ(registry.readString(c.name), c.text);
    }
}

TEST_F(RegistryStoreTest, HiveFileIsJsonInCreationOrderWithTypedValues)
{
    Registry registry(CU);
    ASSERT_TRUE(registry.openKey("Software\\Tolvane\\Pelk", true));
    registry.writeString("CfgFile", "/opt/pelk.cfg");
    registry.writeInteger("Level", -1);
    registry.writeExpandString("Home", "%HOME%");
    ASSERT_TRUE(registry.openKey("Explorer", true));
    // A leading backslash makes the path absolute, so Alpha is created under Software\Tolvane and
    // not under Explorer.
    ASSERT_TRUE(registry.openKey("\\Software\\Tolvane\\Alpha", true));
    registry.closeKey();
    // After closeKey the open key is the root, so this sets the root's default value.
    registry.writeString("", "root default");

    // Keys are stored as a flat list in creation order, and every ancestor gets an entry of its
    // own. The root entry comes first even though its value was written last: opening the first
    // key created all of its ancestors, root included. Keys without values have no "values"
    // member. The dword -1 is stored unsigned, as 0xFFFFFFFF = 4294967295.
    const QByteArray expected = R"({ "keys": [
        { "path": "", "values": [ { "name": "", "type": "string", "value": "root default" } ] },
        { "path": "Software" },
        { "path": "Software\\Tolvane" },
        { "path": "Software\\Tolvane\\Pelk", "values": [
            { "name": "CfgFile", "type": "string", "value": "/opt/pelk.cfg" },
            { "name": "Level", "type": "dword", "value": 4294967295 },
            { "name": "Home", "type": "expandString", "value": "%HOME%" } ] },
        { "path": "Software\\Tolvane\\Pelk\\Explorer" },
        { "path": "Software\\Tolvane\\Alpha" } ] })";
    // Both sides are compared as parsed JSON, so whitespace and the order of members inside an
    // object do not matter, but the order of array entries does.
    EXPECT_EQ(QJsonDocument::fromJson(hiveBytes(CU)), QJsonDocument::fromJson(expected)) << hiveBytes(CU).toStdString();
}

TEST_F(RegistryStoreTest, SeesChangesSavedByAnotherProcess)
{
    Registry registry(CU);
    ASSERT_TRUE(registry.openKey("Software\\Tolvane\\Pelk", true));
    registry.writeString("CfgFile", "old");
    ASSERT_EQ(registry.readString("CfgFile"), "old");

    // The same Registry object, with its key still open, has to see the new value without
    // reopening the key.
    saveFromOutside(CU, R"({ "keys": [ { "path": "Software\\Tolvane\\Pelk", "values": [
                              { "name": "CfgFile", "type": "string", "value": "new" } ] } ] })");
    EXPECT_EQ(registry.readString("CfgFile"), "new");

    QFile::remove(hiveFile(CU));
    // Once the file is gone, the hive reads as empty and no error is raised.
    EXPECT_FALSE(registry.valueExists("CfgFile"));
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase)
{
    Registry writer(CU);
    ASSERT_TRUE(writer.openKey("Software\\Tolvane\\Pelk", true));
    writer.writeString("CfgFile", "a");

    Registry other(CU);
    // Opening with a different case must find the existing key and report the spelling it was
    // first created with.
    ASSERT_TRUE(other.openKey("SOFTWARE\\tolvane\\PELK", true));
    EXPECT_EQ(other.currentPath(), "Software\\Tolvane\\Pelk");
    EXPECT_EQ(other.readString("CFGFILE"), "a");
    // Writing under a differently cased name replaces the existing value and keeps its original
    // name, as the next line checks.
    other.writeString("cfgfile", "b");
    EXPECT_EQ(other.valueNames(), QStringList{"CfgFile"});
    EXPECT_EQ(writer.readString("CfgFile"), "b");

    EXPECT_TRUE(other.keyExists("\\software\\TOLVANE\\pelk"));
    ASSERT_TRUE(other.openKey("\\software", false));
    // Opening with another case must reuse the existing key; a second key would show up here as an
    // extra name.
    EXPECT_EQ(other.keyNames(), QStringList{"Tolvane"}) << "opening with another case created a second key";
    EXPECT_TRUE(other.openKey("\\SOFTWARE\\TOLVANE\\PELK", false));
    EXPECT_TRUE(other.deleteValue("CFGFILE"));
    EXPECT_FALSE(writer.valueExists("CfgFile"));
}

TEST_F(RegistryStoreTest, PathsAreRelativeToTheOpenKeyUnlessTheyStartWithABackslash)
{
    Registry registry(CU);
    // A trailing backslash is dropped from the stored path.
    ASSERT_TRUE(registry.openKey("Software\\Tolvane\\", true));
    EXPECT_EQ(registry.currentPath(), "Software\\Tolvane");
    ASSERT_TRUE(registry.openKey("Pelk", true));
    EXPECT_EQ(registry.currentPath(), "Software\\Tolvane\\Pelk");

    // A relative path that does not exist fails when create is false.
    EXPECT_FALSE(registry.openKey("Missing", false));
    EXPECT_EQ(registry.currentPath(), "Software\\Tolvane\\Pelk") << "a failed open must keep the open key";

    ASSERT_TRUE(registry.openKey("\\Software", false));
    EXPECT_EQ(registry.currentPath(), "Software");
    EXPECT_TRUE(registry.keyExists("Tolvane\\Pelk"));
    // Relative paths resolve against the open key, which is now Software, so Pelk alone is not
    // found.
    EXPECT_FALSE(registry.keyExists("Pelk"));

    registry.closeKey();
    EXPECT_EQ(registry.currentPath(), "");
    // The root lists only its direct children.
    EXPECT_EQ(registry.keyNames(), QStringList{"Software"});
}

TEST_F(RegistryStoreTest, EnumeratesSubKeysAndValuesInCreationOrderWithTypes)
{
    const QString ide = QStringLiteral("Software\\Embarcadero\\BDS\\23.0");
    {
        Registry registry(CU);
        ASSERT_TRUE(registry.openKey(ide, true));
        registry.writeString("RootDir", "C:\\BDS\\23.0\\");
        registry.writeString("Zeta", "text");
        registry.writeExpandString("Alpha", "$(BDS)\\lib");
        registry.writeString("", "default");
        registry.writeInteger("Zeta", 7);    // a changed value keeps its place
        // A nested path creates Library and Win32 under it, but keyNames lists only direct
        // children, so just Library appears.
        for (const char* sub : {"Library\\Win32", "Globals", "Environment Variables"})
            ASSERT_TRUE(registry.openKey(QStringLiteral("\\") + ide + "\\" + sub, true));
    }
    rewriteFromOutside();

    Registry registry(CU, RegistryAccess::ReadOnly);
    ASSERT_TRUE(registry.openKey(ide, false));
    EXPECT_TRUE(registry.hasSubKeys());
    EXPECT_EQ(registry.keyNames(), (QStringList{"Library", "Globals", "Environment Variables"}));
    // The default value comes last because it was written last. Zeta keeps its second place even
    // though its type changed from string to integer.
    EXPECT_EQ(registry.valueInfos(), (QList<RegistryValueInfo>{{"RootDir", RegistryDataType::String},
                                                               {"Zeta", RegistryDataType::Integer},
                                                               {"Alpha", RegistryDataType::ExpandString},
                                                               {"", RegistryDataType::String}}));
    EXPECT_EQ(registry.valueNames(), (QStringList{"RootDir", "Zeta", "Alpha", ""}));

    ASSERT_TRUE(registry.openKey("Globals", false));
    // Globals is a leaf key with no values, so every enumeration of it is empty.
    EXPECT_FALSE(registry.hasSubKeys());
    EXPECT_TRUE(registry.keyNames().isEmpty());
    EXPECT_TRUE(registry.valueInfos().isEmpty());
}

TEST_F(RegistryStoreTest, DeletesValuesAndKeysWithTheirSubKeys)
{
    Registry registry(CU);
    ASSERT_TRUE(registry.openKey("Software\\Tolvane\\Pelk\\Explorer\\Columns", true));
    registry.writeInteger("Width", 80);
    ASSERT_TRUE(registry.openKey("\\Software\\Tolvane\\Other", true));
    registry.writeString("Keep", "me");
    ASSERT_TRUE(registry.openKey("\\Software\\Tolvane\\Pelk", true));
    registry.writeString("A", "1");
    registry.writeString("B", "2");

    // Value names match without regard to case. Deleting the same value a second time reports
    // false instead of throwing.
    EXPECT_TRUE(registry.deleteValue("a"));
    EXPECT_FALSE(registry.deleteValue("a"));
    EXPECT_FALSE(registry.valueExists("A"));
    EXPECT_TRUE(registry.valueExists("B"));

    registry.closeKey();
    // Deleting a key also removes its whole subtree; deleting a missing key, or a missing parent
    // path, reports false.
    EXPECT_TRUE(registry.deleteKey("Software\\Tolvane\\Pelk"));
    EXPECT_FALSE(registry.deleteKey("Software\\Tolvane\\Pelk"));
    EXPECT_FALSE(registry.deleteKey("Software\\Missing\\Deeper"));
    // A path of just a backslash names the root, and deleting the root throws instead of returning
    // false.
    EXPECT_EQ(errorOf([&] { registry.deleteKey("\\"); }), "Cannot delete the root key of HKEY_CURRENT_USER");

    rewriteFromOutside();
    EXPECT_FALSE(registry.keyExists("Software\\Tolvane\\Pelk"));
    EXPECT_FALSE(registry.keyExists("Software\\Tolvane\\Pelk\\Explorer\\Columns"));
    // The sibling key and its value must survive the deletion of Pelk.
    ASSERT_TRUE(registry.openKey("Software\\Tolvane\\Other", false));
    EXPECT_EQ(registry.readString("Keep"), "me");

    // A key created again under the old name starts empty.
    ASSERT_TRUE(registry.openKey("\\Software\\Tolvane\\Pelk", true));
    EXPECT_FALSE(registry.hasSubKeys());
    EXPECT_TRUE(registry.valueNames().isEmpty());
}

TEST_F(RegistryStoreTest, WriteToAKeyDeletedWhileOpenRaisesAndDoesNotRecreateIt)
{
    Registry holder(CU);
    ASSERT_TRUE(holder.openKey("Software\\Gone", true));
    // A second, temporary Registry deletes the key while holder still has it open.
    ASSERT_TRUE(Registry(CU).deleteKey("Software\\Gone"));

    // The write must not bring the deleted path back into existence. The message names the value
    // and the full path of the key.
    EXPECT_EQ(errorOf([&] { holder.writeString("X", "1"); }),
              "Failed to set data for 'X': key 'HKEY_CURRENT_USER\\Software\\Gone' no longer exists");
    EXPECT_FALSE(Registry(CU).keyExists("Software\\Gone"));
    // Checking for a value in the deleted key answers false; it does not throw.
    EXPECT_FALSE(holder.valueExists("X"));
}

TEST_F(RegistryStoreTest, ReadOnlyOpenOfAMissingKeyAnswersFalseAndCreatesNothing)
{
    Registry registry(LM);
    // openKeyReadOnly on a read-write registry never creates the key, so a missing key just gives
    // false.
    EXPECT_FALSE(registry.openKeyReadOnly("Software\\Tolvane\\Pelk"));
    EXPECT_FALSE(registry.keyExists("Software\\Tolvane\\Pelk"));

    Registry readOnly(LM, RegistryAccess::ReadOnly);
    EXPECT_FALSE(readOnly.openKey("Software\\Tolvane\\Pelk", false));
    // A read-only registry answers false when asked to open without creating, but throws when
    // asked to create.
    EXPECT_EQ(errorOf([&] { readOnly.openKey("Software\\Tolvane\\Pelk", true); }),
              "Failed to create key 'HKEY_LOCAL_MACHINE\\Software\\Tolvane\\Pelk': the registry is open read-only");
    // No hive file may appear for any of these calls.
    EXPECT_FALSE(QFile::exists(hiveFile(LM)));
}

TEST_F(RegistryStoreTest, ReadOnlyKeyRefusesEveryWrite)
{
    {
        Registry setup(CU);
        ASSERT_TRUE(setup.openKey("Software\\Tolvane\\Pelk\\Explorer", true));
        setup.writeString("CfgFile", "kept");
    }
    const QByteArray before = hiveBytes(CU);

    const std::vector<std::pair<const char*, std::function<void(Registry&)>>> writes = {
        {"writeString", [](Registry& r) { r.writeString("CfgFile", "changed"); }},
        {"writeExpandString", [](Registry& r) { r.writeExpandString("New", "%X%"); }},
        {"writeInteger", [](Registry& r) { r.writeInteger("New", 1); }},
        {"deleteValue", [](Registry& r) { r.deleteValue("CfgFile"); }},
        {"deleteKey", [](Registry& r) { r.deleteKey("Explorer"); }},
    };
    // Two ways of losing write access: a read-write registry whose key was opened read-only, and a
    // registry created read-only.
    Registry readOnlyKey(CU);    // read-write registry, key opened read-only
    ASSERT_TRUE(readOnlyKey.openKeyReadOnly("Software\\Tolvane\\Pelk"));
    Registry readOnlyRegistry(CU, RegistryAccess::ReadOnly);
    ASSERT_TRUE(readOnlyRegistry.openKey("Software\\Tolvane\\Pelk", false));
    for (const auto& [what, write] : writes) {
        for (Registry* registry : {&readOnlyKey, &readOnlyRegistry}) {
            SCOPED_TRACE(what);
            // Each kind of write must throw on both objects, and deleting a key or value counts as
            // a write.
            EXPECT_THROW(write(*registry), RegistryError);
        }
    }
    // The file is unchanged byte for byte, so no refused write wrote anything partial.
    EXPECT_EQ(hiveBytes(CU), before);

    // Closing the read-only key gives back the registry's own access.
    readOnlyKey.closeKey();
    ASSERT_TRUE(readOnlyKey.openKey("Software\\Tolvane\\Pelk", false));
    readOnlyKey.writeString("CfgFile", "changed");
    // The read-only registry sees the change at once, because it reads the current file.
    EXPECT_EQ(readOnlyRegistry.readString("CfgFile"), "changed");
}

TEST_F(RegistryStoreTest, WrongTypeOrMissingValueRaisesTheClassicErrors)
{
    Registry registry(CU);
    ASSERT_TRUE(registry.openKey("Software\\Tolvane\\Pelk", true));
    registry.writeInteger("Level", 3);
    registry.writeString("CfgFile", "/opt/pelk.cfg");
    registry.writeExpandString("Path", "%PATH%");

    // A value of another type, or a missing value, makes readInteger throw. readString also throws
    // on an integer, but it accepts an expandable string.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[&] { (void)registry.readString("Level"); }, "Invalid data type for 'Level'"},
        {[&] { (void)registry.readInteger("CfgFile"); }, "Invalid data type for 'CfgFile'"},
        {[&] { (void)registry.readInteger("Path"); }, "Invalid data type for 'Path'"},
        {[&] { (void)registry.readInteger("Missing"); }, "Failed to get data for 'Missing'"},
    };
    for (const auto& [read, message] : cases)
        EXPECT_EQ(errorOf(read), message);

    // A missing value is not an error for readString, which returns an empty string, nor for
    // dataType, which returns Unknown.
    EXPECT_EQ(registry.readString("Missing"), "");
    EXPECT_EQ(registry.dataType("Missing"), RegistryDataType::Unknown);
    EXPECT_FALSE(registry.valueExists("Missing"));
}

TEST_F(RegistryStoreTest, DamagedHiveIsReportedAndNeverOverwritten)
{
    struct Case
    {
        const char* what;
        QByteArray content;
        const char* reason;
    };
    // Each case breaks one rule of the file format. The reason text is only checked as a
    // substring, and entries are counted from 1. Duplicate keys and values are found without
    // regard to case, and the comparison ignores a trailing backslash. The message quotes the
    // second spelling exactly as it was written.
    const Case cases[] = {
        {"cut-off JSON", R"({ "keys": [ { "path": "A")", "not valid JSON"},
        {"empty file", "", "not valid JSON"},
        {"array at the top", "[]", "the top level is not an object"},
        {"no keys at the top", R"({ "Keys": [] })", "the top level has no \"keys\""},
        {"empty object", "{}", "the top level has no \"keys\""},
        {"keys not an array", R"({ "keys": {} })", "\"keys\" is not an array"},
        {"key without path", R"({ "keys": [ { "values": [] } ] })", "entry 1 of \"keys\""},
        {"values not an array", R"({ "keys": [ { "path": "A", "values": 1 } ] })", "\"values\" of key 'A'"},
        {"value without name", R"({ "keys": [ { "path": "A", "values": [ { "type": "string", "value": "" } ] } ] })",
         "value 1 of key 'A'"},
        {"unknown type", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "binary", "value": "00" } ] } ] })",
         "unknown type 'binary'"},
        {"dword above 32 bits", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "dword", "value": 4294967296 } ] } ] })",
         "not a number from 0 to 4294967295"},
        {"negative dword", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "dword", "value": -1 } ] } ] })",
         "not a number from 0 to 4294967295"},
        {"fractional dword", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "dword", "value": 1.5 } ] } ] })",
         "not a number from 0 to 4294967295"},
        {"dword as text", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "dword", "value": "7" } ] } ] })",
         "not a number from 0 to 4294967295"},
        {"string as number", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "string", "value": 7 } ] } ] })",
         "value 'V' of key 'A' is not text"},
        {"value listed twice", R"({ "keys": [ { "path": "A", "values": [ { "name": "V", "type": "string", "value": "" },
                                                                          { "name": "v", "type": "string", "value": "" } ] } ] })",
         "value 'v' of key 'A' is listed twice"},
        {"key listed twice", R"({ "keys": [ { "path": "A\\B" }, { "path": "a\\b\\" } ] })", "key 'a\\b\\' is listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saveFromOutside(CU, c.content);
        const QString prefix = QStringLiteral("Registry hive file '%1' is damaged: ").arg(hiveFile(CU));

        Registry registry(CU);
        // The read throws on the damaged file instead of treating the hive as empty.
        const QString readError = errorOf([&] { registry.openKey("A", false); });
        EXPECT_TRUE(readError.startsWith(prefix)) << readError.toStdString();
        EXPECT_TRUE(readError.contains(QLatin1String(c.reason))) << readError.toStdString();

        // Writes fail with the same prefix, and so does creating a key.
        EXPECT_TRUE(errorOf([&] { registry.writeString("New", "x"); }).startsWith(prefix));
        EXPECT_TRUE(errorOf([&] { registry.openKey("Software\\New", true); }).startsWith(prefix));
        // The damaged file must keep its exact bytes after every refused write.
        EXPECT_EQ(hiveBytes(CU), c.content) << "a write replaced the damaged file";
    }

    // The other hive is its own file and stays usable.
    Registry machine(LM);
    ASSERT_TRUE(machine.openKey("Software\\Tolvane\\Pelk", true));
    machine.writeString("CfgFile", "x");
    EXPECT_EQ(machine.readString("CfgFile"), "x");
}

// Another program's (or a later version's) members at every level of the file outlive a write.
TEST_F(RegistryStoreTest, UnknownMembersSurviveAWrite)
{
    // Unknown members sit at the top level, on a key, and on a value. The write below changes V in
    // place and adds W.
    saveFromOutside(CU, R"({ "format": 2, "keys": [
        { "path": "", "note": "root" },
        { "path": "A", "acl": ["me"], "values": [ { "name": "V", "type": "string", "value": "x", "comment": "kept" } ] } ] })");

    Registry registry(CU);
    ASSERT_TRUE(registry.openKey("A", false));
    registry.writeString("V", "y");
    registry.writeInteger("W", 1);

    // At the JSON level, the unknown members must still be there next to the updated value. The
    // value V must stay first in its key's list.
    const QJsonObject top = QJsonDocument::fromJson(hiveBytes(CU)).object();
    EXPECT_EQ(top.value("format").toInt(), 2);
    const QJsonArray keys = top.value("keys").toArray();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0].toObject().value("note").toString(), "root");
    const QJsonObject a = keys[1].toObject();
    EXPECT_EQ(a.value("acl").toArray(), QJsonArray{"me"});
    const QJsonObject v = a.value("values").toArray().at(0).toObject();
    EXPECT_EQ(v.value("value").toString(), "y");
    EXPECT_EQ(v.value("comment").toString(), "kept");

    // After replacing the files, both the changed value and the new one are read from disk.
    rewriteFromOutside();
    EXPECT_EQ(registry.readString("V"), "y");
    EXPECT_EQ(registry.readInteger("W"), 1);
}

TEST_F(RegistryStoreTest, UnwritableHiveRaisesWithFileNameAndReason)
{
    // A regular file named blocker means the redirected folder below it can never be created.
    QFile blocker(m_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ScopedEnv redirect("PELK_REGISTRY_DIR", QFile::encodeName(m_dir.filePath("blocker/registry")));

    Registry registry(CU);
    // A missing hive reads as empty, so checking whether a key exists succeeds even though the
    // folder is unusable.
    EXPECT_FALSE(registry.keyExists("Software"));
    const QString error = errorOf([&] { registry.openKey("Software", true); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write registry hive file '%1': ").arg(hiveFile(CU))))
        << error.toStdString();
    // The message has to carry a reason after the file name and not stop at the colon.
    EXPECT_GT(error.size(), QStringLiteral("Cannot write registry hive file '%1': ").arg(hiveFile(CU)).size())
        << "no reason given";
    // The change that could not be saved must also be dropped from what the registry reports.
    EXPECT_FALSE(registry.keyExists("Software")) << "the failed change is still seen in memory";
}

// A new hive file was created with the default mode, readable by everyone; one that exists
// keeps the mode its owner gave it.
TEST_F(RegistryStoreTest, NewHiveFileIsOwnerOnlyAndAnExistingOneKeepsItsMode)
{
    // All group and other permission bits; the checks below mask the file's mode with these.
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    {
        Registry registry(CU);
        ASSERT_TRUE(registry.openKey("Software", true));
        registry.writeString("Secret", "x");
    }
    // The newly created file must have none of the group or other bits set.
    EXPECT_EQ(QFile::permissions(hiveFile(CU)) & others, QFile::Permissions());

    saveFromOutside(LM, R"({ "keys": [] })");
    // Group and other may read the existing file. The write replaces the file, yet these bits must
    // still be set afterwards.
    ASSERT_TRUE(QFile::setPermissions(hiveFile(LM), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                        | QFile::ReadOther));
    Registry registry(LM);
    ASSERT_TRUE(registry.openKey("Software", true));
    registry.writeString("Shared", "y");
    EXPECT_EQ(QFile::permissions(hiveFile(LM)) & others, QFile::ReadGroup | QFile::ReadOther);
}

TEST_F(RegistryStoreTest, TheTwoHivesAreSeparateFilesInTheRedirectFolder)
{
    const QString path = QStringLiteral("Software\\Tolvane\\Pelk");
    for (const auto& [hive, owner] : {std::pair{CU, "user"}, std::pair{LM, "machine"}}) {
        Registry registry(hive);
        ASSERT_TRUE(registry.openKey(path, true));
        registry.writeString("Owner", owner);
    }

    EXPECT_EQ(hiveFile(CU), m_dir.filePath("HKEY_CURRENT_USER.json"));
    EXPECT_EQ(hiveFile(LM), m_dir.filePath("HKEY_LOCAL_MACHINE.json"));
    // Listing hidden files too catches a temporary file left behind by the replace-by-rename save.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"HKEY_CURRENT_USER.json", "HKEY_LOCAL_MACHINE.json"}))
        << "no other files, no leftovers of the atomic save";
    // Each hive holds only what was written to it.
    EXPECT_TRUE(hiveBytes(CU).contains("user") && !hiveBytes(CU).contains("machine"));
    EXPECT_TRUE(hiveBytes(LM).contains("machine") && !hiveBytes(LM).contains("user"));

    rewriteFromOutside();
    for (const auto& [hive, owner] : {std::pair{CU, "user"}, std::pair{LM, "machine"}}) {
        Registry registry(hive);
        ASSERT_TRUE(registry.openKey(path, false));
        EXPECT_EQ(registry.readString("Owner"), owner);
    }
}

TEST_F(RegistryStoreTest, HiveLocationsWithoutTheRedirect)
{
    const QString home = QDir::homePath();
    struct Case
    {
        const char* what;
        std::optional<QByteArray> redirect;
        std::optional<QByteArray> configHome;
        RegistryHive hive;
        QString expected;
    };
    // The rules these rows pin down: an empty redirect counts as none; XDG_CONFIG_HOME is used
    // only when it is an absolute path, otherwise the home folder's .config is used; the
    // local-machine hive is under /etc whatever XDG_CONFIG_HOME holds. A std::nullopt field is the
    // row's way of saying that variable is not set.
    const Case cases[] = {
        {"XDG_CONFIG_HOME", std::nullopt, "/xdg/config", CU, "/xdg/config/Tolvane/registry/HKEY_CURRENT_USER.json"},
        {"no XDG_CONFIG_HOME", std::nullopt, std::nullopt, CU, home + "/.config/Tolvane/registry/HKEY_CURRENT_USER.json"},
        {"relative XDG_CONFIG_HOME is ignored", std::nullopt, "relative", CU,
         home + "/.config/Tolvane/registry/HKEY_CURRENT_USER.json"},
        {"empty redirect is no redirect", "", "/xdg/config", CU, "/xdg/config/Tolvane/registry/HKEY_CURRENT_USER.json"},
        {"local machine", std::nullopt, "/xdg/config", LM, "/etc/Tolvane/registry/HKEY_LOCAL_MACHINE.json"},
    };
    for (const Case& c : cases) {
        const ScopedEnv redirect("PELK_REGISTRY_DIR", c.redirect);
        const ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(Registry::hiveFilePath(c.hive), c.expected) << c.what;
    }
}

TEST_F(RegistryStoreTest, ConcurrentWritersInOneProcessLoseNothing)
{
    constexpr int threadCount = 8;
    constexpr int valuesPerThread = 25;
    // Each thread writes only its own slot, found by its index, so the vector needs no lock.
    std::vector<QString> errors(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &errors] {
            // The exception is caught inside the thread, because an exception escaping a
            // std::thread ends the program. Each thread uses its own Registry, and all of them
            // share one hive file.
            errors[t] = errorOf([t] {
                Registry registry(CU);
                registry.openKey("Software\\Threads", true);
                // Names and numbers are unique per thread and index. For example, thread 3, index
                // 7 writes T3_7 = 3007.
                for (int i = 0; i < valuesPerThread; ++i)
                    registry.writeInteger(QStringLiteral("T%1_%2").arg(t).arg(i), t * 1000 + i);
            });
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const QString& error : errors)
        EXPECT_EQ(error, "<no RegistryError>");

    rewriteFromOutside();
    Registry registry(CU);
    ASSERT_TRUE(registry.openKey("Software\\Threads", false));
    // 8 threads times 25 values is 200. Any lost write shows up in this count or in the loop
    // below.
    EXPECT_EQ(registry.valueNames().size(), threadCount * valuesPerThread);
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < valuesPerThread; ++i)
            EXPECT_EQ(registry.readInteger(QStringLiteral("T%1_%2").arg(t).arg(i)), t * 1000 + i);
    }
}

} // namespace
