#pragma once
// The explorer's main window: on the left the tree of explorer nodes, whose top item is the alias
// storage node, on the right the page of the selected node. The window owns the options, the root
// node and the page shown, keeps the wait cursor, turns node events into tree changes and offers
// the file commands on the alias storage file.
//
// Every handler that Qt calls runs through the shared guard. The enabled state of the actions comes
// from one place (UpdateActions), run after each command, on selection change and before a menu
// shows. Tree items are made lazily: expanding an item activates its node; Qt cannot refuse an
// expansion, so a failed activation collapses the item again. UI thread only.

#include "zqDruvBaseNode.h"
#include "zqDruvClientVclBusy.h"
#include "zqDruvClientVclLoginFrm.h"
#include "zqDruvExplorerPages.h"

#include "components/zqComponent.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QShowEvent;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TDruvExplorerOptionsZQ;
class TDruvRootNodeZQ;
class TfrmDruvBaseNodeZQ;

class TfrmDruvExplorerZQ final : public QMainWindow
{
    Q_OBJECT

public:
    enum TState { esExpanding = 0x1, esOpening = 0x2, esEditing = 0x4 };

    /// Loads the options (a failure leaves the defaults for the session and is reported once the
    /// window shows) and opens the configured alias file, or DruvAliases.ini in the working folder.
    explicit TfrmDruvExplorerZQ(QWidget* parent = nullptr);
    ~TfrmDruvExplorerZQ() override;

    [[nodiscard]] TDruvExplorerOptionsZQ* Options() const { return FOptions.get(); }
    [[nodiscard]] TDruvRootNodeZQ* RootNode() const;
    /// The page now shown, or null.
    [[nodiscard]] TfrmDruvBaseNodeZQ* Page() const { return FPage; }
    [[nodiscard]] bool InState(TState state) const { return (FState & state) != 0; }
    [[nodiscard]] int WaitCount() const { return FWaitCount; }
    [[nodiscard]] QTreeWidgetItem* ItemOfNode(const TDruvBaseNodeZQ* node) const;
    [[nodiscard]] static TDruvBaseNodeZQ* NodeOfItem(const QTreeWidgetItem* item);

    /// Reopens the storage, from a file chosen in the open dialog or from the root's file name.
    /// False when nothing was opened: the user kept the modified storage or cancelled the dialog
    /// (a root made for the dialog is dropped again), or an Open is already running.
    bool Open(bool showDialog);
    /// Nesting wait bracket, a busy state (zqGuiBusy.h): the outermost shows the wait cursor and
    /// processes the pending events except user input, so that no click starts another command in
    /// the middle of this one.
    void BeginWait();
    /// Does nothing without a matching BeginWait. The outermost processes the pending events and
    /// drops the input the user made during the wait.
    void EndWait();

    /// Sets the enabled state of every action (the window's and the page's).
    void UpdateActions();

    // The controls.
    QStatusBar* stbDown;
    QLabel* stbVersion;
    QTreeWidget* tvLeft;
    QWidget* pnlPage;
    QWidget* pnlPageTitle;
    QLabel* lblPageTitle;
    QWidget* pnlPageContainer;
    QToolBar* tbMain;
    QMenu* mnuFile;
    QMenu* mnuTools;
    QMenu* mnuHelp;
    /// The tree's popup: the commands of the page's popup.
    QMenu* pmTree;

    QAction* actFileNew;
    QAction* actFileOpen;
    QAction* actFileClose;
    QAction* actFileSave;
    QAction* actFileSaveAs;
    QAction* actToolsOptions;
    QAction* actHelpAbout;
    QAction* actFileExit;

protected:
    /// Saves the page and asks to save a modified storage; Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class THintFilter;
    class TWait;
    class TStateFlag;
    class TTreeEditDelegate;
    enum class TSaveAnswer { Save, Discard, Cancel };

    void CreateActions();
    void CreateControls();
    /// Runs a command through the guard (before the window shows, its failure joins the start-up
    /// message), then updates the actions.
    void Command(const std::function<void()>& handler);

    QTreeWidgetItem* AddTreeNode(QTreeWidgetItem* parentItem, TDruvBaseNodeZQ* node);
    /// A new root: on the configured file (at start without one: DruvAliases.ini in the working
    /// folder), or with emptyStorage on no file at all; at start its item is expanded (activated).
    void CreateRootNode(bool start, bool emptyStorage);
    void CloseStorage();
    /// Deactivates the root, drops its aliases and reads the file (by expanding the top item).
    void ReopenStorage(const QString& fileName);
    [[nodiscard]] bool IsPageModified() const;
    void ShowPage(TDruvBaseNodeZQ* node);
    /// Releases the page now shown without saving it (its node goes, or another page replaces it).
    void DropPage();
    void SavePage();
    void UpdatePageState();
    TSaveAnswer QuerySaveStorage();
    /// Saves the storage; with a file name other than the root's, the whole storage goes into that
    /// file and the window switches to it. A storage without file name asks for one. False when
    /// the user cancelled that dialog.
    bool SaveStorage(const QString& fileName);
    void SaveStorageAs(const QString& fileName);
    /// Forgets the nodes of the item's descendants; a page of one of them is dropped unsaved.
    void ForgetChildItems(QTreeWidgetItem* item);
    /// Deletes the child items of the item and forgets their nodes; a selection among them moves
    /// to the item.
    void DeleteChildItems(QTreeWidgetItem* item);
    void SetItemImage(QTreeWidgetItem* item, int imageIndex);
    void SetHasChildren(QTreeWidgetItem* item, bool value);
    /// The root's file name back to the file the storage works on, after a rename that did not
    /// reopen it.
    void RevertRootFileName();
    void SetShowHints(bool value);

    // Node events.
    void NodeAdded(TDruvBaseNodeZQ* node);
    void NodeDeleted(TDruvBaseNodeZQ* node);
    void NodeRenaming(TDruvBaseNodeZQ* node);
    void NodeActiveChanged(TDruvBaseNodeZQ* node);
    void NodeBeginWait(TDruvBaseNodeZQ* node);
    void NodeNameChanged(TDruvBaseNodeZQ* node);
    void NodeEndWait(TDruvBaseNodeZQ* node);
    void OptionsChanged(TObject* sender);

    // Tree events.
    void tvLeftCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void tvLeftExpanded(QTreeWidgetItem* item);
    void tvLeftContextMenu(const QPoint& position);
    bool tvLeftKeyDown(int key, Qt::KeyboardModifiers modifiers);
    /// The start of caption editing: saves the page; allowed when the node can be renamed.
    bool tvLeftEditing(QTreeWidgetItem* item);
    /// The end of caption editing: the node's Name; a refused name is put back into the item.
    void tvLeftEdited(QTreeWidgetItem* item, const QString& text);
    void pnlPageContainerExit(QWidget* old, QWidget* now);

    // The commands.
    void actFileNewExecute();
    void actFileOpenExecute();
    void actFileCloseExecute();
    void actFileSaveExecute();
    void actFileSaveAsExecute();
    void actToolsOptionsExecute();
    void actHelpAboutExecute();

    std::unique_ptr<TDruvExplorerUiInstallZQ> FUiInstall;
    std::unique_ptr<TDruvExplorerOptionsZQ> FOptions;
    TComponentPtr<TDruvClientVclLoginZQ> hLogin;
    TComponentPtr<TDruvClientVclConnectionBusyZQ> hBusy;
    TDruvNodePtrZQ FRootNode;
    TfrmDruvBaseNodeZQ* FPage = nullptr;
    QHash<const TDruvBaseNodeZQ*, QTreeWidgetItem*> FNodeDictionary;
    int FState = 0;
    int FWaitCount = 0;
    /// The outermost wait holds a busy state.
    bool FBusy = false;
    bool FDestroying = false;
    bool FRevertingSelection = false;
    bool FShowHints = true;
    std::unique_ptr<QObject> FHintFilter;
    bool FShown = false;
    /// The failures at start (loading the options, opening the storage), reported in one message
    /// once the window shows.
    QString FStartupError;
};
