// Many server connections served at once by their worker threads: eight connections and eight
// client threads lose no call and answer none twice; idle connections cost next to no CPU.
#include "ServerTestSupport.h"

#include <array>
#include <ctime>
#include <iostream>

using namespace pelk::test::server;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers slow every call many times over: fewer calls and a shorter idle period keep the
// run within CI's minutes. Each wake-up costs more too (ThreadSanitizer measured 0.015 s per
// second); a polling worker would still use whole seconds.
constexpr int kCallsPerClient = 1000;
constexpr int kIdleSeconds = 3;
constexpr double kIdleCpuPerSecond = 0.05;
#else
constexpr int kCallsPerClient = 10000;
constexpr int kIdleSeconds = 10;
/// CPU seconds all idle connections together may use per second of idling.
constexpr double kIdleCpuPerSecond = 0.01;
#endif
constexpr int kConnections = 8;
constexpr int kClientThreads = 8;

constexpr const char16_t* kLoadProgramId = u"PELK.SRVC.LOAD";
constexpr const char16_t* kIdleProgramId = u"PELK.SRVC.IDLE";

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class ServerLoadTest : public ServerTest
{
protected:
    /// Z_PELK_SRVC_LOAD on the connection: CLIENT and SEQ come back in CLIENT_OUT and SEQ_OUT, and
    /// every (client, seq) is counted.
    std::unique_ptr<TDruvServerFunctionZQ> LoadFunction(TDruvServerConnectionZQ& connection)
    {
        auto function = std::make_unique<TDruvServerFunctionZQ>();
        function->SetName(QStringLiteral("Z_PELK_SRVC_LOAD"));
        for (const char* name : {"CLIENT", "SEQ"}) {
            TDruvParameterZQ* parameter = function->InParameters()->Add();
            parameter->SetName(QString::fromLatin1(name));
            parameter->SetDataType(dtIntZQ);
        }
        for (const char* name : {"CLIENT_OUT", "SEQ_OUT"}) {
            TDruvParameterZQ* parameter = function->OutParameters()->Add();
            parameter->SetName(QString::fromLatin1(name));
            parameter->SetDataType(dtIntZQ);
        }
        function->SetOnExecute([this](TDruvServerFunctionZQ* f) {
            const int client = f->InParameters()->ItemByName(QStringLiteral("CLIENT"))->AsInteger();
            const int seq = f->InParameters()->ItemByName(QStringLiteral("SEQ"))->AsInteger();
            if (client >= 0 && client < kClientThreads && seq >= 0 && seq < kCallsPerClient)
                served[std::size_t(client)][std::size_t(seq)].fetch_add(1);
            f->OutParameters()->ItemByName(QStringLiteral("CLIENT_OUT"))->SetAsInteger(client);
            f->OutParameters()->ItemByName(QStringLiteral("SEQ_OUT"))->SetAsInteger(seq);
        });
        function->SetConnection(&connection);
        return function;
    }

    std::array<std::array<std::atomic<int>, kCallsPerClient>, kClientThreads> served{};
};

} // namespace

TEST_F(ServerLoadTest, EightConnectionsEightClientsNoCallLostOrAnsweredTwice)
{
    std::vector<std::unique_ptr<TDruvServerConnectionZQ>> servers;
    std::vector<std::unique_ptr<TDruvServerFunctionZQ>> functions;
    for (int i = 0; i < kConnections; ++i) {
        servers.push_back(Server(kLoadProgramId));
        functions.push_back(LoadFunction(*servers.back()));
    }
    app->Start();
    ASSERT_TRUE(WaitUntil([&] { return control.ListeningCount(kLoadProgramId) == unsigned(kConnections); }));

    std::atomic<int> failures{0};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClientThreads; ++c) {
        clients.emplace_back([&, c] {
            try {
                auto client = Client(kLoadProgramId);
                auto call = ClientFunction(QStringLiteral("Z_PELK_SRVC_LOAD"), client.get());
                TDruvParameterZQ* clientIn = call->InParameterByName(QStringLiteral("CLIENT"));
                TDruvParameterZQ* seqIn = call->InParameterByName(QStringLiteral("SEQ"));
                TDruvParameterZQ* clientOut = call->OutParameterByName(QStringLiteral("CLIENT_OUT"));
                TDruvParameterZQ* seqOut = call->OutParameterByName(QStringLiteral("SEQ_OUT"));
                for (int seq = 0; seq < kCallsPerClient; ++seq) {
                    clientIn->SetAsInteger(c);
                    seqIn->SetAsInteger(seq);
                    if (!call->ExecFunction(true)) {
                        ++failures;
                        continue;
                    }
                    if (clientOut->AsInteger() != c || seqOut->AsInteger() != seq)
                        ++wrongAnswers;
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << "client " << c << ": " << error.what();
                ++failures;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongAnswers.load(), 0);
    int lost = 0;
    int twice = 0;
    for (const auto& row : served) {
        for (const auto& count : row) {
            lost += count.load() == 0;
            twice += count.load() > 1;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(control.Runs(u"Z_PELK_SRVC_LOAD"), unsigned(kClientThreads * kCallsPerClient));
    std::cout << kClientThreads * kCallsPerClient << " calls over " << kConnections << " connections in " << seconds
              << " s\n";
    app->Stop(); // all at once, rather than one destructor after the other
}

// The workers wait in the RFC library a second at a time: idle connections use (almost) no CPU,
// and the idle event comes once per wait.
TEST_F(ServerLoadTest, IdleConnectionsUseAlmostNoCpu)
{
    std::atomic<int> idleEvents{0};
    THandler onIdle([&] { ++idleEvents; });
    std::vector<std::unique_ptr<TDruvServerConnectionZQ>> servers;
    std::vector<std::unique_ptr<TDruvServerFunctionZQ>> functions;
    for (int i = 0; i < kConnections; ++i) {
        servers.push_back(Server(kIdleProgramId));
        servers.back()->OnIdleEvent().Add(&onIdle, &THandler::Run);
        functions.push_back(LoadFunction(*servers.back()));
    }
    app->Start();
    ASSERT_TRUE(WaitUntil([&] { return control.ListeningCount(kIdleProgramId) == unsigned(kConnections); }));

    const int idleBefore = idleEvents.load();
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double used = ProcessCpuSeconds() - before;
    const int idled = idleEvents.load() - idleBefore;

    EXPECT_FALSE(app->Terminated());
    EXPECT_GE(idled, kConnections * (kIdleSeconds - 2));
    EXPECT_LE(idled, kConnections * (kIdleSeconds + 2));
    EXPECT_LT(used, kIdleCpuPerSecond * kIdleSeconds)
        << kConnections << " idle connections used " << used << " s of CPU in " << kIdleSeconds << " s";
    std::cout << kConnections << " idle connections: " << used << " s of CPU in " << kIdleSeconds << " s\n";
    app->Stop();
}
