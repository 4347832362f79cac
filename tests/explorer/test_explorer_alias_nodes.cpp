// The alias storage node and the connection alias node over an alias file
// of the test, connecting to the stand-in's demo system through a login provider of the test.

#include "ExplorerTestSupport.h"
#include "client/ClientConnectionSupport.h"
#include "zqDruvAliasNode.h"
#include "zqDruvClientComp.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvFunctionNodes.h"
#include "zqDruvRootNode.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    bool Supply = true;
    QString Password = QStringLiteral("demo");
    int Calls = 0;
    QStringList Asked; // client, user, password, language of the last request
};

TLoginScript& LoginScript()
{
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
    TDruvClientLoginProviderRefZQ CreateLoginProvider() override { return std::make_shared<TProvider>(); }
};

/// An alias node whose connected state has a child, standing in for the function list node.
class TAliasNodeWithList : public TDruvAliasNodeZQ
{
public:
    using TDruvAliasNodeZQ::TDruvAliasNodeZQ;

protected:
    TDruvBaseNodeZQ* CreateFunctionListNode() override { return CreateNode<TTestNode>(QStringLiteral("Functions")); }
};

class AliasNodeTest : public ClientTest
{
protected:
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
        root.reset();
        login.reset();
        ClearHives();
        ClientTest::TearDown();
    }

    /// Stores an alias of the demo logon (no password: the login provider supplies it).
    void StoreAlias(const char* name, TDruvSapTraceZQ trace = stBriefZQ)
    {
        TDruvClientFileAliasListZQ list;
        list.SetFileName(fileName);
        list.Open();
        TDruvClientAliasZQ* alias = list.Add();
        alias->SetName(QString::fromUtf8(name));
        SetDemoLogon(*alias);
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
        ASSERT_NE(alias, nullptr) << name.toStdString();
        check(*alias);
    }

    /// The root node on the test's alias file, opened.
    TDruvRootNodeZQ* OpenRoot()
    {
        root.reset(CreateNode<TDruvRootNodeZQ>(&options));
        auto* node = static_cast<TDruvRootNodeZQ*>(root.get());
        node->SetFileName(fileName);
        node->Open();
        return node;
    }
    TDruvAliasNodeZQ* AliasNode(int index) const
    {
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
    TDruvNodePtrZQ root;
};

// ---- The root node ---------------------------------------------------------------------------------------

TEST_F(AliasNodeTest, ActivatingTheRootMakesOneQuietNodePerAlias)
{
    StoreAlias("DEMO");
    StoreAlias("QAS");
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    EXPECT_EQ(root->Name(), QStringLiteral("Connection Storage"));
    EXPECT_EQ(Root()->FileName(), QString());
    recorder.Listen(root.get(), "R");
    Root()->SetFileName(fileName);
    EXPECT_EQ(root->Name(), fileName);
    Root()->Open();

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
    EXPECT_EQ(AliasNode(0)->Alias(), root->Aliases()->GetAlias(0));
}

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
    first->Delete();
    EXPECT_EQ(first->Alias(), nullptr);
    first->Free();
    TDruvBaseNodeZQ* next = Root()->CreateAliasNode(99);
    EXPECT_EQ(next->Name(), QStringLiteral("Connection #4"));
    EXPECT_EQ(Root()->MakeUniqueAliasName(QStringLiteral("PRD")), QStringLiteral("PRD #3"));

    root->Save();
    EXPECT_EQ(StoredNames(), (QStringList{"Connection #2", "Connection #3", "Connection #4"}));
    EXPECT_FALSE(root->Modified());
}

TEST_F(AliasNodeTest, TheDefaultFileCommandsKeepCfgFile)
{
    const QString other = folder.filePath(QStringLiteral("other.ini"));
    root.reset(CreateNode<TDruvRootNodeZQ>(&options));
    Root()->SetFileName(fileName);
    EXPECT_FALSE(Root()->IsDefaultFileName());
    Root()->ResetDefaultFile(); // not the default: nothing
    EXPECT_FALSE(root->Modified());

    Root()->SetFileAsDefault();
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), fileName);
    EXPECT_TRUE(Root()->IsDefaultFileName());
    EXPECT_TRUE(root->Modified());

    // A new root starts on the default file.
    {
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
    Root()->OpenDefaultFile();
    EXPECT_EQ(Root()->FileName(), fileName);
    EXPECT_TRUE(Root()->IsDefaultFileName());
    EXPECT_EQ(recorder.Take(), TLog{"R.ChangeName " + fileName.toStdString()});
    Root()->OpenDefaultFile(); // already there: nothing
    EXPECT_TRUE(recorder.Take().empty());

    root->Save();
    Root()->ResetDefaultFile();
    EXPECT_EQ(TDruvEnvironmentZQ::ReadCfgFileName(), QString());
    EXPECT_FALSE(Root()->IsDefaultFileName());
    EXPECT_TRUE(root->Modified());

    Root()->SetFileName(QString());
    EXPECT_EQ(root->Name(), QStringLiteral("Connection Storage"));
    EXPECT_FALSE(Root()->IsDefaultFileName());
}

TEST_F(AliasNodeTest, ClosingTheRootDropsTheAliasNodesAndWhatThereWasToSave)
{
    StoreAlias("DEMO");
    OpenRoot();
    Root()->CreateAliasNode(-1);
    AliasNode(0)->Open();
    EXPECT_TRUE(root->Modified());
    recorder.Listen(root.get(), "R");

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
        root.reset();
        QFile::remove(fileName);
        StoreAlias("DEMO", c.Stored);
        options.SetTracing(c.Tracing);
        OpenRoot();
        TDruvAliasNodeZQ* node = AliasNode(0);
        recorder.Listen(node, "N");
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
        EXPECT_EQ(LoginScript().Asked, (QStringList{"100", "DEMO", "", "EN"}));
        ASSERT_EQ(node->Count(), 1) << "the function list";
        EXPECT_FALSE(node->GetNode(0)->Active()) << "the list searches when it is expanded";

        node->Close();
        node->Clear(); // the rest of a Disconnect
        EXPECT_FALSE(node->Active());
        EXPECT_FALSE(node->Connection()->GetActive());
        EXPECT_EQ(node->Connection()->Params()->TRACE(), c.Stored);
        EXPECT_EQ(node->Alias()->TRACE(), c.Stored);
        EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.ChangeActive DEMO", "N.DeleteNode RFC Function List"}));
        EXPECT_FALSE(node->Modified());
        WithStoredAlias(QStringLiteral("DEMO"), [&](TDruvClientAliasZQ& stored) { EXPECT_EQ(stored.TRACE(), c.Stored); });
    }
}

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

    const QString message = MessageOf([&] { node->Open(); });
    EXPECT_TRUE(message.contains(QStringLiteral("Name or password is incorrect (repeat logon)"))) << message.toStdString();
    EXPECT_FALSE(node->Active());
    EXPECT_FALSE(node->Connection()->GetActive());
    EXPECT_EQ(node->Connection()->Params()->TRACE(), stBriefZQ);
    EXPECT_FALSE(node->InState(TDruvBaseNodeZQ::TState::nsActiveChanging));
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

    EXPECT_THROW(node->Open(), zq::EAbort);
    EXPECT_EQ(LoginScript().Calls, 1);
    EXPECT_FALSE(node->Active());
    EXPECT_EQ(node->Connection()->Params()->TRACE(), stBriefZQ);
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(control.Calls(u"RfcOpenConnection"), 0u);
}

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
            const auto function = PreparedFunction(QStringLiteral("STFC_CONNECTION"), node->Connection()->RfcConnection());
            if (c.DropConnection)
                ASSERT_EQ(control.DropConnection(node->Connection()->RfcConnection()->Handle()), RFC_OK);
            else
                TInjectedFault{TInjectedFault::EntryPoint, u"RfcInvoke", RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE}
                    .Inject(control);
            EXPECT_THROW(function->ExecFunction(true), EDruvNativeExceptionZQ);
        }
        EXPECT_FALSE(node->Active());
        EXPECT_FALSE(node->Connection()->GetActive());
        EXPECT_EQ(node->Count(), 0);
        EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.DeleteNode Functions"}));
        EXPECT_EQ(node->Connection()->Params()->TRACE(), stBriefZQ) << "restored once the connection was closed";

        // The node connects again.
        node->Open();
        EXPECT_TRUE(node->Active());
        EXPECT_EQ(node->Count(), 1);
        node->Close();
        EXPECT_EQ(node->Count(), 1) << "a node's own disconnect leaves its children to the main window";
        node->Clear();
    }
}

// A lost connection forces a disconnect from inside the search that a list or group is activated
// with: the alias node drops its children while that activation is still running.
TEST_F(AliasNodeTest, AConnectionLostDuringASearchDropsTheListAfterTheSearch)
{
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
        if (inGroup) {
            searching->Open();
            searching = searching->GetNode(0);
        }
        recorder.Listen(node, "N");
        recorder.Take();

        TInjectedFault{TInjectedFault::FunctionModule, u"RFC_FUNCTION_SEARCH", RFC_COMMUNICATION_FAILURE,
                       COMMUNICATION_FAILURE}
            .Inject(control);
        EXPECT_THROW(searching->Open(), EDruvNativeExceptionZQ);
        EXPECT_FALSE(node->Active());
        EXPECT_FALSE(node->Connection()->GetActive());
        EXPECT_EQ(node->Count(), 0);
        EXPECT_EQ(recorder.Take(), (TLog{"N.ChangeActive DEMO", "N.DeleteNode RFC Function List"}));

        node->Open();
        ASSERT_EQ(node->Count(), 1);
        node->GetNode(0)->Open();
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

    demo->SetName(QStringLiteral("Demo"));
    EXPECT_EQ(demo->Name(), QStringLiteral("Demo"));
    EXPECT_TRUE(demo->Modified());
    EXPECT_TRUE(root->Modified());
    EXPECT_EQ(recorder.Take(), TLog{"D.ChangeName Demo"});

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
    demo->SetName(QStringLiteral("QAS")); // free since the save
    EXPECT_EQ(demo->Name(), QStringLiteral("QAS"));
}

TEST_F(AliasNodeTest, DeletingAnAliasErasesItAndMarksTheNodeAndTheRoot)
{
    StoreAlias("DEMO");
    StoreAlias("QAS");
    OpenRoot();
    TDruvAliasNodeZQ* demo = AliasNode(0);
    demo->Delete();
    EXPECT_EQ(demo->Alias(), nullptr);
    EXPECT_TRUE(demo->Modified());
    EXPECT_TRUE(root->Modified());
    EXPECT_EQ(StoredNames(), QStringList{"QAS"});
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
    node->Update();

    node->Open();
    node->Close();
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
        EXPECT_EQ(stored.TRACE(), stNoTraceZQ);
    });
}

TEST_F(AliasNodeTest, AFailingSaveKeepsTheAliasAsItWas)
{
    StoreAlias("DEMO");
    OpenRoot();
    TDruvAliasNodeZQ* node = AliasNode(0);
    node->SetName(QStringLiteral("BAD]NAME")); // a section name the file cannot hold
    EXPECT_THROW(root->Save(), zq::Exception);
    EXPECT_EQ(node->Alias()->Name(), QStringLiteral("DEMO"));
    EXPECT_TRUE(root->Modified());
    EXPECT_EQ(StoredNames(), QStringList{"DEMO"});
}

} // namespace
