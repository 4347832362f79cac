/*
 * Builds the page widget for a node by testing its concrete type. It also routes the node model's
 * error messages and file-open questions to dialogs shown over the explorer's window. The install
 * object registers the factory and the prompter with TDruvExplorerUiZQ while it lives.
 */
#include "zqDruvExplorerPages.h"

#include "zqDruvAliasNode.h"
#include "zqDruvAliasNodeFrm.h"
#include "zqDruvFunctionContainerNodeFrm.h"
#include "zqDruvFunctionNodeFrm.h"
#include "zqDruvFunctionNodes.h"
#include "zqDruvRootNode.h"
#include "zqDruvRootNodeFrm.h"
#include "zqGuiPrompts.h"

// Returns a newly made page, or null for a node of none of the four kinds. The order of the casts
// decides which page a node matching several types gets.
TfrmDruvBaseNodeZQ* TDruvExplorerPageFactoryZQ::CreateFrame(TDruvBaseNodeZQ& node)
{
    if (auto* root = dynamic_cast<TDruvRootNodeZQ*>(&node))
        return new TfrmDruvRootNodeZQ(root);
    if (auto* alias = dynamic_cast<TDruvAliasNodeZQ*>(&node))
        return new TfrmDruvAliasNodeZQ(alias);
    // A function node is a function list too: it is asked first.
    if (auto* function = dynamic_cast<TDruvFunctionNodeZQ*>(&node))
        return new TfrmDruvFunctionNodeZQ(function);
    if (auto* list = dynamic_cast<TDruvFunctionContainerNodeZQ*>(&node))
        return new TfrmDruvFunctionContainerNodeZQ(list);
    return nullptr;
}

void TDruvExplorerPrompterZQ::ShowError(const QString& message)
{
    ShowErrorMessage(FParent, message);
}

bool TDruvExplorerPrompterZQ::ChooseOpenFile(const QString& title, const QString& initialFolder,
                                             const QString& filter, QString& fileName)
{
    TGuiFileDialogZQ dialog;
    dialog.Title = title;
    dialog.Folder = initialFolder;
    dialog.Filter = filter;
    const QString chosen = GuiOpenFileName(FParent, dialog);
    // An empty result means the dialog was cancelled. The false return then leaves fileName
    // unchanged.
    if (chosen.isEmpty())
        return false;
    fileName = chosen;
    return true;
}

TDruvExplorerUiInstallZQ::TDruvExplorerUiInstallZQ(QWidget* parent) : FPrompter(parent)
{
    TDruvExplorerUiZQ::SetPageFactory(&FFactory);
    TDruvExplorerUiZQ::SetPrompter(&FPrompter);
}

TDruvExplorerUiInstallZQ::~TDruvExplorerUiInstallZQ()
{
    // Each one is compared before clearing, so an installer made later keeps its own registration.
    if (TDruvExplorerUiZQ::Prompter() == &FPrompter)
        TDruvExplorerUiZQ::SetPrompter(nullptr);
    if (TDruvExplorerUiZQ::PageFactory() == &FFactory)
        TDruvExplorerUiZQ::SetPageFactory(nullptr);
}
