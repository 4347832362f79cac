// The explorer's node model: events, activation, modification and destruction.

#include "ExplorerTestSupport.h"

#include <gtest/gtest.h>

using namespace pelk::test::explorer;

namespace {

using TLog = std::vector<std::string>;

class NodeTest : public ::testing::Test
{
protected:
    // Replacing the root frees the previous tree, so the case table below can call SetUp once per
    // case to start again from a fresh R that the recorder hears as "R".
    void SetUp() override
    {
        root.reset(NewTestNode("R"));
        recorder.Listen(root.get(), "R");
    }

public:
    // The cast holds because SetUp only ever stores a node made by NewTestNode.
    TTestNode* Root() const { return static_cast<TTestNode*>(root.get()); }

    // Members are destroyed in reverse order, so root goes first and the events sent while its
    // tree is torn down still reach a live recorder.
    TNodeRecorder recorder; // outlives the nodes that report to it
    TDruvNodePtrZQ root;
};

// ---- Events --------------------------------------------------------------------------------------------

TEST_F(NodeTest, EveryOperationFiresItsEventsInOrder)
{
    // One operation run on a fresh R with one child A; Expected is the whole log the operation
    // leaves once the setup's own events are taken away.
    struct TCase
    {
        const char* Operation;
        std::function<void(NodeTest&, TTestNode& root, TTestNode& child)> Run;
        TLog Expected;
    };
    const TCase cases[] = {
        {"adding a child outside activation",
         [](NodeTest&, TTestNode& r, TTestNode&) { NewTestNode("B", &r); },
         {"R.AddNode B"}},
        {"deleting a child", [](NodeTest&, TTestNode&, TTestNode& a) { a.Free(); }, {"R.DeleteNode A"}},
        {"renaming", [](NodeTest&, TTestNode&, TTestNode& a) { a.SetName(QStringLiteral("A2")); }, {"A.ChangeName A2"}},
        {"renaming to the same text", [](NodeTest&, TTestNode&, TTestNode& a) { a.SetName(QStringLiteral("A")); }, {}},
        {"a case-only rename", [](NodeTest&, TTestNode&, TTestNode& a) { a.SetName(QStringLiteral("a")); }, {"A.ChangeName a"}},
        {"asking for caption editing", [](NodeTest&, TTestNode&, TTestNode& a) { a.Rename(); }, {"A.Renaming A"}},
        {"activating", [](NodeTest&, TTestNode& r, TTestNode&) { r.Open(); }, {"R.ChangeActive R"}},
        {"activating and deactivating",
         [](NodeTest&, TTestNode& r, TTestNode&) {
             r.SetActive(true);
             r.SetActive(false);
         },
         {"R.ChangeActive R", "R.ChangeActive R"}},
        {"setting the active state it has", [](NodeTest&, TTestNode& r, TTestNode&) { r.SetActive(false); }, {}},
        {"activation that adds a child",
         [](NodeTest&, TTestNode& r, TTestNode&) {
             // Children added while R is opening are not reported, so the expected log holds only
             // R's ChangeActive and no AddNode C.
             r.WhileOpening = [](TTestNode& self) { NewTestNode("C", &self); };
             r.Open();
         },
         {"R.ChangeActive R"}},
        {"deactivation that removes a child",
         [](NodeTest& test, TTestNode& r, TTestNode& a) {
             r.Open();
             // Taking the log here drops the ChangeActive from Open, so Expected covers only
             // Close, and freeing A while R closes adds no DeleteNode.
             test.recorder.Take();
             r.WhileClosing = [&a](TTestNode&) { a.Free(); };
             r.Close();
         },
         {"R.ChangeActive R"}},
        {"a failed activation", [](NodeTest&, TTestNode& r, TTestNode&) {
             // A failed Open reports nothing, not even a ChangeActive.
             r.FailOpen = true;
             EXPECT_THROW(r.Open(), zq::Exception);
         },
         {}},
        {"waiting",
         [](NodeTest&, TTestNode& r, TTestNode&) {
             r.BeginWait();
             r.EndWait();
         },
         {"R.BeginWait R", "R.EndWait R"}},
        {"clearing the children",
         [](NodeTest&, TTestNode& r, TTestNode&) {
             NewTestNode("B", &r);
             // Clear deletes from the end: B, added last, is reported before A.
             r.Clear();
         },
         {"R.AddNode B", "R.DeleteNode B", "R.DeleteNode A"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Operation);
        // Each case rebuilds R; the old tree's destruction events are still in the log, and the
        // Take below discards them along with A's AddNode.
        SetUp();
        TTestNode* child = NewTestNode("A", Root());
        recorder.Listen(child, "A");
        recorder.Take();
        c.Run(*this, *Root(), *child);
        EXPECT_EQ(recorder.Take(), c.Expected);
    }
}

TEST_F(NodeTest, DestroyingANodeWithChildrenReportsTheNodeAndEachChild)
{
    TTestNode* a = NewTestNode("A", Root());
    NewTestNode("A1", a);
    NewTestNode("A2", a);
    recorder.Listen(a, "A");
    recorder.Take();

    // The node is reported to its parent first, then its children from it, the last one first.
    a->Free();
    // The node from its parent first, then its children from it, the last one first.
    EXPECT_EQ(recorder.Take(), (TLog{"R.DeleteNode A", "A.DeleteNode A2", "A.DeleteNode A1"}));
    EXPECT_EQ(Root()->Count(), 0);
}

TEST_F(NodeTest, DestroyingAnActiveNodeDeactivatesItAndItsChildrenFirst)
{
    TTestNode* a = NewTestNode("A", Root());
    TTestNode* a1 = NewTestNode("A1", a);
    a->Open();
    a1->Open();
    recorder.Listen(a, "A");
    recorder.Listen(a1, "A1");
    recorder.Take();

    a->Free();
    // Deactivation runs bottom-up before any deletion: A1, then A, then A is removed from R, then
    // A1 from A.
    EXPECT_EQ(recorder.Take(), (TLog{"A1.ChangeActive A1", "A.ChangeActive A", "R.DeleteNode A", "A.DeleteNode A1"}));
}

TEST_F(NodeTest, AFailingDeactivationDoesNotKeepTheNodeFromBeingDestroyed)
{
    TTestNode* a = NewTestNode("A", Root());
    a->Open();
    a->FailClose = true;
    // With FailClose set, the deactivation that Free runs throws, yet the node is still removed
    // from R.
    a->Free(); // the failure is reported, the node goes all the same
    EXPECT_EQ(Root()->Count(), 0);
}

TEST_F(NodeTest, AHandlerMayReplaceItselfWhileItRuns)
{
    int calls = 0;
    // The handler clears its own slot while it runs; the second BeginWait finds no handler, so
    // calls stays 1.
    Root()->SetOnBeginWait([&](TDruvBaseNodeZQ* node) {
        ++calls;
        node->SetOnBeginWait({});
    });
    Root()->BeginWait();
    Root()->BeginWait();
    EXPECT_EQ(calls, 1);
}

// ---- Open, Close, names and children -------------------------------------------------------------------

TEST_F(NodeTest, OpenAndCloseRefuseTheStateTheNodeIsIn)
{
    // MessageOf returns the text of the exception its callable raises, so the test checks the
    // exact refusal.
    EXPECT_EQ(MessageOf([&] { Root()->Close(); }), QStringLiteral("Node is already inactive"));
    Root()->Open();
    EXPECT_TRUE(Root()->Active());
    EXPECT_EQ(MessageOf([&] { Root()->Open(); }), QStringLiteral("Node is already active"));
    Root()->Close();
    EXPECT_FALSE(Root()->Active());
}

TEST_F(NodeTest, AFailedActivationLeavesTheNodeInactiveAndNotChanging)
{
    Root()->FailOpen = true;
    EXPECT_EQ(MessageOf([&] { Root()->Open(); }), QStringLiteral("open failed"));
    EXPECT_FALSE(Root()->Active());
    EXPECT_FALSE(Root()->InState(TDruvBaseNodeZQ::TState::nsActiveChanging));

    Root()->FailOpen = false;
    Root()->Open();
    // A failed Close keeps the node active, and, like a failed Open, leaves nsActiveChanging
    // cleared.
    Root()->FailClose = true;
    EXPECT_EQ(MessageOf([&] { Root()->Close(); }), QStringLiteral("close failed"));
    EXPECT_TRUE(Root()->Active());
    EXPECT_FALSE(Root()->InState(TDruvBaseNodeZQ::TState::nsActiveChanging));
    // Reset so that the fixture's teardown, which frees the still active R, deactivates it without
    // a failure.
    Root()->FailClose = false;
}

TEST_F(NodeTest, TheActiveChangeIsReportedWhileTheNodeIsStillChanging)
{
    bool changing = false;
    // The handler samples nsActiveChanging at the moment the event fires; it is expected set then
    // and cleared once Open returns.
    Root()->SetOnChangeActive([&](TDruvBaseNodeZQ* node) { changing = node->InState(TDruvBaseNodeZQ::TState::nsActiveChanging); });
    Root()->Open();
    EXPECT_TRUE(changing);
    EXPECT_FALSE(Root()->InState(TDruvBaseNodeZQ::TState::nsActiveChanging));
    // The fixture frees the active node after this frame: its deactivation must not reach the flag.
    Root()->SetOnChangeActive({});
}

TEST_F(NodeTest, AnEmptyNameIsRefusedWithTheKindName)
{
    // The message takes the node's kind name, which for a test node is its name "R"; the name is
    // kept and no event is logged.
    EXPECT_EQ(MessageOf([&] { Root()->SetName(QString()); }), QStringLiteral("Name of R cannot be empty."));
    EXPECT_EQ(Root()->Name(), QStringLiteral("R"));
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(NodeTest, GetNodeOutsideTheChildrenRaisesAListError)
{
    // With no children, index 0 is already out of bounds; the cast to void drops the result, since
    // only the thrown EListError and its message matter.
    EXPECT_EQ(MessageOf<zq::EListError>([&] { static_cast<void>(Root()->GetNode(0)); }),
              QStringLiteral("List index out of bounds (0)"));
    TTestNode* a = NewTestNode("A", Root());
    EXPECT_EQ(Root()->GetNode(0), a);
    EXPECT_EQ(Root()->IndexOf(a), 0);
    EXPECT_EQ(MessageOf<zq::EListError>([&] { static_cast<void>(Root()->GetNode(-1)); }),
              QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(MessageOf<zq::EListError>([&] { static_cast<void>(Root()->GetNode(1)); }),
              QStringLiteral("List index out of bounds (1)"));
}

TEST_F(NodeTest, AMovedNodeStaysAliveUnderItsNewParent)
{
    TTestNode* a = NewTestNode("A", Root());
    TTestNode* b = NewTestNode("B", Root());
    TTestNode* a1 = NewTestNode("A1", a);
    recorder.Listen(a, "A");
    recorder.Listen(b, "B");
    recorder.Take();

    // Moving reports the removal from the old parent before the addition to the new one.
    a1->SetParent(b);
    EXPECT_EQ(recorder.Take(), (TLog{"A.DeleteNode A1", "B.AddNode A1"}));
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(b->GetNode(0), a1);
    EXPECT_EQ(a1->Parent(), b);

    // Taken from its parent, the node belongs to the caller again.
    a1->SetParent(nullptr);
    EXPECT_EQ(b->Count(), 0);
    EXPECT_EQ(a1->Parent(), nullptr);
    a1->Free();
    // The one entry comes from the detach; freeing a node that has no parent adds nothing further
    // here.
    EXPECT_EQ(recorder.Take(), (TLog{"B.DeleteNode A1"}));
}

TEST_F(NodeTest, ANodeCannotBePutUnderItselfOrItsChild)
{
    TTestNode* a = NewTestNode("A", Root());
    TTestNode* a1 = NewTestNode("A1", a);
    // Both the node itself and its own child are refused, and the parent stays R.
    EXPECT_THROW(a->SetParent(a), zq::Exception);
    EXPECT_THROW(a->SetParent(a1), zq::Exception);
    EXPECT_EQ(a->Parent(), Root());
}

TEST_F(NodeTest, RemoveChildNodeFreesAChildThatIsNotBeingDestroyed)
{
    TTestNode* a = NewTestNode("A", Root());
    NewTestNode("A1", a);
    recorder.Listen(a, "A");
    recorder.Take();
    // RemoveChildNode frees the child: R reports A, then A reports its own child A1.
    Root()->RemoveChildNode(a);
    EXPECT_EQ(recorder.Take(), (TLog{"R.DeleteNode A", "A.DeleteNode A1"}));
    EXPECT_EQ(Root()->Count(), 0);
}

TEST_F(NodeTest, ANodeAsksItsParentForOptionsConnectionAndAliases)
{
    // Without an owning tree, options, connection and aliases are all null, and the remaining
    // queries give their defaults.
    TTestNode* a = NewTestNode("A", Root());
    EXPECT_EQ(a->ExplorerOptions(), nullptr);
    EXPECT_EQ(a->Connection(), nullptr);
    EXPECT_EQ(a->Aliases(), nullptr);
    EXPECT_EQ(a->Alias(), nullptr);
    EXPECT_EQ(a->KindName(), QStringLiteral("A"));
    EXPECT_EQ(a->ImageIndex(), -1);
    EXPECT_TRUE(a->CanEdit());
    EXPECT_FALSE(a->CanDelete());
    EXPECT_FALSE(a->CanInsert());
    EXPECT_FALSE(a->CanRename());
    EXPECT_TRUE(a->CanExpand());
    EXPECT_EQ(a->CreateFrame(), nullptr); // no page factory installed
}

TEST_F(NodeTest, TheInstalledPageFactoryMakesThePages)
{
    struct TFactory final : IDruvPageFactoryZQ
    {
        std::vector<TDruvBaseNodeZQ*> Asked;
        TfrmDruvBaseNodeZQ* CreateFrame(TDruvBaseNodeZQ& node) override
        {
            Asked.push_back(&node);
            return nullptr;
        }
    } factory;
    // The factory setting is shared across tests, so it is reset before any check can fail; the
    // previous test relies on no factory being installed.
    TDruvExplorerUiZQ::SetPageFactory(&factory);
    static_cast<void>(Root()->CreateFrame());
    TDruvExplorerUiZQ::SetPageFactory(nullptr);
    EXPECT_EQ(factory.Asked, std::vector<TDruvBaseNodeZQ*>{Root()});
    EXPECT_EQ(TDruvExplorerUiZQ::PageFactory(), nullptr);
}

// ---- Modified ------------------------------------------------------------------------------------------

TEST_F(NodeTest, ANewNodeIsNotModified)
{
    EXPECT_FALSE(Root()->Modified());
}

TEST_F(NodeTest, AChildAddedOutsideActivationMarksItselfAndItsAncestors)
{
    TTestNode* a = NewTestNode("A", Root());
    EXPECT_TRUE(a->Modified());
    EXPECT_TRUE(Root()->Modified());

    // Save clears Modified on the whole subtree and saves each node once; a second Save finds
    // nothing modified and does not save again.
    Root()->Save();
    EXPECT_FALSE(a->Modified());
    EXPECT_FALSE(Root()->Modified());
    EXPECT_EQ(Root()->Saves, 1);
    EXPECT_EQ(a->Saves, 1);

    Root()->Save(); // nothing to save
    EXPECT_EQ(Root()->Saves, 1);
}

TEST_F(NodeTest, ChildrenAddedDuringActivationMarkNothing)
{
    Root()->WhileOpening = [](TTestNode& self) {
        NewTestNode("A", &self);
        NewTestNode("B", &self);
    };
    Root()->Open();
    // Both children exist, but because they came in during activation neither R nor the children
    // are marked.
    EXPECT_EQ(Root()->Count(), 2);
    EXPECT_FALSE(Root()->Modified());
    EXPECT_FALSE(Root()->GetNode(0)->Modified());
}

TEST_F(NodeTest, UpdateDuringTheParentsActivationMarksOnlyTheNode)
{
    TTestNode* a = NewTestNode("A", Root());
    Root()->Save();
    // A modified node marks its ancestors only outside their activation: here A is marked and R is
    // not.
    Root()->WhileOpening = [a](TTestNode&) { a->Update(); };
    Root()->Open();
    EXPECT_TRUE(a->Modified());
    EXPECT_FALSE(Root()->Modified());
}

TEST_F(NodeTest, UpdateMarksUpToTheTop)
{
    TTestNode* a = NewTestNode("A", Root());
    TTestNode* a1 = NewTestNode("A1", a);
    Root()->Save();
    // Update on the deepest node marks every ancestor up to the top.
    a1->Update();
    EXPECT_TRUE(a1->Modified());
    EXPECT_TRUE(a->Modified());
    EXPECT_TRUE(Root()->Modified());
}

TEST_F(NodeTest, DeactivationKeepsModifiedOnlyASaveClearsIt)
{
    TTestNode* a = NewTestNode("A", Root());
    a->Open();
    a->Update();
    // Close leaves Modified set; only Save clears it, and that Save still reaches A.
    a->Close();
    EXPECT_TRUE(a->Modified()) << "edits made before a disconnect must reach the next save";
    EXPECT_TRUE(Root()->Modified());
    Root()->Open();
    Root()->Close();
    EXPECT_TRUE(Root()->Modified());
    Root()->Save();
    EXPECT_FALSE(a->Modified());
    EXPECT_EQ(a->Saves, 1);
}

TEST_F(NodeTest, DeactivationDeactivatesEveryChild)
{
    TTestNode* a = NewTestNode("A", Root());
    TTestNode* b = NewTestNode("B", Root());
    Root()->Open();
    a->Open();
    b->Open();
    recorder.Listen(a, "A");
    recorder.Listen(b, "B");
    recorder.Take();
    Root()->Close();
    // Closing R first deactivates its children in index order, then R itself.
    EXPECT_EQ(recorder.Take(), (TLog{"A.ChangeActive A", "B.ChangeActive B", "R.ChangeActive R"}));
    EXPECT_FALSE(a->Active());
    EXPECT_FALSE(b->Active());
}

TEST_F(NodeTest, TheNodeOfADestroyedSubtreeMarksNothing)
{
    TTestNode* a = NewTestNode("A", Root());
    NewTestNode("A1", a);
    Root()->Save();
    a->Free();
    // After the Save nothing is marked; freeing A takes its subtree away without marking R.
    EXPECT_FALSE(Root()->Modified()) << "a destroyed node marks nothing (a deleted alias marks itself first)";
}

} // namespace
