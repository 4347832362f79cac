/*
 * Holds the explorer's user options and announces changes through one multicast event. Each setter
 * stores a differing value and calls Changed. Changed fires DoChange at once outside an update
 * bracket, or sets FModified inside one so the outermost EndUpdate fires once. Load fills a
 * private copy through ReadFromRegistry from the current user's hive, falling back to the local
 * machine's, and hands it to Assign. Save writes every option back to the current user's hive.
 */
#include "zqDruvExplorerOptions.h"

#include "registry/zqRegistryStore.h"

using zq::platform::Registry;
using zq::platform::RegistryAccess;
using zq::platform::RegistryHive;

namespace {

// Shared by the constructor and SetDefaults, so both start from the same function filter.
const QString kDefaultFunctionFilter = QStringLiteral("RFC*");

// Value names under the options key; Save writes all of them except TreeMode, which is only read
// as a fallback.
const QString kGrpMask = QStringLiteral("GrpMask");
const QString kFuncMask = QStringLiteral("FuncMask");
const QString kAllowFunctionGroups = QStringLiteral("AllowFunctionGroups");
const QString kTreeMode = QStringLiteral("TreeMode");
const QString kConfirmations = QStringLiteral("Confirmations");
const QString kShowHints = QStringLiteral("ShowHints");
const QString kTracing = QStringLiteral("Tracing");
const QString kTraceFileName = QStringLiteral("TraceFileName");

/// A truth value: a 32-bit integer, any non-zero value is true.
bool ReadBool(const Registry& registry, const QString& name)
{
    return registry.readInteger(name) != 0;
}

} // namespace

TDruvExplorerOptionsZQ::TDruvExplorerOptionsZQ() : FFunctionFilter(kDefaultFunctionFilter)
{
}

TDruvExplorerOptionsZQ::~TDruvExplorerOptionsZQ() = default;

QString TDruvExplorerOptionsZQ::RegistryKey()
{
    return QStringLiteral("Software\\Tolvane\\Pelk\\Explorer");
}

void TDruvExplorerOptionsZQ::Assign(const TDruvExplorerOptionsZQ& source)
{
    // Self-assignment returns early, so it neither opens a bracket nor fires.
    if (&source == this)
        return;
    // The bracket turns up to seven setter changes into at most one event.
    BeginUpdate();
    SetGroupFilter(source.FGroupFilter);
    SetFunctionFilter(source.FFunctionFilter);
    SetAllowFunctionGroups(source.FAllowFunctionGroups);
    SetShowConfirmations(source.FShowConfirmations);
    SetShowHints(source.FShowHints);
    SetTracing(source.FTracing);
    SetTraceFileName(source.FTraceFileName);
    EndUpdate();
}

void TDruvExplorerOptionsZQ::SetDefaults()
{
    BeginUpdate();
    SetGroupFilter(QString());
    SetFunctionFilter(kDefaultFunctionFilter);
    SetAllowFunctionGroups(false);
    SetShowConfirmations(true);
    SetShowHints(true);
    SetTracing(false);
    SetTraceFileName(QString());
    EndUpdate();
}

void TDruvExplorerOptionsZQ::BeginUpdate()
{
    // Brackets nest; only the count's return to zero can fire.
    ++FUpdateCount;
}

void TDruvExplorerOptionsZQ::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate leaves the count at zero instead of going
    // negative.
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && FModified)
        Changed();
}

void TDruvExplorerOptionsZQ::SetGroupFilter(const QString& value)
{
    // An equal value returns before Changed, so setting the current value never fires and never
    // marks a bracket modified.
    if (value == FGroupFilter)
        return;
    FGroupFilter = value;
    Changed();
}

void TDruvExplorerOptionsZQ::SetFunctionFilter(const QString& value)
{
    if (value == FFunctionFilter)
        return;
    FFunctionFilter = value;
    Changed();
}

void TDruvExplorerOptionsZQ::SetAllowFunctionGroups(bool value)
{
    if (value == FAllowFunctionGroups)
        return;
    FAllowFunctionGroups = value;
    Changed();
}

void TDruvExplorerOptionsZQ::SetShowConfirmations(bool value)
{
    if (value == FShowConfirmations)
        return;
    FShowConfirmations = value;
    Changed();
}

void TDruvExplorerOptionsZQ::SetShowHints(bool value)
{
    if (value == FShowHints)
        return;
    FShowHints = value;
    Changed();
}

void TDruvExplorerOptionsZQ::SetTracing(bool value)
{
    if (value == FTracing)
        return;
    FTracing = value;
    Changed();
}

void TDruvExplorerOptionsZQ::SetTraceFileName(const QString& value)
{
    if (value == FTraceFileName)
        return;
    FTraceFileName = value;
    Changed();
}

void TDruvExplorerOptionsZQ::Changed()
{
    if (FUpdateCount > 0) {
        FModified = true;
        return;
    }
    // Cleared first: a handler that raises does not leave the next bracket announcing a change.
    FModified = false;
    DoChange();
}

void TDruvExplorerOptionsZQ::DoChange()
{
    // With no listeners nothing is called, but the modified flag is still cleared by Changed.
    if (!FOnChangeEvent.IsEmpty())
        FOnChangeEvent.Call(this);
}

// ---- Registry ------------------------------------------------------------------------------------------

void TDruvExplorerOptionsZQ::Load()
{
    // Read into a copy (it has no listeners); only a complete read reaches this object.
    TDruvExplorerOptionsZQ read;
    // The machine hive is tried only when the user's key cannot be opened; when neither opens,
    // `read` keeps its defaults and Assign resets this object to them.
    if (!read.ReadFromRegistry(false))
        read.ReadFromRegistry(true);
    // Assign goes through the setters, so only values that differ from the current ones mark the
    // bracket, and at most one event follows.
    Assign(read);
}

bool TDruvExplorerOptionsZQ::ReadFromRegistry(bool localMachine)
{
    // Defaults come first, so a value missing from the key keeps its default rather than this
    // object's previous value.
    SetDefaults();
    // The current user's key is opened for reading and writing, as the options are saved there;
    // the local machine's key is usually readable only, so it is opened read-only.
    Registry registry(localMachine ? RegistryHive::LocalMachine : RegistryHive::CurrentUser,
                      localMachine ? RegistryAccess::ReadOnly : RegistryAccess::ReadWrite);
    const bool opened = localMachine ? registry.openKeyReadOnly(RegistryKey()) : registry.openKey(RegistryKey(), false);
    if (!opened)
        return false;

    // The depth on entry is saved so the catch block can restore the count exactly, even when a
    // caller already holds a bracket.
    const int depth = FUpdateCount;
    BeginUpdate();
    try {
        if (registry.valueExists(kGrpMask))
            SetGroupFilter(registry.readString(kGrpMask));
        if (registry.valueExists(kFuncMask))
            SetFunctionFilter(registry.readString(kFuncMask));
        if (registry.valueExists(kAllowFunctionGroups))
            SetAllowFunctionGroups(ReadBool(registry, kAllowFunctionGroups));
        else if (registry.valueExists(kTreeMode))
            SetAllowFunctionGroups(registry.readInteger(kTreeMode) == 0);
        if (registry.valueExists(kConfirmations))
            SetShowConfirmations(ReadBool(registry, kConfirmations));
        if (registry.valueExists(kShowHints))
            SetShowHints(ReadBool(registry, kShowHints));
        if (registry.valueExists(kTracing))
            SetTracing(ReadBool(registry, kTracing));
        if (registry.valueExists(kTraceFileName))
            SetTraceFileName(registry.readString(kTraceFileName));
    } catch (...) {
        // The bracket is left without announcing the half-read values (Load reads into a copy
        // that nobody listens to and drops it).
        FUpdateCount = depth;
        // The flag is cleared only at depth 0; an outer bracket keeps whatever its own earlier
        // changes marked.
        if (depth == 0)
            FModified = false;
        throw;
    }
    EndUpdate();
    return true;
}

void TDruvExplorerOptionsZQ::Save() const
{
    Registry registry(RegistryHive::CurrentUser, RegistryAccess::ReadWrite);
    // Passing true creates the key when it is missing.
    if (!registry.openKey(RegistryKey(), true))
        return;
    registry.writeString(kGrpMask, FGroupFilter);
    registry.writeString(kFuncMask, FFunctionFilter);
    // Booleans are stored as 1 or 0, which ReadBool reads back because any non-zero value counts
    // as true.
    registry.writeInteger(kAllowFunctionGroups, FAllowFunctionGroups ? 1 : 0);
    registry.writeInteger(kConfirmations, FShowConfirmations ? 1 : 0);
    registry.writeInteger(kShowHints, FShowHints ? 1 : 0);
    registry.writeInteger(kTracing, FTracing ? 1 : 0);
    registry.writeString(kTraceFileName, FTraceFileName);
}
