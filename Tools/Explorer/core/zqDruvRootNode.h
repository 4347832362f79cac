#pragma once
// The top node of the explorer's tree: one connection alias file. Activating it reads the file
// and makes one alias node per alias; it manages the default alias file kept in the registry
// value CfgFile, adds new aliases and imports aliases from SAP GUI's landscape file.

#include "zqDruvBaseNode.h"
#include "zqDruvSapGuiConfiguration.h"

#include <functional>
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
    /// A new alias node on a new alias made from a landscape service of SapGuiConfiguration():
    /// named MakeUniqueAliasName(service name); CLIENT left empty (the service has no logon
    /// client: the login dialog asks for it); SNC on with SNC_QOP and SNC_PARTNERNAME (the
    /// landscape's SNC name is the server's) only for an SNC level above 0; CODEPAGE and LANG
    /// from the service; R3NAME, MSHOST, MSSERV and GROUP for a service whose message server the
    /// landscape knows, else ASHOST and SYSNR; SAPROUTER from a known router. Put under this node
    /// as CreateAliasNode does.
    TDruvBaseNodeZQ* CreateAliasNodeService(const TDruvSapGuiConfigService& service);
    /// "<base> #<n>" with n from the alias count upwards, the first not used in the list.
    [[nodiscard]] QString MakeUniqueAliasName(const QString& base) const;

    /// The SAP GUI landscape (owned). It gets the default landscape file at the first activation
    /// and is read again only when SwitchSapGuiConfigFile picks a file.
    [[nodiscard]] const TDruvSapGuiConfiguration& SapGuiConfiguration() const { return *FSapGuiConfiguration; }
    /// Lets the user pick a landscape file through the installed prompter, starting in the folder
    /// of the current one; a confirmed file is read at once, also when it is the current one, and
    /// its skipped entries are shown. Answers whether the user confirmed (false without a
    /// prompter). The reader's errors propagate.
    bool SwitchSapGuiConfigFile();

    [[nodiscard]] TDruvExplorerOptionsZQ* ExplorerOptions() const override;
    [[nodiscard]] TDruvClientCustomAliasListZQ* Aliases() const override;
    [[nodiscard]] bool Active() const override;
    [[nodiscard]] int ImageIndex() const override;
    [[nodiscard]] bool CanInsert() const override;

protected:
    /// Reads the alias file's aliases into alias nodes; at the first activation also the default
    /// landscape file, whose load error and skipped entries are shown (ShowError of the prompter)
    /// without stopping the activation.
    void DoOpen() override;
    /// Deactivates the children and destroys them (no OnDeleteNode: the node is being deactivated;
    /// the main window drops their items when OnChangeActive arrives, as it adds them after an
    /// activation), drops the alias list's aliases and clears Modified: the aliases of the file
    /// are gone from the node, so nothing is left to save (the main window asks to save first).
    void DoClose() override;
    /// Saves the modified aliases, then the alias list takes the node's file name.
    void InternalSave() override;

private:
    using TAliasFiller = std::function<void(TDruvClientAliasZQ& alias, TDruvBaseNodeZQ& node)>;
    /// A node on a new alias that fill names and sets up, put under this node; the new alias is
    /// cancelled again when that fails.
    TDruvBaseNodeZQ* CreateNewAliasNode(const TAliasFiller& fill);
    void ReadSapGuiConfiguration();
    void ShowSapGuiProblems() const;

    TDruvExplorerOptionsZQ* FExplorerOptions;
    std::unique_ptr<TDruvClientCustomAliasListZQ> FAliases;
    QString FFileName;
    bool FIsDefaultFileName = false;
    std::unique_ptr<TDruvSapGuiConfiguration> FSapGuiConfiguration;
};
