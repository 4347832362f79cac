#pragma once
// One node per connection alias of the open alias file. It owns a client connection component and
// connects it with the alias's logon parameters when the node is activated; while connected it has
// one child, the function list.

#include "zqDruvBaseNode.h"
#include "zqDruvClientAliases.h"

class TDruvAliasNodeZQ : public TDruvBaseNodeZQ
{
public:
    /// Named after the alias; the alias belongs to the root's alias list.
    explicit TDruvAliasNodeZQ(TDruvClientAliasZQ* alias);
    ~TDruvAliasNodeZQ() override;

    [[nodiscard]] TDruvClientCompConnectionZQ* Connection() const override;
    [[nodiscard]] TDruvClientAliasZQ* Alias() const override;
    [[nodiscard]] QString KindName() const override;
    [[nodiscard]] bool Active() const override;
    [[nodiscard]] int ImageIndex() const override;
    [[nodiscard]] bool CanDelete() const override;
    [[nodiscard]] bool CanRename() const override;
    /// Erases the alias from the file; the node and the root then count as modified.
    void Delete() override;

protected:
    /// Copies the alias into the connection's parameters, raises their TRACE to full while the
    /// Tracing option is on, and connects (the login providers are asked); on failure the TRACE
    /// is restored and the error propagates (a cancelled login raises zq::EAbort).
    void DoOpen() override;
    /// Disconnects and restores the TRACE the parameters had; Modified stays.
    void DoClose() override;
    /// Writes the alias under the node's name into the alias file.
    void InternalSave() override;
    /// The base check, then "Connection alias %s already exists" when another alias of the list
    /// has the name in any letter case (the node's own alias does not count).
    void ValidateName(const QString& name) override;
    void DoChangeName() override;
    /// The child of a connected node, put under the node at the end of DoOpen: the top function
    /// list (zqDruvFunctionNodes.h), inactive until it is expanded. A kind that answers null
    /// connects without child.
    [[nodiscard]] virtual TDruvBaseNodeZQ* CreateFunctionListNode();

private:
    /// The connection component's BeforeDisconnect: a disconnect that the node did not start (a
    /// forced one after a communication failure) deactivates the node and drops its children.
    void ConnectionBeforeDisconnect(TObject* sender);
    /// After a forced disconnect: the TRACE is restored once the connection is closed (changing
    /// the parameters of a connection that is still closing would close it a second time).
    void ConnectionAfterDisconnect(TObject* sender);
    void RestoreTrace();

    bool FConnectionActive = false;
    /// Set while a forced disconnect deactivates the node: the library closes the connection.
    bool FForcedDisconnect = false;
    TDruvClientCompConnectionZQ* FConnection = nullptr;
    TDruvClientAliasZQ* FAlias;
    TDruvSapTraceZQ FOriginalTrace;
};
