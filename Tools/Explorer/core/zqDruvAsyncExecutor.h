#pragma once
// Runs a procedure once, later, on the UI thread: after the handler that asked for it has returned
// and the event loop dispatches the queued call.

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QObject;

/// A procedure without arguments.
using TDruvAsyncProcZQ = std::function<void()>;

class TDruvAsyncExecutorZQ
{
public:
    TDruvAsyncExecutorZQ();
    /// A pending call that has not run yet is dropped.
    ~TDruvAsyncExecutorZQ();
    TDruvAsyncExecutorZQ(const TDruvAsyncExecutorZQ&) = delete;
    TDruvAsyncExecutorZQ& operator=(const TDruvAsyncExecutorZQ&) = delete;

    /// Queues the procedure when no call is pending; while one is pending the procedure is ignored.
    void Execute(TDruvAsyncProcZQ proc);
    [[nodiscard]] bool Pending() const;
    /// A self-owned executor that runs the procedure once and then frees itself.
    static void ExecuteAndFree(TDruvAsyncProcZQ proc);

    /// Where an exception of a deferred procedure goes (no exception crosses the event loop): the
    /// explorer shows it in its error box; the default writes the message to stderr. The handler
    /// runs inside the catch block, so it may rethrow to read the exception.
    using TErrorHandler = std::function<void()>;
    static void SetErrorHandler(TErrorHandler handler);

private:
    struct TPending;
    std::shared_ptr<TPending> FPending;
};
