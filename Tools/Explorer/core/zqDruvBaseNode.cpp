#include "zqDruvBaseNode.h"

#include "host/zqHostExceptions.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>

namespace {

IDruvPageFactoryZQ* gPageFactory = nullptr;
IDruvExplorerPrompterZQ* gPrompter = nullptr;

/// A failure where nothing may propagate (destruction) goes to the warning output.
void ReportSwallowed(const char* where)
{
    try {
        throw;
    } catch (const zq::Exception& error) {
        qWarning("%s: %s", where, qUtf8Printable(error.message()));
    } catch (const std::exception& error) {
        qWarning("%s: %s", where, error.what());
    } catch (...) {
        qWarning("%s: unknown exception", where);
    }
}

} // namespace

// ---- The process-wide page factory and prompter ------------------------------------------------------

IDruvPageFactoryZQ* TDruvExplorerUiZQ::PageFactory()
{
    return gPageFactory;
}

void TDruvExplorerUiZQ::SetPageFactory(IDruvPageFactoryZQ* factory)
{
    gPageFactory = factory;
}

IDruvExplorerPrompterZQ* TDruvExplorerUiZQ::Prompter()
{
    return gPrompter;
}

void TDruvExplorerUiZQ::SetPrompter(IDruvExplorerPrompterZQ* prompter)
{
    gPrompter = prompter;
}

void TDruvNodeDeleterZQ::operator()(TDruvBaseNodeZQ* node) const
{
    if (node)
        node->Free();
}

// ---- Construction and destruction --------------------------------------------------------------------

TDruvBaseNodeZQ::TDruvBaseNodeZQ(const QString& name) : FName(name)
{
}

TDruvBaseNodeZQ::~TDruvBaseNodeZQ()
{
    // Free() has already destroyed the children while the object was whole; this is for a node
    // that got new children meanwhile.
    try {
        Clear();
    } catch (...) {
        ReportSwallowed("Destroying the children of a node");
    }
}

void TDruvBaseNodeZQ::AfterConstruction()
{
    FModified = false;
}

void TDruvBaseNodeZQ::BeforeDestruction()
{
    FState |= int(TState::nsDestroying);
    try {
        SetActive(false);
    } catch (...) {
        ReportSwallowed("Deactivating a node that is being destroyed");
    }
    SetParent(nullptr);
}

void TDruvBaseNodeZQ::Free()
{
    try {
        BeforeDestruction();
    } catch (...) {
        ReportSwallowed("Preparing the destruction of a node");
    }
    // Whatever BeforeDestruction managed: the node must not stay in its parent's list.
    if (FParent) {
        FParent->DetachChildNode(this);
        FParent = nullptr;
    }
    // The children go while this node is still whole (their destruction may ask it for its
    // connection or options).
    try {
        Clear();
    } catch (...) {
        ReportSwallowed("Destroying the children of a node");
    }
    // Freed from inside its own activation or deactivation (a forced disconnect during a list's
    // search drops the alias node's children): SetActive deletes it once that step has returned.
    if (InState(TState::nsActiveChanging)) {
        FFreeWhenIdle = true;
        return;
    }
    delete this;
}

// ---- Children ------------------------------------------------------------------------------------------

TDruvBaseNodeZQ* TDruvBaseNodeZQ::GetNode(int index) const
{
    if (index < 0 || index >= Count())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FList[std::size_t(index)].get();
}

int TDruvBaseNodeZQ::IndexOf(const TDruvBaseNodeZQ* child) const
{
    for (std::size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == child)
            return int(i);
    return -1;
}

void TDruvBaseNodeZQ::AddChildNode(TDruvBaseNodeZQ* child)
{
    FList.emplace_back(child);
    if (!InState(TState::nsActiveChanging))
        Fire(FOnAddNode, child);
}

TDruvBaseNodeZQ* TDruvBaseNodeZQ::DetachChildNode(TDruvBaseNodeZQ* child)
{
    const auto it = std::find_if(FList.begin(), FList.end(), [child](const TDruvNodePtrZQ& p) { return p.get() == child; });
    if (it == FList.end())
        return nullptr;
    TDruvBaseNodeZQ* released = it->release();
    FList.erase(it);
    return released;
}

void TDruvBaseNodeZQ::RemoveChildNode(TDruvBaseNodeZQ* child)
{
    if (!InState(TState::nsActiveChanging))
        Fire(FOnDeleteNode, child);
    if (!DetachChildNode(child))
        return;
    if (!child->InState(TState::nsDestroying)) {
        // Taken out and freed, as an owning list does; the child is whole until then.
        child->FParent = nullptr;
        child->Free();
    }
}

void TDruvBaseNodeZQ::Clear()
{
    std::vector<TDruvNodePtrZQ> list = std::move(FList);
    FList.clear();
    // The last child first, as an owning list frees; each one's destruction fires OnDeleteNode of
    // this node through RemoveChildNode, which no longer finds it in the list.
    while (!list.empty())
        list.pop_back();
}

void TDruvBaseNodeZQ::SetParent(TDruvBaseNodeZQ* value)
{
    if (value == FParent)
        return;
    for (const TDruvBaseNodeZQ* node = value; node; node = node->FParent)
        if (node == this)
            throw zq::Exception(QStringLiteral("A node cannot be put under itself or one of its children"));
    BeforeChangeParent();
    if (FParent) {
        if (!FParent->InState(TState::nsActiveChanging))
            FParent->Fire(FParent->FOnDeleteNode, this);
        FParent->DetachChildNode(this);
        FParent = nullptr;
    }
    FParent = value;
    if (value)
        value->AddChildNode(this);
    AfterChangeParent();
    if (!value || !value->InState(TState::nsActiveChanging))
        Update();
}

// ---- State ---------------------------------------------------------------------------------------------

bool TDruvBaseNodeZQ::InState(TState state) const
{
    return (FState & int(state)) != 0;
}

TDruvExplorerOptionsZQ* TDruvBaseNodeZQ::ExplorerOptions() const
{
    return FParent ? FParent->ExplorerOptions() : nullptr;
}

TDruvClientCompConnectionZQ* TDruvBaseNodeZQ::Connection() const
{
    return FParent ? FParent->Connection() : nullptr;
}

TDruvClientCustomAliasListZQ* TDruvBaseNodeZQ::Aliases() const
{
    return FParent ? FParent->Aliases() : nullptr;
}

TDruvClientAliasZQ* TDruvBaseNodeZQ::Alias() const
{
    return FParent ? FParent->Alias() : nullptr;
}

QString TDruvBaseNodeZQ::KindName() const
{
    return FName;
}

bool TDruvBaseNodeZQ::Active() const
{
    return false;
}

void TDruvBaseNodeZQ::SetActive(bool value)
{
    if (value == Active())
        return;
    FState |= int(TState::nsActiveChanging);
    try {
        if (value)
            DoOpen();
        else
            DoClose();
        if (!FFreeWhenIdle)
            DoChangeActive();
    } catch (...) {
        FState &= ~int(TState::nsActiveChanging);
        if (FFreeWhenIdle)
            delete this;
        throw;
    }
    FState &= ~int(TState::nsActiveChanging);
    if (FFreeWhenIdle)
        delete this;
}

int TDruvBaseNodeZQ::ImageIndex() const
{
    return -1;
}

void TDruvBaseNodeZQ::SetName(const QString& value)
{
    if (value == FName)
        return;
    ValidateName(value);
    FName = value;
    DoChangeName();
}

// ---- Operations ----------------------------------------------------------------------------------------

void TDruvBaseNodeZQ::Open()
{
    if (Active())
        throw zq::Exception(QStringLiteral("Node is already active"));
    SetActive(true);
}

void TDruvBaseNodeZQ::Close()
{
    if (!Active())
        throw zq::Exception(QStringLiteral("Node is already inactive"));
    SetActive(false);
}

void TDruvBaseNodeZQ::Save()
{
    if (!FModified)
        return;
    InternalSave();
    FModified = false;
}

void TDruvBaseNodeZQ::Rename()
{
    Fire(FOnRenaming, this);
}

void TDruvBaseNodeZQ::Update()
{
    for (TDruvBaseNodeZQ* node = this; node; node = node->FParent) {
        if (node->InState(TState::nsActiveChanging) || node->InState(TState::nsDestroying))
            break;
        node->FModified = true;
    }
}

void TDruvBaseNodeZQ::BeginWait()
{
    Fire(FOnBeginWait, this);
}

void TDruvBaseNodeZQ::EndWait()
{
    Fire(FOnEndWait, this);
}

TfrmDruvBaseNodeZQ* TDruvBaseNodeZQ::CreateFrame()
{
    IDruvPageFactoryZQ* factory = TDruvExplorerUiZQ::PageFactory();
    return factory ? factory->CreateFrame(*this) : nullptr;
}

bool TDruvBaseNodeZQ::CanEdit() const
{
    return true;
}

bool TDruvBaseNodeZQ::CanDelete() const
{
    return false;
}

bool TDruvBaseNodeZQ::CanInsert() const
{
    return false;
}

bool TDruvBaseNodeZQ::CanRename() const
{
    return false;
}

bool TDruvBaseNodeZQ::CanExpand() const
{
    return true;
}

void TDruvBaseNodeZQ::Delete()
{
}

// ---- Overridable steps -------------------------------------------------------------------------------

void TDruvBaseNodeZQ::DoOpen()
{
}

void TDruvBaseNodeZQ::DoClose()
{
    // Only a save clears Modified: edits made before a connect survive its disconnect.
    ForEachChild([](TDruvBaseNodeZQ* child) { child->SetActive(false); });
}

void TDruvBaseNodeZQ::InternalSave()
{
    ForEachChild([](TDruvBaseNodeZQ* child) { child->Save(); });
}

void TDruvBaseNodeZQ::ForEachChild(const std::function<void(TDruvBaseNodeZQ*)>& action)
{
    std::vector<TDruvBaseNodeZQ*> children;
    children.reserve(FList.size());
    for (const TDruvNodePtrZQ& child : FList)
        children.push_back(child.get());
    for (std::size_t i = 0; i < children.size(); ++i) {
        TDruvBaseNodeZQ* child = children[i];
        // A handler may have removed (and freed) a child meanwhile. While the list is unchanged
        // each child is still at its place, so a function list of thousands costs no search.
        if ((i < FList.size() && FList[i].get() == child) || IndexOf(child) >= 0)
            action(child);
    }
}

void TDruvBaseNodeZQ::ValidateName(const QString& name)
{
    if (name.isEmpty())
        throw zq::Exception(QStringLiteral("Name of %1 cannot be empty.").arg(KindName()));
}

void TDruvBaseNodeZQ::DoChangeName()
{
    Fire(FOnChangeName, this);
}

void TDruvBaseNodeZQ::BeforeChangeParent()
{
}

void TDruvBaseNodeZQ::AfterChangeParent()
{
}

void TDruvBaseNodeZQ::DoChangeActive()
{
    Fire(FOnChangeActive, this);
}

void TDruvBaseNodeZQ::Fire(const TDruvNodeEventZQ& event, TDruvBaseNodeZQ* node)
{
    // A copy: the handler may replace the node's handler or free the node.
    if (const TDruvNodeEventZQ handler = event)
        handler(node);
}
