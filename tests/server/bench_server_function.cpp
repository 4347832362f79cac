// Calls from a client through the stand-in's gateway to registered programs, three sides served
// in turn in one process, so that machine noise falls on all of them alike:
//  - raw: a server function registered, installed and listened for with the RFC library's C entry
//    points (resolved from the loaded libsapnwrfc.so), on a thread of its own;
//  - library: TDruvServerFunctionZQ on a TDruvServerConnectionZQ (its worker thread);
//  - worker: the raw function served on a TDruvServerConnectionZQ's worker, which separates the
//    connection's share from the function's.
// Each side's function echoes REQUTEXT into ECHOTEXT and writes a fixed RESPTEXT. The figure that
// counts is the round trip's CPU time per call: the calling thread's and the serving thread's
// together, with every thread of the process on one CPU, so that neither the machine's load nor
// the threads' placement on its cores changes it (wall time, printed beside it, changes with load). The goal, library / raw, is judged by the
// median of the ratios of the rounds; the serving thread's share is printed beside it.
//
// For instruction counts (callgrind), PELK_BENCH_SIDE=raw|library|worker runs one side only and
// PELK_BENCH_ROUNDS sets the rounds (default 20): the difference of two round counts is the calls'.
#include "support/BenchGoals.h"
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"
#include "zqDruvServer.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kCallsPerBlock = 1000;
int Rounds()
{
    const char* text = std::getenv("PELK_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 20;
}
constexpr int kWarmUpCalls = 100;
constexpr double kGoal = 1.3; // library / raw, round trip's CPU per call
constexpr std::u16string_view kResponse = u"Pelk bench server";
constexpr unsigned kTextLength = 255;

/// The RFC library's C entry points, resolved from the library the environment loaded.
struct TRawApi
{
#define PELK_BENCH_ENTRY_POINT(name, ret, params) name##Fn name = nullptr;
    PELK_NWRFC_ENTRY_POINTS(PELK_BENCH_ENTRY_POINT)
#undef PELK_BENCH_ENTRY_POINT

    /// Null when the library is not loaded or lacks an entry point the raw side uses.
    static const TRawApi* Resolve()
    {
        const QByteArray path = (pelk::test::StandinDir() + QStringLiteral("/libsapnwrfc.so")).toLocal8Bit();
        void* library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD); // kept for the process
        if (!library)
            return nullptr;
        static TRawApi api;
#define PELK_BENCH_RESOLVE(name, ret, params) api.name = reinterpret_cast<name##Fn>(dlsym(library, #name));
        PELK_NWRFC_ENTRY_POINTS(PELK_BENCH_RESOLVE)
#undef PELK_BENCH_RESOLVE
        const bool complete = api.RfcRegisterServer && api.RfcListenAndDispatch && api.RfcCloseConnection &&
                              api.RfcInstallServerFunction && api.RfcCreateFunctionDesc && api.RfcAddParameter &&
                              api.RfcGetChars && api.RfcSetChars && api.RfcGetStructure;
        return complete ? &api : nullptr;
    }
};
const TRawApi* gApi = nullptr;

/// One side's serving thread (learnt at its first call) and its sums.
struct TSide
{
    const char* Name;
    std::atomic<bool> ClockKnown{false};
    clockid_t Clock{};
    double WallMs = 0;
    double CpuMs = 0; // serving thread
    double ClientCpuMs = 0;
    long long Calls = 0;
    std::vector<double> RoundTripCpuMs; // per block

    /// Called on the serving thread at every call; reads the clock id once.
    void NoteServingThread()
    {
        if (ClockKnown.load(std::memory_order_acquire))
            return;
        if (pthread_getcpuclockid(pthread_self(), &Clock) == 0)
            ClockKnown.store(true, std::memory_order_release);
    }
    [[nodiscard]] double CpuNowMs() const
    {
        timespec now{};
        clock_gettime(Clock, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    [[nodiscard]] double CpuUsPerCall() const { return Calls ? CpuMs * 1e3 / double(Calls) : 0; }
    [[nodiscard]] double RoundTripCpuUsPerCall() const
    {
        return Calls ? (CpuMs + ClientCpuMs) * 1e3 / double(Calls) : 0;
    }
    [[nodiscard]] double WallUsPerCall() const { return Calls ? WallMs * 1e3 / double(Calls) : 0; }
};
TSide gRaw{"raw"};
TSide gLibrary{"library"};
TSide gWorker{"worker"};

/// RFC_SYSTEM_INFO for the clients' logon: a little-endian Unicode partner.
RFC_RC SystemInfo(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
{
    RFC_STRUCTURE_HANDLE info = nullptr;
    if (gApi->RfcGetStructure(function, u"RFCSI_EXPORT", &info, errorInfo) != RFC_OK)
        return errorInfo->code;
    gApi->RfcSetChars(info, u"RFCCHARTYP", u"4103", 4, errorInfo);
    gApi->RfcSetChars(info, u"RFCINTTYP", u"LIT", 3, errorInfo);
    gApi->RfcSetChars(info, u"RFCFLOTYP", u"IE3", 3, errorInfo);
    return errorInfo->code;
}

/// The raw function: ECHOTEXT = REQUTEXT, RESPTEXT a fixed text.
template <TSide* Side>
RFC_RC RawEcho(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO* errorInfo)
{
    Side->NoteServingThread();
    std::array<RFC_CHAR, kTextLength> text;
    if (gApi->RfcGetChars(function, u"REQUTEXT", text.data(), kTextLength, errorInfo) != RFC_OK ||
        gApi->RfcSetChars(function, u"ECHOTEXT", text.data(), kTextLength, errorInfo) != RFC_OK ||
        gApi->RfcSetChars(function, u"RESPTEXT", kResponse.data(), unsigned(kResponse.size()), errorInfo) != RFC_OK)
        return errorInfo->code;
    return RFC_OK;
}

/// The description the raw sides install: REQUTEXT in, ECHOTEXT and RESPTEXT out, CHAR 255 each
/// (the library side declares the same).
RFC_FUNCTION_DESC_HANDLE RawDescription(const SAP_UC* name)
{
    RFC_ERROR_INFO info{};
    RFC_FUNCTION_DESC_HANDLE description = gApi->RfcCreateFunctionDesc(name, &info);
    if (!description)
        return nullptr;
    for (const auto& [parameter, direction] : {std::pair{u"REQUTEXT", RFC_IMPORT}, std::pair{u"ECHOTEXT", RFC_EXPORT},
                                               std::pair{u"RESPTEXT", RFC_EXPORT}}) {
        RFC_PARAMETER_DESC each{};
        std::u16string_view(parameter).copy(each.name, std::size(each.name) - 1);
        each.type = RFCTYPE_CHAR;
        each.direction = direction;
        each.nucLength = kTextLength;
        each.ucLength = 2 * kTextLength;
        if (gApi->RfcAddParameter(description, &each, &info) != RFC_OK)
            return nullptr;
    }
    return description;
}

/// A client of a program at the demo gateway with its call of the function.
struct TClient
{
    TClient(const char16_t* programId, const QString& functionName)
    {
        connection.SetLoginPrompt(false);
        TDruvClientAliasZQ& alias = *connection.Params();
        alias.SetGWHOST(QStringLiteral("pelkdemo"));
        alias.SetGWSERV(QStringLiteral("sapgw00"));
        alias.SetTPNAME(QString::fromUtf16(programId));
        alias.SetCLIENT(QStringLiteral("100"));
        alias.SetUSER(QStringLiteral("DEMO"));
        alias.SetPASSWD(QStringLiteral("demo"));
        alias.SetLANG(QStringLiteral("EN"));
        connection.Open();
        function.SetName(functionName);
        function.SetConnection(&connection);
        function.Prepare();
        requ = function.InParameterByName(QStringLiteral("REQUTEXT"));
        echo = function.OutParameterByName(QStringLiteral("ECHOTEXT"));
        resp = function.OutParameterByName(QStringLiteral("RESPTEXT"));
    }

    /// The calls with the texts; false when the last one did not echo its text.
    bool Run(const QString* texts, int count)
    {
        for (int i = 0; i < count; ++i) {
            requ->SetAsString(texts[i]);
            function.ExecFunction(true);
            QString echoed = echo->AsString();
            QString responded = resp->AsString();
            benchmark::DoNotOptimize(echoed);
            benchmark::DoNotOptimize(responded);
        }
        return echo->AsString().trimmed() == texts[count - 1];
    }

    TDruvClientConnectionZQ connection;
    TDruvClientFunctionZQ function;
    TDruvParameterZQ* requ = nullptr;
    TDruvParameterZQ* echo = nullptr;
    TDruvParameterZQ* resp = nullptr;
};

/// A server connection registering the program id at the demo gateway.
void SetUpServer(TDruvServerConnectionZQ& server, const char16_t* programId)
{
    server.CommandLine()->SetArguments(QStringList());
    server.CommandLine()->SetGWHOST(QStringLiteral("pelkdemo"));
    server.CommandLine()->SetGWSERV(QStringLiteral("sapgw00"));
    server.CommandLine()->SetPROGID(QString::fromUtf16(programId));
}

/// Runs the calling thread, and every thread made after it, on the first CPU it may use. A call
/// then hands over to the serving thread and back by switches on one CPU, and the round trip's CPU
/// time is the work of both threads: across cores it also holds the waking and waiting that the
/// scheduler's placement of the threads decides, which differed by a factor of four from round to
/// round. False when the process may not be pinned (it then runs as placed).
bool PinProcessToOneCpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return sched_setaffinity(0, sizeof one, &one) == 0;
        }
    }
    return false;
}

/// The three sides' servers and clients, made once and torn down at the end.
class TBench
{
public:
    static TBench* Get()
    {
        // Before any thread is made: every thread of the process inherits the one CPU.
        static const bool pinned = PinProcessToOneCpu();
        (void)pinned;
        // Before the members: the connections load the RFC library.
        static pelk::test::UseStandin standin;
        if (!FInstance)
            FInstance.reset(new TBench);
        return FInstance->FError ? nullptr : FInstance.get();
    }
    static const char* Error() { return FInstance ? FInstance->FError : nullptr; }
    static void Release() { FInstance.reset(); }

    ~TBench()
    {
        FRawClient.reset();
        FLibraryClient.reset();
        FWorkerClient.reset();
        DruvServerApplication()->Stop({&FLibraryServer, &FWorkerServer});
        FRawStop = true;
        if (FRawListener.joinable())
            FRawListener.join();
        RFC_ERROR_INFO info{};
        if (FRawServer)
            gApi->RfcCloseConnection(FRawServer, &info);
    }
    TBench(const TBench&) = delete;
    TBench& operator=(const TBench&) = delete;

    /// One block of calls on the side, measured.
    bool RunBlock(TSide& side)
    {
        TClient& client = &side == &gRaw ? *FRawClient : &side == &gLibrary ? *FLibraryClient : *FWorkerClient;
        const QString* texts = FTexts.data() + (FNextText % (FTexts.size() - kCallsPerBlock + 1));
        FNextText += 7;
        const double cpuStart = side.CpuNowMs();
        const double clientStart = pelk::test::ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = client.Run(texts, kCallsPerBlock);
        const auto end = std::chrono::steady_clock::now();
        const double serving = side.CpuNowMs() - cpuStart;
        const double calling = (pelk::test::ThreadCpuSeconds() - clientStart) * 1e3;
        side.CpuMs += serving;
        side.ClientCpuMs += calling;
        side.RoundTripCpuMs.push_back(serving + calling);
        side.WallMs += std::chrono::duration<double, std::milli>(end - start).count();
        side.Calls += kCallsPerBlock;
        return ok;
    }

private:
    TBench()
    {
        for (int i = 0; i < 4 * kCallsPerBlock; ++i)
            FTexts.push_back(QStringLiteral("call %1").arg(i));
        FDemo.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*FDemo.Params());
        FDemo.Open();
        gApi = TRawApi::Resolve();
        if (!gApi) {
            FError = "the RFC library's entry points were not found";
            return;
        }
        RFC_ERROR_INFO info{};
        gApi->RfcInstallServerFunction(
            nullptr, TDruvEnvironmentZQ::Instance()->RfcGetFunctionDesc(FDemo.Handle(), QStringLiteral("RFC_SYSTEM_INFO")),
            &SystemInfo, &info);

        // Raw: the RFC library's own server loop.
        const RFC_FUNCTION_DESC_HANDLE raw = RawDescription(u"Z_PELK_BENCH_RAW");
        const RFC_FUNCTION_DESC_HANDLE worker = RawDescription(u"Z_PELK_BENCH_WORKER");
        if (!raw || !worker || gApi->RfcInstallServerFunction(nullptr, raw, &RawEcho<&gRaw>, &info) != RFC_OK ||
            gApi->RfcInstallServerFunction(nullptr, worker, &RawEcho<&gWorker>, &info) != RFC_OK) {
            FError = "the raw functions could not be installed";
            return;
        }
        const RFC_CONNECTION_PARAMETER parameters[] = {
            {u"PROGRAM_ID", u"PELK.BENCH.RAW"}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
        FRawServer = gApi->RfcRegisterServer(parameters, 3, &info);
        if (!FRawServer) {
            FError = "the raw server did not register";
            return;
        }
        FRawListener = std::thread([this] {
            RFC_ERROR_INFO error{};
            while (!FRawStop.load()) {
                const RFC_RC rc = gApi->RfcListenAndDispatch(FRawServer, 1, &error);
                if (rc != RFC_OK && rc != RFC_RETRY)
                    break;
            }
        });

        // Library: a server function on a server connection.
        SetUpServer(FLibraryServer, u"PELK.BENCH.LIB");
        FFunction.SetName(QStringLiteral("Z_PELK_BENCH_LIB"));
        for (const auto& [name, collection] : {std::pair{"REQUTEXT", FFunction.InParameters()},
                                               std::pair{"ECHOTEXT", FFunction.OutParameters()},
                                               std::pair{"RESPTEXT", FFunction.OutParameters()}}) {
            TDruvParameterZQ* parameter = collection->Add();
            parameter->SetName(QString::fromLatin1(name));
            parameter->SetDataType(dtCharZQ);
            parameter->SetDataSize(2 * kTextLength);
        }
        FFunction.SetOnExecute([requ = FFunction.InParameters()->ItemByName(QStringLiteral("REQUTEXT")),
                                echo = FFunction.OutParameters()->ItemByName(QStringLiteral("ECHOTEXT")),
                                resp = FFunction.OutParameters()->ItemByName(QStringLiteral("RESPTEXT")),
                                response = QString::fromUtf16(kResponse.data(), qsizetype(kResponse.size()))](
                                   TDruvServerFunctionZQ*) {
            gLibrary.NoteServingThread();
            echo->SetAsString(requ->AsString());
            resp->SetAsString(response);
        });
        FFunction.SetConnection(&FLibraryServer);

        // Worker: the raw function on a server connection.
        SetUpServer(FWorkerServer, u"PELK.BENCH.WORKER");
        DruvServerApplication()->Start({&FLibraryServer, &FWorkerServer});
        if (!FLibraryServer.Active() || !FWorkerServer.Active()) {
            FError = "a server connection did not register";
            return;
        }

        FRawClient = std::make_unique<TClient>(u"PELK.BENCH.RAW", QStringLiteral("Z_PELK_BENCH_RAW"));
        FLibraryClient = std::make_unique<TClient>(u"PELK.BENCH.LIB", QStringLiteral("Z_PELK_BENCH_LIB"));
        FWorkerClient = std::make_unique<TClient>(u"PELK.BENCH.WORKER", QStringLiteral("Z_PELK_BENCH_WORKER"));
        for (TClient* client : {FRawClient.get(), FLibraryClient.get(), FWorkerClient.get()}) {
            if (!client->Run(FTexts.data(), kWarmUpCalls)) {
                FError = "a warm-up call did not echo its text";
                return;
            }
        }
        for (const TSide* side : {&gRaw, &gLibrary, &gWorker}) {
            if (!side->ClockKnown.load(std::memory_order_acquire))
                FError = "a serving thread's clock is unknown";
        }
    }

    static inline std::unique_ptr<TBench> FInstance;
    const char* FError = nullptr;
    std::vector<QString> FTexts;
    std::size_t FNextText = 0;
    TDruvClientConnectionZQ FDemo;
    RFC_CONNECTION_HANDLE FRawServer = nullptr;
    std::atomic<bool> FRawStop{false};
    std::thread FRawListener;
    TDruvServerConnectionZQ FLibraryServer;
    TDruvServerFunctionZQ FFunction;
    TDruvServerConnectionZQ FWorkerServer;
    std::unique_ptr<TClient> FRawClient;
    std::unique_ptr<TClient> FLibraryClient;
    std::unique_ptr<TClient> FWorkerClient;
};

/// Rounds of one block per side, the sides' order turning from round to round.
void Interleaved(benchmark::State& state)
{
    TBench* bench = TBench::Get();
    if (!bench) {
        state.SkipWithError(TBench::Error());
        return;
    }
    std::vector<TSide*> order{&gRaw, &gLibrary, &gWorker};
    if (const char* only = std::getenv("PELK_BENCH_SIDE"))
        std::erase_if(order, [only](const TSide* side) { return std::strcmp(side->Name, only) != 0; });
    for (auto _ : state) {
        for (TSide* side : order) {
            if (!bench->RunBlock(*side)) {
                state.SkipWithError("the last call of a block did not echo its text");
                return;
            }
        }
        if (!order.empty())
            std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    for (const TSide* side : {&gRaw, &gLibrary, &gWorker}) {
        state.counters[std::string(side->Name) + "_round_trip_cpu_us"] = side->RoundTripCpuUsPerCall();
        state.counters[std::string(side->Name) + "_cpu_us"] = side->CpuUsPerCall();
        state.counters[std::string(side->Name) + "_wall_us"] = side->WallUsPerCall();
    }
    state.SetItemsProcessed(state.iterations() * 3 * kCallsPerBlock);
}

BENCHMARK(Interleaved)->Unit(benchmark::kMillisecond)->Iterations(Rounds())->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;
    TBench::Release();
    if (std::getenv("PELK_BENCH_SIDE"))
        return 0;
    if (gRaw.Calls == 0 || gLibrary.Calls == 0 || gRaw.CpuMs <= 0 || gRaw.WallMs <= 0)
        return 1;
    std::printf("round trip CPU per call (both threads): library %.2f us, raw %.2f us, raw function on the "
                "connection's worker %.2f us\n",
                gLibrary.RoundTripCpuUsPerCall(), gRaw.RoundTripCpuUsPerCall(), gWorker.RoundTripCpuUsPerCall());
    std::printf("serving thread CPU per call: library %.2f us, raw %.2f us, raw function on the connection's worker "
                "%.2f us\n",
                gLibrary.CpuUsPerCall(), gRaw.CpuUsPerCall(), gWorker.CpuUsPerCall());
    std::printf("wall time per call: library %.2f us, raw %.2f us, raw function on the connection's worker %.2f us\n",
                gLibrary.WallUsPerCall(), gRaw.WallUsPerCall(), gWorker.WallUsPerCall());
    pelk::test::PrintSpreadGoalAtMost(
        "library / raw, round trip CPU per call",
        pelk::test::Spread::Of(pelk::test::RoundRatios(gLibrary.RoundTripCpuMs, gRaw.RoundTripCpuMs)), kGoal);
    std::printf("library / raw: serving thread CPU %.2f, wall time %.2f; worker / raw: round trip CPU %.2f, wall %.2f\n",
                gLibrary.CpuMs / gRaw.CpuMs, gLibrary.WallMs / gRaw.WallMs,
                (gWorker.CpuMs + gWorker.ClientCpuMs) / (gRaw.CpuMs + gRaw.ClientCpuMs), gWorker.WallMs / gRaw.WallMs);
    return 0;
}
