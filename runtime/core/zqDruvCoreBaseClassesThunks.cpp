// Callback thunks: libffi closures that call a method of a bound object.
#include "zqDruvCoreBaseClasses.h"
#include "zqDruvCore.h"

#include <ffi.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace {
/// Closures alive: handed out or kept for reuse.
std::atomic<std::size_t> closureCount{0};
} // namespace

struct TDruvFuncWrapperZQ::TClosureZQ
{
    ffi_closure* Closure = nullptr;
    void* Code = nullptr;
    ffi_cif Cif{};
    std::vector<ffi_type*> ArgTypes;
    void* Self = nullptr;
    TInvokerZQ Invoker = nullptr;
    TArgKindZQ ResultKind = TArgKindZQ::SInt32;
    // Made by a wrapper that opted in to handing retired thunks on.
    bool Reusable = false;

    // Guards Running and Cleared; Idle is signalled when a running call of a cleared thunk
    // returns.
    std::mutex Lock;
    std::condition_variable Idle;
    int Running = 0;
    bool Cleared = false;

    TClosureZQ() { ++closureCount; }
    ~TClosureZQ()
    {
        if (Closure)
            ffi_closure_free(Closure);
        --closureCount;
    }
    TClosureZQ(const TClosureZQ&) = delete;
    TClosureZQ& operator=(const TClosureZQ&) = delete;
};

namespace {

using TClosureZQ = TDruvFuncWrapperZQ::TClosureZQ;
using TArgKindZQ = TDruvFuncWrapperZQ::TArgKindZQ;

ffi_type* FfiType(TArgKindZQ kind)
{
    switch (kind) {
    case TArgKindZQ::Pointer:
        return &ffi_type_pointer;
    case TArgKindZQ::SInt32:
        return &ffi_type_sint32;
    case TArgKindZQ::UInt32:
        return &ffi_type_uint32;
    case TArgKindZQ::Void:
        return &ffi_type_void;
    }
    return &ffi_type_pointer;
}

/// The answer of a call that cannot run or that raised: RFC_EXTERNAL_FAILURE (15), the RFC
/// library's code for a failure in custom code, or null for a pointer result.
void WriteFailure(TArgKindZQ kind, void* result)
{
    switch (kind) {
    case TArgKindZQ::Pointer:
        *static_cast<void**>(result) = nullptr;
        break;
    case TArgKindZQ::SInt32:
    case TArgKindZQ::UInt32:
        *static_cast<std::int64_t*>(result) = RFC_EXTERNAL_FAILURE;
        break;
    case TArgKindZQ::Void:
        break;
    }
}

void TraceCallbackFailure(const std::exception_ptr& failure) noexcept
{
    try {
        if (!TDruvEnvironmentZQ::IsTracing())
            return;
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const zq::Exception& error) {
            text = error.message();
        } catch (const std::exception& error) {
            text = QString::fromUtf8(error.what());
        } catch (...) {
            text = QStringLiteral("unknown exception");
        }
        TDruvEnvironmentZQ::Trace(QStringLiteral("TDruvFuncWrapperZQ"),
                                  QStringLiteral("Callback raised an exception: ") + text.replace(u'\n', u' '));
    } catch (...) {
        // Nothing may leave a callback, not even a failed trace line.
    }
}

/// The calls running through thunks on this thread, innermost first (frames on the stack), so that
/// a method that clears its own thunk does not wait for itself.
struct TCallFrameZQ
{
    const TClosureZQ* Closure;
    TCallFrameZQ* Outer;
};
thread_local TCallFrameZQ* callFrames = nullptr;

void Dispatch(ffi_cif*, void* result, void** args, void* data)
{
    auto* closure = static_cast<TClosureZQ*>(data);
    void* self = nullptr;
    {
        std::lock_guard guard(closure->Lock);
        if (closure->Cleared) {
            // A late call through a retired thunk: the object may be gone.
            WriteFailure(closure->ResultKind, result);
            return;
        }
        ++closure->Running;
        self = closure->Self;
    }
    TCallFrameZQ frame{closure, callFrames};
    callFrames = &frame;
    try {
        closure->Invoker(self, result, args);
    } catch (...) {
        TraceCallbackFailure(std::current_exception());
        WriteFailure(closure->ResultKind, result);
    }
    callFrames = frame.Outer;
    std::lock_guard guard(closure->Lock);
    // Every return is told, not only the last: a method clearing its own thunk waits for the
    // count to fall to its own calls, not to zero.
    --closure->Running;
    if (closure->Cleared)
        closure->Idle.notify_all();
}

// Thunks that were cleared while the RFC library may still call them; handed out again to a wrapper
// of the same method once no call runs through them, freed after the library is unloaded.
std::mutex retiredLock;
std::vector<std::unique_ptr<TClosureZQ>>& RetiredThunks()
{
    static std::vector<std::unique_ptr<TClosureZQ>> retired;
    return retired;
}

} // namespace

TDruvFuncWrapperZQ::TDruvFuncWrapperZQ(void* self, TInvokerZQ invoker, TArgKindZQ resultKind,
                                       std::vector<TArgKindZQ> argKinds, TThunkReuseZQ reuse)
    : FSelfPtr(self), FInvoker(invoker), FResultKind(resultKind), FArgKinds(std::move(argKinds)), FReuse(reuse)
{
}

TDruvFuncWrapperZQ::~TDruvFuncWrapperZQ()
{
    Clear();
}

void* TDruvFuncWrapperZQ::GetCallAddress()
{
    if (FCallAddress)
        return FCallAddress;
    if (TakeRetired())
        return FCallAddress;

    auto closure = std::make_unique<TClosureZQ>();
    closure->Self = FSelfPtr;
    closure->Invoker = FInvoker;
    closure->ResultKind = FResultKind;
    closure->Reusable = FReuse == TThunkReuseZQ::SameMethod;
    for (TArgKindZQ kind : FArgKinds)
        closure->ArgTypes.push_back(FfiType(kind));

    void* code = nullptr;
    closure->Closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    const bool made = closure->Closure && code &&
                      ffi_prep_cif(&closure->Cif, FFI_DEFAULT_ABI, unsigned(closure->ArgTypes.size()),
                                   FfiType(FResultKind), closure->ArgTypes.data()) == FFI_OK &&
                      ffi_prep_closure_loc(closure->Closure, &closure->Cif, &Dispatch, closure.get(), code) == FFI_OK;
    if (!made)
        throw zq::Exception(QStringLiteral("Function wrapper cannot get the call address."));

    closure->Code = code;
    FClosure = closure.release();
    FCallAddress = code;
    return FCallAddress;
}

bool TDruvFuncWrapperZQ::TakeRetired()
{
    if (FReuse != TThunkReuseZQ::SameMethod)
        return false;
    std::lock_guard guard(retiredLock);
    std::vector<std::unique_ptr<TClosureZQ>>& retired = RetiredThunks();
    for (auto it = retired.begin(); it != retired.end(); ++it) {
        TClosureZQ& closure = **it;
        // Never the one just retired here: after Clear the wrapper's address changes.
        if (!closure.Reusable || &closure == FLastRetired || closure.Invoker != FInvoker ||
            closure.ResultKind != FResultKind || closure.ArgTypes.size() != FArgKinds.size())
            continue;
        bool sameArgs = true;
        for (std::size_t index = 0; index < FArgKinds.size(); ++index)
            sameArgs = sameArgs && closure.ArgTypes[index] == FfiType(FArgKinds[index]);
        if (!sameArgs)
            continue;
        {
            std::lock_guard closureGuard(closure.Lock);
            // A call that began before the Clear still runs through it (a method that cleared its own
            // thunk): its count belongs to the old owner.
            if (closure.Running != 0)
                continue;
            closure.Self = FSelfPtr;
            closure.Cleared = false;
        }
        FClosure = it->release();
        FCallAddress = FClosure->Code;
        // Order does not matter here: the last one takes the place of the taken one.
        std::swap(*it, retired.back());
        retired.pop_back();
        return true;
    }
    return false;
}

std::size_t TDruvFuncWrapperZQ::ThunkCount()
{
    return closureCount.load();
}

void TDruvFuncWrapperZQ::Clear()
{
    if (!FClosure)
        return;
    int ownCalls = 0;
    for (const TCallFrameZQ* frame = callFrames; frame; frame = frame->Outer)
        ownCalls += frame->Closure == FClosure ? 1 : 0;
    {
        std::unique_lock lock(FClosure->Lock);
        FClosure->Cleared = true;
        FClosure->Idle.wait(lock, [this, ownCalls] { return FClosure->Running == ownCalls; });
    }
    std::lock_guard guard(retiredLock);
    RetiredThunks().emplace_back(FClosure);
    FLastRetired = FClosure;
    FClosure = nullptr;
    FCallAddress = nullptr;
}

void DruvReleaseRetiredThunks()
{
    std::vector<std::unique_ptr<TClosureZQ>> released;
    {
        std::lock_guard guard(retiredLock);
        released.swap(RetiredThunks());
    }
}
