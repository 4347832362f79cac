#include "zqDruvRootNode.h"

#include "zqDruvAliasNode.h"
#include "zqDruvClientAliases.h"

namespace {

const QString kStorageName = QStringLiteral("Connection Storage");

} // namespace

TDruvRootNodeZQ::TDruvRootNodeZQ(TDruvExplorerOptionsZQ* options)
    : TDruvBaseNodeZQ(kStorageName), FExplorerOptions(options),
      FAliases(std::make_unique<TDruvClientFileAliasListZQ>())
{
    // The alias list starts on the configured alias file.
    SetFileName(FAliases->FileName());
}

TDruvRootNodeZQ::~TDruvRootNodeZQ()
{
    // The alias nodes hold aliases of the list: they go first (Free() has destroyed them already).
    Clear();
    FAliases.reset();
    FExplorerOptions = nullptr;
}

void TDruvRootNodeZQ::SetFileName(const QString& value)
{
    if (value == FFileName)
        return;
    FFileName = value;
    FIsDefaultFileName = !value.isEmpty() && value == TDruvEnvironmentZQ::ReadCfgFileName();
    SetName(value.isEmpty() ? kStorageName : value);
}

void TDruvRootNodeZQ::OpenDefaultFile()
{
    if (!FIsDefaultFileName)
        SetFileName(TDruvEnvironmentZQ::ReadCfgFileName());
}

void TDruvRootNodeZQ::SetFileAsDefault()
{
    if (FIsDefaultFileName)
        return;
    TDruvEnvironmentZQ::WriteCfgFileName(FFileName);
    FIsDefaultFileName = true;
    Update();
}

void TDruvRootNodeZQ::ResetDefaultFile()
{
    if (!FIsDefaultFileName)
        return;
    TDruvEnvironmentZQ::WriteCfgFileName(QString());
    FIsDefaultFileName = false;
    Update();
}

TDruvBaseNodeZQ* TDruvRootNodeZQ::CreateAliasNode(int aliasIndex)
{
    TDruvNodePtrZQ node;
    if (aliasIndex < 0 || aliasIndex >= FAliases->Count()) {
        TDruvClientAliasZQ* alias = FAliases->Add();
        try {
            node.reset(CreateNode<TDruvAliasNodeZQ>(alias));
            alias->SetName(MakeUniqueAliasName(node->KindName()));
            alias->SetLANG(QStringLiteral("EN"));
            node->SetName(alias->Name());
        } catch (...) {
            node.reset();
            FAliases->Cancel(alias); // the added alias was never stored: it goes
            throw;
        }
    } else {
        node.reset(CreateNode<TDruvAliasNodeZQ>(FAliases->GetAlias(aliasIndex)));
    }
    node->SetParent(this);
    return node.release(); // owned by this node now
}

QString TDruvRootNodeZQ::MakeUniqueAliasName(const QString& base) const
{
    int n = FAliases->Count();
    QString name = QStringLiteral("%1 #%2").arg(base).arg(n);
    while (FAliases->FindAlias(name)) {
        ++n;
        name = QStringLiteral("%1 #%2").arg(base).arg(n);
    }
    return name;
}

TDruvExplorerOptionsZQ* TDruvRootNodeZQ::ExplorerOptions() const
{
    return FExplorerOptions;
}

TDruvClientCustomAliasListZQ* TDruvRootNodeZQ::Aliases() const
{
    return FAliases.get();
}

bool TDruvRootNodeZQ::Active() const
{
    return FAliases->Active();
}

int TDruvRootNodeZQ::ImageIndex() const
{
    return 0;
}

bool TDruvRootNodeZQ::CanInsert() const
{
    return true;
}

void TDruvRootNodeZQ::DoOpen()
{
    TDruvBaseNodeZQ::DoOpen();
    FAliases->SetFileName(FFileName);
    FAliases->SetActive(true);
    try {
        for (int i = 0; i < FAliases->Count(); ++i)
            CreateAliasNode(i);
    } catch (...) {
        Clear();
        FAliases->SetActive(false);
        throw;
    }
    // The SAP GUI landscape is read here once the reader is wired in.
}

void TDruvRootNodeZQ::DoClose()
{
    TDruvBaseNodeZQ::DoClose();
    // The alias nodes go with the aliases of the list they stand for (no OnDeleteNode: the node is
    // being deactivated; the main window drops their items on OnChangeActive).
    Clear();
    FAliases->SetActive(false);
    ClearModified();
}

void TDruvRootNodeZQ::InternalSave()
{
    TDruvBaseNodeZQ::InternalSave();
    FAliases->SetFileName(FFileName);
}
