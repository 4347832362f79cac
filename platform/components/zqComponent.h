#pragma once
// The component model: TPersistent, a value that can be assigned and can name properties read and
// written by code, and TComponent, a named object that an owner owns and destroys.
//
// Creating and destroying. A component is built in two phases: CreateComponent<T>(owner, ...)
// runs the constructor (which inserts the component into its owner) and then AfterConstruction,
// when the object is whole, so an override sees its exact class. Free() (or TComponentPtr, or the
// owner's destruction) runs the mirror image while the object is still whole:
//   1. csDestroying is set on the component and everything it owns;
//   2. BeforeDestruction (only when AfterConstruction had completed);
//   3. free notification: every component linked by FreeNotification gets
//      Notification(this, opRemove), the most recently linked first;
//   4. the owned components are freed, the last one first;
//   5. the owner removes the component and gets Notification(this, opRemove);
//   6. the C++ destructors run.
// Plain `delete` skips step 2 and delivers steps 3-5 from ~TComponent, after the derived parts
// are gone; use Free(). The QObject parent is never set: the component model alone owns.
//
// Freeing from inside a call. A component marks the calls it makes with TComponentCallGuard (the
// RFC components do around their calls and the events raised from them). Free() of a component
// that is, or owns one that is, inside such a call (an event handler freeing its component or the
// form that owns it) is deferred, like a host form's Release: nothing is torn down while the call
// runs, and once the last call inside the component has returned, the Free is posted to the event
// loop of the component's thread, where it runs after every frame of the call has unwound. As
// with QObject::deleteLater, that takes an application object (QCoreApplication) and its event
// loop, or QCoreApplication::sendPostedEvents(). Until then the component stays whole and owned;
// freeing it or its owner again, or freeing its owner once the call has returned, is safe.
// A call also holds what the component works on (SetCallDependency: a data set's function
// component, and that one's connection component), so a handler's Free() of those waits too.
//
// Freeing from another thread. A component's events may run on another thread (a server
// connection's worker). A Free() requested on a thread other than the component's is never carried
// out there: it is posted to the component's thread as above, and when the requesting thread is
// inside a call (TComponentCallGuard on that thread), only once its outermost call has returned.
// Such calls are counted per thread, apart from the component's own, so the component's thread
// still frees at once what no call of its own uses (and waits, as the destructors do, for the
// other threads' work).
//
// Names. Name is empty or an identifier (a letter or "_", then letters, digits, "_"), unique
// among the owner's components without regard to case; SetName raises zq::EComponentError
// otherwise. FindComponent looks a name up without regard to case, in constant time.
//
// Roots. A named component without owner is a root (a form or data module): FindRootComponent
// finds a live one by name, so that a form can refer to the components of another form.
//
// Notification. The owner gets Notification(component, opInsert) from the component's constructor
// (only the TComponent part exists then) and Notification(component, opRemove) when it leaves.
// FreeNotification links two components both ways: each is told when the other is freed. There
// is no broadcast to the owner's other components; a component that holds a reference asks for
// free notification.
//
// Properties are Q_PROPERTYs of the descendants (zqComponentStreaming.h says how they stream);
// Name is a property too, stored in the form's object header rather than as a property line.
//
// Thread rule: a component tree belongs to one thread at a time.

#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QThread>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/zqHostExceptions.h"
#include "host/zqHostObject.h"

#pragma GCC visibility push(default)

class TFiler;
class TComponent;

namespace zq {

/// A misuse of the component model: an invalid or duplicate name, a class registered twice.
class EComponentError : public Exception
{
public:
    using Exception::Exception;
};

namespace platform {
struct ComponentStreamAccess;
}

} // namespace zq

/// A value that can be copied into another by Assign and can name properties that code reads and
/// writes (DefineProperties, zqFiler.h). Persistent values with Qt properties are QObjects or
/// Q_GADGETs deriving from TPersistent (a gadget needs RegisterPersistentGadget<T>(), below, for
/// its DefineProperties to be called by the streaming).
class TPersistent : public TObject
{
public:
    /// Copies source's values into this object. The default hands over to source->AssignTo(this);
    /// raises zq::EConvertError "Cannot assign a <source class> to a <class>" (source "nil" when
    /// null) when neither side knows the other.
    virtual void Assign(const TPersistent* source);
    /// Names the properties that code reads and writes; the default names none.
    virtual void DefineProperties(TFiler& filer);

protected:
    /// Copies this object's values into dest; the default raises the conversion error above.
    virtual void AssignTo(TPersistent* dest) const;
};

/// Lets the streaming reach TPersistent::DefineProperties of a Q_GADGET sub-object of class T,
/// which Qt's metadata does not know to be persistent. Call once, before loading or saving.
template <class T>
void RegisterPersistentGadget()
{
    static_assert(std::is_base_of_v<TPersistent, T>);
    if (!QMetaType::hasRegisteredConverterFunction<T*, TPersistent*>())
        QMetaType::registerConverter<T*, TPersistent*>([](T* value) { return static_cast<TPersistent*>(value); });
}

enum TOperation { opInsert, opRemove };

/// csLoading from the start of a form load until the component's Loaded; csReading while the
/// loader sets its properties and resolves its references; csWriting while it is saved;
/// csDesigning when it is edited in a designer; csDestroying from the start of Free().
enum TComponentStateFlag : std::uint8_t {
    csLoading = 0x01,
    csReading = 0x02,
    csWriting = 0x04,
    csDesigning = 0x08,
    csDestroying = 0x10,
};
Q_DECLARE_FLAGS(TComponentState, TComponentStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComponentState)

template <class T, class... TArgs>
T* CreateComponent(TComponent* owner, TArgs&&... args);

class TComponent : public QObject, public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName STORED false)

public:
    /// Inserts the component into owner (when given). Create through CreateComponent.
    explicit TComponent(TComponent* owner);

    /// Destroys the component (see the top of this header).
    void Free();

    /// Runs once the object is whole, when created through CreateComponent or a class
    /// registration; the base does nothing.
    virtual void AfterConstruction();
    /// Runs at the start of Free() when AfterConstruction had completed; the base marks the
    /// component and its owned components csDestroying.
    virtual void BeforeDestruction();

    [[nodiscard]] TComponent* Owner() const { return m_owner; }
    [[nodiscard]] const QString& Name() const { return m_name; }
    void SetName(const QString& value);

    [[nodiscard]] int ComponentCount() const { return int(m_components.size()); }
    /// Raises zq::EListError outside 0 .. ComponentCount() - 1.
    [[nodiscard]] TComponent* Components(int index) const;
    /// The owned component of that name (without regard to case); null when none or name empty.
    [[nodiscard]] TComponent* FindComponent(QStringView name) const;
    /// Takes a component without owner into this one's list (its name must be free here); in a
    /// csDesigning owner it becomes csDesigning too. Raises zq::EComponentError when component
    /// is this one or one of its owners.
    void InsertComponent(TComponent* component);
    /// Releases an owned component without destroying it; it has no owner afterwards.
    void RemoveComponent(TComponent* component);
    /// Frees every owned component, the last one first.
    void DestroyComponents();

    /// Any thread may ask (a worker that runs a handler sees csDestroying); only the component's
    /// own thread changes it.
    [[nodiscard]] TComponentState ComponentState() const
    {
        return TComponentState::fromInt(m_state.load(std::memory_order_relaxed));
    }
    /// Sets or clears csDesigning, on the owned components too when setChildren.
    void SetDesigning(bool value, bool setChildren = true);

    /// Links this component and component both ways: each gets Notification(other, opRemove)
    /// when the other is freed. Linking twice keeps one link; null or this does nothing.
    void FreeNotification(TComponent* component);
    /// Undoes FreeNotification.
    void RemoveFreeNotification(TComponent* component);

    /// Runs LoadedOpen now when a form load still owes it to this component; does nothing
    /// otherwise. A component whose open needs another one open first calls it on that one, so
    /// that the form opens whatever the order of its components.
    void ApplyLoadedOpen();

    /// Whether this component or one it owns is inside a call (TComponentCallGuard).
    [[nodiscard]] bool InCall() const;
    /// Whether a Free() of this component waits for a call to return.
    [[nodiscard]] bool FreeDeferred() const { return m_freeDeferred; }

protected:
    /// Use Free().
    ~TComponent() override;

    /// Called after a form load has set every property and resolved every reference, in creation
    /// order; the base clears csLoading. An override calls the base first.
    virtual void Loaded();
    /// Runs once per form load, after Loaded has run on every component of the form: the place
    /// for the opens that the form asks for (an Active or Prepared value stored as True), which
    /// may need other components of the form. The loader runs it on the components in creation
    /// order, unless ApplyLoadedOpen ran it earlier. The base does nothing.
    virtual void LoadedOpen();
    /// component was inserted into or removed from this owner, or a component linked by free
    /// notification is being freed (still whole). The base does nothing.
    virtual void Notification(TComponent* component, TOperation operation);
    /// Sets csDestroying here and on the owned components.
    void Destroying();
    /// Names the component this one's calls work on (null: none), which a call holds as well
    /// (TComponentCallGuard, on the component's own thread, along the chain of dependencies up to
    /// two deep). A descendant keeps it up to date as its reference changes.
    void SetCallDependency(TComponent* value) noexcept { m_callDependency = value; }
    /// Marks the start and the end of a call of this component; a Free() requested in between is
    /// deferred (top of this header). Pair them exactly, on one thread; TComponentCallGuard does
    /// for a scope.
    /// Answers whether the call runs on the component's own thread, for LeaveCall(bool).
    bool EnterCall() noexcept
    {
        if (QThread::currentThreadId() == m_threadId.load(std::memory_order_relaxed)) {
            ++m_callDepth;
            return true;
        }
        return EnterCallChecked();
    }
    void LeaveCall() noexcept { LeaveCall(OnOwnThread()); }
    /// The thread check of the matching EnterCall, so that it is made once a call.
    void LeaveCall(bool ownThread) noexcept
    {
        if (ownThread && (--m_callDepth > 0 || deferredFrees.load(std::memory_order_relaxed) == 0))
            return;
        LeaveCallChecked(ownThread);
    }

private:
    template <class T, class... TArgs>
    friend T* CreateComponent(TComponent* owner, TArgs&&... args);
    friend struct zq::platform::ComponentStreamAccess;
    friend class TComponentCallGuard;
    struct Links;

    void CompleteConstruction();
    void Teardown();
    void ValidateRename(const TComponent* component, const QString& newName) const;
    void IndexName(TComponent* component);
    void UnindexName(TComponent* component);
    void RegisterRoot();
    void UnregisterRoot();
    void PostDeferredFree();
    /// Posts Free() to the component's thread; any thread.
    void PostFree();
    [[nodiscard]] bool OnOwnThread() const;
    bool EnterCallChecked() noexcept;
    /// LeaveCall on another thread, or when a free may wait for this call.
    void LeaveCallChecked(bool ownThread) noexcept;

    /// Deferred frees of the process: while none waits, leaving a call costs one load.
    static std::atomic<int> deferredFrees;

protected:
    /// Forgets the remembered thread when the object moves to another one.
    bool event(QEvent* event) override;

private:

    TComponent* m_owner = nullptr;
    TComponent* m_callDependency = nullptr; // SetCallDependency
    QString m_name;
    std::vector<TComponent*> m_components;
    std::unique_ptr<Links> m_links; // name index and free-notification links, made on first use
    /// Sets or clears flags in m_state; on the component's thread.
    void SetState(TComponentState flags, bool on)
    {
        if (on)
            m_state.fetch_or(flags.toInt(), std::memory_order_relaxed);
        else
            m_state.fetch_and(~flags.toInt(), std::memory_order_relaxed);
    }

    std::atomic<TComponentState::Int> m_state{0};
    bool m_constructed = false; // AfterConstruction completed
    bool m_tornDown = false;
    bool m_root = false; // in the registry of FindRootComponent
    bool m_openOwed = false; // a form load has yet to run LoadedOpen
    /// The component's thread as QThread::currentThreadId() gives it, so that the check of a
    /// call costs one compare; null after a move until the new thread's first call.
    mutable std::atomic<Qt::HANDLE> m_threadId{QThread::currentThreadId()};
    int m_callDepth = 0;        // calls of this component under way (EnterCall, LeaveCall)
    bool m_freeDeferred = false; // Free() waits for a call to return
    bool m_freePosted = false;   // ... and is posted to the event loop
};

/// Marks a component as inside a call for the guard's scope (null: nothing), on the component's
/// thread or on another one (top of this header). On the component's thread the components it
/// depends on (SetCallDependency) count as inside the call too: those the call began with,
/// whatever a handler changes meanwhile. Another thread's frees wait for its calls anyway.
class TComponentCallGuard final
{
public:
    explicit TComponentCallGuard(TComponent* component) noexcept : m_component(component)
    {
        if (!component)
            return;
        m_ownThread = component->EnterCall();
        if (m_ownThread && component->m_callDependency) [[unlikely]]
            HoldDependencies();
    }
    ~TComponentCallGuard()
    {
        if (m_heldCount > 0) [[unlikely]]
            ReleaseDependencies();
        if (m_component)
            m_component->LeaveCall(m_ownThread);
    }
    TComponentCallGuard(const TComponentCallGuard&) = delete;
    TComponentCallGuard& operator=(const TComponentCallGuard&) = delete;

private:
    // Out of line: most calls have no dependency, and their guard stays two inline tests.
    void HoldDependencies() noexcept;
    void ReleaseDependencies() noexcept;

    // The dependencies held: a data set's function component and that one's connection.
    static constexpr std::uint8_t HeldCount = 2;
    TComponent* m_component;
    bool m_ownThread = false;
    std::uint8_t m_heldCount = 0;
    bool m_heldOwnThread[HeldCount];
    TComponent* m_held[HeldCount];
};

/// The live root component of that name (without regard to case), the one named first when
/// several share it; null when none. Any thread; the answer is only safe to use on the thread
/// that owns that component.
[[nodiscard]] TComponent* FindRootComponent(QStringView name);

/// Calls Free() on the component: for std::unique_ptr.
struct TComponentDeleter
{
    void operator()(TComponent* component) const { component->Free(); }
};
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentDeleter>;

/// Creates a component of class T owned by owner (may be null): the constructor T(owner, args...),
/// then AfterConstruction. When AfterConstruction raises, the component is destroyed as by Free()
/// but without BeforeDestruction (it pairs with a completed AfterConstruction), and the exception
/// passes on.
template <class T, class... TArgs>
T* CreateComponent(TComponent* owner, TArgs&&... args)
{
    static_assert(std::is_base_of_v<TComponent, T>);
    T* component = new T(owner, std::forward<TArgs>(args)...);
    static_cast<TComponent*>(component)->CompleteConstruction();
    return component;
}

#pragma GCC visibility pop
