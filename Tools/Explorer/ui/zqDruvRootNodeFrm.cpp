/*
 * The root node's page: the alias storage's file name with open, set and reset default buttons, a
 * hint shown while that file is the default, a button that adds a new alias, and a combo of SAP
 * GUI connections to import with a clickable label of the landscape file. Actions call into
 * TDruvRootNodeZQ. Those that add an alias run through Deferred, because selecting the new tree
 * item replaces this page. LoadData fills the file name and the SAP GUI list before the base
 * loads, and UpdateControls recomputes which actions are enabled after the base's update.
 */
#include "zqDruvRootNodeFrm.h"

#include "zqDruvCore.h"
#include "zqDruvExplorerImages.h"
#include "zqDruvRootNode.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using zqDruvExplorerImages::SetupAction;
using zqDruvExplorerImages::StoragePageImage;

namespace {

/// A link-like label of a file name: the name elided in the middle to the label's width (the
/// label takes the width its layout gives it, whatever the name's length), a click reported.
class TFileNameLabel final : public QLabel
{
public:
    explicit TFileNameLabel(QWidget* parent) : QLabel(parent)
    {
        // With an ignored horizontal policy, a long path does not widen the layout; the text is
        // elided to whatever width the label is given.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setForegroundRole(QPalette::Link);
        QFont linkFont = font();
        linkFont.setUnderline(true);
        setFont(linkFont);
    }

    void SetFileName(const QString& value)
    {
        FFileName = value;
        Elide();
    }

    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click counts only for the left button, only when released inside the label, and only
        // with a handler set; anything else gets the default handling.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
            OnClick();
        else
            QLabel::mouseReleaseEvent(event);
    }

private:
    // This runs on every new name and every resize. A name wider than the label keeps its start
    // and end, with an ellipsis in the middle.
    void Elide() { setText(fontMetrics().elidedText(FFileName, Qt::ElideMiddle, width())); }

    QString FFileName;
};

} // namespace

TfrmDruvRootNodeZQ::TfrmDruvRootNodeZQ(TDruvRootNodeZQ* node, QWidget* parent)
    : TfrmDruvBaseNodeZQ(node, parent)
{
    setObjectName(QStringLiteral("frmDruvRootNode"));

    // New aliases are deferred: adding the node selects its new tree item, which replaces this page
    // while its handler would still be running.
    actConnectionNew = CreateAction([this] { Deferred([this] { RootNode()->CreateAliasNode(-1); }); });
    SetupAction(*actConnectionNew, QStringLiteral("Add New Connection"), QStringLiteral("Add a new connection alias"),
                StoragePageImage(0), 0, QStringLiteral("Connection"));
    acFileOpenDefault = CreateAction([this] { RootNode()->OpenDefaultFile(); });
    SetupAction(*acFileOpenDefault, QStringLiteral("Open Default"), QStringLiteral("Open default connection alias file"),
                StoragePageImage(3), 3, QStringLiteral("File"));
    acFileSetDefault = CreateAction([this] {
        // Controls are updated so the enabled actions and the default hint reflect the new default
        // at once.
        RootNode()->SetFileAsDefault();
        UpdateControls();
    });
    SetupAction(*acFileSetDefault, QStringLiteral("Set As Default"),
                QStringLiteral("Set the current alias coonection file name as default"), StoragePageImage(1), 1,
                QStringLiteral("File"));
    acFileResetDefault = CreateAction([this] { RootNode()->ResetDefaultFile(); });
    SetupAction(*acFileResetDefault, QStringLiteral("Reset Default"),
                QStringLiteral("Reset of default connection alias file"), StoragePageImage(2), 2,
                QStringLiteral("File"));
    actConnectionImport = CreateAction([this] {
        // Importing selects the new alias's tree item, which replaces this page: deferred, with
        // the entry chosen now.
        const int index = cboSapGuiConnections->currentIndex();
        Deferred([this, index] {
            TDruvRootNodeZQ* root = RootNode();
            root->CreateAliasNodeService(*root->SapGuiConfiguration().GetService(index));
        });
    });
    // The import action has no icon and image index -1.
    SetupAction(*actConnectionImport, QStringLiteral("Import Connection"), QString(), QIcon(), -1,
                QStringLiteral("Connection"));

    pmStorageMenu = new QMenu(this);
    pmStorageMenu->setObjectName(QStringLiteral("pmStorageMenu"));
    pmStorageMenu->addAction(actConnectionNew);
    pmStorageMenu->addSeparator();
    pmStorageMenu->addAction(acFileOpenDefault);
    pmStorageMenu->addAction(acFileSetDefault);
    pmStorageMenu->addAction(acFileResetDefault);

    auto* layout = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    auto* lblFileName = new QLabel(QStringLiteral("File name:"), this);
    edtFileName = new QLineEdit(this);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    edtFileName->setReadOnly(true);
    lblFileName->setBuddy(edtFileName);
    btnOpenDefault = CreateActionButton(acFileOpenDefault, QStringLiteral("btnOpenDefault"));
    btnSetDefault = CreateActionButton(acFileSetDefault, QStringLiteral("btnSetDefault"));
    btnResetDefault = CreateActionButton(acFileResetDefault, QStringLiteral("btnResetDefault"));
    fileRow->addWidget(lblFileName);
    fileRow->addWidget(edtFileName, 1);
    fileRow->addWidget(btnOpenDefault);
    fileRow->addWidget(btnSetDefault);
    fileRow->addWidget(btnResetDefault);
    layout->addLayout(fileRow);

    pnlDefaultHint = new QWidget(this);
    pnlDefaultHint->setObjectName(QStringLiteral("pnlDefaultHint"));
    auto* hintRow = new QHBoxLayout(pnlDefaultHint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    auto* imgDefaultHint = new QLabel(pnlDefaultHint);
    // The hint's icon is the style's information icon at 16 by 16 pixels.
    imgDefaultHint->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    lblIsDefault = new QLabel(QStringLiteral("The current alias file name is default for all Pelklink® applications.\r\n"
                                             "To reset the value press Reset Default button."),
                              pnlDefaultHint);
    lblIsDefault->setObjectName(QStringLiteral("lblIsDefault"));
    hintRow->addWidget(imgDefaultHint, 0, Qt::AlignTop);
    hintRow->addWidget(lblIsDefault, 1);
    layout->addWidget(pnlDefaultHint);

    auto* newRow = new QHBoxLayout;
    newRow->addWidget(new QLabel(QStringLiteral("To add a new connection alias press Add New Connection button."), this), 1);
    btnConnectionNew = CreateActionButton(actConnectionNew, QStringLiteral("btnConnectionNew"));
    newRow->addWidget(btnConnectionNew);
    layout->addLayout(newRow);

    auto* lblImport = new QLabel(QStringLiteral("To create a new connection alias based on the SAP GUI configuration "
                                                "choose a connection and press the Import Connection button"),
                                 this);
    lblImport->setWordWrap(true);
    layout->addWidget(lblImport);
    auto* importRow = new QHBoxLayout;
    cboSapGuiConnections = new QComboBox(this);
    cboSapGuiConnections->setObjectName(QStringLiteral("cboSapGuiConnections"));
    btnConnectionImport = CreateActionButton(actConnectionImport, QStringLiteral("btnConnectionImport"));
    importRow->addWidget(cboSapGuiConnections, 1);
    importRow->addWidget(btnConnectionImport);
    layout->addLayout(importRow);
    connect(cboSapGuiConnections, &QComboBox::currentIndexChanged, this, [this] { Guarded([] {}); });

    auto* fileNameLabel = new TFileNameLabel(this);
    fileNameLabel->OnClick = [this] { Guarded([this] { lblSapGuiConnectionFilenameClick(); }); };
    lblSapGuiConnectionFilename = fileNameLabel;
    lblSapGuiConnectionFilename->setObjectName(QStringLiteral("lblSapGuiConnectionFilename"));
    lblSapGuiConnectionFilename->setCursor(Qt::PointingHandCursor);
    lblSapGuiConnectionFilename->setToolTip(QStringLiteral("Click to manually choose the SAP GUI configuration file"));
    layout->addWidget(lblSapGuiConnectionFilename);
    lblSapGuiConnectionFileHint =
        new QLabel(QStringLiteral("Hint: The SAP GUI Landscape file not found. Try to select it manually."), this);
    lblSapGuiConnectionFileHint->setObjectName(QStringLiteral("lblSapGuiConnectionFileHint"));
    // UpdateSapGuiList decides whether the hint shows.
    lblSapGuiConnectionFileHint->hide();
    layout->addWidget(lblSapGuiConnectionFileHint);
    // The stretch keeps the rows at the top of the page.
    layout->addStretch(1);
}

TfrmDruvRootNodeZQ::~TfrmDruvRootNodeZQ() = default;

TDruvRootNodeZQ* TfrmDruvRootNodeZQ::RootNode() const
{
    return static_cast<TDruvRootNodeZQ*>(ObjectNode());
}

void TfrmDruvRootNodeZQ::LoadData()
{
    // Without a node the file name is left as it is, but the SAP GUI list is still rebuilt, and
    // comes out empty.
    if (TDruvRootNodeZQ* node = RootNode())
        edtFileName->setText(node->FileName());
    UpdateSapGuiList();
    TfrmDruvBaseNodeZQ::LoadData();
}

void TfrmDruvRootNodeZQ::UpdateControls()
{
    // The base updates first, then this page's actions.
    TfrmDruvBaseNodeZQ::UpdateControls();
    UpdateActions();
}

QMenu* TfrmDruvRootNodeZQ::GetPopup()
{
    return pmStorageMenu;
}

void TfrmDruvRootNodeZQ::UpdateActions()
{
    const TDruvRootNodeZQ* node = RootNode();
    if (!node)
        return;
    // An alias added to an inactive storage would be dropped (with the node holding it) when the
    // storage is read: new aliases wait for an open storage.
    actConnectionNew->setEnabled(node->CanInsert() && node->Active());
    // A registry that cannot be read has no default file to open (the command would report why).
    QString defaultFile;
    try {
        // A failed read leaves the name empty, which disables Open Default.
        defaultFile = TDruvEnvironmentZQ::ReadCfgFileName();
    } catch (...) {
    }
    // Open and Set need the current file not to be the default (Set also needs a file name), while
    // Reset needs it to be the default, so Reset is never enabled together with the other two.
    acFileOpenDefault->setEnabled(!node->IsDefaultFileName() && !defaultFile.isEmpty());
    acFileSetDefault->setEnabled(!node->IsDefaultFileName() && !node->FileName().isEmpty());
    acFileResetDefault->setEnabled(node->IsDefaultFileName());
    // The hint shows exactly when the current file is the default.
    pnlDefaultHint->setVisible(acFileResetDefault->isEnabled());
    // UpdateSapGuiList selects the first entry whenever the combo has any, so import is enabled
    // whenever the list is not empty.
    actConnectionImport->setEnabled(cboSapGuiConnections->currentIndex() >= 0);
}

void TfrmDruvRootNodeZQ::UpdateSapGuiList()
{
    QString fileName;
    {
        // Signals are blocked only while the combo is cleared and filled, so currentIndexChanged
        // does not fire once per item; the label, the enabled state and the hint are updated after
        // the block ends.
        const QSignalBlocker bracket(cboSapGuiConnections);
        cboSapGuiConnections->clear();
        if (const TDruvRootNodeZQ* node = RootNode()) {
            const TDruvSapGuiConfiguration& landscape = node->SapGuiConfiguration();
            fileName = landscape.FileName();
            for (int i = 0; i < landscape.ServiceCount(); ++i)
                cboSapGuiConnections->addItem(landscape.GetService(i)->Name());
        }
        if (cboSapGuiConnections->count() > 0)
            cboSapGuiConnections->setCurrentIndex(0);
    }
    // The cast holds because the constructor created this label as a TFileNameLabel.
    static_cast<TFileNameLabel*>(lblSapGuiConnectionFilename)->SetFileName(fileName);
    cboSapGuiConnections->setEnabled(cboSapGuiConnections->count() > 0);
    // The hint shows whenever the path is not an existing regular file, including the empty path
    // when there is no node.
    lblSapGuiConnectionFileHint->setVisible(!QFileInfo(fileName).isFile());
}

void TfrmDruvRootNodeZQ::lblSapGuiConnectionFilenameClick()
{
    // The list is rebuilt whether the switch succeeds or fails, so the combo and the label match
    // the configuration the node now holds; a failure is rethrown after the rebuild.
    try {
        RootNode()->SwitchSapGuiConfigFile();
    } catch (...) {
        UpdateSapGuiList();
        throw;
    }
    UpdateSapGuiList();
}
