// The alias storage node and the connection alias node over an alias file
// of the test, connecting to the stand-in's demo system through a login provider of the test; the
// storage node's import from SAP GUI landscape files, answered by a prompter of the test.

#include "ExplorerTestSupport.h"
#include "client/ClientConnectionSupport.h"
#include "zqDruvAliasNode.h"
#include "zqDruvClientComp.h"
#include "zqDruvClientUtils.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvFunctionNodes.h"
#include "zqDruvRootNode.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelk::test::explorer;
using pelk::test::SetDemoLogon;
using pelk::test::client::ClientTest;
using pelk::test::client::PreparedFunction;
using pelk::test::client::TInjectedFault;

namespace {

using TLog = std::vector<std::string>;

/// What the login provider of the test answers, and what it was asked.
struct TLoginScript
{
    // When false, the provider refuses, as a cancelled login dialog does.
    bool Supply = true;
    // The password handed back in place of whatever the alias holds.
    QString Password = QStringLiteral("demo");
    // The number of requests since the last reset; a test resets the script before it counts.
    int Calls = 0;
    QStringList Asked; // client, user, password, language of the last request
};

TLoginScript& LoginScript()
{
    // Shared by every provider instance, because each connection creates its own provider; SetUp
    // replaces it so that no count or answer carries over between tests.
    static TLoginScript script;
    return script;
}

/// The explorer's login component, as a test double: while an instance lives, its provider answers
/// for every client connection (the explorer's shows the login dialog).
class TTestLoginZQ : public TDruvClientCompLoginZQ
{
public:
    using TDruvClientCompLoginZQ::TDruvClientCompLoginZQ;

protected:
    class TProvider final : public TLoginProvider
    {
    public:
        // Records the request first, so that even a refused login shows what was asked. On success
        // only the password is overwritten, and client, user and language stay as the connection
        // passed them.
        bool GetLoginData(QString& client, QString& user, QString& password, QString& language) override
        {
            TLoginScript& script = LoginScript();
            ++script.Calls;
            script.Asked = {client, user, password, language};
            if (!script.Supply)
                return false;
            password = script.Password;
            return true;
        }
    };
    // A new provider for each request, all answering from the same LoginScript.
    TDruvClientLoginProviderRefZQ CreateLoginProvider() override { return std::make_shared<TProvider>(); }
};

/// An alias node whose connected state has a child, standing in for the function list node.
class TAliasNodeWithList : public TDruvAliasNodeZQ
{
public:
    using TDruvAliasNodeZQ::TDruvAliasNodeZQ;

protected:
    // The plain test node takes the place of the function list, so a connected node has one child
    // without any function search. Its name, "Functions", is what the forced disconnect test
    // expects to see deleted.
    TDruvBaseNodeZQ* CreateFunctionListNode() override { return CreateNode<TTestNode>(QStringLiteral("Functions")); }
};

class AliasNodeTest : public ClientTest
{
protected:
    // Clearing the hives removes a default alias file set by an earlier test, which would
    // otherwise be picked up by a new root. The login component is created here so that every
    // connection in the test logs on through TProvider. Tracing is switched on by default, so a
    // connected alias's TRACE is raised.
    void SetUp() override
    {
        ClientTest::SetUp();
        ClearHives();
        ASSERT_TRUE(folder.isValid());
        fileName = folder.filePath(QStringLiteral("aliases.ini"));
        LoginScript() = TLoginScript();
        login.reset(CreateComponent<TTestLoginZQ>(nullptr));
        options.SetTracing(true);
    }
    void TearDown() override
    {
        // The tree goes first, so a connected tree disconnects while the login component, the
        // hives and the client fixture still exist.
        root.reset();
        login.reset();
        ClearHives();
        ClientTest::TearDown();
    }

    /// Stores an alias of the demo logon (no password: the login provider supplies it).
    void StoreAlias(const char* name, TDruvSapTraceZQ trace = stBriefZQ)
    {
        // Each call opens the file on its own list; Modify writes the alias, so it is on disk
        // before any root reads the file.
        TDruvClientFileAliasListZQ list;
        list.SetFileName(fileName);
        list.Open();
        TDruvClientAliasZQ* alias = list.Add();
        alias->SetName(QString::fromUtf8(name));
        SetDemoLogon(*alias);
        // The empty password leaves the login provider to supply it, which is what its Password
        // field controls.
        alias->SetPASSWD(QString());
        alias->SetTRACE(trace);
        list.Modify(alias);
    }

    /// The names of the file's sections, and an alias read back from the file.
    QStringList StoredNames() const
    {
        TDruvClientFileAliasListZQ list;
        list.SetFileName(fileName);
        list.Open();
        QStringList names;
        // The section names as they are written in the file, in the list's order, which is sorted.
        for (int i = 0; i < list.Count(); ++i)
            names << list.GetOriginalNames(i);
        return names;
    }
    template <class F>
    void WithStoredAlias(const QString& name, F&& check) const
    {
        TDruvClientFileAliasListZQ list;
        list.SetFileName(fileName);
        list.Open();
        TDruvClientAliasZQ* alias = list.FindAlias(name);
        // On failure the ASSERT leaves only this helper, and check is not called; the test itself
        // goes on.
        ASSERT_NE(alias, nullptr) << name.toStdString();
        check(*alias);
    }

    /// The root node on the test's alias file, opened.
    TDruvRootNodeZQ* OpenRoot()
    {
        // Replaces any earlier root, which is destroyed along with its nodes and connections.
        root.reset(CreateNode<TDruvRootNodeZQ>(&options));
        auto* node = static_cast<TDruvRootNodeZQ*>(root.get());
        node->SetFileName(fileName);
        node->Open();
        return node;
    }
    TDruvAliasNodeZQ* AliasNode(int index) const
    {
        // Null for a child that is not an alias node. The failure is recorded, but the null
        // pointer is still returned to the caller.
        auto* node = dynamic_cast<TDruvAliasNodeZQ*>(root->GetNode(index));
        EXPECT_NE(node, nullptr);
        return node;
    }
    TDruvRootNodeZQ* Root() const { return static_cast<TDruvRootNodeZQ*>(root.get()); }

    QTemporaryDir folder;
    QString fileName;
    TDruvExplorerOptionsZQ options;
    TComponentPtr<TTestLoginZQ> login;
    TNodeRecorder recorder; // outlives the nodes that report to it
    // Declared last, so it is destroyed first: before the recorder, the login component and the
    // options that its nodes refer to.
    TDruvNodePtrZQ root;
};

// ---- The root node ---------------------------------------------------------------------------------------

TEST_F(AliasNodeTest, ActivatingTheRootMakesOneQuietNodePerAlias)
{
    // Both aliases are on disk before the root exists, so Open builds its nodes from the file.
    StoreAlias("DEMO");
    StoreAlias("QAS");
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    EXPECT_EQ(root->Name(), QStringLiteral("Connection Storage"));
    EXPECT_EQ(Root()->FileName(), QString());
    // Listening starts after construction, so the log holds only the rename from SetFileName and
    // the activation from Open.
    recorder.Listen(root.get(), "R");
    Root()->SetFileName(fileName);
    EXPECT_EQ(root->Name(), fileName);
    Root()->Open();

    // No AddNode entries: nodes read from the file are made quietly and leave the root unmodified.
    EXPECT_EQ(recorder.Take(), (TLog{"R.ChangeName " + fileName.toStdString(), "R.ChangeActive " + fileName.toStdString()}));
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(AliasNode(0)->Name(), QStringLiteral("DEMO"));
    EXPECT_EQ(AliasNode(1)->Name(), QStringLiteral("QAS"));
    EXPECT_FALSE(root->Modified());
    EXPECT_FALSE(AliasNode(0)->Modified());
    EXPECT_TRUE(root->Active());
    EXPECT_EQ(root->ImageIndex(), 0);
    EXPECT_TRUE(root->CanInsert());
    EXPECT_EQ(root->ExplorerOptions(), &options);
    EXPECT_EQ(AliasNode(0)->ExplorerOptions(), &options);
    EXPECT_EQ(AliasNode(0)->Aliases(), root->Aliases());
    EXPECT_EQ(AliasNode(0)->KindName(), QStringLiteral("Connection"));
    EXPECT_EQ(AliasNode(0)->ImageIndex(), 2);
    EXPECT_TRUE(AliasNode(0)->CanDelete());
    EXPECT_TRUE(AliasNode(0)->CanRename());
    // The node works on the list's own alias object, not on a copy.
    EXPECT_EQ(AliasNode(0)->Alias(), root->Aliases()->GetAlias(0));
}

// A new alias is named "Connection #n", where n is the alias count including the new alias; a name
// that is already taken moves n up by one.
TEST_F(AliasNodeTest, NewAliasesAreNumberedFromTheAliasCountUpwards)
{
    OpenRoot();
    recorder.Listen(root.get(), "R");
    for (int i = 0; i < 3; ++i)
        Root()->CreateAliasNode(-1);
    ASSERT_EQ(root->Count(), 3);
    EXPECT_EQ(recorder.Take(), (TLog{"R.AddNode Connection #1", "R.AddNode Connection #2", "R.AddNode Connection #3"}));
    EXPECT_EQ(AliasNode(0)->Alias()->Name(), QStringLiteral("Connection #1"));
    EXPECT_EQ(AliasNode(0)->Alias()->LANG(), QStringLiteral("EN"));
    EXPECT_TRUE(AliasNode(0)->Modified());
    EXPECT_TRUE(root->Modified());

    // After deleting #1 the count is 3 again with the new alias, and #3 is taken.
    TDruvAliasNodeZQ* first = AliasNode(0);
    // Delete erases the alias but leaves the node in the tree; Free removes the node itself.
    first->Delete();
    EXPECT_EQ(first->Alias(), nullptr);
    first->Free();
    // After the delete, #2 and #3 remain, and with the new alias the count is 3. #3 is taken, so
    // the name becomes #4. An index past the end, 99, is accepted as well.
    TDruvBaseNodeZQ* next = Root()->CreateAliasNode(99);
    EXPECT_EQ(next->Name(), QStringLiteral("Connection #4"));
    // Called directly, nothing is added, so the number is the current count of 3; no PRD alias
    // exists, so #3 stands.
    EXPECT_EQ(Root()->MakeUniqueAliasName(QStringLiteral("PRD")), QStringLiteral("PRD #3"));

    // #1 was only ever in memory, so the file gets the three remaining aliases.
    root->Save();
    EXPECT_EQ(StoredNames(), (QStringList{"Connection #2", "Connection #3", "Connection #4"}));
    EXPECT_FALSE(root->Modified());
}

// The default alias file is a setting outside the root, read through TDruvEnvironmentZQ, and that
// is why the hives are cleared around each test.
TEST_F(AliasNodeTest, TheDefaultFileCommandsKeepCfgFile)
{
    const QString other = folder.filePath(QStringLiteral("other.ini"));
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    Root()->SetFileName(fileName);
    EXPECT_FALSE(Root()->IsDefaultFileName());
    Root()->ResetDefaultFile(); // not the default: nothing
    EXPECT_FALSE(root->Modified());

    // Changing the default marks the root as modified, though no alias changed.
    Root()->SetFileAsDefault();
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), fileName);
    EXPECT_TRUE(Root()->IsDefaultFileName());
    EXPECT_TRUE(root->Modified());

    // A new root starts on the default file.
    {
        // Scoped so that the second root is destroyed before the first one goes on; a root made
        // after SetFileAsDefault starts on the default file and is not modified.
        TDruvNodePtrZQ second(CreateNode<TDruvRootNodeZQ>(&options));
        auto* node = static_cast<TDruvRootNodeZQ*>(second.get());
        EXPECT_EQ(node->FileName(), fileName);
        EXPECT_EQ(node->Name(), fileName);
        EXPECT_TRUE(node->IsDefaultFileName());
        EXPECT_FALSE(node->Modified());
    }

    Root()->SetFileName(other);
    EXPECT_FALSE(Root()->IsDefaultFileName());
    recorder.Listen(root.get(), "R");
    // Only a rename is reported; the root is not reactivated on the other file.
    Root()->OpenDefaultFile();
    EXPECT_EQ(Root()->FileName(), fileName);
    EXPECT_TRUE(Root()->IsDefaultFileName());
    EXPECT_EQ(recorder.Take(), TLog{"R.ChangeName " + fileName.toStdString()});
    Root()->OpenDefaultFile(); // already there: nothing
    EXPECT_TRUE(recorder.Take().empty());

    // Saving first clears Modified, so the Modified seen after ResetDefaultFile comes from the
    // reset alone.
    root->Save();
    Root()->ResetDefaultFile();
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), QString());
    EXPECT_FALSE(Root()->IsDefaultFileName());
    EXPECT_TRUE(root->Modified());

    // With no file, the name falls back to the root's kind name.
    Root()->SetFileName(QString());
    EXPECT_EQ(root->Name(), QStringLiteral("Connection Storage"));
    EXPECT_FALSE(Root()->IsDefaultFileName());
}

TEST_F(AliasNodeTest, ClosingTheRootDropsTheAliasNodesAndWhatThereWasToSave)
{
    StoreAlias("DEMO");
    OpenRoot();
    Root()->CreateAliasNode(-1);
    // The stored DEMO alias is node 0, the unsaved new one node 1; opening node 0 connects it, so
    // Close also has a connection to drop.
    AliasNode(0)->Open();
    EXPECT_TRUE(root->Modified());
    recorder.Listen(root.get(), "R");

    // Closing discards the unsaved alias and clears Modified without writing the file.
    root->Close();
    EXPECT_EQ(recorder.Take(), TLog{"R.ChangeActive " + fileName.toStdString()});
    EXPECT_EQ(root->Count(), 0);
    EXPECT_FALSE(root->Active());
    EXPECT_FALSE(root->Aliases()->Active());
    EXPECT_FALSE(root->Modified());

    root->Open(); // the file as it was: the new alias was never saved
    ASSERT_EQ(root->Count(), 1);
    EXPECT_EQ(AliasNode(0)->Name(), QStringLiteral("DEMO"));
}

// ---- Connecting ------------------------------------------------------------------------------------------

TEST_F(AliasNodeTest, WithTracingTheTraceIsFullWhileConnectedAndRestoredAfterwards)
{
    // TRACE is raised to full only while connected, and only when tracing is on. An alias stored
    // at full stays at full; with tracing off, the stored level is used.
    struct TCase
    {
        const char* Name;
        bool Tracing;
        TDruvSapTraceZQ Stored;
        TDruvSapTraceZQ WhileConnected;
    };
    for (const TCase& c : {TCase{"tracing, TRACE 1 stored", true, stBriefZQ, stFullTraceZQ},
                           TCase{"tracing, TRACE 3 stored", true, stFullTraceZQ, stFullTraceZQ},
                           TCase{"no tracing, TRACE 1 stored", false, stBriefZQ, stBriefZQ}}) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a new root on a new file, so neither nodes nor stored aliases
        // carry over.
        root.reset();
        QFile::remove(fileName);
        StoreAlias("DEMO", c.Stored);
        options.SetTracing(c.Tracing);
        OpenRoot();
        TDruvAliasNodeZQ* node = AliasNode(0);
        recorder.Listen(node, "N");
        // Discards what the listener saw before the Open under test.
        recorder.Take();
        LoginScript() = TLoginScript();

        node->Open();
        EXPECT_TRUE(node->Active());
        EXPECT_EQ(node->ImageIndex(), 1);
        EXPECT_TRUE(node->Connection()->GetActive());
        EXPECT_EQ(node->Connection()->Params()->TRACE(), c.WhileConnected);
        EXPECT_EQ(node->Connection()->RfcConnection()->ResultAlias()->TRACE(), c.WhileConnected);
        EXPECT_EQ(node->Alias()->TRACE(), c.Stored) << "the alias list's alias is never raised";
        EXPECT_EQ(LoginScript().Calls, 1);
        // Client, user and language come from the stored alias; the password is empty because
        // StoreAlias cleared it.
        EXPECT_EQ(LoginScript().Asked, (QStringList{"100", "DEMO", "", "EN"}));
        ASSERT_EQ(node->Count(), 1) << "the function list";
        EXPECT_FALSE(node->GetNode(0)->Active()) << "the list searches when it is expanded";

        node->Close();
        node->Clear(); // the rest of a Disconnect
        EXPECT_FALSE(node->Active());
        EXPECT_FALSE(node->Connection()->GetActive());
        EXPECT_EQ(node->Connection()->Params()->TRACE(), c.Stored);
        EXPECT_EQ(node->Alias()->TRACE(), c.Stored);
        // The two ChangeActive entries come from Open and from Close; the DeleteNode comes from
        // Clear.
        EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.ChangeActive DEMO", "N.DeleteNode RFC Function List"}));
        EXPECT_FALSE(node->Modified());
        WithStoredAlias(QStringLiteral("DEMO"), [&](TDruvClientAliasZQ& stored) { EXPECT_EQ(stored.TRACE(), c.Stored); });
    }
}

// The list reads the filters from the root's options while the test changes them, and it reacts to
// those changes only while it is attached to a connected node.
TEST_F(AliasNodeTest, AConnectedAliasListsFunctionsWithTheRootsOptionsUntilDisconnect)
{
    StoreAlias("DEMO");
    OpenRoot();
    options.SetGroupFilter(QStringLiteral("SRFC"));
    options.SetFunctionFilter(QStringLiteral("STFC*"));
    TDruvAliasNodeZQ* node = AliasNode(0);
    node->Open();
    ASSERT_EQ(node->Count(), 1);
    auto* list = dynamic_cast<TDruvFunctionContainerNodeZQ*>(node->GetNode(0));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Name(), QStringLiteral("RFC Function List"));
    EXPECT_TRUE(list->CanContainGroup());
    EXPECT_FALSE(list->Modified());
    EXPECT_FALSE(node->Modified());

    list->Open();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetNode(0)->Name(), QStringLiteral("STFC_CONNECTION"));
    EXPECT_EQ(list->GetNode(1)->Connection(), node->Connection());

    // The list follows the root's options: another group filter closes and empties it.
    options.SetGroupFilter(QStringLiteral("RFC_METADATA"));
    // A new group filter closes and empties the list at once. The function filter set next only
    // takes effect at the following Open.
    EXPECT_FALSE(list->Active());
    EXPECT_EQ(list->Count(), 0);
    options.SetFunctionFilter(QStringLiteral("RFC_GET*"));
    list->Open();
    EXPECT_EQ(list->Count(), 3);

    // Disconnect: the node is deactivated and its children go.
    recorder.Listen(node, "N");
    node->Close();
    node->Clear();
    EXPECT_EQ(node->Count(), 0);
    EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.DeleteNode RFC Function List"}));
    EXPECT_FALSE(node->Connection()->GetActive());
    options.SetGroupFilter(QStringLiteral("SRFC")); // nobody listens any more

    // Connected again, the node has a new, closed list.
    node->Open();
    ASSERT_EQ(node->Count(), 1);
    EXPECT_FALSE(node->GetNode(0)->Active());
    EXPECT_EQ(node->GetNode(0)->Count(), 0);
}

TEST_F(AliasNodeTest, AWrongPasswordPropagatesTheLogonErrorAndRestoresTheTrace)
{
    StoreAlias("DEMO");
    OpenRoot();
    TDruvAliasNodeZQ* node = AliasNode(0);
    recorder.Listen(node, "N");
    LoginScript().Password = QStringLiteral("wrong");

    // MessageOf catches the exception and returns its text, so the state checks below run after
    // the failed Open.
    const QString message = MessageOf([&] { node->Open(); });
    EXPECT_TRUE(message.contains(QStringLiteral("Name or password is incorrect (repeat logon)"))) << message.toStdString();
    EXPECT_FALSE(node->Active());
    EXPECT_FALSE(node->Connection()->GetActive());
    EXPECT_EQ(node->Connection()->Params()->TRACE(), stBriefZQ);
    // The node must not be left in its activating state, or the second Open below could not
    // connect.
    EXPECT_FALSE(node->InState(TDruvBaseNodeZQ::TState::nsActiveChanging));
    // A failed connect reports nothing, so views see no activation to undo.
    EXPECT_TRUE(recorder.Take().empty()) << "no active change for a failed connect";

    LoginScript().Password = QStringLiteral("demo");
    node->Open();
    EXPECT_TRUE(node->Active());
}

TEST_F(AliasNodeTest, ACancelledLoginAbortsSilently)
{
    StoreAlias("DEMO");
    OpenRoot();
    TDruvAliasNodeZQ* node = AliasNode(0);
    recorder.Listen(node, "N");
    LoginScript().Supply = false;

    // The refusal throws EAbort, which callers treat as a silent stop.
    EXPECT_THROW(node->Open(), zq::EAbort);
    EXPECT_EQ(LoginScript().Calls, 1);
    EXPECT_FALSE(node->Active());
    EXPECT_EQ(node->Connection()->Params()->TRACE(), stBriefZQ);
    EXPECT_TRUE(recorder.Take().empty());
    // The library was never asked to connect, so the cancel happens before any connection attempt.
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), 0u);
}

// Both ways make the next call fail with a communication error. The node then disconnects itself
// and, unlike its own Close, drops its children.
TEST_F(AliasNodeTest, AForcedDisconnectDeactivatesTheNodeAndDropsItsChildren)
{
    struct TCase
    {
        const char* Name;
        bool DropConnection; // else an injected communication failure of the call
    };
    for (const TCase& c : {TCase{"injected communication failure", false}, TCase{"dropped connection", true}}) {
        SCOPED_TRACE(c.Name);
        root.reset();
        QFile::remove(fileName);
        StoreAlias("DEMO");
        OpenRoot();
        // A node whose connected state has a child (the function list node to come).
        auto* node = CreateNode<TAliasNodeWithList>(root->Aliases()->GetAlias(0));
        node->SetParent(root.get());
        node->Open();
        ASSERT_EQ(node->Count(), 1);
        EXPECT_FALSE(node->GetNode(0)->Modified());
        EXPECT_EQ(node->Connection()->Params()->TRACE(), stFullTraceZQ);
        recorder.Listen(node, "N");
        recorder.Take();

        {
            // The function lives only in this block, so it is released before the node's state is
            // checked.
            const auto function = PreparedFunction(QStringLiteral("STFC_CONNECTION"), node->Connection()->RfcConnection());
            if (c.DropConnection)
                ASSERT_EQ(control.DropConnection(node->Connection()->RfcConnection()->Handle()), RFC_OK);
            else
                TInjectedFault{TInjectedFault::EntryPoint, u"RfcInvoke", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE}
                    .Inject(control);
            // The failure still reaches the caller after the node has reacted to it.
            EXPECT_THROW(function->ExecFunction(true), EDruvNativeExceptionZQ);
        }
        EXPECT_FALSE(node->Active());
        EXPECT_FALSE(node->Connection()->GetActive());
        EXPECT_EQ(node->Count(), 0);
        EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.DeleteNode Functions"}));
        // The raised trace is restored once the connection is closed, not when the call fails.
        EXPECT_EQ(node->Connection()->Params()->TRACE(), stBriefZQ) << "restored once the connection was closed";

        // The node connects again.
        node->Open();
        EXPECT_TRUE(node->Active());
        EXPECT_EQ(node->Count(), 1);
        node->Close();
        EXPECT_EQ(node->Count(), 1) << "a node's own disconnect leaves its children to the main window";
        // Clear removes the child left by Close, so the next case starts with an empty node.
        node->Clear();
    }
}

// A lost connection forces a disconnect from inside the search that a list or group is activated
// with: the alias node drops its children while that activation is still running.
TEST_F(AliasNodeTest, AConnectionLostDuringASearchDropsTheListAfterTheSearch)
{
    // Covers both the function list's search and, with groups allowed, a group's search one level
    // down.
    for (const bool inGroup : {false, true}) {
        SCOPED_TRACE(inGroup ? "a group's search" : "the list's search");
        root.reset();
        QFile::remove(fileName);
        StoreAlias("DEMO");
        options.SetAllowFunctionGroups(inGroup);
        options.SetGroupFilter(QStringLiteral("ZPELK_C*"));
        options.SetFunctionFilter(QStringLiteral("Z*"));
        OpenRoot();
        TDruvAliasNodeZQ* node = AliasNode(0);
        node->Open();
        TDruvBaseNodeZQ* searching = node->GetNode(0);
        // With groups allowed, the list is opened to create its groups, and the search under test
        // is the first group's.
        if (inGroup) {
            searching->Open();
            searching = searching->GetNode(0);
        }
        recorder.Listen(node, "N");
        recorder.Take();

        TInjectedFault{TInjectedFault::FunctionModule, u"RFC_FUNCTION_SEARCH", RFC_COMMUNICATION_FAILURE,
                       COMMUNICATION_FAILURE}
            .Inject(control);
        // The injected fault fails the search inside Open. The alias node drops the list while
        // that Open is still running, and the exception still reaches the caller.
        EXPECT_THROW(searching->Open(), EDruvNativeExceptionZQ);
        EXPECT_FALSE(node->Active());
        EXPECT_FALSE(node->Connection()->GetActive());
        EXPECT_EQ(node->Count(), 0);
        EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.DeleteNode RFC Function List"}));

        node->Open();
        ASSERT_EQ(node->Count(), 1);
        node->GetNode(0)->Open();
        // After reconnecting, the new list searches with the same filters: one matching group when
        // groups are allowed, else two matching functions.
        const QStringList expected = inGroup ? QStringList{"ZPELK_CALC"} : QStringList{"Z_PELK_CHANGING", "Z_PELK_DEFAULTS"};
        EXPECT_EQ(ChildNames(node->GetNode(0)), expected);
    }
}

TEST_F(AliasNodeTest, DestroyingAConnectedTreeDisconnects)
{
    StoreAlias("DEMO");
    OpenRoot();
    AliasNode(0)->Open();
    TDruvClientCompConnectionZQ* connection = AliasNode(0)->Connection();
    EXPECT_TRUE(connection->GetActive());
    root.reset();
    // Destroying the tree closes the open connection exactly once.
    EXPECT_EQ(control.Calls(u"RfcCloseConnection"), 1u);
}

// ---- Names, deletion and saving -----------------------------------------------------------------------

TEST_F(AliasNodeTest, ACaseOnlyRenameIsAcceptedAnotherAliasesNameInAnyCaseIsNot)
{
    StoreAlias("DEMO");
    StoreAlias("QAS");
    OpenRoot();
    TDruvAliasNodeZQ* demo = AliasNode(0);
    TDruvAliasNodeZQ* qas = AliasNode(1);
    recorder.Listen(demo, "D");

    // A rename that changes only the case is accepted, because the node's own alias is left out of
    // the name check.
    demo->SetName(QStringLiteral("Demo"));
    EXPECT_EQ(demo->Name(), QStringLiteral("Demo"));
    EXPECT_TRUE(demo->Modified());
    EXPECT_TRUE(root->Modified());
    EXPECT_EQ(recorder.Take(), TLog{"D.ChangeName Demo"});

    // The duplicate check ignores case ("qas" against "QAS"), and a rejected name leaves the
    // node's name and log unchanged.
    EXPECT_EQ(MessageOf([&] { demo->SetName(QStringLiteral("qas")); }), QStringLiteral("Connection alias qas already exists"));
    EXPECT_EQ(demo->Name(), QStringLiteral("Demo"));
    EXPECT_EQ(MessageOf([&] { demo->SetName(QString()); }), QStringLiteral("Name of Connection cannot be empty."));
    EXPECT_TRUE(recorder.Take().empty());

    // A sibling's new name counts before it is saved.
    qas->SetName(QStringLiteral("PRD"));
    EXPECT_EQ(MessageOf([&] { demo->SetName(QStringLiteral("prd")); }), QStringLiteral("Connection alias prd already exists"));

    root->Save();
    EXPECT_EQ(StoredNames(), (QStringList{"Demo", "PRD"}));
    EXPECT_FALSE(root->Modified());
    EXPECT_FALSE(demo->Modified());
    // After the save QAS is no longer in use, so the name is accepted.
    demo->SetName(QStringLiteral("QAS")); // free since the save
    EXPECT_EQ(demo->Name(), QStringLiteral("QAS"));
}

TEST_F(AliasNodeTest, DeletingAnAliasErasesItAndMarksTheNodeAndTheRoot)
{
    StoreAlias("DEMO");
    StoreAlias("QAS");
    OpenRoot();
    TDruvAliasNodeZQ* demo = AliasNode(0);
    // The deletion reaches the file at once: StoredNames reads QAS alone before any Save.
    demo->Delete();
    EXPECT_EQ(demo->Alias(), nullptr);
    EXPECT_TRUE(demo->Modified());
    EXPECT_TRUE(root->Modified());
    EXPECT_EQ(StoredNames(), QStringList{"QAS"});
    // A second Delete finds no alias and does nothing.
    demo->Delete(); // nothing left to delete
    demo->Free();
    root->Save();
    EXPECT_EQ(StoredNames(), QStringList{"QAS"});
}

TEST_F(AliasNodeTest, AnEditedAliasConnectedAndDisconnectedIsStillSaved)
{
    StoreAlias("DEMO");
    OpenRoot();
    TDruvAliasNodeZQ* node = AliasNode(0);
    // What the alias page's SaveData does: the name, the alias's values, then Update.
    node->SetName(QStringLiteral("DEMO_EDITED"));
    node->Alias()->SetNO_COMPRESSION(true);
    // Update takes the edited name and values into the alias list, as the page's SaveData does.
    node->Update();

    node->Open();
    node->Close();
    // Connecting and disconnecting do not clear the pending change.
    EXPECT_TRUE(node->Modified());
    EXPECT_TRUE(root->Modified());

    root->Save();
    EXPECT_EQ(StoredNames(), QStringList{"DEMO_EDITED"});
    WithStoredAlias(QStringLiteral("DEMO_EDITED"), [](TDruvClientAliasZQ& stored) {
        EXPECT_TRUE(stored.NO_COMPRESSION());
        EXPECT_EQ(stored.TRACE(), stBriefZQ) << "the raised trace never reaches the file";
    });
}

TEST_F(AliasNodeTest, ANewAliasConnectedAndDisconnectedIsStillStored)
{
    StoreAlias("DEMO");
    OpenRoot();
    TDruvAliasNodeZQ* node = static_cast<TDruvAliasNodeZQ*>(Root()->CreateAliasNode(-1));
    EXPECT_EQ(node->Name(), QStringLiteral("Connection #2"));
    SetDemoLogon(*node->Alias());
    node->Alias()->SetPASSWD(QString());
    // Copies the edited alias into the list, as after the alias page.
    node->Update();

    node->Open();
    EXPECT_EQ(node->Connection()->Params()->TRACE(), stFullTraceZQ);
    node->Close();
    EXPECT_TRUE(node->Modified());

    root->Save();
    EXPECT_EQ(StoredNames(), (QStringList{"Connection #2", "DEMO"})); // the list sorts the sections
    WithStoredAlias(QStringLiteral("Connection #2"), [](TDruvClientAliasZQ& stored) {
        EXPECT_EQ(stored.ASHOST(), QStringLiteral("pelkdemo"));
        EXPECT_EQ(stored.LANG(), QStringLiteral("EN"));
        // The new alias was raised to full trace only while connected; its stored level is the
        // default, not full.
        EXPECT_EQ(stored.TRACE(), stNoTraceZQ);
    });
}

TEST_F(AliasNodeTest, AFailingSaveKeepsTheAliasAsItWas)
{
    StoreAlias("DEMO");
    OpenRoot();
    TDruvAliasNodeZQ* node = AliasNode(0);
    // ']' cannot appear in a file section name, so the save fails.
    node->SetName(QStringLiteral("BAD]NAME")); // a section name the file cannot hold
    EXPECT_THROW(root->Save(), zq::Exception);
    // The failed save rolls the alias's name back and keeps the root modified, so the change can
    // be saved again.
    EXPECT_EQ(node->Alias()->Name(), QStringLiteral("DEMO"));
    EXPECT_TRUE(root->Modified());
    EXPECT_EQ(StoredNames(), QStringList{"DEMO"});
}

// ---- Import from the SAP GUI landscape -------------------------------------------------------------

/// The explorer's prompter, as a test double: records errors and file choices and answers them.
class TTestPrompter final : public IDruvExplorerPrompterZQ
{
public:
    QStringList Errors;
    int Choices = 0;
    QStringList Asked; // title, initial folder, filter of the last choice
    bool Confirm = true;
    QString Answer;

    // Errors are collected rather than shown, so a test can count them and read them.
    void ShowError(const QString& message) override { Errors << message; }
    bool ChooseOpenFile(const QString& title, const QString& initialFolder, const QString& filter,
                        QString& fileName) override
    {
        ++Choices;
        Asked = {title, initialFolder, filter};
        // When the choice is cancelled, fileName is left untouched and false is returned.
        if (Confirm)
            fileName = Answer;
        return Confirm;
    }
};

/// Collects qWarning texts while it lives.
class TWarningLog
{
public:
    // Saves the previous handler and restores it on destruction, so warnings are collected only
    // while an instance lives.
    TWarningLog() { FPrevious = qInstallMessageHandler(&Handler); }
    ~TWarningLog() { qInstallMessageHandler(FPrevious); }
    TWarningLog(const TWarningLog&) = delete;
    TWarningLog& operator=(const TWarningLog&) = delete;
    // Static because the handler is a plain function with no object; a test clears it before it
    // collects.
    static QStringList& Texts()
    {
        static QStringList texts;
        return texts;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Only warnings are kept; other message types are dropped.
        if (type == QtWarningMsg)
            Texts() << message;
    }
    QtMessageHandler FPrevious;
};

// A message server entry, a router, and services that name them or not.
constexpr char kMappingLandscape[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Landscape>
  <Services>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b01" name="APP" systemid="PLK" server="pelkdemo:3201"
             sapcpg="4103" clocale="EN"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b02" name="MS" systemid="PRD" server="SPACE"
             msid="5d1e7f30-8a2b-4c6d-9e0f-1a2b3c4d5e01" sapcpg="1100" clocale="DE"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b03" name="MS UNKNOWN" systemid="QAS"
             server="qas:3202" msid="5d1e7f30-8a2b-4c6d-9e0f-1a2b3c4d5eff"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b04" name="SNC 0" server="h:3200" sncop="0"
             sncname="p:CN=H"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b05" name="SNC -1" server="h:3200" sncop="-1"
             sncname="p:CN=H"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b06" name="SNC 3" server="h:3200" sncop="3"
             sncname="p:CN=H"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b07" name="ROUTED" server="h:3200"
             routerid="9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c01"/>
    <Service type="SAPGUI" uuid="0f6c2a8e-54b1-4c0b-9d7e-2a7f3c1e9b08" name="ROUTER UNKNOWN" server="h:3200"
             routerid="9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7cff"/>
  </Services>
  <Messageservers>
    <Messageserver uuid="5d1e7f30-8a2b-4c6d-9e0f-1a2b3c4d5e01" name="PRD" host="prd-ms" port="3600"/>
  </Messageservers>
  <Routers>
    <Router uuid="9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c01" name="Hub" router="/H/hub/S/3299"/>
  </Routers>
</Landscape>
)";

/// A landscape of the named services, each on its own application server.
QByteArray ServicesLandscape(const QStringList& names)
{
    // The i-th service gets a distinct uuid suffix and the server host<i>:3200; for i = 0 that is
    // the suffix "00" and "host00:3200". Names are inserted unescaped, so they must not contain
    // XML special characters.
    QByteArray xml = "<Landscape><Services>";
    for (int i = 0; i < names.size(); ++i)
        xml += QStringLiteral("<Service type=\"SAPGUI\" uuid=\"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e%1\" name=\"%2\" "
                              "server=\"host%1:3200\"/>")
                   .arg(i, 2, 10, QLatin1Char('0'))
                   .arg(names[i])
                   .toUtf8();
    return xml + "</Services></Landscape>";
}

// A good service beside one with a malformed GUID, and a repeated message server uuid.
constexpr char kLandscapeWithBadEntries[] = R"(<Landscape>
  <Services>
    <Service type="SAPGUI" uuid="not-a-guid" name="BROKEN" server="h:3200"/>
    <Service type="SAPGUI" uuid="2e3f4a5b-6c7d-4e8f-9a0b-1c2d3e4f5a01" name="GOOD" server="pelkdemo:3200"/>
  </Services>
  <Messageservers>
    <Messageserver uuid="2e3f4a5b-6c7d-4e8f-9a0b-1c2d3e4f5a02" name="MS ONE" host="a" port="3600"/>
    <Messageserver uuid="2e3f4a5b-6c7d-4e8f-9a0b-1c2d3e4f5a02" name="MS TWICE" host="b" port="3600"/>
  </Messageservers>
</Landscape>
)";

// An element that is never closed, so the reader cannot parse the file.
constexpr char kUnparsableLandscape[] = "<Landscape><Services><Service type=\"SAPGUI\"";

class ImportTest : public AliasNodeTest
{
protected:
    void SetUp() override
    {
        AliasNodeTest::SetUp();
        // Each test starts with no default landscape; a test that needs one writes it.
        defaultLandscape = TDruvSapGuiConfiguration::DefaultFileName();
        // The run's own configuration folder (test main): never a landscape of the user's.
        ASSERT_TRUE(defaultLandscape.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + u'/'))
            << defaultLandscape.toStdString();
        QFile::remove(defaultLandscape);
        // The prompter is global; TearDown unsets it before this fixture's prompter member is
        // destroyed.
        TDruvExplorerUiZQ::SetPrompter(&prompter);
    }
    void TearDown() override
    {
        TDruvExplorerUiZQ::SetPrompter(nullptr);
        QFile::remove(defaultLandscape);
        AliasNodeTest::TearDown();
    }

    static void WriteFile(const QString& path, const QByteArray& content)
    {
        // Creates the missing folders, then truncates, so a rewrite replaces the whole of the
        // earlier content.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
    }
    /// The file chosen through SwitchSapGuiConfigFile, as the page's link does it.
    void UseLandscape(const QString& path)
    {
        prompter.Confirm = true;
        prompter.Answer = path;
        // Confirming hands path to the root, which reads it at once.
        ASSERT_TRUE(Root()->SwitchSapGuiConfigFile());
    }
    const TDruvSapGuiConfiguration& Landscape() const { return Root()->SapGuiConfiguration(); }
    // Looks services up by name. A miss is recorded as a failure and falls back to the first
    // service, so the test goes on.
    const TDruvSapGuiConfigService& Service(const QString& name) const
    {
        for (int i = 0; i < Landscape().ServiceCount(); ++i)
            if (Landscape().GetService(i)->Name() == name)
                return *Landscape().GetService(i);
        ADD_FAILURE() << "no service " << name.toStdString();
        return *Landscape().GetService(0);
    }
    TDruvAliasNodeZQ* Import(const QString& serviceName)
    {
        // Adds a node for the service to the root, as the import command does.
        return static_cast<TDruvAliasNodeZQ*>(Root()->CreateAliasNodeService(Service(serviceName)));
    }

    TTestPrompter prompter;
    QString defaultLandscape;
};

/// The parameter lines of an alias (what a save writes), sorted.
QStringList DefinedParameters(const TDruvClientAliasZQ& alias)
{
    QStringList lines;
    // The parameter lines a save would write, sorted so that the comparison ignores their order.
    TDruvClientAliasHelperZQ::GetDefinedParameters(alias, lines);
    lines.sort();
    return lines;
}

TEST_F(ImportTest, AServiceBecomesAnAliasOfItsServerSncRouterCodePageAndLanguage)
{
    const QString landscape = folder.filePath(QStringLiteral("mapping/SAPUILandscape.xml"));
    WriteFile(landscape, kMappingLandscape);
    OpenRoot();
    UseLandscape(landscape);
    ASSERT_EQ(Landscape().ServiceCount(), 8);

    struct TCase
    {
        const char* Service;
        QStringList Parameters; // sorted; never CLIENT: the login dialog asks for it
    };
    // Port 3201 gives SYSNR 01. A service with a known msid becomes message server addressing,
    // with its server as GROUP; with an unknown msid it falls back to the server's own host and
    // port. sncop 0 and -1 give no SNC; 3 gives SNC_MODE=1 and SNC_QOP=3. Only a known routerid
    // adds SAPROUTER.
    const TCase cases[] = {
        {"APP", {"ASHOST=pelkdemo", "CODEPAGE=4103", "LANG=EN", "SYSNR=01"}},
        {"MS", {"CODEPAGE=1100", "GROUP=SPACE", "LANG=DE", "MSHOST=prd-ms", "MSSERV=3600", "R3NAME=PRD"}},
        {"MS UNKNOWN", {"ASHOST=qas", "SYSNR=02"}},
        {"SNC 0", {"ASHOST=h", "SYSNR=00"}},
        {"SNC -1", {"ASHOST=h", "SYSNR=00"}},
        {"SNC 3", {"ASHOST=h", "SNC_MODE=1", "SNC_PARTNERNAME=p:CN=H", "SNC_QOP=3", "SYSNR=00"}},
        {"ROUTED", {"ASHOST=h", "SAPROUTER=/H/hub/S/3299", "SYSNR=00"}},
        {"ROUTER UNKNOWN", {"ASHOST=h", "SYSNR=00"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Service);
        TDruvAliasNodeZQ* node = Import(QString::fromUtf8(c.Service));
        EXPECT_EQ(DefinedParameters(*node->Alias()), c.Parameters);
        EXPECT_EQ(node->Alias()->CLIENT(), QString());
    }
    // Each import added one node to the root.
    EXPECT_EQ(root->Count(), int(std::size(cases)));
    EXPECT_TRUE(prompter.Errors.isEmpty()) << prompter.Errors.join(u'\n').toStdString();
}

TEST_F(ImportTest, AnImportedSncEntryNamesTheServerAsPartnerAndLeavesMyNameEmpty)
{
    const QString landscape = folder.filePath(QStringLiteral("mapping/SAPUILandscape.xml"));
    WriteFile(landscape, kMappingLandscape);
    OpenRoot();
    UseLandscape(landscape);
    const TDruvClientAliasZQ& alias = *Import(QStringLiteral("SNC 3"))->Alias();
    EXPECT_TRUE(alias.SNC_MODE());
    EXPECT_EQ(alias.SNC_PARTNERNAME(), QStringLiteral("p:CN=H"));
    EXPECT_EQ(alias.SNC_MYNAME(), QString()) << "the library's own credentials";
}

TEST_F(ImportTest, AnImportedAliasIsNumberedFromTheAliasCountAndReachesTheFile)
{
    struct TCase
    {
        const char* Name;
        std::vector<const char*> Stored;
        const char* Expected;
    };
    // With three aliases stored, the import is the fourth, so PRD #4. If #4 is taken it becomes
    // #5, and with #4 and #5 both taken, in any case, it becomes #6.
    for (const TCase& c : {TCase{"three aliases", {"A", "B", "C"}, "PRD #4"},
                           TCase{"PRD #4 taken", {"A", "B", "PRD #4"}, "PRD #5"},
                           TCase{"PRD #4 and #5 taken, in any case", {"prd #4", "PRD #5", "C"}, "PRD #6"}}) {
        SCOPED_TRACE(c.Name);
        root.reset();
        QFile::remove(fileName);
        for (const char* name : c.Stored)
            StoreAlias(name);
        const QString landscape = folder.filePath(QStringLiteral("prd/SAPUILandscape.xml"));
        WriteFile(landscape, ServicesLandscape({"PRD"}));
        OpenRoot();
        UseLandscape(landscape);
        recorder.Listen(root.get(), "R");
        recorder.Take(); // what the previous root reported as it went

        TDruvAliasNodeZQ* node = Import(QStringLiteral("PRD"));
        const QString expected = QString::fromUtf8(c.Expected);
        EXPECT_EQ(node->Name(), expected);
        EXPECT_EQ(node->Alias()->Name(), expected);
        EXPECT_EQ(node->Parent(), root.get());
        EXPECT_EQ(recorder.Take(), TLog{"R.AddNode " + expected.toStdString()});
        EXPECT_TRUE(node->Modified());
        EXPECT_TRUE(root->Modified());

        root->Save();
        EXPECT_FALSE(root->Modified());
        EXPECT_TRUE(StoredNames().contains(expected)) << StoredNames().join(u',').toStdString();
        WithStoredAlias(expected, [](TDruvClientAliasZQ& stored) {
            // host00 is what ServicesLandscape gives the first service.
            EXPECT_EQ(stored.ASHOST(), QStringLiteral("host00"));
            EXPECT_EQ(stored.SYSNR(), QStringLiteral("00"));
            EXPECT_EQ(stored.CLIENT(), QString());
        });
    }
}

TEST_F(ImportTest, TheDefaultLandscapeIsReadAtTheFirstActivationOnly)
{
    StoreAlias("DEMO");
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    // Construction reads nothing; the default landscape is read at the first Open.
    EXPECT_EQ(Landscape().FileName(), QString()) << "nothing is read before the activation";
    WriteFile(defaultLandscape, ServicesLandscape({"FIRST"}));

    Root()->SetFileName(fileName);
    root->Open();
    EXPECT_EQ(Landscape().FileName(), defaultLandscape);
    ASSERT_EQ(Landscape().ServiceCount(), 1);
    EXPECT_EQ(Landscape().GetService(0)->Name(), QStringLiteral("FIRST"));

    // Reactivations, also on another alias file, keep what was read.
    WriteFile(defaultLandscape, ServicesLandscape({"SECOND", "THIRD"}));
    // The file now holds two services, but a reactivation keeps the one read first.
    root->Close();
    root->Open();
    EXPECT_EQ(Landscape().ServiceCount(), 1);
    root->Close();
    Root()->SetFileName(folder.filePath(QStringLiteral("other.ini")));
    root->Open();
    EXPECT_EQ(Landscape().ServiceCount(), 1);
    EXPECT_TRUE(prompter.Errors.isEmpty());

    // A file chosen before the first activation is not replaced by the default one.
    const QString chosen = folder.filePath(QStringLiteral("chosen/SAPUILandscape.xml"));
    WriteFile(chosen, ServicesLandscape({"CHOSEN"}));
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    // A landscape chosen before the first Open takes the place of the default file at activation.
    UseLandscape(chosen);
    Root()->SetFileName(fileName);
    root->Open();
    EXPECT_EQ(Landscape().FileName(), chosen);
    ASSERT_EQ(Landscape().ServiceCount(), 1);
    EXPECT_EQ(Landscape().GetService(0)->Name(), QStringLiteral("CHOSEN"));
}

TEST_F(ImportTest, LandscapeFaultsAreReportedAndTheAliasesStayUsable)
{
    struct TCase
    {
        const char* Name;
        const char* Landscape; // null: no landscape file
        bool Prompter;
        int Services;
        QStringList Reported; // empty: nothing shown; else the one message's start, then names it quotes
    };
    // An unreadable file gives one load error. Bad entries give one message that quotes the names
    // of all skipped entries: BROKEN for its malformed uuid and MS TWICE for its repeated message
    // server uuid.
    const QString loadError =
        QStringLiteral("Cannot load the SAP GUI landscape configuration file %1.").arg(defaultLandscape);
    const QString skipped =
        QStringLiteral("Some entries of the SAP GUI landscape configuration file %1 were skipped:\n").arg(defaultLandscape);
    for (const TCase& c : {
             TCase{"no landscape file", nullptr, true, 0, {}},
             TCase{"a file that does not parse", kUnparsableLandscape, true, 0, {loadError}},
             TCase{"bad entries, in one message", kLandscapeWithBadEntries, true, 1, {skipped, "BROKEN", "MS TWICE"}},
             TCase{"no prompter: the log", kUnparsableLandscape, false, 0, {loadError}},
         }) {
        SCOPED_TRACE(c.Name);
        root.reset();
        QFile::remove(fileName);
        QFile::remove(defaultLandscape);
        if (c.Landscape)
            WriteFile(defaultLandscape, c.Landscape);
        StoreAlias("DEMO");
        prompter.Errors.clear();
        TDruvExplorerUiZQ::SetPrompter(c.Prompter ? &prompter : nullptr);
        TWarningLog::Texts().clear();
        {
            // Warnings are collected only while the root opens; with no prompter, the landscape
            // error goes to the log.
            TWarningLog log;
            OpenRoot();
        }
        // The prompter is back in place for the import below.
        TDruvExplorerUiZQ::SetPrompter(&prompter);

        const QStringList& shown = c.Prompter ? prompter.Errors : TWarningLog::Texts();
        if (c.Reported.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
            EXPECT_TRUE(shown[0].startsWith(c.Reported[0])) << shown[0].toStdString();
            for (const QString& part : c.Reported.mid(1))
                EXPECT_TRUE(shown[0].contains(u'"' + part + u'"')) << shown[0].toStdString();
        }
        EXPECT_TRUE(root->Active());
        ASSERT_EQ(root->Count(), 1);
        EXPECT_EQ(AliasNode(0)->Name(), QStringLiteral("DEMO"));
        EXPECT_EQ(Landscape().ServiceCount(), c.Services);

        // Add and import still work, and the save writes them.
        Root()->CreateAliasNode(-1);
        // Only the bad-entries case read a service, GOOD, to import.
        if (c.Services > 0) {
            EXPECT_EQ(Import(QStringLiteral("GOOD"))->Alias()->ASHOST(), QStringLiteral("pelkdemo"));
        }
        root->Save();
        // DEMO plus the new alias make two, so the new one is #2, and the import makes the third
        // alias, GOOD #3.
        QStringList expected{"Connection #2", "DEMO"}; // the list sorts the sections
        if (c.Services > 0)
            expected.append(QStringLiteral("GOOD #3"));
        EXPECT_EQ(StoredNames(), expected);
    }
}

TEST_F(ImportTest, SwitchingTheLandscapeReadsTheConfirmedFile)
{
    // The prompter receives the filter as a description and a file pattern separated by '|'.
    const QString filter = QStringLiteral("SAPUILandscape file|SAPUILandscape.xml");
    const QString first = folder.filePath(QStringLiteral("first/SAPUILandscape.xml"));
    const QString broken = folder.filePath(QStringLiteral("broken/SAPUILandscape.xml"));
    WriteFile(first, ServicesLandscape({"ONE", "TWO"}));
    WriteFile(broken, kUnparsableLandscape);
    OpenRoot(); // the default file does not exist: no services, no error
    ASSERT_EQ(Landscape().FileName(), defaultLandscape);

    // Cancelled: the dialog started in the default file's folder; nothing changes.
    prompter.Confirm = false;
    EXPECT_FALSE(Root()->SwitchSapGuiConfigFile());
    EXPECT_EQ(prompter.Choices, 1);
    ASSERT_EQ(prompter.Asked.size(), 3);
    EXPECT_FALSE(prompter.Asked[0].isEmpty()) << "a title";
    // The dialog starts in the folder of the current landscape file, even though that file does
    // not exist.
    EXPECT_EQ(prompter.Asked[1], QFileInfo(defaultLandscape).absolutePath());
    EXPECT_EQ(prompter.Asked[2], filter);
    EXPECT_EQ(Landscape().FileName(), defaultLandscape);

    // Confirmed: the chosen file is read, and the next choice starts in its folder.
    UseLandscape(first);
    EXPECT_EQ(Landscape().FileName(), first);
    EXPECT_EQ(Landscape().ServiceCount(), 2);
    prompter.Confirm = false;
    EXPECT_FALSE(Root()->SwitchSapGuiConfigFile());
    EXPECT_EQ(prompter.Asked[1], QFileInfo(first).absolutePath());

    // The same file chosen again is read again: the user may have mended it meanwhile.
    WriteFile(first, kLandscapeWithBadEntries);
    UseLandscape(first);
    // The same file is read again: its one good entry remains, and one message lists what was
    // skipped.
    EXPECT_EQ(Landscape().ServiceCount(), 1);
    ASSERT_EQ(prompter.Errors.size(), 1) << "its skipped entries are shown";
    EXPECT_TRUE(prompter.Errors[0].contains(QStringLiteral("\"BROKEN\""))) << prompter.Errors[0].toStdString();

    // A file that cannot be read: the reader's error reaches the caller, the list is empty.
    prompter.Confirm = true;
    prompter.Answer = broken;
    // The error reaches the caller, yet the root already points at the new file, with no services.
    EXPECT_EQ(MessageOf<EDruvSapGuiConfigException>([&] { Root()->SwitchSapGuiConfigFile(); }),
              QStringLiteral("Cannot load the SAP GUI landscape configuration file %1.").arg(broken));
    EXPECT_EQ(Landscape().FileName(), broken);
    EXPECT_EQ(Landscape().ServiceCount(), 0);

    // Without a prompter there is nobody to ask.
    TDruvExplorerUiZQ::SetPrompter(nullptr);
    prompter.Choices = 0;
    // With no prompter, nothing is asked and the landscape stays as it was.
    EXPECT_FALSE(Root()->SwitchSapGuiConfigFile());
    EXPECT_EQ(prompter.Choices, 0);
    EXPECT_EQ(Landscape().FileName(), broken);

    // Before any landscape file, the dialog starts where it likes.
    TDruvExplorerUiZQ::SetPrompter(&prompter);
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    prompter.Confirm = false;
    EXPECT_FALSE(Root()->SwitchSapGuiConfigFile());
    // A root that never had a landscape file gives no initial folder.
    EXPECT_EQ(prompter.Asked[1], QString());
}

TEST_F(ImportTest, TheDemoLandscapeImportsAliasesThatLogOnToTheStandIn)
{
    OpenRoot();
    UseLandscape(QStringLiteral(PELK_EXPLORER_DEMO_DIR "/SAPUILandscape.xml"));
    EXPECT_TRUE(prompter.Errors.isEmpty()) << prompter.Errors.join(u'\n').toStdString();

    struct TCase
    {
        const char* Service;
        const char* Client; // what the login dialog adds
        const char* System;
        const char* Addressing;
    };
    const TCase cases[] = {
        {"PLK Application Server", "100", "PLK", "ASHOST=pelkdemo"},
        {"PLK Load Balancing", "100", "PLK", "MSHOST=pelkdemo"},
        {"NUC One-Byte System", "800", "NUC", "ASHOST=pelknuc"},
    };
    ASSERT_EQ(Landscape().ServiceCount(), int(std::size(cases)));
    for (int i = 0; i < Landscape().ServiceCount(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Service);
        EXPECT_EQ(Landscape().GetService(i)->Name(), QString::fromUtf8(c.Service));
        TDruvAliasNodeZQ* node = Import(QString::fromUtf8(c.Service));
        EXPECT_TRUE(DefinedParameters(*node->Alias()).contains(QString::fromUtf8(c.Addressing)))
            << DefinedParameters(*node->Alias()).join(u' ').toStdString();

        // Each case uses its own connection on a copy of the imported alias. Client, user and
        // password are added because an import never carries them.
        TComponentPtr<TDruvClientCompConnectionZQ> connection(CreateComponent<TDruvClientCompConnectionZQ>(nullptr));
        connection->SetLoginPrompt(false);
        connection->Params()->Assign(node->Alias());
        connection->Params()->SetCLIENT(QString::fromUtf8(c.Client));
        connection->Params()->SetUSER(QStringLiteral("DEMO"));
        connection->Params()->SetPASSWD(QStringLiteral("demo"));
        connection->SetActive(true);
        ASSERT_TRUE(connection->GetActive());
        // The system ID and client confirm which demo system the imported addressing reached.
        EXPECT_EQ(connection->RfcConnection()->Attributes()->SystemID(), QString::fromUtf8(c.System));
        EXPECT_EQ(connection->RfcConnection()->Attributes()->Client(), QString::fromUtf8(c.Client));
        connection->SetActive(false);
    }
}

} // namespace
