// The busy component and the screen cursor, offscreen: one override cursor however busy periods
// nest, overlap or meet the main window's wait cursor.

#include "client/ClientConnectionSupport.h"
#include "zqDruvClientVclBusy.h"
#include "zqDruvScreenCursor.h"

#include "components/zqComponent.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <optional>
#include <thread>

namespace {

/// The override cursor's shape, or none when no override cursor is set.
std::optional<Qt::CursorShape> Override()
{
    // Returns the top of Qt's application-wide override cursor stack. A missing override becomes
    // nullopt, so the tests can compare "no cursor" and a shape in one EXPECT_EQ.
    if (const QCursor* cursor = QGuiApplication::overrideCursor())
        return cursor->shape();
    return std::nullopt;
}

class BusyCursor : public pelk::test::client::ClientTest
{
protected:
    void TearDown() override
    {
        // The check runs before the cleanup loop, so a leaked override fails the test that leaked
        // it. The loop then empties the stack so the next test starts with no override.
        EXPECT_EQ(Override(), std::nullopt) << "no override cursor is left behind";
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        ClientTest::TearDown();
    }

    // Each connection has no owner, no login prompt and the demo logon parameters, so it can open
    // without a dialog. The hourglass default is what the tests expect to see as Qt::WaitCursor.
    TComponentPtr<TDruvClientCompConnectionZQ> Connection(TCursor waitCursor = crHourGlass)
    {
        TComponentPtr<TDruvClientCompConnectionZQ> connection(CreateComponent<TDruvClientCompConnectionZQ>(nullptr));
        connection->SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*connection->Params());
        connection->SetWaitCursor(waitCursor);
        return connection;
    }
};

TEST_F(BusyCursor, OverlappingBusyPeriodsShowOneCursorUntilTheLastEnds)
{
    // Two connections ask for the hourglass, one for crAppStart (seen as Qt::BusyCursor), and one
    // for crDefault, which asks for no wait cursor at all.
    TComponentPtr<TDruvClientCompConnectionZQ> a = Connection(), b = Connection(), start = Connection(crAppStart),
                                                plain = Connection(crDefault);
    TDruvClientVclConnectionBusyZQ::TBusyHandler handler;
    // The steps run in table order, and each expectation depends on every earlier step. a's second
    // begin is not counted: one EndBusy for a removes it, because the override is gone as soon as
    // b ends. After start ends, the shape stays the last one asked for.
    const struct
    {
        const char* What;
        std::function<void()> Step;
        std::optional<Qt::CursorShape> Expected;
    } steps[] = {
        {"a begins", [&] { handler.BeginBusy(a.get()); }, Qt::WaitCursor},
        {"b begins", [&] { handler.BeginBusy(b.get()); }, Qt::WaitCursor},
        {"a begins again", [&] { handler.BeginBusy(a.get()); }, Qt::WaitCursor},
        {"one with another cursor begins", [&] { handler.BeginBusy(start.get()); }, Qt::BusyCursor},
        {"one without a wait cursor begins", [&] { handler.BeginBusy(plain.get()); }, Qt::BusyCursor},
        {"a ends", [&] { handler.EndBusy(a.get()); }, Qt::BusyCursor},
        {"the other one ends", [&] { handler.EndBusy(start.get()); }, Qt::BusyCursor},
        {"the one without a wait cursor ends", [&] { handler.EndBusy(plain.get()); }, Qt::BusyCursor},
        {"the last one ends", [&] { handler.EndBusy(b.get()); }, std::nullopt},
        {"a late end changes nothing", [&] { handler.EndBusy(a.get()); }, std::nullopt},
    };
    for (const auto& step : steps) {
        // Names the failing step in gtest's output.
        SCOPED_TRACE(step.What);
        step.Step();
        EXPECT_EQ(Override(), step.Expected);
    }
}

TEST_F(BusyCursor, ConnectionComponentsShowTheWaitCursorWhileTheyWorkAndOnlyWhileTheComponentLives)
{
    // While this component lives, connections report busy periods. The second half of the test
    // destroys it and checks that no cursor appears any more.
    TComponentPtr<TDruvClientVclConnectionBusyZQ> hBusy(CreateComponent<TDruvClientVclConnectionBusyZQ>(nullptr));
    TComponentPtr<TDruvClientCompConnectionZQ> first = Connection(), second = Connection();
    std::vector<std::optional<Qt::CursorShape>> seen;
    // The second connection opens while the first one is still busy opening.
    first->SetAfterConnect([&](TObject*) {
        seen.push_back(Override());
        second->SetActive(true);
        seen.push_back(Override());
    });
    second->SetAfterConnect([&](TObject*) { seen.push_back(Override()); });
    first->SetActive(true);
    EXPECT_EQ(seen, (std::vector<std::optional<Qt::CursorShape>>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
    // The override is gone once SetActive(true) returns, so only the connect itself counts as
    // busy, not an open connection.
    EXPECT_EQ(Override(), std::nullopt);
    first->SetActive(false);
    second->SetActive(false);
    EXPECT_EQ(Override(), std::nullopt);

    hBusy.reset();
    seen.clear();
    first->SetAfterConnect([&](TObject*) { seen.push_back(Override()); });
    first->SetActive(true);
    EXPECT_EQ(seen, (std::vector<std::optional<Qt::CursorShape>>{std::nullopt})) << "no handler: no cursor";
}

TEST_F(BusyCursor, TheWindowsWaitCursorAndTheBusyCursorShareOneOverride)
{
    TComponentPtr<TDruvClientCompConnectionZQ> start = Connection(crAppStart);
    TDruvClientVclConnectionBusyZQ::TBusyHandler handler;
    {
        // The window's wait cursor is scoped. The nested wait shares the one override instead of
        // pushing a second one.
        const TDruvWaitCursorZQ wait;
        EXPECT_EQ(Override(), Qt::WaitCursor);
        {
            const TDruvWaitCursorZQ nested;
            handler.BeginBusy(start.get());
            EXPECT_EQ(Override(), Qt::BusyCursor) << "the source that asked last";
        }
        EXPECT_EQ(Override(), Qt::BusyCursor) << "the nested wait does not withdraw the window's wait";
        handler.EndBusy(start.get());
        EXPECT_EQ(Override(), Qt::WaitCursor) << "the window still waits";
        // The busy period starts again inside the window's wait and outlives it when the scope
        // closes.
        handler.BeginBusy(start.get());
    }
    EXPECT_EQ(Override(), Qt::BusyCursor) << "the connection is still busy";
    handler.EndBusy(start.get());
    EXPECT_EQ(Override(), std::nullopt);
}

TEST_F(BusyCursor, ABusyPeriodOnAnotherThreadSetsTheCursorOnTheGuiThread)
{
    TComponentPtr<TDruvClientCompConnectionZQ> connection = Connection();
    TDruvClientVclConnectionBusyZQ::TBusyHandler handler;
    // The thread is joined before sendPostedEvents, so its posted cursor change is queued and then
    // delivered on the GUI thread before the check.
    std::thread([&] { handler.BeginBusy(connection.get()); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Override(), Qt::WaitCursor);
    std::thread([&] { handler.EndBusy(connection.get()); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Override(), std::nullopt);
}

} // namespace
