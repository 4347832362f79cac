#include "zqDruvExplorerFrm.h"

#include "zqDruvAboutFrm.h"
#include "zqDruvAliasNode.h"
#include "zqDruvAsyncExecutor.h"
#include "zqDruvBaseNodeFrm.h"
#include "zqDruvCore.h"
#include "zqDruvExplorerImages.h"
#include "zqDruvExplorerOptions.h"
#include "zqDruvExplorerOptionsFrm.h"
#include "zqDruvRootNode.h"
#include "zqDruvScreenCursor.h"
#include "zqGuiBusy.h"
#include "zqGuiGuard.h"
#include "zqGuiPrompts.h"

#include "fileio/zqFileReplace.h"
#include "inifile/zqIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

using zqDruvExplorerImages::MainImage;
using zqDruvExplorerImages::SetupAction;

namespace {

/// The node of a tree item, kept in the item's data.
constexpr int NodeRole = Qt::UserRole;
/// The image index of a tree item (the icon is the picture of that index).
constexpr int ImageIndexRole = Qt::UserRole + 1;

const QString kAliasFileFilter = QStringLiteral("Ini Files|*.ini|All Files|*.*");
const QString kAliasFileExt = QStringLiteral("ini");

/// Screen updates of a widget suspended for a scope; the widget and its children redraw at the end.
class TUpdateBracket final
{
public:
    explicit TUpdateBracket(QWidget* widget) : FWidget(widget), FWasEnabled(widget->updatesEnabled())
    {
        FWidget->setUpdatesEnabled(false);
    }
    ~TUpdateBracket()
    {
        if (FWasEnabled) {
            FWidget->setUpdatesEnabled(true);
            FWidget->update();
        }
    }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    QWidget* FWidget;
    bool FWasEnabled;
};

/// Every node of the item's descendants, in tree order.
void CollectNodes(const QTreeWidgetItem* item, std::vector<const TDruvBaseNodeZQ*>& nodes)
{
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        nodes.push_back(TfrmDruvExplorerZQ::NodeOfItem(child));
        CollectNodes(child, nodes);
    }
}

bool IsDescendant(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor)
{
    for (const QTreeWidgetItem* walk = item ? item->parent() : nullptr; walk; walk = walk->parent())
        if (walk == ancestor)
            return true;
    return false;
}

bool SameFile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

/// Drops the tool tips of one window's widgets (an application-wide event filter).
class TfrmDruvExplorerZQ::THintFilter final : public QObject
{
public:
    explicit THintFilter(QWidget* window) : FWindow(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::ToolTip && watched->isWidgetType()
               && static_cast<QWidget*>(watched)->window() == FWindow;
    }

private:
    QWidget* FWindow;
};

// ---- Brackets -----------------------------------------------------------------------------------------

/// BeginWait for a scope.
class TfrmDruvExplorerZQ::TWait final
{
public:
    explicit TWait(TfrmDruvExplorerZQ* window) : FWindow(window) { FWindow->BeginWait(); }
    ~TWait() { FWindow->EndWait(); }
    TWait(const TWait&) = delete;
    TWait& operator=(const TWait&) = delete;

private:
    TfrmDruvExplorerZQ* FWindow;
};

/// A state flag set for a scope (and cleared at its end unless it was set before).
class TfrmDruvExplorerZQ::TStateFlag final
{
public:
    TStateFlag(TfrmDruvExplorerZQ* window, TState flag) : FWindow(window), FFlag(flag), FWasSet(window->InState(flag))
    {
        FWindow->FState |= FFlag;
    }
    ~TStateFlag()
    {
        if (!FWasSet)
            FWindow->FState &= ~FFlag;
    }
    TStateFlag(const TStateFlag&) = delete;
    TStateFlag& operator=(const TStateFlag&) = delete;

private:
    TfrmDruvExplorerZQ* FWindow;
    int FFlag;
    bool FWasSet;
};

/// The tree's caption editing: the window decides whether an edit starts and what the text does.
class TfrmDruvExplorerZQ::TTreeEditDelegate final : public QStyledItemDelegate
{
public:
    TTreeEditDelegate(TfrmDruvExplorerZQ* window, QTreeWidget* tree) : QStyledItemDelegate(tree), FWindow(window), FTree(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!FWindow->tvLeftEditing(FTree->itemFromIndex(index)))
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* /*model*/, const QModelIndex& index) const override
    {
        // The item's text follows the node's name (NodeNameChanged); the edit goes to the node.
        if (const auto* edit = qobject_cast<QLineEdit*>(editor))
            FWindow->tvLeftEdited(FTree->itemFromIndex(index), edit->text());
    }

private:
    TfrmDruvExplorerZQ* FWindow;
    QTreeWidget* FTree;
};

// ---- Creation and destruction ---------------------------------------------------------------------------

TfrmDruvExplorerZQ::TfrmDruvExplorerZQ(QWidget* parent)
    : QMainWindow(parent), FUiInstall(std::make_unique<TDruvExplorerUiInstallZQ>(this)),
      FOptions(std::make_unique<TDruvExplorerOptionsZQ>()),
      hLogin(CreateComponent<TDruvClientVclLoginZQ>(nullptr)),
      hBusy(CreateComponent<TDruvClientVclConnectionBusyZQ>(nullptr))
{
    setObjectName(QStringLiteral("frmDruvExplorer"));
    setWindowTitle(QStringLiteral("Pelklink® Explorer"));
    CreateActions();
    CreateControls();

    // Deferred calls (new aliases) report their failures like every handler.
    TDruvAsyncExecutorZQ::SetErrorHandler([this] {
        try {
            throw;
        } catch (const zq::EAbort&) {
        } catch (...) {
            ShowErrorMessage(this, CurrentExceptionMessage());
        }
    });

    QString description, versionText, versionNumber, copyright, comments;
    DruvGetVersionInfo(QCoreApplication::applicationFilePath(), description, versionText, versionNumber, copyright,
                       comments);
    stbVersion->setText(QStringLiteral("Version: ") + versionText + QStringLiteral("      "));

    // Options that cannot be read are not written back over what is stored: the session runs on
    // the defaults and the failure is reported once the window shows.
    try {
        FOptions->Load();
        if (FOptions->Tracing())
            DruvSetTracing(true, FOptions->TraceFileName());
    } catch (...) {
        FStartupError = CurrentExceptionMessage();
        FOptions->SetDefaults();
    }
    FOptions->OnChangeEvent().Add(this, &TfrmDruvExplorerZQ::OptionsChanged);

    Command([this] { CreateRootNode(true, false); });
}

TfrmDruvExplorerZQ::~TfrmDruvExplorerZQ()
{
    FDestroying = true;
    FOptions->OnChangeEvent().Remove(this, &TfrmDruvExplorerZQ::OptionsChanged);
    try {
        CloseStorage();
    } catch (...) {
        std::fprintf(stderr, "Closing the alias storage: %s\n", qUtf8Printable(CurrentExceptionMessage()));
    }
    if (FWaitCount > 0)
        TDruvScreenCursorZQ::Instance().SetCursor(TDruvScreenCursorZQ::csWindowWait, crDefault);
    // No events are processed in the window's destruction.
    if (FBusy)
        GuiEndBusy(false);
    SetShowHints(true);
    TDruvAsyncExecutorZQ::SetErrorHandler({});
    // The controls go while the window is whole: their last signals (a focus change) find it so.
    disconnect(qApp, nullptr, this, nullptr);
    tvLeft->removeEventFilter(this);
    delete takeCentralWidget();
}

void TfrmDruvExplorerZQ::CreateActions()
{
    const auto action = [this](QAction*& target, const char* name, const QString& caption, const QString& hint,
                               int image, const QString& category, void (TfrmDruvExplorerZQ::*handler)()) {
        target = new QAction(this);
        target->setObjectName(QString::fromLatin1(name));
        SetupAction(*target, caption, hint, MainImage(image), image, category);
        connect(target, &QAction::triggered, this, [this, handler] { Command([this, handler] { (this->*handler)(); }); });
    };
    const QString file = QStringLiteral("File");
    action(actFileNew, "actFileNew", QStringLiteral("&New Alias File"), QStringLiteral("Create a new connection alias file"),
           0, file, &TfrmDruvExplorerZQ::actFileNewExecute);
    action(actFileOpen, "actFileOpen", QStringLiteral("&Open Alias File..."), QStringLiteral("Open a connection alias file"),
           1, file, &TfrmDruvExplorerZQ::actFileOpenExecute);
    action(actFileClose, "actFileClose", QStringLiteral("&Close Alias File"),
           QStringLiteral("Close the connection alias file"), 2, file, &TfrmDruvExplorerZQ::actFileCloseExecute);
    action(actFileSave, "actFileSave", QStringLiteral("&Save Alias File"), QStringLiteral("Saves the connection alias file"),
           3, file, &TfrmDruvExplorerZQ::actFileSaveExecute);
    action(actFileSaveAs, "actFileSaveAs", QStringLiteral("Save Alias File &As..."),
           QStringLiteral("Saves the connection alias file with a new name"), 4, file,
           &TfrmDruvExplorerZQ::actFileSaveAsExecute);
    action(actToolsOptions, "actToolsOptions", QStringLiteral("Options ..."), QStringLiteral("Show the tool options"), 5,
           QStringLiteral("Tools"), &TfrmDruvExplorerZQ::actToolsOptionsExecute);
    action(actHelpAbout, "actHelpAbout", QStringLiteral("About Pelklink Explorer..."),
           QStringLiteral("Show information about the tool"), 6, QStringLiteral("Help"),
           &TfrmDruvExplorerZQ::actHelpAboutExecute);
    actFileExit = new QAction(this);
    actFileExit->setObjectName(QStringLiteral("actFileExit"));
    SetupAction(*actFileExit, QStringLiteral("E&xit"), QStringLiteral("Exit|Quits the application"), MainImage(7), 7, file);
    connect(actFileExit, &QAction::triggered, this, [this] { Command([this] { close(); }); });
}

void TfrmDruvExplorerZQ::CreateControls()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    mnuFile->addAction(actFileNew);
    mnuFile->addAction(actFileOpen);
    mnuFile->addAction(actFileSave);
    mnuFile->addAction(actFileSaveAs);
    mnuFile->addAction(actFileClose);
    mnuFile->addSeparator();
    mnuFile->addAction(actFileExit);
    mnuTools = menuBar()->addMenu(QStringLiteral("Tools"));
    mnuTools->addAction(actToolsOptions);
    mnuHelp = menuBar()->addMenu(QStringLiteral("Help"));
    mnuHelp->addAction(actHelpAbout);

    tbMain = addToolBar(QStringLiteral("Tools"));
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setIconSize(QSize(32, 32));
    tbMain->setMovable(false);
    tbMain->addAction(actFileNew);
    tbMain->addAction(actFileSave);
    tbMain->addAction(actFileSaveAs);
    tbMain->addAction(actFileOpen);
    tbMain->addAction(actFileClose);
    tbMain->addSeparator();
    tbMain->addAction(actToolsOptions);
    tbMain->addSeparator();
    tbMain->addAction(actHelpAbout);

    stbDown = statusBar();
    stbDown->setObjectName(QStringLiteral("stbDown"));
    stbVersion = new QLabel(stbDown);
    stbVersion->setObjectName(QStringLiteral("stbVersion"));
    stbVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stbVersion->setMinimumWidth(50);
    stbDown->addPermanentWidget(stbVersion);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* pnlLeft = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* lblConnections = new QLabel(QStringLiteral("Connections"), pnlLeft);
    lblConnections->setFrameShape(QFrame::StyledPanel);
    leftLayout->addWidget(lblConnections);
    tvLeft = new QTreeWidget(pnlLeft);
    tvLeft->setObjectName(QStringLiteral("tvLeft"));
    tvLeft->setHeaderHidden(true);
    tvLeft->setColumnCount(1);
    tvLeft->setMouseTracking(true); // hot tracking
    tvLeft->setContextMenuPolicy(Qt::CustomContextMenu);
    tvLeft->setEditTriggers(QAbstractItemView::SelectedClicked);
    tvLeft->setItemDelegate(new TTreeEditDelegate(this, tvLeft));
    tvLeft->installEventFilter(this);
    leftLayout->addWidget(tvLeft);

    pnlPage = new QWidget(splitter);
    pnlPage->setObjectName(QStringLiteral("pnlPage"));
    auto* pageLayout = new QVBoxLayout(pnlPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pnlPageTitle = new QFrame(pnlPage);
    pnlPageTitle->setObjectName(QStringLiteral("pnlPageTitle"));
    static_cast<QFrame*>(pnlPageTitle)->setFrameShape(QFrame::StyledPanel);
    auto* titleLayout = new QHBoxLayout(pnlPageTitle);
    lblPageTitle = new QLabel(QStringLiteral("Properties"), pnlPageTitle);
    lblPageTitle->setObjectName(QStringLiteral("lblPageTitle"));
    QFont titleFont = lblPageTitle->font();
    titleFont.setBold(true);
    lblPageTitle->setFont(titleFont);
    titleLayout->addWidget(lblPageTitle);
    pageLayout->addWidget(pnlPageTitle);
    pnlPageContainer = new QWidget(pnlPage);
    pnlPageContainer->setObjectName(QStringLiteral("pnlPageContainer"));
    auto* containerLayout = new QVBoxLayout(pnlPageContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(pnlPageContainer, 1);

    splitter->addWidget(pnlLeft);
    splitter->addWidget(pnlPage);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({261, 995 - 261});
    setCentralWidget(splitter);

    pmTree = new QMenu(this);
    pmTree->setObjectName(QStringLiteral("pmTree"));

    connect(tvLeft, &QTreeWidget::currentItemChanged, this, &TfrmDruvExplorerZQ::tvLeftCurrentChanged);
    connect(tvLeft, &QTreeWidget::itemExpanded, this, &TfrmDruvExplorerZQ::tvLeftExpanded);
    connect(tvLeft, &QWidget::customContextMenuRequested, this, &TfrmDruvExplorerZQ::tvLeftContextMenu);
    connect(tvLeft->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        FState &= ~esEditing;
        UpdateActions();
    });
    connect(qApp, &QApplication::focusChanged, this, &TfrmDruvExplorerZQ::pnlPageContainerExit);
    for (QMenu* menu : {mnuFile, mnuTools, mnuHelp, pmTree})
        connect(menu, &QMenu::aboutToShow, this, &TfrmDruvExplorerZQ::UpdateActions);

    resize(995, 619);
    GuiCenterOnScreen(*this);
}

void TfrmDruvExplorerZQ::Command(const std::function<void()>& handler)
{
    if (FShown) {
        GuardGuiHandler(this, handler);
    } else {
        // Before the window shows, a box would open behind it: failures join the start-up message.
        try {
            handler();
        } catch (const zq::EAbort&) {
        } catch (...) {
            FStartupError += (FStartupError.isEmpty() ? QString() : QStringLiteral("\n\n")) + CurrentExceptionMessage();
        }
    }
    UpdateActions();
}

// ---- Window events ------------------------------------------------------------------------------------

void TfrmDruvExplorerZQ::closeEvent(QCloseEvent* event)
{
    bool close = false;
    GuardGuiHandler(this, [this, &close] {
        SavePage();
        close = QuerySaveStorage() != TSaveAnswer::Cancel;
    });
    UpdateActions();
    if (close)
        event->accept();
    else
        event->ignore();
}

void TfrmDruvExplorerZQ::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    if (!FStartupError.isEmpty()) {
        // Queued: the box comes up over the window that is now on the screen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString message = std::exchange(FStartupError, QString());
                ShowErrorMessage(this, message);
            },
            Qt::QueuedConnection);
    }
}

bool TfrmDruvExplorerZQ::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tvLeft && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        bool handled = false;
        GuardGuiHandler(this, [&] { handled = tvLeftKeyDown(key->key(), key->modifiers()); });
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Root node and storage ----------------------------------------------------------------------------

TDruvRootNodeZQ* TfrmDruvExplorerZQ::RootNode() const
{
    return static_cast<TDruvRootNodeZQ*>(FRootNode.get());
}

QTreeWidgetItem* TfrmDruvExplorerZQ::ItemOfNode(const TDruvBaseNodeZQ* node) const
{
    return FNodeDictionary.value(node, nullptr);
}

TDruvBaseNodeZQ* TfrmDruvExplorerZQ::NodeOfItem(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TDruvBaseNodeZQ*>(item->data(0, NodeRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* TfrmDruvExplorerZQ::AddTreeNode(QTreeWidgetItem* parentItem, TDruvBaseNodeZQ* node)
{
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tvLeft);
    item->setText(0, node->Name());
    item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    SetItemImage(item, node->ImageIndex());
    node->SetOnAddNode([this](TDruvBaseNodeZQ* n) { NodeAdded(n); });
    node->SetOnDeleteNode([this](TDruvBaseNodeZQ* n) { NodeDeleted(n); });
    node->SetOnRenaming([this](TDruvBaseNodeZQ* n) { NodeRenaming(n); });
    node->SetOnChangeName([this](TDruvBaseNodeZQ* n) { NodeNameChanged(n); });
    node->SetOnBeginWait([this](TDruvBaseNodeZQ* n) { NodeBeginWait(n); });
    node->SetOnEndWait([this](TDruvBaseNodeZQ* n) { NodeEndWait(n); });
    node->SetOnChangeActive([this](TDruvBaseNodeZQ* n) { NodeActiveChanged(n); });
    FNodeDictionary.insert(node, item);
    SetHasChildren(item, node->CanExpand());
    return item;
}

void TfrmDruvExplorerZQ::SetItemImage(QTreeWidgetItem* item, int imageIndex)
{
    item->setData(0, ImageIndexRole, imageIndex);
    item->setIcon(0, zqDruvExplorerImages::TreeImage(imageIndex));
}

void TfrmDruvExplorerZQ::SetHasChildren(QTreeWidgetItem* item, bool value)
{
    item->setChildIndicatorPolicy(value ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TfrmDruvExplorerZQ::CreateRootNode(bool start, bool emptyStorage)
{
    const TWait wait(this);
    const TUpdateBracket update(tvLeft);
    CloseStorage();
    FRootNode.reset(CreateNode<TDruvRootNodeZQ>(FOptions.get()));
    TDruvRootNodeZQ* root = RootNode();
    // A new storage has no file yet (the first save asks for one): it must not read the aliases of
    // a DruvAliases.ini that happens to be in the working folder.
    if (emptyStorage)
        root->SetFileName(QString());
    else if (start && root->FileName().isEmpty())
        root->SetFileName(QDir::current().absoluteFilePath(QStringLiteral("DruvAliases.ini")));
    QTreeWidgetItem* item = AddTreeNode(nullptr, root);
    if (start)
        item->setExpanded(true);
}

void TfrmDruvExplorerZQ::CloseStorage()
{
    const TWait wait(this);
    ShowPage(nullptr);
    {
        const QSignalBlocker block(tvLeft);
        tvLeft->clear();
    }
    FNodeDictionary.clear();
    FRootNode.reset();
}

bool TfrmDruvExplorerZQ::Open(bool showDialog)
{
    if (InState(esOpening) || QuerySaveStorage() == TSaveAnswer::Cancel)
        return false;
    // The dialog runs outside the wait bracket: no wait cursor over it.
    const TStateFlag opening(this, esOpening);
    const bool existed = FRootNode != nullptr;
    if (!existed)
        CreateRootNode(false, false);
    QString fileName = RootNode()->FileName();
    if (showDialog) {
        TGuiFileDialogZQ dialog;
        dialog.Title = QStringLiteral("Select Connection Alias Storage File");
        dialog.FileName = fileName;
        dialog.Filter = kAliasFileFilter;
        dialog.DefaultExt = kAliasFileExt;
        const QString chosen = GuiOpenFileName(this, dialog);
        if (chosen.isEmpty()) {
            if (!existed)
                CloseStorage();
            return false;
        }
        fileName = chosen;
    }
    const TWait wait(this);
    const TUpdateBracket update(tvLeft);
    ReopenStorage(fileName);
    return true;
}

void TfrmDruvExplorerZQ::ReopenStorage(const QString& fileName)
{
    const TStateFlag opening(this, esOpening);
    TDruvRootNodeZQ* root = RootNode();
    QTreeWidgetItem* top = ItemOfNode(root);
    root->SetActive(false);
    root->Clear();
    DeleteChildItems(top);
    SetHasChildren(top, root->CanExpand());
    top->setExpanded(false);
    root->SetFileName(fileName);
    top->setText(0, root->Name());
    top->setExpanded(true); // activates the root: tvLeftExpanded
}

bool TfrmDruvExplorerZQ::IsPageModified() const
{
    return FPage && FPage->Modified();
}

void TfrmDruvExplorerZQ::SavePage()
{
    if (IsPageModified())
        FPage->SaveData();
}

void TfrmDruvExplorerZQ::UpdatePageState()
{
    if (FPage)
        FPage->UpdateState();
}

TfrmDruvExplorerZQ::TSaveAnswer TfrmDruvExplorerZQ::QuerySaveStorage()
{
    const TDruvRootNodeZQ* root = RootNode();
    if (!root || !root->Modified())
        return TSaveAnswer::Discard;
    TSaveAnswer answer = TSaveAnswer::Save;
    if (FOptions->ShowConfirmations()) {
        // A new storage has no file name yet: it is named by its node.
        const QString name = root->FileName().isEmpty() ? root->Name() : root->FileName();
        switch (GuiAskYesNoCancel(this, QStringLiteral("One or more connection aliases in %1 have been modified.\r\n\r\n"
                                                       "Press Yes if you want to save the changes, No to ignore them and "
                                                       "Cancel to continue working with the connection alias file.")
                                            .arg(name))) {
        case TGuiAnswerZQ::Yes:
            answer = TSaveAnswer::Save;
            break;
        case TGuiAnswerZQ::No:
            answer = TSaveAnswer::Discard;
            break;
        case TGuiAnswerZQ::Ok:
        case TGuiAnswerZQ::Cancel:
            answer = TSaveAnswer::Cancel;
            break;
        }
    }
    // A storage without file name that the user does not name is not saved: nothing goes on.
    if (answer == TSaveAnswer::Save && !SaveStorage(QString()))
        answer = TSaveAnswer::Cancel;
    return answer;
}

bool TfrmDruvExplorerZQ::SaveStorage(const QString& fileName)
{
    TDruvRootNodeZQ* root = RootNode();
    if (!root)
        return true;
    SavePage();
    QString target = fileName;
    if (target.isEmpty() && root->FileName().isEmpty()) {
        TGuiFileDialogZQ dialog;
        dialog.Title = QStringLiteral("Save Connection Alias Storage File As");
        dialog.Filter = kAliasFileFilter;
        dialog.DefaultExt = kAliasFileExt;
        target = GuiSaveFileName(this, dialog);
        if (target.isEmpty())
            return false;
    }
    if (!target.isEmpty() && !SameFile(target, root->FileName())) {
        SaveStorageAs(target);
        return true;
    }
    const TWait wait(this);
    root->Save();
    return true;
}

void TfrmDruvExplorerZQ::SaveStorageAs(const QString& fileName)
{
    const TWait wait(this);
    TDruvRootNodeZQ* root = RootNode();
    // Every alias of the storage, with the node's name and the alias's values, is collected in
    // memory and replaces the target in one step: a failure leaves the target as it was, and the
    // file that was open is not touched. A new file is owner-only: it may hold passwords.
    const QString target = QFileInfo(fileName).absoluteFilePath();
    zq::platform::IniFile storage;
    for (int i = 0; i < root->Count(); ++i) {
        const TDruvBaseNodeZQ* node = root->GetNode(i);
        const TDruvClientAliasZQ* source = node->Alias();
        if (!source)
            continue;
        TDruvClientAliasZQ alias;
        alias.Assign(source);
        alias.SetName(node->Name());
        alias.WriteTo(storage);
    }
    zq::platform::TextEncoding encoding;
    if (QString reason; !zq::platform::replaceFile(target, storage.fileBytes(encoding),
                                                   zq::platform::NewFileMode::OwnerOnly, reason))
        throw zq::EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, reason));
    // The new file holds the whole storage: the window switches to it without asking to save the
    // aliases into the file that was open.
    ReopenStorage(target);
}

void TfrmDruvExplorerZQ::RevertRootFileName()
{
    TDruvRootNodeZQ* root = RootNode();
    if (!root)
        return;
    const TStateFlag opening(this, esOpening);
    root->SetFileName(root->Aliases()->FileName());
}

// ---- Pages ----------------------------------------------------------------------------------------------

void TfrmDruvExplorerZQ::ShowPage(TDruvBaseNodeZQ* node)
{
    const TWait wait(this);
    const TUpdateBracket update(pnlPageContainer);
    if (FPage && FPage->ObjectNode() != node)
        DropPage();
    pnlPageTitle->setVisible(node != nullptr);
    if (!node)
        return;
    if (!FPage) {
        if (TfrmDruvBaseNodeZQ* page = node->CreateFrame()) {
            FPage = page;
            page->setParent(pnlPageContainer);
            pnlPageContainer->layout()->addWidget(page);
            connect(page, &TfrmDruvBaseNodeZQ::Changed, this, &TfrmDruvExplorerZQ::UpdateActions);
            if (const QMenu* popup = page->GetPopup())
                pmTree->addActions(popup->actions());
            page->show();
        }
    }
    if (FPage)
        FPage->LoadData();
    lblPageTitle->setText(node->KindName());
}

void TfrmDruvExplorerZQ::DropPage()
{
    if (!FPage)
        return;
    pmTree->clear();
    TfrmDruvBaseNodeZQ* page = std::exchange(FPage, nullptr);
    // Still connected: a command of the page that replaced it (an alias deleting itself, a
    // deferred new alias) updates the actions when it ends.
    pnlPageContainer->layout()->removeWidget(page);
    page->Release();
    // One of the page's own handlers may be running (an alias that deletes itself): the page goes
    // once control is back in the event loop.
    page->deleteLater();
}

// ---- Wait cursor ----------------------------------------------------------------------------------------

void TfrmDruvExplorerZQ::BeginWait()
{
    if (++FWaitCount != 1 || FDestroying)
        return;
    GuiBeginBusy();
    FBusy = true;
    TDruvScreenCursorZQ::Instance().SetCursor(TDruvScreenCursorZQ::csWindowWait, crHourGlass);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmDruvExplorerZQ::EndWait()
{
    if (FWaitCount <= 0)
        return;
    if (--FWaitCount != 0 || FDestroying)
        return;
    TDruvScreenCursorZQ::Instance().SetCursor(TDruvScreenCursorZQ::csWindowWait, crDefault);
    // The pending events are processed; what the user did during the wait is dropped.
    FBusy = false;
    GuiEndBusy();
}

// ---- Actions --------------------------------------------------------------------------------------------

void TfrmDruvExplorerZQ::UpdateActions()
{
    GuardGuiHandler(this, [this] {
        const TDruvRootNodeZQ* root = RootNode();
        actFileClose->setEnabled(root != nullptr);
        actFileSave->setEnabled((root && root->Modified()) || IsPageModified());
        actFileSaveAs->setEnabled(root != nullptr);
        if (FPage)
            FPage->UpdateActions();
    });
}

void TfrmDruvExplorerZQ::actFileNewExecute()
{
    SavePage();
    if (QuerySaveStorage() == TSaveAnswer::Cancel)
        return;
    CreateRootNode(true, true);
    tvLeft->setCurrentItem(tvLeft->topLevelItem(0));
}

void TfrmDruvExplorerZQ::actFileOpenExecute()
{
    SavePage();
    Open(true);
}

void TfrmDruvExplorerZQ::actFileCloseExecute()
{
    SavePage();
    if (QuerySaveStorage() != TSaveAnswer::Cancel)
        CloseStorage();
}

void TfrmDruvExplorerZQ::actFileSaveExecute()
{
    SaveStorage(QString());
}

void TfrmDruvExplorerZQ::actFileSaveAsExecute()
{
    if (!RootNode())
        return;
    SavePage();
    TGuiFileDialogZQ dialog;
    dialog.Title = QStringLiteral("Save Connection Alias Storage File As");
    dialog.FileName = RootNode()->FileName();
    dialog.Filter = kAliasFileFilter;
    dialog.DefaultExt = kAliasFileExt;
    const QString fileName = GuiSaveFileName(this, dialog);
    if (!fileName.isEmpty())
        SaveStorage(fileName);
}

void TfrmDruvExplorerZQ::actToolsOptionsExecute()
{
    if (TfrmDruvExplorerOptionsZQ::Execute(*FOptions))
        FOptions->Save();
}

void TfrmDruvExplorerZQ::actHelpAboutExecute()
{
    TfrmDruvAboutZQ::Execute();
}

// ---- Node events ----------------------------------------------------------------------------------------

void TfrmDruvExplorerZQ::NodeAdded(TDruvBaseNodeZQ* node)
{
    QTreeWidgetItem* parentItem = ItemOfNode(node->Parent());
    if (ItemOfNode(node) || !parentItem)
        return;
    const TWait wait(this);
    QTreeWidgetItem* item = AddTreeNode(parentItem, node);
    parentItem->setExpanded(true);
    tvLeft->setCurrentItem(item);
}

void TfrmDruvExplorerZQ::NodeDeleted(TDruvBaseNodeZQ* node)
{
    QTreeWidgetItem* item = ItemOfNode(node);
    if (!item)
        return;
    const TWait wait(this);
    const TUpdateBracket update(tvLeft);
    // The node goes, and the edits of its page with it; the selection moves to the parent before
    // the items go, so that no page is made for a node that is being destroyed.
    if (FPage && FPage->ObjectNode() == node)
        DropPage();
    ForgetChildItems(item);
    FNodeDictionary.remove(node);
    QTreeWidgetItem* parentItem = item->parent();
    QTreeWidgetItem* current = tvLeft->currentItem();
    if (current == item || IsDescendant(current, item))
        tvLeft->setCurrentItem(parentItem);
    delete item;
    if (parentItem && parentItem->childCount() == 0) {
        const TDruvBaseNodeZQ* parentNode = NodeOfItem(parentItem);
        SetHasChildren(parentItem, parentNode && parentNode->CanExpand());
    }
}

void TfrmDruvExplorerZQ::NodeRenaming(TDruvBaseNodeZQ* node)
{
    if (QTreeWidgetItem* item = ItemOfNode(node))
        tvLeft->editItem(item, 0);
}

void TfrmDruvExplorerZQ::NodeNameChanged(TDruvBaseNodeZQ* node)
{
    if (node == FRootNode.get()) {
        // A new file name reopens the storage from that file (Open asks to save the aliases into
        // the file that was open first). Kept storage: the root goes back to its file.
        if (InState(esOpening))
            return;
        bool opened = false;
        try {
            opened = Open(false);
        } catch (...) {
            RevertRootFileName();
            throw;
        }
        if (!opened)
            RevertRootFileName();
        return;
    }
    if (QTreeWidgetItem* item = ItemOfNode(node))
        item->setText(0, node->Name());
}

void TfrmDruvExplorerZQ::NodeActiveChanged(TDruvBaseNodeZQ* node)
{
    QTreeWidgetItem* item = ItemOfNode(node);
    if (!item)
        return;
    {
        const TWait wait(this);
        const TUpdateBracket update(tvLeft);
        if (node->Active()) {
            if (item->childCount() == 0 && node->Count() > 0)
                for (int i = 0; i < node->Count(); ++i)
                    AddTreeNode(item, node->GetNode(i));
            SetHasChildren(item, item->childCount() > 0);
            if (InState(esExpanding))
                item->setExpanded(true);
        } else {
            DeleteChildItems(item);
            SetHasChildren(item, node->CanExpand());
            // Collapsed, so that expanding it again activates the node.
            item->setExpanded(false);
        }
        // The page belongs to the current item: the node an expansion activates becomes current
        // (its page shows through the selection change); another node's change leaves the page.
        if (tvLeft->currentItem() == item)
            ShowPage(node);
        else if (InState(esExpanding))
            tvLeft->setCurrentItem(item);
        SetItemImage(item, node->ImageIndex());
    }
    UpdatePageState();
}

void TfrmDruvExplorerZQ::NodeBeginWait(TDruvBaseNodeZQ* /*node*/)
{
    BeginWait();
}

void TfrmDruvExplorerZQ::NodeEndWait(TDruvBaseNodeZQ* /*node*/)
{
    EndWait();
}

void TfrmDruvExplorerZQ::ForgetChildItems(QTreeWidgetItem* item)
{
    std::vector<const TDruvBaseNodeZQ*> nodes;
    CollectNodes(item, nodes);
    // The nodes of these items may be gone already (a deactivated node drops its children before
    // it reports): their page is released unsaved, and the pointers are only compared.
    for (const TDruvBaseNodeZQ* child : nodes) {
        if (FPage && FPage->ObjectNode() == child)
            DropPage();
        FNodeDictionary.remove(child);
    }
}

void TfrmDruvExplorerZQ::DeleteChildItems(QTreeWidgetItem* item)
{
    if (!item || item->childCount() == 0)
        return;
    ForgetChildItems(item);
    if (IsDescendant(tvLeft->currentItem(), item))
        tvLeft->setCurrentItem(item);
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
}

void TfrmDruvExplorerZQ::OptionsChanged(TObject* /*sender*/)
{
    bool tracing = false;
    QString traceFileName;
    DruvGetTracing(tracing, traceFileName);
    if (FOptions->Tracing() != tracing
        || (FOptions->Tracing() && FOptions->TraceFileName().compare(traceFileName, Qt::CaseInsensitive) != 0))
        DruvSetTracing(FOptions->Tracing(), FOptions->TraceFileName());
    SetShowHints(FOptions->ShowHints());
    UpdatePageState();
}

void TfrmDruvExplorerZQ::SetShowHints(bool value)
{
    if (value == FShowHints)
        return;
    FShowHints = value;
    // While hints are off, an application filter drops the tool tips of the window's widgets.
    if (value) {
        FHintFilter.reset();
    } else {
        FHintFilter = std::make_unique<THintFilter>(this);
        qApp->installEventFilter(FHintFilter.get());
    }
}

// ---- Tree events ----------------------------------------------------------------------------------------

void TfrmDruvExplorerZQ::tvLeftCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (FRevertingSelection)
        return;
    Command([&] {
        try {
            SavePage();
        } catch (...) {
            // The page keeps its edits and its node stays selected, so that the user can mend them.
            if (previous && ItemOfNode(NodeOfItem(previous)) == previous) {
                FRevertingSelection = true;
                tvLeft->setCurrentItem(previous);
                FRevertingSelection = false;
            }
            throw;
        }
        ShowPage(NodeOfItem(current));
    });
}

void TfrmDruvExplorerZQ::tvLeftExpanded(QTreeWidgetItem* item)
{
    TDruvBaseNodeZQ* node = NodeOfItem(item);
    if (!node || node->Active())
        return;
    bool activated = false;
    Command([&] {
        SavePage();
        // The question comes before the wait bracket: no wait cursor over it.
        if (node->Modified() && FOptions->ShowConfirmations()
            && GuiAskOkCancel(this, QStringLiteral("To continue changes should be saved. Do you want to apply the "
                                                   "changes for %1?")
                                        .arg(node->Name()))
                   != TGuiAnswerZQ::Ok)
            return;
        const TWait wait(this);
        // The node that expands is saved (not the selected one, which may be another).
        node->Save();
        const TStateFlag expanding(this, esExpanding);
        node->SetActive(true);
        activated = true;
    });
    // Qt cannot refuse an expansion: a node that did not open is collapsed again. The item is
    // looked up afresh, as a failure may have taken it away.
    if (!activated && ItemOfNode(node) == item && item->isExpanded())
        item->setExpanded(false);
}

void TfrmDruvExplorerZQ::tvLeftContextMenu(const QPoint& position)
{
    Command([&] {
        if (QTreeWidgetItem* item = tvLeft->itemAt(position))
            tvLeft->setCurrentItem(item);
    });
    if (!pmTree->isEmpty())
        pmTree->popup(tvLeft->viewport()->mapToGlobal(position));
}

bool TfrmDruvExplorerZQ::tvLeftKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // The page's commands have their keys (Delete, F2) also while the tree has the focus.
    if (InState(esEditing))
        return false;
    const QKeySequence pressed(QKeyCombination(modifiers & ~Qt::KeypadModifier, Qt::Key(key)));
    const QList<QAction*> actions = pmTree->actions();
    for (QAction* action : actions) {
        if (action->isSeparator() || action->shortcut().isEmpty() || action->shortcut() != pressed)
            continue;
        UpdateActions();
        if (action->isEnabled())
            action->trigger();
        UpdateActions();
        return true;
    }
    return false;
}

bool TfrmDruvExplorerZQ::tvLeftEditing(QTreeWidgetItem* item)
{
    bool allowed = false;
    Command([&] {
        SavePage();
        const TDruvBaseNodeZQ* node = NodeOfItem(item);
        allowed = node && node->CanRename();
        if (allowed)
            FState |= esEditing;
    });
    return allowed;
}

void TfrmDruvExplorerZQ::tvLeftEdited(QTreeWidgetItem* item, const QString& text)
{
    Command([&] {
        FState &= ~esEditing;
        TDruvBaseNodeZQ* node = NodeOfItem(item);
        if (!node)
            return;
        try {
            node->SetName(text);
            ShowPage(node);
        } catch (...) {
            if (ItemOfNode(node) == item)
                item->setText(0, node->Name());
            throw;
        }
    });
}

void TfrmDruvExplorerZQ::pnlPageContainerExit(QWidget* old, QWidget* now)
{
    // Leaving the page for another control of the window saves it. A move into the tree is left to
    // the tree: a change of the selection saves the page (and reports a refused edit) itself.
    if (!old || !now || !pnlPageContainer->isAncestorOf(old) || pnlPageContainer->isAncestorOf(now)
        || now->window() != this || now == tvLeft || tvLeft->isAncestorOf(now))
        return;
    Command([this] { SavePage(); });
}
