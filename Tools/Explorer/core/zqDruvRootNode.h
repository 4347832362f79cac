#pragma once
// The top node of the explorer's tree: one connection alias file. Activating it reads the file
// and makes one alias node per alias; it manages the default alias file kept in the registry
// value CfgFile and adds new aliases.

#include "zqDruvBaseNode.h"

#include <memory>

class TDruvRootNodeZQ : public TDruvBaseNodeZQ
{
public:
    /// Named "Connection Storage"; the alias list starts on the configured alias file, which
    /// becomes the node's file name.
    explicit TDruvRootNodeZQ(TDruvExplorerOptionsZQ* options);
    ~TDruvRootNodeZQ() override;

    [[nodiscard]] const QString& FileName() const { return FFileName; }
    /// A changed name is stored, IsDefaultFileName follows CfgFile, and the node's Name becomes the
    /// file name ("Connection Storage" when empty), which fires OnChangeName.
    void SetFileName(const QString& value);
    [[nodiscard]] bool IsDefaultFileName() const { return FIsDefaultFileName; }

    void OpenDefaultFile();
    void SetFileAsDefault();
    void ResetDefaultFile();

    /// A new alias node: on the alias at the index, or on a new alias named
    /// MakeUniqueAliasName("Connection") with LANG "EN" when the index is outside the list. The
    /// node is put under this one (outside activation: OnAddNode, and both count as modified).
    TDruvBaseNodeZQ* CreateAliasNode(int aliasIndex);
    /// "<base> #<n>" with n from the alias count upwards, the first not used in the list.
    [[nodiscard]] QString MakeUniqueAliasName(const QString& base) const;

    [[nodiscard]] TDruvExplorerOptionsZQ* ExplorerOptions() const override;
    [[nodiscard]] TDruvClientCustomAliasListZQ* Aliases() const override;
    [[nodiscard]] bool Active() const override;
    [[nodiscard]] int ImageIndex() const override;
    [[nodiscard]] bool CanInsert() const override;

protected:
    void DoOpen() override;
    /// Deactivates the children and destroys them (no OnDeleteNode: the node is being deactivated;
    /// the main window drops their items when OnChangeActive arrives, as it adds them after an
    /// activation), drops the alias list's aliases and clears Modified: the aliases of the file
    /// are gone from the node, so nothing is left to save (the main window asks to save first).
    void DoClose() override;
    /// Saves the modified aliases, then the alias list takes the node's file name.
    void InternalSave() override;

private:
    TDruvExplorerOptionsZQ* FExplorerOptions;
    std::unique_ptr<TDruvClientCustomAliasListZQ> FAliases;
    QString FFileName;
    bool FIsDefaultFileName = false;
};
