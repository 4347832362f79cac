#pragma once
// The explorer's node model. Everything the explorer's tree shows is a node: the alias file, its
// aliases, the function lists and groups of a connected alias and single functions. A node owns
// its children, tracks activation, unsaved changes and renames, and reports every change through
// seven events that the main window listens to. Node kinds fill in the virtual operations.
//
// Nodes are made with CreateNode<T>(...) and destroyed with Free() (or TDruvNodePtrZQ), so that
// BeforeDestruction runs while the object is still whole. UI thread only.

#include "zqDruvCoreBaseClasses.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TDruvExplorerOptionsZQ;
class TDruvClientCompConnectionZQ;
class TDruvClientCustomAliasListZQ;
class TDruvClientAliasZQ;
class TDruvBaseNodeZQ;
class TfrmDruvBaseNodeZQ;

/// A node event: the node the event is about.
using TDruvNodeEventZQ = std::function<void(TDruvBaseNodeZQ* node)>;

/// Makes the page frames of the nodes. The explorer's Widgets library installs one; without a
/// factory nodes have no page (tests of the node model run without a screen).
class IDruvPageFactoryZQ
{
public:
    virtual ~IDruvPageFactoryZQ() = default;
    /// A new page frame for the node (the caller owns it), or null for a node kind without page.
    [[nodiscard]] virtual TfrmDruvBaseNodeZQ* CreateFrame(TDruvBaseNodeZQ& node) = 0;
};

/// What node operations ask of the user. The Widgets library installs boxes and file dialogs;
/// tests install answers.
class IDruvExplorerPrompterZQ
{
public:
    virtual ~IDruvExplorerPrompterZQ() = default;
    /// An error box with an OK button.
    virtual void ShowError(const QString& message) = 0;
    /// A file-open dialog; true with the chosen file when the user confirms.
    virtual bool ChooseOpenFile(const QString& title, const QString& initialFolder, const QString& filter,
                                QString& fileName) = 0;
};

/// The process-wide page factory and prompter (null when none is installed). Installing one does
/// not transfer ownership; the installer uninstalls it before freeing it.
class TDruvExplorerUiZQ
{
public:
    [[nodiscard]] static IDruvPageFactoryZQ* PageFactory();
    static void SetPageFactory(IDruvPageFactoryZQ* factory);
    [[nodiscard]] static IDruvExplorerPrompterZQ* Prompter();
    static void SetPrompter(IDruvExplorerPrompterZQ* prompter);
};

struct TDruvNodeDeleterZQ
{
    void operator()(TDruvBaseNodeZQ* node) const;
};
using TDruvNodePtrZQ = std::unique_ptr<TDruvBaseNodeZQ, TDruvNodeDeleterZQ>;

class TDruvBaseNodeZQ : public TObject
{
public:
    enum class TState { nsActiveChanging = 1, nsDestroying = 2 };

    TDruvBaseNodeZQ(const TDruvBaseNodeZQ&) = delete;
    TDruvBaseNodeZQ& operator=(const TDruvBaseNodeZQ&) = delete;

    /// Runs BeforeDestruction (deactivates the node, takes it from its parent), then destroys it
    /// and its children. A node freed while its own SetActive runs is taken from its parent and
    /// emptied at once but deleted when that SetActive returns (the step's error still passes);
    /// its caller must not touch it afterwards.
    void Free();

    [[nodiscard]] int Count() const { return int(FList.size()); }
    /// The indexed child; raises zq::EListError "List index out of bounds (%d)" outside 0..Count-1.
    [[nodiscard]] TDruvBaseNodeZQ* GetNode(int index) const;
    [[nodiscard]] int IndexOf(const TDruvBaseNodeZQ* child) const;

    [[nodiscard]] virtual TDruvExplorerOptionsZQ* ExplorerOptions() const;
    [[nodiscard]] virtual TDruvClientCompConnectionZQ* Connection() const;
    [[nodiscard]] virtual TDruvClientCustomAliasListZQ* Aliases() const;
    [[nodiscard]] virtual TDruvClientAliasZQ* Alias() const;
    [[nodiscard]] virtual QString KindName() const;
    [[nodiscard]] virtual bool Active() const;
    void SetActive(bool value);
    [[nodiscard]] virtual int ImageIndex() const;
    [[nodiscard]] bool Modified() const { return FModified; }
    [[nodiscard]] const QString& Name() const { return FName; }
    void SetName(const QString& value);
    [[nodiscard]] TDruvBaseNodeZQ* Parent() const { return FParent; }
    /// Puts the node under another parent, which owns it from then on (outside the new parent's
    /// activation: OnAddNode, and the node and its new ancestors count as modified). A node taken
    /// from its parent (to another one, or to null) is not freed: with a null parent the caller
    /// owns it again and frees it.
    void SetParent(TDruvBaseNodeZQ* value);
    [[nodiscard]] bool InState(TState state) const;

    /// Raises "Node is already active" / "Node is already inactive".
    void Open();
    void Close();
    /// When modified: InternalSave, then Modified is cleared. Only a save clears Modified.
    void Save();
    /// Fires OnRenaming (the main window starts caption editing).
    void Rename();
    /// Marks this node and its ancestors modified, up to the first one that is being activated
    /// or destroyed.
    void Update();
    /// Destroys every child.
    void Clear();
    void BeginWait();
    void EndWait();

    /// A new page frame for this node from the installed page factory, or null.
    [[nodiscard]] virtual TfrmDruvBaseNodeZQ* CreateFrame();
    [[nodiscard]] virtual bool CanEdit() const;
    [[nodiscard]] virtual bool CanDelete() const;
    [[nodiscard]] virtual bool CanInsert() const;
    [[nodiscard]] virtual bool CanRename() const;
    [[nodiscard]] virtual bool CanExpand() const;
    virtual void Delete();

    const TDruvNodeEventZQ& OnAddNode() const { return FOnAddNode; }
    void SetOnAddNode(TDruvNodeEventZQ value) { FOnAddNode = std::move(value); }
    const TDruvNodeEventZQ& OnDeleteNode() const { return FOnDeleteNode; }
    void SetOnDeleteNode(TDruvNodeEventZQ value) { FOnDeleteNode = std::move(value); }
    const TDruvNodeEventZQ& OnRenaming() const { return FOnRenaming; }
    void SetOnRenaming(TDruvNodeEventZQ value) { FOnRenaming = std::move(value); }
    const TDruvNodeEventZQ& OnChangeName() const { return FOnChangeName; }
    void SetOnChangeName(TDruvNodeEventZQ value) { FOnChangeName = std::move(value); }
    const TDruvNodeEventZQ& OnChangeActive() const { return FOnChangeActive; }
    void SetOnChangeActive(TDruvNodeEventZQ value) { FOnChangeActive = std::move(value); }
    const TDruvNodeEventZQ& OnBeginWait() const { return FOnBeginWait; }
    void SetOnBeginWait(TDruvNodeEventZQ value) { FOnBeginWait = std::move(value); }
    const TDruvNodeEventZQ& OnEndWait() const { return FOnEndWait; }
    void SetOnEndWait(TDruvNodeEventZQ value) { FOnEndWait = std::move(value); }

    template <class T, class... Args>
    friend T* CreateNode(Args&&... args);

protected:
    /// Sets the name (no validation, no event).
    explicit TDruvBaseNodeZQ(const QString& name);
    ~TDruvBaseNodeZQ() override;

    /// Runs once the object is whole: clears Modified.
    virtual void AfterConstruction();
    /// Runs at the start of Free(): marks the node destroying, deactivates it, takes it from its
    /// parent.
    virtual void BeforeDestruction();

    /// Runs when the node becomes active; the base does nothing.
    virtual void DoOpen();
    /// Runs when the node becomes inactive; the base deactivates every child in order. Modified
    /// stays: only a save clears it.
    virtual void DoClose();
    /// The base saves every child in order.
    virtual void InternalSave();
    /// The base raises "Name of %s cannot be empty." (KindName) for an empty name.
    virtual void ValidateName(const QString& name);
    /// The base fires OnChangeName.
    virtual void DoChangeName();
    virtual void BeforeChangeParent();
    virtual void AfterChangeParent();
    void DoChangeActive();

    /// Appends the child (the node owns it from now on); fires OnAddNode unless this node is
    /// being activated or deactivated.
    void AddChildNode(TDruvBaseNodeZQ* child);
    /// Fires OnDeleteNode unless this node is being activated or deactivated, then takes the child
    /// out of the list: a child being destroyed is only taken out, any other child is taken out
    /// and freed.
    void RemoveChildNode(TDruvBaseNodeZQ* child);
    /// Clears Modified without saving: for a node kind whose deactivation drops everything there
    /// was to save (the root node).
    void ClearModified() { FModified = false; }

private:
    void Fire(const TDruvNodeEventZQ& event, TDruvBaseNodeZQ* node);
    /// Runs the action for each child the node has now, in order, skipping those that an earlier
    /// action took away.
    void ForEachChild(const std::function<void(TDruvBaseNodeZQ*)>& action);
    /// RemoveChildNode without freeing: the child leaves the list and belongs to the caller.
    TDruvBaseNodeZQ* DetachChildNode(TDruvBaseNodeZQ* child);

    std::vector<TDruvNodePtrZQ> FList;
    TDruvBaseNodeZQ* FParent = nullptr;
    bool FModified = false;
    QString FName;
    int FState = 0;
    bool FFreeWhenIdle = false;
    TDruvNodeEventZQ FOnAddNode;
    TDruvNodeEventZQ FOnDeleteNode;
    TDruvNodeEventZQ FOnRenaming;
    TDruvNodeEventZQ FOnChangeName;
    TDruvNodeEventZQ FOnChangeActive;
    TDruvNodeEventZQ FOnBeginWait;
    TDruvNodeEventZQ FOnEndWait;
};

/// Constructs a node and runs AfterConstruction; the caller owns the result (Free or a parent).
template <class T, class... Args>
T* CreateNode(Args&&... args)
{
    T* node = new T(std::forward<Args>(args)...);
    try {
        static_cast<TDruvBaseNodeZQ*>(node)->AfterConstruction();
    } catch (...) {
        delete node;
        throw;
    }
    return node;
}
