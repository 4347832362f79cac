// 10 000 calls of STFC_CONNECTION from a client through the stand-in's gateway to a registered
// program: served by TDruvServerFunctionZQ on a TDruvServerConnectionZQ (its worker thread), and
// the same calls served by a raw server function installed with the RFC entry points and
// listened for on a raw thread. All run in one program with the same client; the ratio of their
// times is the server side's overhead, printed after the run. A third run serves the raw function
// on a TDruvServerConnectionZQ's worker, which separates the connection's share from the
// function's.
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"
#include "zqDruvServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kCalls = 10000;
constexpr const char16_t* kRawProgramId = u"PELK.BENCH.RAW";
constexpr const char16_t* kLibraryProgramId = u"PELK.BENCH.LIB";
constexpr const char16_t* kWorkerProgramId = u"PELK.BENCH.WORKER";
const QString kStfc = QStringLiteral("STFC_CONNECTION");
const QString kResponse = QStringLiteral("Pelk bench server");

TDruvEnvironmentZQ& Env()
{
    return *TDruvEnvironmentZQ::Instance();
}

/// RFC_SYSTEM_INFO for the clients' logon: a little-endian Unicode partner.
RFC_RC SystemInfo(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO*)
{
    try {
        RFC_STRUCTURE_HANDLE info = nullptr;
        Env().RfcGetStructure(function, QStringLiteral("RFCSI_EXPORT"), info);
        Env().RfcSetString(info, QStringLiteral("RFCCHARTYP"), QStringLiteral("4103"));
        Env().RfcSetString(info, QStringLiteral("RFCINTTYP"), QStringLiteral("LIT"));
        Env().RfcSetString(info, QStringLiteral("RFCFLOTYP"), QStringLiteral("IE3"));
        return RFC_OK;
    } catch (...) {
        return RFC_EXTERNAL_FAILURE;
    }
}

/// The raw STFC_CONNECTION: ECHOTEXT = REQUTEXT, RESPTEXT a fixed text.
RFC_RC RawStfcConnection(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO*)
{
    try {
        SAP_UC buffer[256];
        unsigned length = 0;
        Env().RfcGetString(function, QStringLiteral("REQUTEXT"), buffer, 256, length);
        Env().RfcSetChars(function, QStringLiteral("ECHOTEXT"), buffer, length);
        Env().RfcSetChars(function, QStringLiteral("RESPTEXT"), reinterpret_cast<const SAP_UC*>(kResponse.utf16()),
                          unsigned(kResponse.size()));
        return RFC_OK;
    } catch (...) {
        return RFC_EXTERNAL_FAILURE;
    }
}

/// A client of a program at the demo gateway with its STFC_CONNECTION call.
struct TClient
{
    explicit TClient(const char16_t* programId)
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
        function.SetName(kStfc);
        function.SetConnection(&connection);
        function.Prepare();
    }

    TDruvClientConnectionZQ connection;
    TDruvClientFunctionZQ function;
};

/// The environment, the demo system's descriptions and the calls' texts, made once.
struct TBenchSetup
{
    TBenchSetup()
    {
        static pelk::test::UseStandin standin;
        TDruvEnvironmentZQ::Instance();
        for (int i = 0; i < kCalls; ++i)
            texts.push_back(QStringLiteral("call %1").arg(i));
        demo.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*demo.Params());
        demo.Open();
        systemInfoDescription = Env().RfcGetFunctionDesc(demo.Handle(), QStringLiteral("RFC_SYSTEM_INFO"));
        stfcDescription = Env().RfcGetFunctionDesc(demo.Handle(), kStfc);
        Env().RfcInstallServerFunction(QString(), systemInfoDescription, &SystemInfo);
    }

    static TBenchSetup& Get()
    {
        static TBenchSetup setup;
        return setup;
    }

    std::vector<QString> texts;
    TDruvClientConnectionZQ demo;
    RFC_FUNCTION_DESC_HANDLE systemInfoDescription = nullptr;
    RFC_FUNCTION_DESC_HANDLE stfcDescription = nullptr;
};

/// Milliseconds per 10 000 calls: the average and the fastest of a benchmark's iterations.
struct TTimes
{
    double AverageMs = 0;
    double FastestMs = 0;
};
TTimes gRaw;
TTimes gLibrary;
TTimes gWorker;

/// The client's 10 000 calls; false when one did not echo its text.
bool RunCalls(TClient& client, const std::vector<QString>& texts)
{
    static const QString requ = QStringLiteral("REQUTEXT");
    static const QString echo = QStringLiteral("ECHOTEXT");
    static const QString resp = QStringLiteral("RESPTEXT");
    for (const QString& text : texts) {
        client.function.InParameterByName(requ)->SetAsString(text);
        client.function.ExecFunction(true);
        QString echoed = client.function.OutParameterByName(echo)->AsString();
        QString responded = client.function.OutParameterByName(resp)->AsString();
        benchmark::DoNotOptimize(echoed);
        benchmark::DoNotOptimize(responded);
    }
    return client.function.OutParameterByName(echo)->AsString().trimmed() == texts.back();
}

template <class Body>
void Measure(benchmark::State& state, TTimes& times, Body&& body)
{
    double total = 0;
    double fastest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += ms;
        fastest = fastest == 0 ? ms : std::min(fastest, ms);
    }
    times.AverageMs = total / double(state.iterations());
    times.FastestMs = fastest;
    state.counters["calls_ms"] = benchmark::Counter(times.AverageMs);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

/// A server connection registering the program id at the demo gateway.
void SetUpServer(TDruvServerConnectionZQ& server, const char16_t* programId)
{
    server.CommandLine()->SetArguments(QStringList());
    server.CommandLine()->SetGWHOST(QStringLiteral("pelkdemo"));
    server.CommandLine()->SetGWSERV(QStringLiteral("sapgw00"));
    server.CommandLine()->SetPROGID(QString::fromUtf16(programId));
}

void RawServer(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    Env().RfcInstallServerFunction(QString(), s.stfcDescription, &RawStfcConnection);
    const RFC_CONNECTION_PARAMETER parameters[] = {
        {u"PROGRAM_ID", kRawProgramId}, {u"GWHOST", u"pelkdemo"}, {u"GWSERV", u"sapgw00"}};
    const RFC_CONNECTION_HANDLE server = Env().RfcRegisterServer(parameters);
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        while (!stop.load()) {
            const RFC_RC rc = Env().RfcListenAndDispatch(server, 1);
            if (rc != RFC_OK && rc != RFC_RETRY)
                break;
        }
    });
    {
        TClient client(kRawProgramId);
        Measure(state, gRaw, [&] {
            if (!RunCalls(client, s.texts))
                state.SkipWithError("the last call did not echo its text");
        });
    }
    stop = true;
    listener.join();
    Env().RfcCloseConnection(server);
    Env().RfcInstallServerFunction(QString(), s.stfcDescription, nullptr);
}

void LibraryServer(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    TDruvServerConnectionZQ server;
    SetUpServer(server, kLibraryProgramId);
    TDruvServerFunctionZQ function;
    function.SetName(kStfc);
    for (const char* name : {"REQUTEXT"}) {
        TDruvParameterZQ* parameter = function.InParameters()->Add();
        parameter->SetName(QString::fromLatin1(name));
        parameter->SetDataType(dtCharZQ);
        parameter->SetDataSize(510);
    }
    for (const char* name : {"ECHOTEXT", "RESPTEXT"}) {
        TDruvParameterZQ* parameter = function.OutParameters()->Add();
        parameter->SetName(QString::fromLatin1(name));
        parameter->SetDataType(dtCharZQ);
        parameter->SetDataSize(510);
    }
    const QString requ = QStringLiteral("REQUTEXT");
    const QString echo = QStringLiteral("ECHOTEXT");
    const QString resp = QStringLiteral("RESPTEXT");
    function.SetOnExecute([&](TDruvServerFunctionZQ* f) {
        f->OutParameters()->ItemByName(echo)->SetAsString(f->InParameters()->ItemByName(requ)->AsString());
        f->OutParameters()->ItemByName(resp)->SetAsString(kResponse);
    });
    function.SetConnection(&server);
    DruvServerApplication()->Start({&server});
    if (!server.Active()) {
        state.SkipWithError("the server connection did not register");
        return;
    }
    {
        TClient client(kLibraryProgramId);
        Measure(state, gLibrary, [&] {
            if (!RunCalls(client, s.texts))
                state.SkipWithError("the last call did not echo its text");
        });
    }
    DruvServerApplication()->Stop({&server});
}

void RawFunctionOnWorker(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    Env().RfcInstallServerFunction(QString(), s.stfcDescription, &RawStfcConnection);
    TDruvServerConnectionZQ server;
    SetUpServer(server, kWorkerProgramId);
    DruvServerApplication()->Start({&server});
    {
        TClient client(kWorkerProgramId);
        Measure(state, gWorker, [&] {
            if (!RunCalls(client, s.texts))
                state.SkipWithError("the last call did not echo its text");
        });
    }
    DruvServerApplication()->Stop({&server});
    Env().RfcInstallServerFunction(QString(), s.stfcDescription, nullptr);
}

BENCHMARK(RawServer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LibraryServer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RawFunctionOnWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gRaw.AverageMs > 0 && gLibrary.AverageMs > 0)
        std::printf("library / raw: %.2f, fastest runs %.2f (goal: at most 1.3)\n", gLibrary.AverageMs / gRaw.AverageMs,
                    gLibrary.FastestMs / gRaw.FastestMs);
    if (gRaw.AverageMs > 0 && gWorker.AverageMs > 0)
        std::printf("raw function on the connection's worker / raw: %.2f, fastest runs %.2f\n",
                    gWorker.AverageMs / gRaw.AverageMs, gWorker.FastestMs / gRaw.FastestMs);
    return 0;
}
