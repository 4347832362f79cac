#include "zqDruvRootNode.h"

#include "zqDruvAliasNode.h"
#include "zqDruvClientAliases.h"
#include "zqDruvClientConnectionInternal.h"

#include <QFileInfo>
#include <QtDebug>

namespace {

const QString kStorageName = QStringLiteral("Connection Storage");

// Without a prompter (no screen) the message goes to the log.
void ShowError(const QString& message)
{
    if (IDruvExplorerPrompterZQ* prompter = TDruvExplorerUiZQ::Prompter())
        prompter->ShowError(message);
    else
        qWarning().noquote() << message;
}

} // namespace

TDruvRootNodeZQ::TDruvRootNodeZQ(TDruvExplorerOptionsZQ* options)
    : TDruvBaseNodeZQ(kStorageName), FExplorerOptions(options),
      FAliases(std::make_unique<TDruvClientFileAliasListZQ>()),
      FSapGuiConfiguration(std::make_unique<TDruvSapGuiConfiguration>())
{
    // The alias list starts on the configured alias file.
    SetFileName(FAliases->FileName());
}

TDruvRootNodeZQ::~TDruvRootNodeZQ()
{
    // The alias nodes hold aliases of the list: they go first (Free() has destroyed them already).
    Clear();
    FAliases.reset();
    FSapGuiConfiguration.reset();
    FExplorerOptions = nullptr;
}

void TDruvRootNodeZQ::SetFileName(const QString& value)
{
    if (value == FFileName)
        return;
    FFileName = value;
    FIsDefaultFileName = !value.isEmpty() && value == zqDruvClientInternal::ConfiguredAliasFileName();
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
    if (aliasIndex < 0 || aliasIndex >= FAliases->Count()) {
        return CreateNewAliasNode([this](TDruvClientAliasZQ& alias, TDruvBaseNodeZQ& node) {
            alias.SetName(MakeUniqueAliasName(node.KindName()));
            alias.SetLANG(QStringLiteral("EN"));
        });
    }
    TDruvNodePtrZQ node(CreateNode<TDruvAliasNodeZQ>(FAliases->GetAlias(aliasIndex)));
    node->SetParent(this);
    return node.release(); // owned by this node now
}

TDruvBaseNodeZQ* TDruvRootNodeZQ::CreateAliasNodeService(const TDruvSapGuiConfigService& service)
{
    return CreateNewAliasNode([this, &service](TDruvClientAliasZQ& alias, TDruvBaseNodeZQ&) {
        alias.SetName(MakeUniqueAliasName(service.Name()));
        // CLIENT stays empty: a landscape entry names a system, not a logon client, and the login
        // dialog asks for the client at every connect.
        if (service.SncOp() > 0) {
            alias.SetSNC_MODE(true);
            alias.SetSNC_QOP(TDruvSncQopHelperZQ::FromInteger(service.SncOp()));
            // The landscape's SNC name is the application server's; SNC_MYNAME stays empty, so the
            // library's own credentials are used.
            alias.SetSNC_PARTNERNAME(service.SncName());
        }
        alias.SetCODEPAGE(service.SapCodePage());
        alias.SetLANG(service.Locale());
        // For a message server entry the landscape's server text is the logon group.
        const TDruvSapGuiConfigMessageServer* server = FSapGuiConfiguration->FindMessageServer(service.MessageServerUid());
        if (server) {
            alias.SetR3NAME(service.SystemId());
            alias.SetMSHOST(server->Host());
            alias.SetMSSERV(server->Port());
            alias.SetGROUP(service.Server());
        } else {
            alias.SetASHOST(service.Server());
            alias.SetSYSNR(service.SysNr());
        }
        if (const TDruvSapGuiConfigRouter* router = FSapGuiConfiguration->FindRouter(service.RouterUid()))
            alias.SetSAPROUTER(router->Router());
    });
}

TDruvBaseNodeZQ* TDruvRootNodeZQ::CreateNewAliasNode(const TAliasFiller& fill)
{
    TDruvNodePtrZQ node;
    TDruvClientAliasZQ* alias = FAliases->Add();
    try {
        node.reset(CreateNode<TDruvAliasNodeZQ>(alias));
        fill(*alias, *node);
        node->SetName(alias->Name());
    } catch (...) {
        node.reset();
        FAliases->Cancel(alias); // the added alias was never stored: it goes
        throw;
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
        ReadSapGuiConfiguration();
    } catch (...) {
        Clear();
        FAliases->SetActive(false);
        throw;
    }
}

void TDruvRootNodeZQ::ReadSapGuiConfiguration()
{
    // Only the first activation reads the landscape: a reactivation keeps the file name it has,
    // also the one of a file that failed to load.
    if (!FSapGuiConfiguration->FileName().isEmpty())
        return;
    try {
        FSapGuiConfiguration->SetFileName(TDruvSapGuiConfiguration::DefaultFileName());
    } catch (const EDruvSapGuiConfigException& error) {
        // The aliases do not depend on the landscape: activation goes on.
        ShowError(error.message());
        return;
    }
    ShowSapGuiProblems();
}

bool TDruvRootNodeZQ::SwitchSapGuiConfigFile()
{
    IDruvExplorerPrompterZQ* prompter = TDruvExplorerUiZQ::Prompter();
    if (!prompter)
        return false;
    const QString current = FSapGuiConfiguration->FileName();
    // With no file yet the dialog starts where it likes.
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    QString chosen;
    if (!prompter->ChooseOpenFile(QStringLiteral("Select SAP GUI Landscape File"), folder,
                                  QStringLiteral("SAPUILandscape file|SAPUILandscape.xml"), chosen))
        return false;
    // Choosing the current file again reads it again (the user may have mended it meanwhile).
    if (chosen == current)
        FSapGuiConfiguration->Update();
    else
        FSapGuiConfiguration->SetFileName(chosen);
    ShowSapGuiProblems();
    return true;
}

void TDruvRootNodeZQ::ShowSapGuiProblems() const
{
    const QStringList& problems = FSapGuiConfiguration->Problems();
    if (problems.isEmpty())
        return;
    ShowError(QStringLiteral("Some entries of the SAP GUI landscape configuration file %1 were skipped:\n%2")
                  .arg(FSapGuiConfiguration->FileName(), problems.join(u'\n')));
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
