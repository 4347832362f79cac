// The explorer options: defaults, the change event and its bracket, and the registry.

#include "ExplorerTestSupport.h"
#include "zqDruvExplorerOptions.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pelk::test::explorer;
using zq::platform::Registry;
using zq::platform::RegistryAccess;
using zq::platform::RegistryDataType;
using zq::platform::RegistryError;
using zq::platform::RegistryHive;

namespace {

/// Counts the change events and checks their sender.
struct TChangeCounter
{
    explicit TChangeCounter(TDruvExplorerOptionsZQ& options) : FOptions(options)
    {
        options.OnChangeEvent().Add(this, &TChangeCounter::Changed);
    }
    ~TChangeCounter() { FOptions.OnChangeEvent().Remove(this, &TChangeCounter::Changed); }
    TChangeCounter(const TChangeCounter&) = delete;
    TChangeCounter& operator=(const TChangeCounter&) = delete;

    void Changed(TObject* sender)
    {
        EXPECT_EQ(sender, &FOptions);
        ++Count;
        if (Raise)
            throw zq::Exception(QStringLiteral("listener failed"));
    }

    int Count = 0;
    bool Raise = false;

private:
    TDruvExplorerOptionsZQ& FOptions;
};

/// The options' key in a hive, created.
Registry OptionsKey(RegistryHive hive)
{
    Registry registry(hive, RegistryAccess::ReadWrite);
    EXPECT_TRUE(registry.openKey(TDruvExplorerOptionsZQ::RegistryKey(), true));
    return registry;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ExpectDefaults(const TDruvExplorerOptionsZQ& options)
{
    EXPECT_EQ(options.GroupFilter(), QString());
    EXPECT_EQ(options.FunctionFilter(), QStringLiteral("RFC*"));
    EXPECT_FALSE(options.AllowFunctionGroups());
    EXPECT_TRUE(options.ShowConfirmations());
    EXPECT_TRUE(options.ShowHints());
    EXPECT_FALSE(options.Tracing());
    EXPECT_EQ(options.TraceFileName(), QString());
}

/// Options that differ from the defaults in every value.
void SetNonDefaults(TDruvExplorerOptionsZQ& options)
{
    options.BeginUpdate();
    options.SetGroupFilter(QStringLiteral("SDIF*"));
    options.SetFunctionFilter(QStringLiteral("BAPI_*"));
    options.SetAllowFunctionGroups(true);
    options.SetShowConfirmations(false);
    options.SetShowHints(false);
    options.SetTracing(true);
    options.SetTraceFileName(QStringLiteral("/tmp/explorer.trc"));
    options.EndUpdate();
}

void ExpectNonDefaults(const TDruvExplorerOptionsZQ& options)
{
    EXPECT_EQ(options.GroupFilter(), QStringLiteral("SDIF*"));
    EXPECT_EQ(options.FunctionFilter(), QStringLiteral("BAPI_*"));
    EXPECT_TRUE(options.AllowFunctionGroups());
    EXPECT_FALSE(options.ShowConfirmations());
    EXPECT_FALSE(options.ShowHints());
    EXPECT_TRUE(options.Tracing());
    EXPECT_EQ(options.TraceFileName(), QStringLiteral("/tmp/explorer.trc"));
}

class OptionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ClearHives(); }
    void TearDown() override { ClearHives(); }
};

// ---- Values and the change event ------------------------------------------------------------------------

TEST_F(OptionsTest, TheConstructorGivesTheDefaults)
{
    TDruvExplorerOptionsZQ options;
    ExpectDefaults(options);
    EXPECT_EQ(TDruvExplorerOptionsZQ::RegistryKey(), QStringLiteral("Software\\Tolvane\\Pelk\\Explorer"));
}

TEST_F(OptionsTest, EverySetterAnnouncesAChangeAndNothingForTheSameValue)
{
    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    const std::function<void()> changes[] = {
        [&] { options.SetGroupFilter(QStringLiteral("G")); },
        [&] { options.SetFunctionFilter(QStringLiteral("rfc*")); }, // case-sensitive
        [&] { options.SetAllowFunctionGroups(true); },
        [&] { options.SetShowConfirmations(false); },
        [&] { options.SetShowHints(false); },
        [&] { options.SetTracing(true); },
        [&] { options.SetTraceFileName(QStringLiteral("t.trc")); },
    };
    int expected = 0;
    for (const auto& change : changes) {
        change();
        EXPECT_EQ(counter.Count, ++expected);
        change(); // the same value again
        EXPECT_EQ(counter.Count, expected);
    }
}

TEST_F(OptionsTest, ThreeChangesInsideOneBracketAnnounceOnce)
{
    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    options.BeginUpdate();
    options.BeginUpdate();
    options.SetGroupFilter(QStringLiteral("G"));
    options.SetShowHints(false);
    options.SetTracing(true);
    options.EndUpdate();
    EXPECT_EQ(counter.Count, 0) << "an inner bracket tells nobody";
    options.EndUpdate();
    EXPECT_EQ(counter.Count, 1);

    options.BeginUpdate(); // a bracket without change tells nobody
    options.SetTracing(true);
    options.EndUpdate();
    options.EndUpdate(); // one EndUpdate too many changes nothing
    EXPECT_EQ(counter.Count, 1);
}

TEST_F(OptionsTest, AssignAndSetDefaultsAnnounceOnce)
{
    TDruvExplorerOptionsZQ source;
    SetNonDefaults(source);
    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    options.Assign(source);
    ExpectNonDefaults(options);
    EXPECT_EQ(counter.Count, 1);
    options.Assign(source);
    EXPECT_EQ(counter.Count, 1);
    options.SetDefaults();
    ExpectDefaults(options);
    EXPECT_EQ(counter.Count, 2);
}

TEST_F(OptionsTest, AListenersErrorReachesTheCaller)
{
    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    counter.Raise = true;
    EXPECT_THROW(options.SetTracing(true), zq::Exception);
    EXPECT_TRUE(options.Tracing());
    options.BeginUpdate();
    options.SetShowHints(false);
    EXPECT_THROW(options.EndUpdate(), zq::Exception);
    counter.Raise = false;
    options.BeginUpdate(); // the failed announcement is not repeated by an empty bracket
    options.EndUpdate();
    EXPECT_EQ(counter.Count, 2);
}

// ---- Registry ------------------------------------------------------------------------------------------

TEST_F(OptionsTest, WithoutAKeyLoadGivesTheDefaultsAndAnnouncesNothing)
{
    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    options.Load();
    ExpectDefaults(options);
    EXPECT_EQ(counter.Count, 0);
    EXPECT_FALSE(QFile::exists(Registry::hiveFilePath(RegistryHive::CurrentUser))) << "Load never writes";
}

TEST_F(OptionsTest, SaveThenLoadGivesTheSameValuesAnnouncedOnce)
{
    TDruvExplorerOptionsZQ saved;
    SetNonDefaults(saved);
    saved.Save();

    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    options.Load();
    ExpectNonDefaults(options);
    EXPECT_EQ(counter.Count, 1);
    options.Load(); // nothing changed
    EXPECT_EQ(counter.Count, 1);
}

TEST_F(OptionsTest, SaveWritesStringsAndTruthValuesInTheTablesOrder)
{
    TDruvExplorerOptionsZQ options;
    options.SetShowHints(false);
    options.Save();
    Registry registry(RegistryHive::CurrentUser, RegistryAccess::ReadOnly);
    ASSERT_TRUE(registry.openKeyReadOnly(TDruvExplorerOptionsZQ::RegistryKey()));
    EXPECT_EQ(registry.valueNames(), (QStringList{"GrpMask", "FuncMask", "AllowFunctionGroups", "Confirmations",
                                                  "ShowHints", "Tracing", "TraceFileName"}));
    EXPECT_EQ(registry.dataType(QStringLiteral("GrpMask")), RegistryDataType::String);
    EXPECT_EQ(registry.dataType(QStringLiteral("ShowHints")), RegistryDataType::Integer);
    EXPECT_EQ(registry.readInteger(QStringLiteral("ShowHints")), 0);
    EXPECT_EQ(registry.readInteger(QStringLiteral("Confirmations")), 1);
    EXPECT_EQ(registry.readString(QStringLiteral("FuncMask")), QStringLiteral("RFC*"));
    EXPECT_FALSE(registry.valueExists(QStringLiteral("TreeMode")));
}

TEST_F(OptionsTest, AnyNonZeroTruthValueIsTrue)
{
    {
        Registry key = OptionsKey(RegistryHive::CurrentUser);
        key.writeInteger(QStringLiteral("Tracing"), 5);
        key.writeInteger(QStringLiteral("AllowFunctionGroups"), -1);
        key.writeInteger(QStringLiteral("Confirmations"), 0);
    }
    TDruvExplorerOptionsZQ options;
    options.Load();
    EXPECT_TRUE(options.Tracing());
    EXPECT_TRUE(options.AllowFunctionGroups());
    EXPECT_FALSE(options.ShowConfirmations());
    EXPECT_TRUE(options.ShowHints()); // absent: the default
}

TEST_F(OptionsTest, TheLegacyTreeModeCountsOnlyWithoutAllowFunctionGroups)
{
    struct TCase
    {
        const char* Name;
        int TreeMode;
        int AllowFunctionGroups; // -100: absent
        bool Expected;
    };
    for (const TCase& c : {TCase{"TreeMode 0", 0, -100, true}, TCase{"TreeMode 1", 1, -100, false},
                           TCase{"TreeMode 0 with AllowFunctionGroups 0", 0, 0, false},
                           TCase{"TreeMode 1 with AllowFunctionGroups 1", 1, 1, true}}) {
        SCOPED_TRACE(c.Name);
        ClearHives();
        {
            Registry key = OptionsKey(RegistryHive::CurrentUser);
            key.writeInteger(QStringLiteral("TreeMode"), c.TreeMode);
            if (c.AllowFunctionGroups != -100)
                key.writeInteger(QStringLiteral("AllowFunctionGroups"), c.AllowFunctionGroups);
        }
        TDruvExplorerOptionsZQ options;
        options.SetAllowFunctionGroups(!c.Expected);
        options.Load();
        EXPECT_EQ(options.AllowFunctionGroups(), c.Expected);
    }
}

TEST_F(OptionsTest, AValueOfTheWrongTypeRaisesAndLeavesTheOptionsAsTheyWere)
{
    {
        Registry key = OptionsKey(RegistryHive::CurrentUser);
        key.writeString(QStringLiteral("GrpMask"), QStringLiteral("FROM_REGISTRY"));
        key.writeString(QStringLiteral("Tracing"), QStringLiteral("yes")); // a string, not a truth value
    }
    const QString hive = Registry::hiveFilePath(RegistryHive::CurrentUser);
    const QByteArray before = FileBytes(hive);

    TDruvExplorerOptionsZQ options;
    SetNonDefaults(options);
    TChangeCounter counter(options);
    EXPECT_EQ(MessageOf<RegistryError>([&] { options.Load(); }), QStringLiteral("Invalid data type for 'Tracing'"));
    ExpectNonDefaults(options);
    EXPECT_EQ(counter.Count, 0);
    EXPECT_EQ(FileBytes(hive), before) << "Load writes nothing back";
}

TEST_F(OptionsTest, ADamagedHiveRaisesAndIsNeitherReplacedNorAssigned)
{
    const QString hive = Registry::hiveFilePath(RegistryHive::CurrentUser);
    {
        QFile file(hive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ this is not a hive");
    }
    TDruvExplorerOptionsZQ options;
    SetNonDefaults(options);
    TChangeCounter counter(options);
    EXPECT_THROW(options.Load(), RegistryError);
    ExpectNonDefaults(options);
    EXPECT_EQ(counter.Count, 0);
    EXPECT_THROW(options.Save(), RegistryError);
    EXPECT_EQ(FileBytes(hive), QByteArray("{ this is not a hive"));
}

TEST_F(OptionsTest, WithoutTheUsersKeyTheLocalMachinesReadOnlyKeyIsRead)
{
    {
        Registry key = OptionsKey(RegistryHive::LocalMachine);
        key.writeString(QStringLiteral("FuncMask"), QStringLiteral("Z_*"));
        key.writeInteger(QStringLiteral("ShowHints"), 0);
    }
    // The local machine's hive is usually not writable for the user.
    const QString machineHive = Registry::hiveFilePath(RegistryHive::LocalMachine);
    ASSERT_TRUE(QFile::setPermissions(machineHive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = FileBytes(machineHive);

    TDruvExplorerOptionsZQ options;
    TChangeCounter counter(options);
    options.Load();
    EXPECT_EQ(options.FunctionFilter(), QStringLiteral("Z_*"));
    EXPECT_FALSE(options.ShowHints());
    EXPECT_EQ(counter.Count, 1);
    EXPECT_EQ(FileBytes(machineHive), before);

    // Once the user has a key of his own, the local machine's is not read.
    { OptionsKey(RegistryHive::CurrentUser); }
    options.Load();
    ExpectDefaults(options);
    EXPECT_EQ(counter.Count, 2);
}

TEST_F(OptionsTest, SavingGoesToTheUsersHiveCreatingTheKey)
{
    TDruvExplorerOptionsZQ options;
    options.SetTracing(true);
    options.Save();
    Registry user(RegistryHive::CurrentUser, RegistryAccess::ReadOnly);
    EXPECT_TRUE(user.keyExists(QStringLiteral("\\") + TDruvExplorerOptionsZQ::RegistryKey()));
    EXPECT_FALSE(QFile::exists(Registry::hiveFilePath(RegistryHive::LocalMachine)));
}

} // namespace
