/*
 * Builds the read-only page of a function list or group node. A vertical page layout holds a top
 * panel whose grid grows one row per AddTopEdit call, with Name and Description added first.
 * Descendants append more top rows through AddTopEdit and further widgets through PageLayout.
 * LoadData fills the two edits and then runs the base.
 */
#include "zqDruvFunctionContainerNodeFrm.h"

#include "zqDruvFunctionNodes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfrmDruvFunctionContainerNodeZQ::TfrmDruvFunctionContainerNodeZQ(TDruvFunctionContainerNodeZQ* node, QWidget* parent)
    : TfrmDruvBaseNodeZQ(node, parent)
{
    setObjectName(QStringLiteral("frmDruvFunctionContainerNode"));
    FPageLayout = new QVBoxLayout(this);
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    FTopLayout = new QGridLayout(pnlTop);
    FTopLayout->setContentsMargins(0, 0, 0, 0);
    // Only the edit column stretches, so the labels keep their width.
    FTopLayout->setColumnStretch(1, 1);
    // At the top with its own height: the space below is a descendant's (or stays empty).
    FPageLayout->addWidget(pnlTop, 0, Qt::AlignTop);
    edtName = AddTopEdit(QStringLiteral("&Name:"), QStringLiteral("edtName"));
    edtDescription = AddTopEdit(QStringLiteral("&Description:"), QStringLiteral("edtDescription"));
}

TfrmDruvFunctionContainerNodeZQ::~TfrmDruvFunctionContainerNodeZQ() = default;

TDruvFunctionContainerNodeZQ* TfrmDruvFunctionContainerNodeZQ::ContainerNode() const
{
    // The cast relies on the node given to the constructor being a container node.
    return static_cast<TDruvFunctionContainerNodeZQ*>(ObjectNode());
}

void TfrmDruvFunctionContainerNodeZQ::LoadData()
{
    // Without a node the edits keep their texts, and the base LoadData still runs.
    if (const TDruvFunctionContainerNodeZQ* node = ContainerNode()) {
        edtName->setText(node->Name());
        edtDescription->setText(node->Description().trimmed());
    }
    TfrmDruvBaseNodeZQ::LoadData();
}

QLineEdit* TfrmDruvFunctionContainerNodeZQ::AddTopEdit(const QString& caption, const QString& name)
{
    // Descendants' rows follow Name and Description.
    const int row = FTopRows++;
    auto* label = new QLabel(caption, pnlTop);
    auto* edit = new QLineEdit(pnlTop);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    label->setBuddy(edit);
    FTopLayout->addWidget(label, row, 0);
    FTopLayout->addWidget(edit, row, 1);
    return edit;
}
