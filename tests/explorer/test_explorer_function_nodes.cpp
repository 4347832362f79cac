// The function list, group and function nodes against the stand-in's demo system: which search
// module runs with which patterns, the nodes made from its result, the friendly message for an
// empty result and the reaction to changed options.

#include "ExplorerTestSupport.h"
#include "client/ClientConnectionSupport.h"
#include "zqDruvClientComp.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvFunctionNodes.h"

#include <gtest/gtest.h>

using namespace pelk::test::explorer;
using pelk::test::SetDemoLogon;
using pelk::test::client::ClientTest;
using pelk::test::client::NativeErrorOf;

namespace {

using TLog = std::vector<std::string>;

/// Stands above a function list where a connected alias node would: it gives the list a connected
/// connection component (the demo logon, no prompt) and the options of the test.
class TConnectionNode final : public TDruvBaseNodeZQ
{
public:
    // The node keeps the options pointer as given and does not delete it; the fixture passes its
    // own options member, which is declared before parent and so is destroyed after the node.
    explicit TConnectionNode(TDruvExplorerOptionsZQ* options)
        : TDruvBaseNodeZQ(QStringLiteral("Connection")), FOptions(options)
    {
        // Created without an owner, so the destructor below frees it itself; SetUp activates it
        // only after the node exists.
        FConnection = CreateComponent<TDruvClientCompConnectionZQ>(nullptr);
        FConnection->SetLoginPrompt(false);
        // The logon parameters are filled here, before any activation, so SetActive(true) in SetUp
        // can log on with them and no prompt comes in between.
        SetDemoLogon(*FConnection->Params());
    }
    // Freeing the connection here ties its life to the node: resetting parent in TearDown ends the
    // connection too.
    ~TConnectionNode() override { FConnection->Free(); }

    // A function list gets its filters and its connection from the node above it, and these two
    // overrides are what it gets; a list with no such node fails an assertion on Open, as
    // AListWithoutConnectionFailsAnAssertion shows.
    [[nodiscard]] TDruvExplorerOptionsZQ* ExplorerOptions() const override { return FOptions; }
    [[nodiscard]] TDruvClientCompConnectionZQ* Connection() const override { return FConnection; }

private:
    TDruvExplorerOptionsZQ* FOptions;
    TDruvClientCompConnectionZQ* FConnection;
};

// Every test starts with a connected parent node and one unopened function list under it; a test
// may replace the list pointer, and TearDown resets only parent.
class FunctionListTest : public ClientTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, and the connection below is activated against what it
        // prepared.
        ClientTest::SetUp();
        parent.reset(CreateNode<TConnectionNode>(&options));
        // Activated before the list is made, so any Open in a test finds a connected connection.
        parent->Connection()->SetActive(true);
        // Only a raw pointer is kept; tests that Free it and make another must parent the new one
        // again, as the case loops do.
        list = CreateNode<TDruvFunctionContainerNodeZQ>();
        list->SetParent(parent.get());
    }
    void TearDown() override
    {
        // Resetting parent before the base TearDown frees the connection component while the base
        // class's client setup is still in place.
        parent.reset();
        ClientTest::TearDown();
    }

    // The three options a list searches with are set in one update bracket, so listeners see one
    // change instead of three; an open top list reacts to it, which
    // FunctionNodesCarryTheirGroupApplicationAndHost relies on to close the list it opened in the
    // round before.
    void SetFilters(bool groups, const char* groupFilter, const char* functionFilter)
    {
        options.BeginUpdate();
        options.SetAllowFunctionGroups(groups);
        options.SetGroupFilter(QString::fromUtf8(groupFilter));
        options.SetFunctionFilter(QString::fromUtf8(functionFilter));
        options.EndUpdate();
    }
    TDruvFunctionNodeZQ* Function(const TDruvBaseNodeZQ* node, int index) const
    {
        // dynamic_cast yields null when the child at index is of another node kind, and the
        // non-fatal check names the index that failed.
        auto* function = dynamic_cast<TDruvFunctionNodeZQ*>(node->GetNode(index));
        EXPECT_NE(function, nullptr) << index;
        return function;
    }
    TDruvFunctionGroupNodeZQ* Group(int index) const
    {
        auto* group = dynamic_cast<TDruvFunctionGroupNodeZQ*>(list->GetNode(index));
        EXPECT_NE(group, nullptr) << index;
        return group;
    }
    // The sum of both search modules' runs lets a test prove that no search of either kind
    // happened in between, whatever mode the list is in.
    [[nodiscard]] unsigned long long Searches() const
    {
        return control.Runs(u"RFC_FUNCTION_SEARCH") + control.Runs(u"RFC_GROUP_SEARCH");
    }

    // Declared before parent, so member destruction, which runs in reverse order, removes the
    // parent node before the options it points to.
    TDruvExplorerOptionsZQ options;
    TNodeRecorder recorder; // outlives the nodes that report to it
    TDruvNodePtrZQ parent;
    // Replaced by several tests, and set to null once
    // AListTakenFromItsParentNoLongerFollowsTheOptions hands the node to a guard.
    TDruvFunctionContainerNodeZQ* list = nullptr;
};

// ---- The searches ----------------------------------------------------------------------------------------

TEST_F(FunctionListTest, TheTopListSearchesWithTheOptionsFilters)
{
    struct TCase
    {
        const char* Name;
        bool Groups;
        const char* GroupFilter;
        const char* FunctionFilter;
        const char16_t* Module; // the search that runs; the other one does not
        const char* GroupName;  // what the module received
        const char* FuncName;   // null: the group search has none
        // The expected child names, in the order the list holds them.
        QStringList Children;
    };
    // In the second case an empty group filter reaches RFC_FUNCTION_SEARCH as GROUPNAME "*", while
    // the function filter passes as typed.
    const TCase cases[] = {
        {"functions of one group", false, "SRFC", "STFC*", u"RFC_FUNCTION_SEARCH", "SRFC", "STFC*",
         {"STFC_CONNECTION", "STFC_STRUCTURE"}},
        {"functions of every group", false, "", "Z_PELK_ECHO*", u"RFC_FUNCTION_SEARCH", "*", "Z_PELK_ECHO*",
         {"Z_PELK_ECHO_TYPES", "Z_PELK_ECHO_STRUCTURE", "Z_PELK_ECHO_DEEP"}},
        {"groups", true, "ZPELK_*", "RFC*", u"RFC_GROUP_SEARCH", "ZPELK_*", nullptr,
         {"ZPELK_TYPES", "ZPELK_STRUCTURES", "ZPELK_CALC", "ZPELK_ERRORS"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Frees the list of SetUp or of the case before; a fresh list per case keeps children and
        // reports from leaking between cases.
        list->Free();
        // Reset zeroes the run counts and imports, so the checks below see only this case's
        // search.
        control.Reset();
        // The options are set while no list listens, so nothing reacts to the change.
        SetFilters(c.Groups, c.GroupFilter, c.FunctionFilter);
        list = CreateNode<TDruvFunctionContainerNodeZQ>();
        list->SetParent(parent.get());
        // Take discards what the freed list reported, so the log starts empty for the new list.
        recorder.Take(); // what the list before reported while it went
        recorder.Listen(list, "L");

        list->Open();
        EXPECT_TRUE(list->Active());
        EXPECT_EQ(list->AllowGroups(), c.Groups);
        EXPECT_EQ(ChildNames(list), c.Children);
        // One ChangeActive entry and nothing per child: with two children the log still holds
        // exactly one line.
        EXPECT_EQ(recorder.Take(), TLog{"L.ChangeActive RFC Function List"}) << "children of an activation add silently";
        // Children added during activation are not marked modified.
        EXPECT_FALSE(list->GetNode(0)->Modified());

        // The module that must not run: the group search when functions are listed, the function
        // search when groups are.
        const char16_t* other = c.Groups ? u"RFC_FUNCTION_SEARCH" : u"RFC_GROUP_SEARCH";
        EXPECT_EQ(control.Runs(c.Module), 1u);
        EXPECT_EQ(control.Runs(other), 0u);
        EXPECT_EQ(control.Import(c.Module, u"GROUPNAME"), QString::fromUtf8(c.GroupName));
        // The group search gets no FUNCNAME, so only function-search cases check it.
        if (c.FuncName) {
            EXPECT_EQ(control.Import(c.Module, u"FUNCNAME"), QString::fromUtf8(c.FuncName));
        }
    }
}

TEST_F(FunctionListTest, AGroupNodeListsTheFunctionsOfItsGroupThatMatchTheFunctionFilter)
{
    // "ZPELK_C*" lets through only ZPELK_CALC; the function filter "*CHANG*" plays no part in the
    // group search and comes in only when the group is opened.
    SetFilters(true, "ZPELK_C*", "*CHANG*");
    list->Open();
    ASSERT_EQ(ChildNames(list), QStringList{"ZPELK_CALC"});
    TDruvFunctionGroupNodeZQ* group = Group(0);
    EXPECT_EQ(group->Description().trimmed(), QStringLiteral("Demo: changing parameters and defaults"));
    EXPECT_EQ(group->KindName(), QStringLiteral("RFC Function Group"));
    // A group shows the same image index as the top list, whose value is checked in the next test.
    EXPECT_EQ(group->ImageIndex(), 3);
    EXPECT_FALSE(group->Active());
    EXPECT_EQ(control.Runs(u"RFC_FUNCTION_SEARCH"), 0u) << "a group searches when it is expanded";

    // Opening the group runs the function search with the group's own name as GROUPNAME and the
    // options' function filter as FUNCNAME.
    group->Open();
    EXPECT_EQ(control.Runs(u"RFC_FUNCTION_SEARCH"), 1u);
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"GROUPNAME"), QStringLiteral("ZPELK_CALC"));
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME"), QStringLiteral("*CHANG*"));
    EXPECT_EQ(ChildNames(group), QStringList{"Z_PELK_CHANGING"});
    // Groups do not nest: a group lists functions only.
    EXPECT_FALSE(group->AllowGroups());

    // Without function filter the group lists all its functions.
    group->Close();
    // Close keeps the children (see ClosingKeepsTheChildrenAndEndsTheSearch), so they are cleared
    // by hand before the next Open.
    group->Clear();
    // Set outside an update bracket; the group is closed, so the change needs no reaction from it.
    options.SetFunctionFilter(QString());
    group->Open();
    // An empty function filter reaches the module as "*", the same rule as for the group filter.
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME"), QStringLiteral("*"));
    EXPECT_EQ(ChildNames(group), (QStringList{"Z_PELK_CHANGING", "Z_PELK_DEFAULTS"}));
}

TEST_F(FunctionListTest, FunctionNodesCarryTheirGroupApplicationAndHost)
{
    struct TCase
    {
        const char* Function;
        const char* Group;
        const char* Application;
        const char* Description;
    };
    for (const TCase& c : {TCase{"STFC_CONNECTION", "SRFC", "S", "Test: connection"},
                           TCase{"Z_PELK_CHANGING", "ZPELK_CALC", "F", "Adds to changing parameters"}}) {
        SCOPED_TRACE(c.Function);
        // An exact name with no wildcard, so the list holds that one function.
        SetFilters(false, "", c.Function); // closes the list opened before
        list->Open();
        ASSERT_EQ(list->Count(), 1);
        TDruvFunctionNodeZQ* function = Function(list, 0);
        EXPECT_EQ(function->Name(), QString::fromUtf8(c.Function));
        EXPECT_EQ(function->Group(), QString::fromUtf8(c.Group));
        EXPECT_EQ(function->Appl(), QString::fromUtf8(c.Application));
        EXPECT_EQ(function->Host(), QStringLiteral("pelkdemo")) << "the application server logged on to";
        EXPECT_EQ(function->Description().trimmed(), QString::fromUtf8(c.Description));
        EXPECT_EQ(function->KindName(), QStringLiteral("RFC Function"));
        EXPECT_EQ(function->ImageIndex(), 4);
        // Functions are leaves: they neither expand nor hold groups.
        EXPECT_FALSE(function->CanExpand());
        EXPECT_FALSE(function->CanContainGroup());
    }
    // Checked after the loop, on the list the last round opened.
    EXPECT_EQ(list->KindName(), QStringLiteral("RFC Function List")) << "the top list's page title is its name";
    EXPECT_EQ(list->Description(), QString());
    EXPECT_EQ(list->ImageIndex(), 3);
    // The top list may hold groups, unlike a group node, whose AllowGroups() is false.
    EXPECT_TRUE(list->CanContainGroup());
}

// Both filters empty sent two blank patterns, and the function search raised NOTHING_SPECIFIED.
TEST_F(FunctionListTest, EmptyFiltersSearchEverything)
{
    // With both filters empty each pattern reaches the module as "*", and the result spans several
    // groups.
    SetFilters(false, "", "");
    list->Open();
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"GROUPNAME"), QStringLiteral("*"));
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME"), QStringLiteral("*"));
    const QStringList functions = ChildNames(list);
    // RFC_PING and Z_PELK_WAIT sit in different groups, which shows the search was not limited to
    // one; the whole list is printed on failure.
    EXPECT_TRUE(functions.contains(QStringLiteral("RFC_PING")) && functions.contains(QStringLiteral("Z_PELK_WAIT")))
        << functions.join(u' ').toStdString();

    list->Close();
    // Close leaves the children, so Clear empties the list before the next Open.
    list->Clear();
    // A group filter of blanks only counts as empty: it reaches RFC_GROUP_SEARCH as "*".
    SetFilters(true, "  ", "");
    list->Open();
    EXPECT_EQ(control.Import(u"RFC_GROUP_SEARCH", u"GROUPNAME"), QStringLiteral("*"));
    EXPECT_TRUE(ChildNames(list).contains(QStringLiteral("SRFC")));
}

// ---- Failures ---------------------------------------------------------------------------------------------

TEST_F(FunctionListTest, NothingFoundRaisesTheFriendlyMessageAndLeavesTheListClosed)
{
    struct TCase
    {
        const char* Name;
        bool Groups;
        const char* GroupFilter;
        const char* FunctionFilter;
        QString Message;
    };
    // Both messages quote the two filters as they were set, with CRLF line ends, also in group
    // mode, where the function filter took no part in the search.
    const TCase cases[] = {
        {"no function", false, "SRFC", "Z_NOTHING*",
         QStringLiteral("No function found for the following conditions:\r\n\r\n"
                        "     Function Group Filter = \"SRFC\"\r\n"
                        "     Function Filter = \"Z_NOTHING*\"\r\n\r\n"
                        "Please, Change the filters in the Explorer options and try again")},
        {"no group", true, "NONE*", "RFC*",
         QStringLiteral("No function found for the following conditions:\r\n\r\n"
                        "     Function Group Filter = \"NONE*\"\r\n"
                        "     Function Filter = \"RFC*\"\r\n\r\n"
                        "Please, Change the filters in the Explorer options and try again")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // On the first round the list from SetUp was never opened; on the second it is closed
        // after the failure, so the new filters meet a closed list.
        SetFilters(c.Groups, c.GroupFilter, c.FunctionFilter);
        recorder.Listen(list, "L");
        // Three outcomes are told apart: no exception, the native error passing through, and the
        // expected message; the native error is caught first so that, should it also be a
        // zq::Exception, it counts as a failure instead of reaching the message check.
        try {
            list->Open();
            ADD_FAILURE() << "no exception";
        } catch (const EDruvNativeExceptionZQ& error) {
            ADD_FAILURE() << "the native error passed: " << error.what();
        } catch (const zq::Exception& error) {
            EXPECT_EQ(error.message(), c.Message);
        }
        // A failed Open leaves no trace: the list is inactive, has no children, reported nothing
        // and has no activation state left set.
        EXPECT_FALSE(list->Active());
        EXPECT_EQ(list->Count(), 0);
        EXPECT_TRUE(recorder.Take().empty());
        EXPECT_FALSE(list->InState(TDruvBaseNodeZQ::TState::nsActiveChanging));
    }

    // The list expands again once the filters find something.
    SetFilters(false, "SRFC", "RFC*");
    // "SRFC" with "RFC*" finds two functions, so the same list opens normally after the two
    // failures.
    list->Open();
    EXPECT_EQ(ChildNames(list), (QStringList{"RFC_PING", "RFC_SYSTEM_INFO"}));
}

TEST_F(FunctionListTest, OtherSearchErrorsPropagateUnchanged)
{
    struct TCase
    {
        const char* Name;
        RFC_RC Code;
        const char16_t* Key;
    };
    // Neither case becomes the friendly message: one has another key with the ABAP exception code,
    // the other the NO_FUNCTION_FOUND key with another code.
    for (const TCase& c : {TCase{"another ABAP exception", RFC_ABAP_EXCEPTION, u"NOTHING_SPECIFIED"},
                           TCase{"NO_FUNCTION_FOUND with another code", RFC_NOT_FOUND, u"NO_FUNCTION_FOUND"}}) {
        SCOPED_TRACE(c.Name);
        // The next run of RFC_FUNCTION_SEARCH fails with the given code, group and key; asserting
        // the injection's result makes sure the failure seen below is the injected one.
        ASSERT_EQ(control.FailNextFunction(u"RFC_FUNCTION_SEARCH", c.Code, ABAP_APPLICATION_FAILURE, c.Key, u"injected"),
                  RFC_OK);
        // NativeErrorOf runs the call and hands back the native error it caught, with its code and
        // message.
        const auto error = NativeErrorOf([&] { list->Open(); });
        EXPECT_EQ(error.Code, c.Code);
        EXPECT_TRUE(error.Message.contains(QString::fromUtf16(c.Key))) << error.Message.toStdString();
        EXPECT_FALSE(list->Active());
        EXPECT_EQ(list->Count(), 0);
    }
}

TEST_F(FunctionListTest, AListWithoutConnectionFailsAnAssertion)
{
    // With no parent there is no connection or options; the guard frees the node at the end of the
    // test.
    TDruvNodePtrZQ alone(CreateNode<TDruvFunctionContainerNodeZQ>());
    EXPECT_THROW(alone->Open(), zq::EAssertionFailed);
    EXPECT_FALSE(alone->Active());
    // The assertion fails before any search starts.
    EXPECT_EQ(control.Runs(u"RFC_FUNCTION_SEARCH"), 0u);
}

// ---- Closing and changed filters --------------------------------------------------------------------------

TEST_F(FunctionListTest, ClosingKeepsTheChildrenAndEndsTheSearch)
{
    SetFilters(false, "SRFC", "STFC*");
    list->Open();
    // Closing does not clear; the check below finds both children still there.
    list->Close();
    EXPECT_FALSE(list->Active());
    EXPECT_EQ(ChildNames(list), (QStringList{"STFC_CONNECTION", "STFC_STRUCTURE"})) << "the owner clears them";

    // A closed list has no search to compare: changed filters leave it alone.
    options.SetGroupFilter(QStringLiteral("ZPELK_*"));
    EXPECT_EQ(list->Count(), 2);
    // One search only, the one of Open: the filter change did not search again.
    EXPECT_EQ(Searches(), 1u);
}

TEST_F(FunctionListTest, ChangedFiltersCloseAndEmptyTheOpenTopList)
{
    struct TCase
    {
        const char* Name;
        bool Groups;
        // Called with the options once the list is open; it may use an update bracket of its own.
        std::function<void(TDruvExplorerOptionsZQ&)> Change;
        bool Closes;
    };
    // The function filter closes a functions list but not a groups list, whose search does not
    // send it; ShowHints is no search option; a change reverted inside one bracket is no change.
    const TCase cases[] = {
        {"functions: the function filter", false, [](auto& o) { o.SetFunctionFilter(QStringLiteral("STFC_C*")); }, true},
        {"functions: the group filter", false, [](auto& o) { o.SetGroupFilter(QStringLiteral("SRF*")); }, true},
        {"functions: groups switched on", false, [](auto& o) { o.SetAllowFunctionGroups(true); }, true},
        {"functions: another option", false, [](auto& o) { o.SetShowHints(false); }, false},
        {"functions: a filter changed and changed back", false,
         [](auto& o) {
             o.BeginUpdate();
             o.SetFunctionFilter(QStringLiteral("X"));
             o.SetFunctionFilter(QStringLiteral("STFC*"));
             o.EndUpdate();
         },
         false},
        {"groups: the function filter", true, [](auto& o) { o.SetFunctionFilter(QStringLiteral("Z_PELK_D*")); }, false},
        {"groups: the group filter", true, [](auto& o) { o.SetGroupFilter(QStringLiteral("ZPELK_*")); }, true},
        {"groups: groups switched off", true, [](auto& o) { o.SetAllowFunctionGroups(false); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh list, freed here and made again below, so an earlier close does
        // not carry over.
        list->Free();
        // Groups mode starts with "ZPELK_C*" and "Z_PELK_*"; functions mode with "SRFC" and
        // "STFC*", which lists STFC_CONNECTION and STFC_STRUCTURE.
        SetFilters(c.Groups, c.Groups ? "ZPELK_C*" : "SRFC", c.Groups ? "Z_PELK_*" : "STFC*");
        // Switched on so that the "another option" case really changes it, to false.
        options.SetShowHints(true);
        list = CreateNode<TDruvFunctionContainerNodeZQ>();
        list->SetParent(parent.get());
        list->Open();
        const QStringList before = ChildNames(list);
        ASSERT_FALSE(before.isEmpty());
        // The open group lets the non-closing case check that a function-filter change leaves it
        // open; its own search falls before the count taken below.
        if (c.Groups)
            Group(0)->Open();
        recorder.Listen(list, "L");
        // Listen comes after Open, and Take drops anything recorded, so the log holds only what
        // the change causes.
        recorder.Take();
        const unsigned long long searches = Searches();

        c.Change(options);
        // A closing case leaves the list inactive and empty; any other leaves it active with the
        // same children.
        EXPECT_EQ(list->Active(), !c.Closes);
        EXPECT_EQ(ChildNames(list), c.Closes ? QStringList() : before);
        EXPECT_EQ(Searches(), searches) << "nothing is searched until the list is expanded again";
        if (c.Closes) {
            const TLog log = recorder.Take();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front(), "L.ChangeActive RFC Function List");
            // For the functions list opened with "SRFC" and "STFC*", two children, a closing
            // change logs three entries: ChangeActive, then one DeleteNode each.
            EXPECT_EQ(log.size(), std::size_t(1 + before.size())) << "then one DeleteNode per child";
        } else {
            EXPECT_TRUE(recorder.Take().empty());
            if (c.Groups) {
                EXPECT_TRUE(Group(0)->Active()) << "an open group stays open";
            }
        }
    }

    // Expanded again, the list searches with the options as they are now.
    list->Open();
    // The last case switched groups off with "ZPELK_C*" and "Z_PELK_*" still set, so this Open
    // searches functions with those patterns and finds the two functions of ZPELK_CALC.
    EXPECT_FALSE(list->AllowGroups());
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"GROUPNAME"), QStringLiteral("ZPELK_C*"));
    EXPECT_EQ(control.Import(u"RFC_FUNCTION_SEARCH", u"FUNCNAME"), QStringLiteral("Z_PELK_*"));
    EXPECT_EQ(ChildNames(list), (QStringList{"Z_PELK_CHANGING", "Z_PELK_DEFAULTS"}));
}

TEST_F(FunctionListTest, AListTakenFromItsParentNoLongerFollowsTheOptions)
{
    SetFilters(false, "SRFC", "STFC*");
    list->Open();
    // Without a parent the list no longer follows the options, yet stays open with its children.
    list->SetParent(nullptr);
    // The detached node now belongs to the guard; list is cleared, as the fixture no longer holds
    // this node.
    TDruvNodePtrZQ detached(list);
    list = nullptr;
    options.SetGroupFilter(QStringLiteral("ZPELK_*"));
    EXPECT_TRUE(detached->Active());
    EXPECT_EQ(detached->Count(), 2);

    // Put under the parent again, it follows them again.
    auto* again = static_cast<TDruvFunctionContainerNodeZQ*>(detached.release());
    // release hands the node back out of the guard before it is parented again.
    again->SetParent(parent.get());
    // A group filter change reaches it again: the open list closes and empties.
    options.SetGroupFilter(QStringLiteral("SRF*"));
    EXPECT_FALSE(again->Active());
    EXPECT_EQ(again->Count(), 0);
}

} // namespace
