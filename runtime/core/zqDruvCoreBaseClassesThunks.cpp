// Callback thunks: libffi closures that call a method of a bound object.
#include "zqDruvCoreBaseClasses.h"
#include "zqDruvCore.h"

#include <ffi.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

struct TDruvFuncWrapperZQ::TClosureZQ
{
    ffi_closure* Closure = nullptr;
    ffi_cif Cif{};
    std::vector<ffi_type*> ArgTypes;
    void* Self = nullptr;
    TInvokerZQ Invoker = nullptr;
    TArgKindZQ ResultKind = TArgKindZQ::SInt32;

    // Guards Running and Cleared; Idle is signalled when a running call of a cleared thunk
    // returns.
    std::mutex Lock;
    std::condition_variable Idle;
    int Running = 0;
    bool Cleared = false;

    ~TClosureZQ()
    {
        if (Closure)
            ffi_closure_free(Closure);
    }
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
    {
        std::lock_guard guard(closure->Lock);
        if (closure->Cleared) {
            // A late call through a retired thunk: the object may be gone.
            WriteFailure(closure->ResultKind, result);
            return;
        }
        ++closure->Running;
    }
    TCallFrameZQ frame{closure, callFrames};
    callFrames = &frame;
    try {
        closure->Invoker(closure->Self, result, args);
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

// Thunks that were cleared while the RFC library may still call them; freed after it is unloaded.
std::mutex retiredLock;
std::vector<std::unique_ptr<TClosureZQ>>& RetiredThunks()
{
    static std::vector<std::unique_ptr<TClosureZQ>> retired;
    return retired;
}

} // namespace

TDruvFuncWrapperZQ::TDruvFuncWrapperZQ(void* self, TInvokerZQ invoker, TArgKindZQ resultKind,
                                       std::vector<TArgKindZQ> argKinds)
    : FSelfPtr(self), FInvoker(invoker), FResultKind(resultKind), FArgKinds(std::move(argKinds))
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

    auto closure = std::make_unique<TClosureZQ>();
    closure->Self = FSelfPtr;
    closure->Invoker = FInvoker;
    closure->ResultKind = FResultKind;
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

    FClosure = closure.release();
    FCallAddress = code;
    return FCallAddress;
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
