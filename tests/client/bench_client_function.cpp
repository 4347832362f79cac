// 10 000 calls of STFC_CONNECTION on the demo system: through TDruvClientFunctionZQ (set the
// import by name, execute, read both exports by name) and the same work with the raw entry points
// of the RFC library. Both run in one program, each on its own and then in rounds of one block
// per side taking turns; the ratio of their CPU times in the rounds is the library's overhead,
// printed after the run with its goal.
#include "support/BenchGoals.h"
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kCalls = 10000;
constexpr double kGoal = 1.2;

template <class Fn>
Fn Resolve(void* library, const char* name)
{
    auto function = reinterpret_cast<Fn>(dlsym(library, name));
    if (!function)
        std::abort();
    return function;
}

const SAP_UC* Text(const QString& text)
{
    return reinterpret_cast<const SAP_UC*>(text.constData());
}

/// Both connections to the demo system, the texts sent, and the raw entry points, made once.
struct TBenchSetup
{
    TBenchSetup()
    {
        static pelk::test::UseStandin standin;
        TDruvEnvironmentZQ::Instance();
        for (int i = 0; i < kCalls; ++i)
            texts.push_back(QStringLiteral("call %1").arg(i));

        connection.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*connection.Params());
        connection.Open();
        function.SetName(QStringLiteral("STFC_CONNECTION"));
        function.SetConnection(&connection);
        function.Prepare();

        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            std::abort();
        auto open = Resolve<RfcOpenConnectionFn>(library, "RfcOpenConnection");
        auto getDesc = Resolve<RfcGetFunctionDescFn>(library, "RfcGetFunctionDesc");
        auto create = Resolve<RfcCreateFunctionFn>(library, "RfcCreateFunction");
        setChars = Resolve<RfcSetCharsFn>(library, "RfcSetChars");
        invoke = Resolve<RfcInvokeFn>(library, "RfcInvoke");
        getString = Resolve<RfcGetStringFn>(library, "RfcGetString");
        RFC_ERROR_INFO e;
        const RFC_CONNECTION_PARAMETER parameters[] = {{u"ASHOST", u"pelkdemo"}, {u"SYSNR", u"00"},
                                                       {u"CLIENT", u"100"},     {u"USER", u"DEMO"},
                                                       {u"PASSWD", u"demo"},    {u"LANG", u"EN"}};
        rawConnection = open(parameters, 6, &e);
        if (!rawConnection)
            std::abort();
        rawFunction = create(getDesc(rawConnection, u"STFC_CONNECTION", &e), &e);
        if (!rawFunction)
            std::abort();
    }

    static TBenchSetup& Get()
    {
        static TBenchSetup setup;
        return setup;
    }

    std::vector<QString> texts;
    TDruvClientConnectionZQ connection;
    TDruvClientFunctionZQ function;
    RFC_CONNECTION_HANDLE rawConnection = nullptr;
    RFC_FUNCTION_HANDLE rawFunction = nullptr;
    RfcSetCharsFn setChars = nullptr;
    RfcInvokeFn invoke = nullptr;
    RfcGetStringFn getString = nullptr;
};

/// CPU milliseconds per 10 000 calls, averaged over a benchmark's iterations.
double gRawMs = 0;
double gLibraryMs = 0;

/// The CPU time of the process (the calls run in the calling thread, the simulated system with
/// them): unlike the wall time, it does not count what other programs take from the machine.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <class Body>
void Measure(benchmark::State& state, double& averageMs, Body&& body)
{
    double total = 0;
    for (auto _ : state) {
        const double start = ProcessCpuMs();
        body();
        total += ProcessCpuMs() - start;
    }
    averageMs = total / double(state.iterations());
    state.counters["calls_ms"] = benchmark::Counter(averageMs);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

/// One block of calls through the raw entry points; false when a call failed.
[[gnu::noinline]] bool RawBlock(const TBenchSetup& s)
{
    RFC_ERROR_INFO e;
    SAP_UC echo[256];
    SAP_UC response[256];
    unsigned length = 0;
    bool ok = true;
    for (const QString& text : s.texts) {
        s.setChars(s.rawFunction, u"REQUTEXT", Text(text), unsigned(text.size()), &e);
        if (s.invoke(s.rawConnection, s.rawFunction, &e) != RFC_OK)
            ok = false;
        s.getString(s.rawFunction, u"ECHOTEXT", echo, 256, &length, &e);
        QString echoed = QString::fromUtf16(echo, length);
        s.getString(s.rawFunction, u"RESPTEXT", response, 256, &length, &e);
        QString responded = QString::fromUtf16(response, length);
        benchmark::DoNotOptimize(echoed);
        benchmark::DoNotOptimize(responded);
    }
    return ok;
}

/// The same block through the client function; false when the last call did not echo its text.
[[gnu::noinline]] bool LibraryBlock(TBenchSetup& s)
{
    static const QString requ = QStringLiteral("REQUTEXT");
    static const QString echo = QStringLiteral("ECHOTEXT");
    static const QString resp = QStringLiteral("RESPTEXT");
    for (const QString& text : s.texts) {
        s.function.InParameterByName(requ)->SetAsString(text);
        s.function.ExecFunction(true);
        QString echoed = s.function.OutParameterByName(echo)->AsString();
        QString responded = s.function.OutParameterByName(resp)->AsString();
        benchmark::DoNotOptimize(echoed);
        benchmark::DoNotOptimize(responded);
    }
    return s.function.OutParameterByName(echo)->AsString().trimmed() == s.texts.back();
}

void RawCalls(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    Measure(state, gRawMs, [&] {
        if (!RawBlock(s))
            state.SkipWithError("RfcInvoke failed");
    });
}

void LibraryCalls(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    Measure(state, gLibraryMs, [&] {
        if (!LibraryBlock(s))
            state.SkipWithError("the last call did not echo its text");
    });
}

/// library / raw of each round of one block per side, the order turning from round to round: the
/// ratio the goal is judged by, since load that comes and goes meets both sides alike.
std::vector<double> gRoundRatios;

void Rounds(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    bool rawFirst = true;
    for (auto _ : state) {
        double rawMs = 0;
        double libraryMs = 0;
        for (int side = 0; side < 2; ++side) {
            const double start = ProcessCpuMs();
            const bool ok = (side == 0) == rawFirst ? RawBlock(s) : LibraryBlock(s);
            ((side == 0) == rawFirst ? rawMs : libraryMs) = ProcessCpuMs() - start;
            if (!ok) {
                state.SkipWithError("a block of calls failed");
                return;
            }
        }
        rawFirst = !rawFirst;
        gRoundRatios.push_back(libraryMs / rawMs);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}

BENCHMARK(RawCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LibraryCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Rounds)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;
    if (gRawMs > 0 && gLibraryMs > 0)
        std::printf("library / raw, separate runs: %.2f\n", gLibraryMs / gRawMs);
    if (!gRoundRatios.empty()) {
        std::vector<double> sorted = gRoundRatios;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        std::printf("library / raw, rounds: min %.2f, median %.2f, max %.2f\n", sorted.front(), median, sorted.back());
        pelk::test::PrintGoalAtMost("library / raw, median of the rounds", median, kGoal);
    }
    return 0;
}
