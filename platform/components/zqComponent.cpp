#include "components/zqComponent.h"

#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace {

// A free posted from another thread hands over what that thread wrote before it: a release here
// and an acquire where the free runs. Qt's event queue orders them already, under a lock that
// ThreadSanitizer cannot see (Qt is not instrumented); this pair makes the order visible to it.
std::atomic<unsigned> postedFrees{0};

// Calls of components of other threads under way on this thread, and the frees requested here
// meanwhile: posted to their components' threads when the outermost call returns.
thread_local int foreignCallDepth = 0;
thread_local std::vector<TComponent*> foreignFrees;

[[nodiscard]] QString nameKey(QStringView name)
{
    return name.toString().toCaseFolded();
}

[[nodiscard]] bool isValidIdent(const QString& name)
{
    if (name.isEmpty() || !(name.front().isLetter() || name.front() == u'_'))
        return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

// The named components without owner, by folded name, in the order they were named. Shared by
// every thread, so locked; never destroyed, as components may outlive static objects.
struct RootRegistry
{
    std::mutex lock;
    QHash<QString, std::vector<TComponent*>> roots;
};

RootRegistry& rootRegistry()
{
    static auto* registry = new RootRegistry;
    return *registry;
}

} // namespace

// The name index of an owner and the free-notification partners of a component. Partners keep
// their link order; an unlinked partner leaves a hole until half of the list is holes, so that
// unlinking stays constant time when one component is linked to many.
struct TComponent::Links
{
    QHash<QString, TComponent*> names;
    std::vector<TComponent*> partners;
    QHash<const TComponent*, std::size_t> partnerIndex;
    std::size_t holes = 0;

    void addPartner(TComponent* partner)
    {
        if (partnerIndex.contains(partner))
            return;
        partnerIndex.insert(partner, partners.size());
        partners.push_back(partner);
    }

    void removePartner(const TComponent* partner)
    {
        const auto found = partnerIndex.constFind(partner);
        if (found == partnerIndex.cend())
            return;
        partners[*found] = nullptr;
        partnerIndex.erase(found);
        if (++holes * 2 > partners.size())
            compact();
    }

    // The most recently linked partner, unlinked from this side; null when none is left.
    TComponent* popPartner()
    {
        while (!partners.empty()) {
            TComponent* partner = partners.back();
            partners.pop_back();
            if (partner) {
                partnerIndex.remove(partner);
                return partner;
            }
            --holes;
        }
        return nullptr;
    }

    void compact()
    {
        std::erase(partners, nullptr);
        holes = 0;
        for (std::size_t i = 0; i < partners.size(); ++i)
            partnerIndex[partners[i]] = i;
    }
};

void TPersistent::Assign(const TPersistent* source)
{
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw zq::EConvertError(QStringLiteral("Cannot assign a nil to a %1").arg(ClassName()));
}

void TPersistent::AssignTo(TPersistent* dest) const
{
    throw zq::EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                                .arg(ClassName(), dest ? dest->ClassName() : QStringLiteral("nil")));
}

void TPersistent::DefineProperties(TFiler& /*filer*/) {}

TComponent::TComponent(TComponent* owner)
{
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    Destroying();
    Teardown();
}

void TComponent::CompleteConstruction()
{
    try {
        AfterConstruction();
    } catch (...) {
        // Whole but not constructed: torn down like Free(), without BeforeDestruction.
        Destroying();
        Teardown();
        delete this;
        throw;
    }
    m_constructed = true;
}

void TComponent::AfterConstruction() {}

void TComponent::BeforeDestruction()
{
    Destroying();
}

void TComponent::Free()
{
    if (!OnOwnThread()) {
        // The tree is the other thread's, and this thread may be inside one of its calls (a
        // handler on a server connection's worker, whose destruction waits for that worker).
        if (foreignCallDepth > 0)
            foreignFrees.push_back(this);
        else
            PostFree();
        return;
    }
    if (m_tornDown)
        return; // already on its way out: a notification handler freed it again
    if (InCall()) {
        // A handler of a running call frees its component or the form: the call's frames still
        // use both. LeaveCall posts the Free once the last call has returned.
        if (!m_freeDeferred) {
            m_freeDeferred = true;
            deferredFrees.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    Destroying();
    if (m_constructed) {
        m_constructed = false;
        BeforeDestruction();
    }
    Teardown();
    delete this;
}

void TComponent::Destroying()
{
    if (ComponentState().testFlag(csDestroying))
        return;
    SetState(csDestroying, true);
    for (TComponent* component : m_components)
        component->Destroying();
}

void TComponent::Teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    UnregisterRoot();
    if (m_freeDeferred) {
        m_freeDeferred = false;
        deferredFrees.fetch_sub(1, std::memory_order_relaxed);
    }
    if (m_links) {
        while (TComponent* partner = m_links->popPartner()) {
            if (partner->m_links)
                partner->m_links->removePartner(this);
            partner->Notification(this, opRemove);
        }
    }
    DestroyComponents();
    if (m_owner)
        m_owner->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    while (!m_components.empty()) {
        TComponent* component = m_components.back();
        if (component->m_tornDown) {
            // Its Free() is further up the stack: let it go without an owner.
            m_components.pop_back();
            UnindexName(component);
            component->m_owner = nullptr;
            continue;
        }
        component->Free(); // leaves the list through RemoveComponent
    }
}

void TComponent::SetName(const QString& value)
{
    if (value == m_name)
        return;
    if (!value.isEmpty() && !isValidIdent(value))
        throw zq::EComponentError(QStringLiteral("'%1' is not a valid component name").arg(value));
    if (!m_owner) {
        UnregisterRoot();
        m_name = value;
        RegisterRoot();
        return;
    }
    m_owner->ValidateRename(this, value);
    m_owner->UnindexName(this);
    m_name = value;
    m_owner->IndexName(this);
}

void TComponent::ValidateRename(const TComponent* component, const QString& newName) const
{
    const TComponent* holder = FindComponent(newName);
    if (holder && holder != component)
        throw zq::EComponentError(QStringLiteral("A component named %1 already exists").arg(newName));
}

void TComponent::IndexName(TComponent* component)
{
    if (component->m_name.isEmpty())
        return;
    if (!m_links)
        m_links = std::make_unique<Links>();
    m_links->names.insert(nameKey(component->m_name), component);
}

void TComponent::UnindexName(TComponent* component)
{
    if (component->m_name.isEmpty() || !m_links)
        return;
    const auto found = m_links->names.constFind(nameKey(component->m_name));
    if (found != m_links->names.cend() && *found == component)
        m_links->names.erase(found);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw zq::EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_components[std::size_t(index)];
}

TComponent* TComponent::FindComponent(QStringView name) const
{
    if (name.isEmpty() || !m_links)
        return nullptr;
    return m_links->names.value(nameKey(name), nullptr);
}

void TComponent::InsertComponent(TComponent* component)
{
    if (!component || component->m_owner == this)
        return;
    if (component->m_owner)
        throw zq::EComponentError(QStringLiteral("Component %1 already has an owner").arg(component->m_name));
    // An owner cycle would never be freed and would free itself without end.
    for (const TComponent* owner = this; owner; owner = owner->m_owner) {
        if (owner == component)
            throw zq::EComponentError(QStringLiteral("Component %1 cannot be owned by itself or by a component it owns")
                                          .arg(component->m_name.isEmpty() ? component->ClassName() : component->m_name));
    }
    ValidateRename(component, component->m_name);
    component->UnregisterRoot();
    m_components.push_back(component);
    IndexName(component);
    component->m_owner = this;
    if (ComponentState().testFlag(csDesigning))
        component->SetDesigning(true);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    if (!component || component->m_owner != this)
        return;
    Notification(component, opRemove);
    // Owners mostly lose their components from the end (DestroyComponents): search from there.
    const auto found = std::find(m_components.rbegin(), m_components.rend(), component);
    if (found != m_components.rend())
        m_components.erase(std::next(found).base());
    UnindexName(component);
    component->m_owner = nullptr;
    component->RegisterRoot();
}

void TComponent::RegisterRoot()
{
    if (m_root || m_owner || m_name.isEmpty() || ComponentState().testFlag(csDestroying) || m_tornDown)
        return;
    RootRegistry& registry = rootRegistry();
    const std::lock_guard guard(registry.lock);
    registry.roots[nameKey(m_name)].push_back(this);
    m_root = true;
}

void TComponent::UnregisterRoot()
{
    if (!m_root)
        return;
    m_root = false;
    RootRegistry& registry = rootRegistry();
    const std::lock_guard guard(registry.lock);
    const auto found = registry.roots.find(nameKey(m_name));
    if (found == registry.roots.end())
        return;
    std::erase(*found, this);
    if (found->empty())
        registry.roots.erase(found);
}

TComponent* FindRootComponent(QStringView name)
{
    if (name.isEmpty())
        return nullptr;
    RootRegistry& registry = rootRegistry();
    const std::lock_guard guard(registry.lock);
    const auto found = registry.roots.constFind(nameKey(name));
    return found == registry.roots.cend() ? nullptr : found->front();
}

void TComponent::SetDesigning(bool value, bool setChildren)
{
    SetState(csDesigning, value);
    if (setChildren) {
        for (TComponent* component : m_components)
            component->SetDesigning(value, true);
    }
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    if (!m_links)
        m_links = std::make_unique<Links>();
    if (!component->m_links)
        component->m_links = std::make_unique<Links>();
    m_links->addPartner(component);
    component->m_links->addPartner(this);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    if (m_links)
        m_links->removePartner(component);
    if (component->m_links)
        component->m_links->removePartner(this);
}

bool TComponent::InCall() const
{
    return m_callDepth > 0
        || std::any_of(m_components.begin(), m_components.end(), [](const TComponent* c) { return c->InCall(); });
}

bool TComponent::OnOwnThread() const
{
    const Qt::HANDLE current = QThread::currentThreadId();
    if (current == m_threadId.load(std::memory_order_relaxed))
        return true;
    if (thread() != QThread::currentThread())
        return false;
    // Moved here: remember this thread. Only the component's own thread writes it.
    m_threadId.store(current, std::memory_order_relaxed);
    return true;
}

bool TComponent::EnterCallChecked() noexcept
{
    const bool own = OnOwnThread();
    if (own)
        ++m_callDepth;
    else
        ++foreignCallDepth;
    return own;
}

bool TComponent::event(QEvent* event)
{
    // Sent on the old thread before the move; the new thread remembers itself at its first check.
    if (event->type() == QEvent::ThreadChange)
        m_threadId.store(nullptr, std::memory_order_relaxed);
    return QObject::event(event);
}

std::atomic<int> TComponent::deferredFrees{0};

void TComponentCallGuard::HoldDependencies() noexcept
{
    for (TComponent* dependency = m_component->m_callDependency; dependency && m_heldCount < HeldCount;
         dependency = dependency->m_callDependency) {
        m_held[m_heldCount] = dependency;
        m_heldOwnThread[m_heldCount] = dependency->EnterCall();
        ++m_heldCount;
    }
}

void TComponentCallGuard::ReleaseDependencies() noexcept
{
    while (m_heldCount > 0) {
        --m_heldCount;
        m_held[m_heldCount]->LeaveCall(m_heldOwnThread[m_heldCount]);
    }
}

void TComponent::LeaveCallChecked(bool ownThread) noexcept
{
    if (!ownThread) {
        if (--foreignCallDepth == 0 && !foreignFrees.empty()) {
            const std::vector<TComponent*> frees = std::exchange(foreignFrees, {});
            for (TComponent* component : frees)
                component->PostFree();
        }
        return;
    }
    // Only this component and its owners can have waited for this call.
    for (TComponent* component = this; component; component = component->m_owner) {
        if (component->m_freeDeferred && !component->m_freePosted && !component->InCall())
            component->PostDeferredFree();
    }
}

void TComponent::PostDeferredFree()
{
    m_freePosted = true;
    PostFree();
}

void TComponent::PostFree()
{
    // Queued on the component itself: when something else frees it first, the event goes with it.
    postedFrees.fetch_add(1, std::memory_order_release);
    QMetaObject::invokeMethod(
        this,
        [this] {
            (void)postedFrees.load(std::memory_order_acquire);
            m_freePosted = false;
            const QString name = m_name;
            // No exception crosses the event loop.
            try {
                Free(); // still inside a call (a nested event loop): waits for the next LeaveCall
            } catch (const std::exception& error) {
                qWarning("Freeing %s failed: %s", qUtf8Printable(name), error.what());
            } catch (...) {
                qWarning("Freeing %s failed", qUtf8Printable(name));
            }
        },
        Qt::QueuedConnection);
}

void TComponent::Loaded()
{
    SetState(csLoading, false);
}

void TComponent::LoadedOpen() {}

void TComponent::ApplyLoadedOpen()
{
    if (!std::exchange(m_openOwed, false))
        return;
    LoadedOpen();
}

void TComponent::Notification(TComponent* /*component*/, TOperation /*operation*/) {}
