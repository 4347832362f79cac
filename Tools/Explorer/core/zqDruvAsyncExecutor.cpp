#include "zqDruvAsyncExecutor.h"

#include "host/zqHostExceptions.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <utility>

/// What the executor and its queued call share. The executor forgets it when the call runs; a
/// destroyed executor marks it cancelled, so that the queued call finds nothing to do.
struct TDruvAsyncExecutorZQ::TPending
{
    TDruvAsyncProcZQ Proc;
    TDruvAsyncExecutorZQ* Owner = nullptr;
    bool Cancelled = false;
    /// The executor of ExecuteAndFree: owned by its call.
    std::unique_ptr<TDruvAsyncExecutorZQ> Self;
};

namespace {

void DefaultErrorHandler()
{
    try {
        throw;
    } catch (const zq::EAbort&) {
        // the silent abort shows nothing
    } catch (const zq::Exception& error) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error.message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception in a deferred call\n");
    }
}

TDruvAsyncExecutorZQ::TErrorHandler& ErrorHandler()
{
    static TDruvAsyncExecutorZQ::TErrorHandler handler = DefaultErrorHandler;
    return handler;
}

} // namespace

TDruvAsyncExecutorZQ::TDruvAsyncExecutorZQ() = default;

TDruvAsyncExecutorZQ::~TDruvAsyncExecutorZQ()
{
    if (const std::shared_ptr<TPending> pending = std::move(FPending)) {
        pending->Cancelled = true;
        pending->Owner = nullptr;
        pending->Proc = nullptr; // whatever the procedure holds goes now
    }
}

bool TDruvAsyncExecutorZQ::Pending() const
{
    return FPending != nullptr;
}

void TDruvAsyncExecutorZQ::Execute(TDruvAsyncProcZQ proc)
{
    if (FPending)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        throw zq::Exception(QStringLiteral("A deferred call needs the application object"));
    auto state = std::make_shared<TPending>();
    state->Proc = std::move(proc);
    state->Owner = this;
    FPending = state;
    // The queued call's hold on the state: whoever drops the last copy of the queued functor (it
    // ran, or the event loop discarded it) releases a self-owned executor that is still owned.
    struct TDispatch
    {
        std::shared_ptr<TPending> State;
        ~TDispatch()
        {
            if (State)
                State->Self.reset();
        }
    };
    auto dispatch = std::make_shared<TDispatch>();
    dispatch->State = std::move(state);
    QMetaObject::invokeMethod(
        application,
        [dispatch] {
            const std::shared_ptr<TPending> pending = dispatch->State;
            if (!pending || pending->Cancelled)
                return;
            // The executor is no longer pending (the procedure may queue the next call), and a
            // self-owned one goes once the call has returned, also when it raised.
            const std::unique_ptr<TDruvAsyncExecutorZQ> self = std::move(pending->Self);
            if (pending->Owner && pending->Owner->FPending == pending)
                pending->Owner->FPending.reset();
            pending->Owner = nullptr;
            const TDruvAsyncProcZQ procedure = std::move(pending->Proc);
            pending->Proc = nullptr;
            try {
                if (procedure)
                    procedure();
            } catch (...) {
                // No exception crosses the event loop.
                try {
                    if (const TErrorHandler handler = ErrorHandler())
                        handler();
                    else
                        DefaultErrorHandler();
                } catch (...) {
                    DefaultErrorHandler();
                }
            }
        },
        Qt::QueuedConnection);
}

void TDruvAsyncExecutorZQ::ExecuteAndFree(TDruvAsyncProcZQ proc)
{
    auto executor = std::make_unique<TDruvAsyncExecutorZQ>();
    TDruvAsyncExecutorZQ* raw = executor.get();
    raw->Execute(std::move(proc)); // raises without an application object; the executor goes
    raw->FPending->Self = std::move(executor);
}

void TDruvAsyncExecutorZQ::SetErrorHandler(TErrorHandler handler)
{
    ErrorHandler() = handler ? std::move(handler) : TErrorHandler(DefaultErrorHandler);
}
