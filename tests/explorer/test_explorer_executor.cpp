// The deferred calls: a procedure runs once, later, when the event loop dispatches it.

#include "zqDruvAsyncExecutor.h"

#include "host/zqHostExceptions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class ExecutorTest : public ::testing::Test
{
protected:
    // Every test posts its calls to the QCoreApplication event queue, so a running application
    // object is required before any Execute.
    void SetUp() override
    {
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        QCoreApplication::sendPostedEvents(); // nothing of an earlier test is left
    }
    // Flushing first lets leftover calls run while this test's locals still exist. Resetting the
    // static handler keeps a handler that captured a test's locals by reference from being called
    // after that test ends.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents();
        TDruvAsyncExecutorZQ::SetErrorHandler(nullptr);
    }

    /// Runs the event loop's pending calls.
    static void RunLoop() { QCoreApplication::sendPostedEvents(); }

    // Collects what each procedure did, in run order; procedures reach it by capturing this.
    std::vector<std::string> log;
};

// The order follows the Execute calls (b, a, c), not the order the executors were built (a, b, c).
TEST_F(ExecutorTest, NothingRunsBeforeTheLoopAndThenEveryExecutorInOrder)
{
    TDruvAsyncExecutorZQ a;
    TDruvAsyncExecutorZQ b;
    TDruvAsyncExecutorZQ c;
    b.Execute([this] { log.push_back("b"); });
    a.Execute([this] { log.push_back("a"); });
    c.Execute([this] { log.push_back("c"); });
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(a.Pending());
    RunLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_FALSE(a.Pending());
    EXPECT_FALSE(b.Pending());
}

// While a call is pending, a later Execute is dropped rather than replacing it: "first" runs, not
// "second". The extra RunLoop shows nothing else was queued.
TEST_F(ExecutorTest, ASecondExecuteWhileACallIsPendingIsIgnored)
{
    TDruvAsyncExecutorZQ executor;
    executor.Execute([this] { log.push_back("first"); });
    executor.Execute([this] { log.push_back("second"); });
    RunLoop();
    RunLoop();
    EXPECT_EQ(log, std::vector<std::string>{"first"});

    // The executor can queue again once its call has run.
    executor.Execute([this] { log.push_back("again"); }); // no longer pending: queued
    RunLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "again"}));
}

// Pending is clear by the time the procedure runs, so Execute from inside queues again. Trace:
// runs 1 and 2 each queue one more call, and run 3 stops.
TEST_F(ExecutorTest, TheProcedureMayQueueTheNextCallOfItsExecutor)
{
    TDruvAsyncExecutorZQ executor;
    int runs = 0;
    // step is captured by reference, so each queued copy refers to the same function and counter.
    std::function<void()> step = [&] {
        if (++runs < 3)
            executor.Execute(step);
    };
    executor.Execute(step);
    RunLoop(); // calls queued by a running call run in the same dispatch round or the next
    RunLoop();
    RunLoop();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(executor.Pending());
}

// A count of 2 shows the executor keeps its own copy of the lambda until destruction.
TEST_F(ExecutorTest, TheCallOfADestroyedExecutorIsDroppedWithItsProcedure)
{
    auto held = std::make_shared<int>(0);
    {
        TDruvAsyncExecutorZQ executor;
        executor.Execute([this, held] { log.push_back("ran"); });
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1) << "the procedure goes with its executor";
    RunLoop();
    EXPECT_TRUE(log.empty());
}

// The executor must not touch its own members after the procedure returns, since the procedure may
// have freed it.
TEST_F(ExecutorTest, AProcedureMayDestroyItsOwnExecutor)
{
    auto executor = std::make_unique<TDruvAsyncExecutorZQ>();
    executor->Execute([&] {
        executor.reset();
        log.push_back("ran");
    });
    RunLoop();
    EXPECT_EQ(log, std::vector<std::string>{"ran"});
    EXPECT_EQ(executor, nullptr);
}

// The handler is called while the exception is still active, so a bare throw can rethrow it and
// pick out its type.
TEST_F(ExecutorTest, AnExceptionGoesToTheErrorHandlerNotTheLoop)
{
    std::vector<QString> errors;
    TDruvAsyncExecutorZQ::SetErrorHandler([&] {
        try {
            throw;
        } catch (const zq::Exception& error) {
            errors.push_back(error.message());
        }
    });
    TDruvAsyncExecutorZQ first;
    TDruvAsyncExecutorZQ second;
    first.Execute([] { throw zq::Exception(QStringLiteral("deferred failure")); });
    second.Execute([this] { log.push_back("second"); });
    RunLoop();
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("deferred failure")});
    EXPECT_EQ(log, std::vector<std::string>{"second"}) << "the loop goes on";
    // A procedure that throws still ends its pending state.
    EXPECT_FALSE(first.Pending());
}

// An exception thrown by the handler itself is also caught and never reaches the loop.
TEST_F(ExecutorTest, AFailingErrorHandlerStaysInsideTheCall)
{
    TDruvAsyncExecutorZQ::SetErrorHandler([] { throw std::runtime_error("handler failed"); });
    TDruvAsyncExecutorZQ executor;
    executor.Execute([] { throw zq::Exception(QStringLiteral("deferred failure")); });
    EXPECT_NO_THROW(RunLoop());
}

TEST_F(ExecutorTest, TheDefaultErrorHandlerWritesTheMessageToStandardError)
{
    testing::internal::CaptureStderr();
    TDruvAsyncExecutorZQ executor;
    executor.Execute([] { throw zq::Exception(QStringLiteral("shown on stderr")); });
    RunLoop();
    // EAbort reaches the default handler but prints nothing, so only one line is captured.
    executor.Execute([] { throw zq::EAbort(); }); // the silent abort
    RunLoop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown on stderr\n");
}

// ExecuteAndFree makes an executor that owns itself. The count of 2 before the loop is its copy of
// the procedure, and the count of 1 afterwards shows both were freed.
TEST_F(ExecutorTest, ExecuteAndFreeRunsOnceAndReleasesEverything)
{
    auto held = std::make_shared<int>(0);
    TDruvAsyncExecutorZQ::ExecuteAndFree([this, held] { log.push_back("once"); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(held.use_count(), 2);
    RunLoop();
    RunLoop();
    EXPECT_EQ(log, std::vector<std::string>{"once"});
    EXPECT_EQ(held.use_count(), 1) << "the executor and its procedure are gone";
}

TEST_F(ExecutorTest, ExecuteAndFreeFreesItsExecutorAlsoWhenTheProcedureRaises)
{
    int errors = 0;
    TDruvAsyncExecutorZQ::SetErrorHandler([&] { ++errors; });
    auto held = std::make_shared<int>(0);
    TDruvAsyncExecutorZQ::ExecuteAndFree([held] { throw zq::Exception(QStringLiteral("deferred failure")); });
    RunLoop();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(held.use_count(), 1); // (the sanitizer build checks that the executor went too)
}

// The inner call is queued while the outer one runs, so it may only be dispatched in the next
// round.
TEST_F(ExecutorTest, ExecuteAndFreeFromInsideADeferredCall)
{
    TDruvAsyncExecutorZQ::ExecuteAndFree([this] {
        log.push_back("outer");
        TDruvAsyncExecutorZQ::ExecuteAndFree([this] { log.push_back("inner"); });
    });
    RunLoop();
    RunLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

} // namespace
