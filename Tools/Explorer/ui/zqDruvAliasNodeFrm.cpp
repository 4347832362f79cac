#include "zqDruvAliasNodeFrm.h"

#include "zqDruvAliasNode.h"
#include "zqDruvExplorerImages.h"
#include "zqDruvExplorerOptions.h"
#include "zqGuiPrompts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using zqDruvExplorerImages::ConnectionPageImage;
using zqDruvExplorerImages::SetupAction;

TfrmDruvAliasNodeZQ::TfrmDruvAliasNodeZQ(TDruvAliasNodeZQ* node, QWidget* parent)
    : TfrmDruvBaseNodeZQ(node, parent)
{
    setObjectName(QStringLiteral("frmDruvAliasNode"));
    setMinimumWidth(470);
    const QString category = QStringLiteral("Connection");

    actConnectionOpen = CreateAction([this] {
        if (Modified())
            SaveData();
        AliasNode()->SetActive(true);
    });
    SetupAction(*actConnectionOpen, QStringLiteral("Connect"), QStringLiteral("Open the connection"),
                ConnectionPageImage(2), 2, category);
    actConnectionClose = CreateAction([this] {
        TDruvAliasNodeZQ* aliasNode = AliasNode();
        aliasNode->SetActive(false);
        aliasNode->Clear();
    });
    SetupAction(*actConnectionClose, QStringLiteral("Disconnect"), QStringLiteral("Close the connection"),
                ConnectionPageImage(3), 3, category);
    actConnectionDelete = CreateAction([this] {
        TDruvAliasNodeZQ* aliasNode = AliasNode();
        const TDruvExplorerOptionsZQ* options = aliasNode->ExplorerOptions();
        if (options && options->ShowConfirmations()
            && GuiAskYesNo(this, QStringLiteral("Do you want to delete %1?").arg(aliasNode->Name()))
                   != TGuiAnswerZQ::Yes)
            return;
        aliasNode->Delete();
        // The node's tree item goes with it and the window replaces (and releases) this page; the
        // page itself is deleted only once this handler has returned.
        aliasNode->Free();
    });
    SetupAction(*actConnectionDelete, QStringLiteral("Delete"), QStringLiteral("Delete selected connection alias"),
                ConnectionPageImage(0), 0, category);
    actConnectionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    actConnectionRename = CreateAction([this] { AliasNode()->Rename(); });
    SetupAction(*actConnectionRename, QStringLiteral("Rename"), QStringLiteral("Rename selected connection alias"),
                ConnectionPageImage(1), 1, category);
    actConnectionRename->setShortcut(QKeySequence(Qt::Key_F2));

    pmConnectionMenu = new QMenu(this);
    pmConnectionMenu->setObjectName(QStringLiteral("pmConnectionMenu"));
    pmConnectionMenu->addAction(actConnectionOpen);
    pmConnectionMenu->addAction(actConnectionClose);
    pmConnectionMenu->addSeparator();
    pmConnectionMenu->addAction(actConnectionDelete);
    pmConnectionMenu->addAction(actConnectionRename);

    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    auto* lblName = new QLabel(QStringLiteral("Alias &Name:"), this);
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    lblName->setBuddy(edtName);
    connect(edtName, &QLineEdit::textChanged, this, [this] { Guarded([this] { OnChangeControl(); }); });
    btnConnectionOpen = CreateActionButton(actConnectionOpen, QStringLiteral("btnConnectionOpen"));
    btnConnectionClose = CreateActionButton(actConnectionClose, QStringLiteral("btnConnectionClose"));
    nameRow->addWidget(lblName);
    nameRow->addWidget(edtName, 1);
    nameRow->addWidget(btnConnectionOpen);
    nameRow->addWidget(btnConnectionClose);
    layout->addLayout(nameRow);
    pnlEditor = new QVBoxLayout;
    layout->addLayout(pnlEditor, 1);
    layout->addStretch(1);
}

TfrmDruvAliasNodeZQ::~TfrmDruvAliasNodeZQ() = default;

TDruvAliasNodeZQ* TfrmDruvAliasNodeZQ::AliasNode() const
{
    return static_cast<TDruvAliasNodeZQ*>(ObjectNode());
}

void TfrmDruvAliasNodeZQ::LoadData()
{
    if (const TDruvAliasNodeZQ* node = AliasNode())
        edtName->setText(node->Name());
    TfrmDruvBaseNodeZQ::LoadData();
}

void TfrmDruvAliasNodeZQ::SaveData()
{
    if (TDruvAliasNodeZQ* node = AliasNode())
        node->SetName(edtName->text());
    TfrmDruvBaseNodeZQ::SaveData();
}

QMenu* TfrmDruvAliasNodeZQ::GetPopup()
{
    return pmConnectionMenu;
}

void TfrmDruvAliasNodeZQ::UpdateActions()
{
    const TDruvAliasNodeZQ* node = AliasNode();
    if (!node)
        return;
    actConnectionOpen->setEnabled(!node->Active());
    actConnectionClose->setEnabled(node->Active());
    actConnectionDelete->setEnabled(node->CanDelete());
    actConnectionRename->setEnabled(node->CanRename());
}
