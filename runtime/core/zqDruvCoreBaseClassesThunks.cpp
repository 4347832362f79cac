// Callback thunks: libffi closures that call a method of a bound object.
#include "zqDruvCoreBaseClasses.h"

#include <ffi.h>

#include <atomic>
#include <mutex>
#include <vector>

struct TDruvFuncWrapperZQ::TClosureZQ
{
    ffi_closure* Closure = nullptr;
    ffi_cif Cif{};
    std::vector<ffi_type*> ArgTypes;
    void* Self = nullptr;
    std::atomic<TInvokerZQ> Invoker{nullptr};
    TArgKindZQ ResultKind = TArgKindZQ::SInt32;

    ~TClosureZQ()
    {
        if (Closure)
            ffi_closure_free(Closure);
    }
};

namespace {

ffi_type* FfiType(TDruvFuncWrapperZQ::TArgKindZQ kind)
{
    switch (kind) {
    case TDruvFuncWrapperZQ::TArgKindZQ::Pointer:
        return &ffi_type_pointer;
    case TDruvFuncWrapperZQ::TArgKindZQ::SInt32:
        return &ffi_type_sint32;
    case TDruvFuncWrapperZQ::TArgKindZQ::UInt32:
        return &ffi_type_uint32;
    }
    return &ffi_type_pointer;
}

// Thunks that were cleared while the RFC library may still call them; freed after it is unloaded.
std::mutex retiredLock;
std::vector<std::unique_ptr<void, void (*)(void*)>>& RetiredThunks()
{
    static std::vector<std::unique_ptr<void, void (*)(void*)>> retired;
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
    const bool made =
        closure->Closure && code &&
        ffi_prep_cif(&closure->Cif, FFI_DEFAULT_ABI, unsigned(closure->ArgTypes.size()), FfiType(FResultKind),
                     closure->ArgTypes.data()) == FFI_OK &&
        ffi_prep_closure_loc(
            closure->Closure, &closure->Cif,
            [](ffi_cif*, void* result, void** args, void* data) {
                auto* target = static_cast<TClosureZQ*>(data);
                target->Invoker.load(std::memory_order_acquire)(target->Self, result, args);
            },
            closure.get(), code) == FFI_OK;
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
    // A late call through a retired thunk no longer reaches the object, which may be gone: it
    // answers RFC_EXTERNAL_FAILURE (15), or null for a pointer result.
    if (FClosure->ResultKind == TArgKindZQ::Pointer)
        FClosure->Invoker.store([](void*, void* result, void**) { *static_cast<void**>(result) = nullptr; });
    else
        FClosure->Invoker.store([](void*, void* result, void**) { *static_cast<std::int64_t*>(result) = 15; });
    std::lock_guard guard(retiredLock);
    RetiredThunks().emplace_back(FClosure, [](void* p) { delete static_cast<TClosureZQ*>(p); });
    FClosure = nullptr;
    FCallAddress = nullptr;
}

void DruvReleaseRetiredThunks()
{
    std::vector<std::unique_ptr<void, void (*)(void*)>> released;
    {
        std::lock_guard guard(retiredLock);
        released.swap(RetiredThunks());
    }
}
