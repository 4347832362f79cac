#pragma once
// The explorer's user settings: search filters, function groups, confirmations, hints and RFC
// tracing, kept in the registry store under Software\Tolvane\Pelk\Explorer. Changes are announced
// through one multicast event, batched by an update bracket. UI thread only.

#include "zqDruvCoreBaseClasses.h"

#include <QString>

class TDruvExplorerOptionsZQ : public TObject
{
public:
    /// The defaults: no group filter, function filter "RFC*", no function groups, confirmations
    /// and hints on, tracing off without trace file.
    TDruvExplorerOptionsZQ();
    ~TDruvExplorerOptionsZQ() override;
    TDruvExplorerOptionsZQ(const TDruvExplorerOptionsZQ&) = delete;
    TDruvExplorerOptionsZQ& operator=(const TDruvExplorerOptionsZQ&) = delete;

    /// "Software\Tolvane\Pelk\Explorer".
    [[nodiscard]] static QString RegistryKey();

    /// Every option of the source through the setters, inside one update bracket.
    void Assign(const TDruvExplorerOptionsZQ& source);
    /// Back to the defaults of the constructor, inside one update bracket.
    void SetDefaults();

    void BeginUpdate();
    /// Leaving the outermost bracket fires the change event once when anything changed inside.
    void EndUpdate();

    [[nodiscard]] const QString& GroupFilter() const { return FGroupFilter; }
    void SetGroupFilter(const QString& value);
    [[nodiscard]] const QString& FunctionFilter() const { return FFunctionFilter; }
    void SetFunctionFilter(const QString& value);
    [[nodiscard]] bool AllowFunctionGroups() const { return FAllowFunctionGroups; }
    void SetAllowFunctionGroups(bool value);
    [[nodiscard]] bool ShowConfirmations() const { return FShowConfirmations; }
    void SetShowConfirmations(bool value);
    [[nodiscard]] bool ShowHints() const { return FShowHints; }
    void SetShowHints(bool value);
    [[nodiscard]] bool Tracing() const { return FTracing; }
    void SetTracing(bool value);
    [[nodiscard]] const QString& TraceFileName() const { return FTraceFileName; }
    void SetTraceFileName(const QString& value);

    /// Fired with the options as sender after a change (outside a bracket) or at the end of the
    /// outermost bracket in which anything changed. A handler may raise; the exception reaches the
    /// setter's or EndUpdate's caller.
    [[nodiscard]] TDruvMulticastNotifyEventZQ& OnChangeEvent() { return FOnChangeEvent; }

    /// Reads the options from the current user's hive or, when the key is missing there, from the
    /// local machine's (opened read-only). The values are read into a copy first and assigned only
    /// when the whole read succeeded: a damaged hive or a value of the wrong type raises and
    /// leaves the options as they were. Listeners are told once, when anything changed.
    void Load();
    /// Writes every option into the current user's hive, creating the key; nothing when the key
    /// cannot be opened. Raises the registry store's errors (a damaged hive is never replaced).
    void Save() const;

protected:
    /// Reads from one hive into this object; false (defaults kept) when the key is missing.
    bool ReadFromRegistry(bool localMachine);
    void Changed();
    virtual void DoChange();

private:
    QString FGroupFilter;
    QString FFunctionFilter;
    bool FAllowFunctionGroups = false;
    bool FShowConfirmations = true;
    bool FShowHints = true;
    bool FTracing = false;
    QString FTraceFileName;
    int FUpdateCount = 0;
    bool FModified = false;
    TDruvMulticastNotifyEventZQ FOnChangeEvent;
};
