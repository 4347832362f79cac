#include "zqDruvAliasNode.h"

#include "zqDruvClientComp.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvFunctionNodes.h"

#include "host/zqHostExceptions.h"

TDruvAliasNodeZQ::TDruvAliasNodeZQ(TDruvClientAliasZQ* alias)
    : TDruvBaseNodeZQ(alias ? alias->Name() : QString()), FAlias(alias), FOriginalTrace(stFullTraceZQ)
{
    FConnection = CreateComponent<TDruvClientCompConnectionZQ>(nullptr);
    FConnection->SetBeforeDisconnect([this](TObject* sender) { ConnectionBeforeDisconnect(sender); });
    FConnection->SetAfterDisconnect([this](TObject* sender) { ConnectionAfterDisconnect(sender); });
}

TDruvAliasNodeZQ::~TDruvAliasNodeZQ()
{
    // Free() has deactivated the node; a connection that is still open closes without calling
    // back into the node that goes.
    FConnection->SetBeforeDisconnect({});
    FConnection->SetAfterDisconnect({});
    FConnection->Free();
}

TDruvClientCompConnectionZQ* TDruvAliasNodeZQ::Connection() const
{
    return FConnection;
}

TDruvClientAliasZQ* TDruvAliasNodeZQ::Alias() const
{
    return FAlias;
}

QString TDruvAliasNodeZQ::KindName() const
{
    return QStringLiteral("Connection");
}

bool TDruvAliasNodeZQ::Active() const
{
    return FConnectionActive;
}

int TDruvAliasNodeZQ::ImageIndex() const
{
    return FConnectionActive ? 1 : 2;
}

bool TDruvAliasNodeZQ::CanDelete() const
{
    return true;
}

bool TDruvAliasNodeZQ::CanRename() const
{
    return true;
}

void TDruvAliasNodeZQ::Delete()
{
    TDruvClientCustomAliasListZQ* aliases = Aliases();
    if (!aliases || !FAlias)
        return;
    aliases->Delete(FAlias);
    if (!FAlias)
        Update();
}

TDruvBaseNodeZQ* TDruvAliasNodeZQ::CreateFunctionListNode()
{
    return CreateNode<TDruvFunctionContainerNodeZQ>();
}

void TDruvAliasNodeZQ::DoOpen()
{
    TDruvBaseNodeZQ::DoOpen();
    TDruvClientAliasZQ* params = FConnection->Params();
    // The component's parameters are its own copy: raising their TRACE never touches the alias.
    if (FAlias)
        FConnection->SetParams(FAlias);
    FOriginalTrace = params->TRACE();
    const TDruvExplorerOptionsZQ* options = ExplorerOptions();
    if (options && options->Tracing() && FOriginalTrace != stFullTraceZQ)
        params->SetTRACE(stFullTraceZQ);
    try {
        // The component keeps its login prompt: the registered login providers are asked (a
        // cancelled login raises zq::EAbort).
        FConnection->SetActive(true);
    } catch (...) {
        RestoreTrace();
        throw;
    }
    FConnectionActive = true;
    try {
        TDruvNodePtrZQ functionList(CreateFunctionListNode());
        if (functionList) {
            functionList->SetParent(this);
            if (functionList->Parent() == this)
                static_cast<void>(functionList.release()); // owned by this node now
        }
    } catch (...) {
        FConnectionActive = false;
        Clear();
        try {
            FConnection->SetActive(false);
        } catch (...) {
            // the error of the function list is the one to report
        }
        RestoreTrace();
        throw;
    }
}

void TDruvAliasNodeZQ::DoClose()
{
    TDruvBaseNodeZQ::DoClose();
    // Cleared first, so that the component's BeforeDisconnect finds the node already closing.
    FConnectionActive = false;
    try {
        // In a forced disconnect the library is closing the connection itself.
        if (!FForcedDisconnect)
            FConnection->SetActive(false);
    } catch (...) {
        RestoreTrace();
        throw;
    }
    RestoreTrace();
}

void TDruvAliasNodeZQ::InternalSave()
{
    TDruvBaseNodeZQ::InternalSave();
    TDruvClientCustomAliasListZQ* aliases = Aliases();
    if (!aliases || !FAlias)
        return;
    const QString oldName = FAlias->Name();
    FAlias->SetName(Name());
    try {
        aliases->Modify(FAlias);
    } catch (...) {
        FAlias->SetName(oldName); // the list keeps the alias as it was
        throw;
    }
}

void TDruvAliasNodeZQ::ValidateName(const QString& name)
{
    TDruvBaseNodeZQ::ValidateName(name);
    const auto refuse = [&name] {
        throw zq::Exception(QStringLiteral("Connection alias %1 already exists").arg(name));
    };
    if (TDruvClientCustomAliasListZQ* aliases = Aliases()) {
        const TDruvClientAliasZQ* found = aliases->FindAlias(name);
        if (found && found != FAlias)
            refuse();
    }
    // A sibling renamed and not saved yet holds its new name only in its node.
    if (const TDruvBaseNodeZQ* parent = Parent()) {
        for (int i = 0; i < parent->Count(); ++i) {
            const auto* sibling = dynamic_cast<const TDruvAliasNodeZQ*>(parent->GetNode(i));
            if (sibling && sibling != this && sibling->Name().compare(name, Qt::CaseInsensitive) == 0)
                refuse();
        }
    }
}

void TDruvAliasNodeZQ::DoChangeName()
{
    Update();
    TDruvBaseNodeZQ::DoChangeName();
}

void TDruvAliasNodeZQ::ConnectionBeforeDisconnect(TObject* /*sender*/)
{
    if (!FConnectionActive)
        return; // the node closes the connection itself, or is not connected yet
    FForcedDisconnect = true;
    try {
        SetActive(false);
    } catch (...) {
        FForcedDisconnect = false;
        FConnectionActive = false;
        Clear();
        throw;
    }
    FForcedDisconnect = false;
    Clear();
}

void TDruvAliasNodeZQ::ConnectionAfterDisconnect(TObject* /*sender*/)
{
    if (!FConnectionActive)
        RestoreTrace();
}

void TDruvAliasNodeZQ::RestoreTrace()
{
    if (FOriginalTrace == stFullTraceZQ)
        return;
    // A connection still closing (a forced disconnect) would be closed again by the change of
    // its parameters: AfterDisconnect restores the TRACE then.
    if (FConnection->GetActive())
        return;
    FConnection->Params()->SetTRACE(FOriginalTrace);
    FOriginalTrace = stFullTraceZQ;
}
