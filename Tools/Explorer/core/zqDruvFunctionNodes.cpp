/*
 * Turns the results of a remote function search into explorer tree nodes, as function modules or
 * as function groups. A container's DoOpen runs one search with the explorer options' filters,
 * keeps the search function and its result table, and AddResultNodes makes one child per row;
 * DoClose frees the function while the children stay. The top list registers FiltersChanged with
 * the options' change event in AfterChangeParent and removes it before a parent change or on
 * destruction. A filter change that no longer matches the stored search patterns deactivates and
 * clears it.
 */
#include "zqDruvFunctionNodes.h"

#include "zqDruvClientComp.h"
#include "zqDruvClientFunctions.h"
#include "zqDruvExplorerOptions.h"

#include "host/zqHostExceptions.h"

namespace {

/// The filters a search uses: the options', or their defaults for a list outside an explorer tree.
struct TFilters
{
    QString Group;
    QString Function;
    bool AllowGroups = false;

    // With no options, a default-constructed options object supplies the filters, so both branches
    // yield the same three fields.
    static TFilters Of(const TDruvExplorerOptionsZQ* options)
    {
        if (options)
            return {options->GroupFilter(), options->FunctionFilter(), options->AllowFunctionGroups()};
        const TDruvExplorerOptionsZQ defaults;
        return {defaults.GroupFilter(), defaults.FunctionFilter(), defaults.AllowFunctionGroups()};
    }
};

/// The pattern sent for a filter. An empty filter matches everything: sending it blank would make
/// the function search raise NOTHING_SPECIFIED when both filters are empty.
QString SearchPattern(const QString& filter)
{
    // Only blankness is tested: "  " becomes "*", while " Z*" is sent as it stands, with its
    // spaces.
    return filter.trimmed().isEmpty() ? QStringLiteral("*") : filter;
}

QString NoFunctionFoundMessage(const TFilters& filters)
{
    return QStringLiteral("No function found for the following conditions:\r\n\r\n"
                          "     Function Group Filter = \"%1\"\r\n"
                          "     Function Filter = \"%2\"\r\n\r\n"
                          "Please, Change the filters in the Explorer options and try again")
        .arg(filters.Group, filters.Function);
}

/// A CHAR field's value without the trailing blanks that pad it.
QString Text(TDruvTableZQ* table, const QString& field)
{
    // Only spaces at the end are cut: "ABC  " gives "ABC", "  ABC" stays, and an all-blank value
    // gives an empty string.
    QString value = table->FieldByName(field)->AsString();
    qsizetype end = value.size();
    while (end > 0 && value[end - 1] == u' ')
        --end;
    value.truncate(end);
    return value;
}

} // namespace

// ---- The list ------------------------------------------------------------------------------------------

TDruvFunctionContainerNodeZQ::TDruvFunctionContainerNodeZQ()
    : TDruvFunctionContainerNodeZQ(QStringLiteral("RFC Function List"), QString())
{
    // Only this constructor marks a top list; group and function nodes use the two-argument one
    // and keep FCanContainGroup false.
    FCanContainGroup = true;
}

TDruvFunctionContainerNodeZQ::TDruvFunctionContainerNodeZQ(const QString& name, const QString& description)
    : TDruvBaseNodeZQ(name), FDescription(description)
{
}

TDruvFunctionContainerNodeZQ::~TDruvFunctionContainerNodeZQ()
{
    // Free() has taken the node from its parent, which stopped the listening; this is for a
    // node whose parent change failed half-way.
    StopListening();
}

bool TDruvFunctionContainerNodeZQ::Active() const
{
    return FTable && FTable->GetActive();
}

int TDruvFunctionContainerNodeZQ::ImageIndex() const
{
    return 3;
}

void TDruvFunctionContainerNodeZQ::DoOpen()
{
    TDruvBaseNodeZQ::DoOpen();
    TDruvClientCompConnectionZQ* component = Connection();
    if (!component)
        throw zq::EAssertionFailed(QStringLiteral("A function list needs a connection above it. (zqDruvFunctionNodes)"));
    const TDruvExplorerOptionsZQ* options = ExplorerOptions();
    const TFilters filters = TFilters::Of(options);
    // Groups are listed only by the top list with the option on; a group node always runs the
    // function search.
    const bool allowGroups = FCanContainGroup && filters.AllowGroups;

    std::unique_ptr<TDruvClientFunctionZQ> function;
    if (allowGroups)
        function = TDruvClientFunctionFactoryZQ::CreateGroupSearch();
    else
        function = TDruvClientFunctionFactoryZQ::CreateFunctionSearch();
    function->SetConnection(component->RfcConnection());
    function->Prepare();
    // A group node searches its own group by name, e.g. a node named "ABC" sends GROUPNAME "ABC",
    // ignoring the group filter.
    const QString groupName = FCanContainGroup ? SearchPattern(filters.Group) : Name();
    function->InParameterByName(QStringLiteral("GROUPNAME"))->SetAsString(groupName);
    QString functionName;
    // The group search gets no FUNCNAME, so functionName stays empty, which lets FiltersChanged
    // skip the function filter in group mode.
    if (!allowGroups) {
        functionName = SearchPattern(filters.Function);
        function->InParameterByName(QStringLiteral("FUNCNAME"))->SetAsString(functionName);
    }

    try {
        // An error that an error handler silenced leaves the list without result.
        if (!function->ExecFunction(true))
            return;
    } catch (const EDruvNativeExceptionZQ& error) {
        // Only NO_FUNCTION_FOUND is replaced by a message naming the filters as typed, not the "*"
        // patterns sent; any other native error is rethrown unchanged.
        if (error.RFCCode() == RFC_ABAP_EXCEPTION && error.message().contains(QStringLiteral("NO_FUNCTION_FOUND")))
            throw zq::Exception(NoFunctionFoundMessage(filters));
        throw;
    }

    // Members change only after a successful call, so a failed search leaves the list inactive;
    // FTable points into the function, which FFunction keeps alive.
    FAllowGroups = allowGroups;
    FTable = function->TableByName(allowGroups ? QStringLiteral("GROUPS") : QStringLiteral("FUNCTIONS"));
    FFunction = std::move(function);
    FSearchedGroupName = groupName;
    FSearchedFunctionName = functionName;
    try {
        AddResultNodes();
    } catch (...) {
        // Children made before the failure are destroyed and table and function dropped, so
        // Active() answers false again.
        Clear();
        FTable = nullptr;
        FFunction.reset();
        throw;
    }
}

void TDruvFunctionContainerNodeZQ::AddResultNodes()
{
    // Rows are walked from First to Eof, so children keep the table's order.
    for (FTable->First(); !FTable->GetEof(); FTable->Next()) {
        const QString name = Text(FTable, FAllowGroups ? QStringLiteral("GROUPNAME") : QStringLiteral("FUNCNAME"));
        // The short text is kept as sent, untrimmed, unlike the key fields.
        const QString description = FTable->FieldByName(QStringLiteral("STEXT"))->AsString();
        TDruvNodePtrZQ child;
        if (FAllowGroups)
            child.reset(CreateNode<TDruvFunctionGroupNodeZQ>(name, description));
        else
            child.reset(CreateNode<TDruvFunctionNodeZQ>(name, description, Text(FTable, QStringLiteral("GROUPNAME")),
                                                       Text(FTable, QStringLiteral("APPL")),
                                                       Text(FTable, QStringLiteral("HOST"))));
        child->SetParent(this);
        // The pointer is let go only after SetParent has returned.
        static_cast<void>(child.release()); // owned by this node now
    }
}

void TDruvFunctionContainerNodeZQ::DoClose()
{
    TDruvBaseNodeZQ::DoClose();
    FTable = nullptr; // belongs to the function
    FFunction.reset();
}

void TDruvFunctionContainerNodeZQ::BeforeChangeParent()
{
    TDruvBaseNodeZQ::BeforeChangeParent();
    StopListening();
}

void TDruvFunctionContainerNodeZQ::AfterChangeParent()
{
    TDruvBaseNodeZQ::AfterChangeParent();
    // Only the top list follows the options; group and function nodes never register.
    if (!FCanContainGroup)
        return;
    if (TDruvExplorerOptionsZQ* options = ExplorerOptions()) {
        options->OnChangeEvent().Add(this, &TDruvFunctionContainerNodeZQ::FiltersChanged);
        FListenedOptions = options;
    }
}

void TDruvFunctionContainerNodeZQ::StopListening()
{
    if (!FListenedOptions)
        return;
    // Removal uses the recorded FListenedOptions, so the handler comes off those options even when
    // ExplorerOptions() now answers differently.
    FListenedOptions->OnChangeEvent().Remove(this, &TDruvFunctionContainerNodeZQ::FiltersChanged);
    FListenedOptions = nullptr;
}

void TDruvFunctionContainerNodeZQ::FiltersChanged(TObject* sender)
{
    const TDruvExplorerOptionsZQ* options = ExplorerOptions();
    // Acts only for the top list, only for an event from the options it now sees, and only while a
    // prepared search function exists after DoOpen.
    if (!FCanContainGroup || !options || sender != options || !FFunction || !FFunction->Prepared())
        return;
    const TFilters filters = TFilters::Of(options);
    // Example: searched with "*" from an empty group filter; typing "  " still yields "*", so the
    // list stays open. In group mode a new function filter alone changes nothing.
    if (FAllowGroups == filters.AllowGroups && FSearchedGroupName == SearchPattern(filters.Group)
        && (FAllowGroups || FSearchedFunctionName == SearchPattern(filters.Function)))
        return;
    // After deactivating, the children are destroyed, so expanding again searches anew.
    SetActive(false);
    Clear();
}

// ---- Group and function nodes ---------------------------------------------------------------------------

QString TDruvFunctionGroupNodeZQ::KindName() const
{
    return QStringLiteral("RFC Function Group");
}

// A function node goes through the two-argument constructor, so it never counts as a top list or
// listens to the options.
TDruvFunctionNodeZQ::TDruvFunctionNodeZQ(const QString& name, const QString& description, const QString& group,
                                         const QString& application, const QString& host)
    : TDruvFunctionContainerNodeZQ(name, description), FGroup(group), FApplication(application), FHost(host)
{
}

QString TDruvFunctionNodeZQ::KindName() const
{
    return QStringLiteral("RFC Function");
}

int TDruvFunctionNodeZQ::ImageIndex() const
{
    return 4;
}

bool TDruvFunctionNodeZQ::CanExpand() const
{
    return false;
}
