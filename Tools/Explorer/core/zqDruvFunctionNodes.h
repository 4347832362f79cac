#pragma once
// The function modules of a connected alias in the explorer's tree. The top function list sits
// under a connected alias node and lists, when activated, the function modules (or the function
// groups) that SAP's search modules find with the filters of the explorer options; a group node
// lists the modules of its group when activated; a function node is a leaf for one module.
//
// A list owns the search function of its last activation and its children, which keep the
// result table's order. UI thread only.

#include "zqDruvBaseNode.h"

#include <QString>

#include <memory>

class TDruvClientFunctionZQ;
class TDruvExplorerOptionsZQ;
class TDruvTableZQ;

/// A list of function modules or function groups, filled by one search when it is activated and
/// emptied only by its owner (Clear) or by a change of the filters (the top list).
class TDruvFunctionContainerNodeZQ : public TDruvBaseNodeZQ
{
public:
    /// The top list of an alias node: "RFC Function List" without description. It follows the
    /// explorer options: their filters, and whether it lists function groups.
    TDruvFunctionContainerNodeZQ();
    /// A list named `name` with the short text `description`.
    TDruvFunctionContainerNodeZQ(const QString& name, const QString& description);
    ~TDruvFunctionContainerNodeZQ() override;

    /// The short text as the SAP system sent it (empty for the top list).
    [[nodiscard]] const QString& Description() const { return FDescription; }
    /// Whether this is the top list of an alias node.
    [[nodiscard]] bool CanContainGroup() const { return FCanContainGroup; }
    /// Whether the last activation listed function groups (the top list only, with the option
    /// AllowFunctionGroups on).
    [[nodiscard]] bool AllowGroups() const { return FAllowGroups; }

    /// True while the result table of the last search exists and is active.
    [[nodiscard]] bool Active() const override;
    [[nodiscard]] int ImageIndex() const override;

    /// The options' change event, registered for the top list while it has a parent. When the
    /// filters the open list was searched with no longer hold (another group filter, function
    /// groups switched, or another function filter while functions are listed), the list is
    /// deactivated and its children destroyed: expanding it again searches anew. Anything else
    /// is ignored, the function filter too while groups are listed.
    void FiltersChanged(TObject* sender);

protected:
    /// Searches through the connection component of the alias node above: the group search
    /// (GROUPNAME = group filter) for a top list showing groups, else the function search
    /// (GROUPNAME = group filter, or the group's own name for a group node; FUNCNAME = function
    /// filter). An empty filter searches "*". Then one child per result row: a group node named
    /// GROUPNAME with the text STEXT, or a function node with FUNCNAME, STEXT, GROUPNAME, APPL
    /// and HOST. Raises zq::EAssertionFailed without a connection component, a zq::Exception
    /// "No function found for the following conditions: ..." naming the options' two filters for
    /// the search's NO_FUNCTION_FOUND, and any other error as it comes; the list stays inactive.
    void DoOpen() override;
    /// Deactivates the children and frees the search function; the children stay.
    void DoClose() override;
    void BeforeChangeParent() override;
    void AfterChangeParent() override;

private:
    /// Creates the children from the result table, in its order.
    void AddResultNodes();
    /// Stops listening to the options it listens to (if any).
    void StopListening();

    QString FDescription;
    std::unique_ptr<TDruvClientFunctionZQ> FFunction;
    TDruvTableZQ* FTable = nullptr; // the search function's result table
    bool FCanContainGroup = false;
    bool FAllowGroups = false;
    // The patterns the open list was searched with (FUNCNAME only in function mode).
    QString FSearchedGroupName;
    QString FSearchedFunctionName;
    // The options whose change event FiltersChanged is registered with.
    TDruvExplorerOptionsZQ* FListenedOptions = nullptr;
};

/// One function group of a top list; when activated it lists the group's function modules that
/// match the function filter.
class TDruvFunctionGroupNodeZQ final : public TDruvFunctionContainerNodeZQ
{
public:
    using TDruvFunctionContainerNodeZQ::TDruvFunctionContainerNodeZQ;

    /// "RFC Function Group".
    [[nodiscard]] QString KindName() const override;
};

/// One function module found by a list: a leaf that is never expanded. Its page reads the
/// module's interface (zqDruvFunctionInterface.h).
class TDruvFunctionNodeZQ final : public TDruvFunctionContainerNodeZQ
{
public:
    TDruvFunctionNodeZQ(const QString& name, const QString& description, const QString& group,
                        const QString& application, const QString& host);

    [[nodiscard]] const QString& Group() const { return FGroup; }
    [[nodiscard]] const QString& Appl() const { return FApplication; }
    [[nodiscard]] const QString& Host() const { return FHost; }

    /// "RFC Function".
    [[nodiscard]] QString KindName() const override;
    [[nodiscard]] int ImageIndex() const override;
    [[nodiscard]] bool CanExpand() const override;

private:
    QString FGroup;
    QString FApplication;
    QString FHost;
};
