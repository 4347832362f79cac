#pragma once
// The page base: the frame on which a node kind edits or shows its node's data. The main window
// hosts one page at a time, merges the page's popup into the tree's popup and runs the page's
// UpdateActions at its one action-update point. UI thread only.

#include <QFrame>

#include <functional>

class QAction;
class QMenu;
class QToolButton;
class TDruvBaseNodeZQ;

class TfrmDruvBaseNodeZQ : public QFrame
{
    Q_OBJECT

public:
    /// A page for the node (not owned); Modified is clear.
    explicit TfrmDruvBaseNodeZQ(TDruvBaseNodeZQ* node, QWidget* parent = nullptr);
    ~TfrmDruvBaseNodeZQ() override;

    /// The node the page edits; null once the window has released the page.
    [[nodiscard]] TDruvBaseNodeZQ* ObjectNode() const { return FObjectNode; }
    /// The page holds edits not yet written into its node.
    [[nodiscard]] bool Modified() const { return FModified; }
    void SetModified(bool value);
    /// True without node or while the node is active; otherwise not CanEdit.
    [[nodiscard]] bool ReadOnly() const;

    virtual void UpdateControls();
    /// The base clears Modified and updates the controls; an override fills its controls from
    /// the node first and calls this last.
    virtual void LoadData();
    /// The base marks the node modified (when the page is) and clears Modified; an override
    /// writes its controls into the node first and calls this last.
    virtual void SaveData();
    void UpdateState();
    /// The popup whose commands the window merges into the tree's popup; null in the base.
    [[nodiscard]] virtual QMenu* GetPopup();
    /// Sets the enabled state of the page's actions from its node; the window calls it after each
    /// command, on selection change and before a menu shows.
    virtual void UpdateActions();

    /// The change handler of the page's edit controls: sets Modified.
    void OnChangeControl();
    /// The change handler of controls on which others depend: OnChangeControl, then UpdateControls.
    void OnChangeAndUpdateControl();

    /// Sets the enabled state of a control and, for a container, of its children (the state of a
    /// child is also off when its parent is disabled). A button driven by an action is left alone
    /// with its children; with skipSelf only the children are set.
    static void EnableControls(bool enabled, QWidget* control, bool skipSelf);

    /// The window drops the page: it forgets its node and disables itself, so that nothing it
    /// still receives before it is deleted reaches the node (which may be gone).
    void Release();

signals:
    /// Modified or the state of the page's commands may have changed; also sent by a released
    /// page whose command has just ended.
    void Changed();

protected:
    /// Runs a handler of the page through the guard unless the page was released; then tells the
    /// window (Changed), which updates its actions.
    void Guarded(const std::function<void()>& handler);
    /// Runs the handler later, through Guarded, once the command that asks for it has returned and
    /// the event loop runs the call: for a command that replaces this page (selecting another tree
    /// item). Nothing runs when the page has been released or deleted meanwhile.
    void Deferred(const std::function<void()>& handler);
    /// A new action of the page: in the page's action list, its shortcut working while the focus
    /// is inside the page (the window gives it to the tree through its popup), and its trigger
    /// running the handler through Guarded.
    QAction* CreateAction(const std::function<void()>& handler);
    /// A button of the page that the action drives (caption, picture, hint, enabled state).
    QToolButton* CreateActionButton(QAction* action, const QString& name);

private:
    TDruvBaseNodeZQ* FObjectNode;
    bool FModified = false;
};
