// 10 000 calls of STFC_CONNECTION on the demo system: through TDruvClientFunctionZQ (set the
// import by name, execute, read both exports by name) and the same work with the raw entry points
// of the RFC library. Both run in one program; the ratio of their times is the library's overhead,
// printed after the run.
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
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

/// Milliseconds per 10 000 calls, averaged over a benchmark's iterations.
double gRawMs = 0;
double gLibraryMs = 0;

template <class Body>
void Measure(benchmark::State& state, double& averageMs, Body&& body)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    averageMs = total / double(state.iterations());
    state.counters["calls_ms"] = benchmark::Counter(averageMs);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void RawCalls(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    Measure(state, gRawMs, [&] {
        RFC_ERROR_INFO e;
        SAP_UC echo[256];
        SAP_UC response[256];
        unsigned length = 0;
        for (const QString& text : s.texts) {
            s.setChars(s.rawFunction, u"REQUTEXT", Text(text), unsigned(text.size()), &e);
            if (s.invoke(s.rawConnection, s.rawFunction, &e) != RFC_OK)
                state.SkipWithError("RfcInvoke failed");
            s.getString(s.rawFunction, u"ECHOTEXT", echo, 256, &length, &e);
            QString echoed = QString::fromUtf16(echo, length);
            s.getString(s.rawFunction, u"RESPTEXT", response, 256, &length, &e);
            QString responded = QString::fromUtf16(response, length);
            benchmark::DoNotOptimize(echoed);
            benchmark::DoNotOptimize(responded);
        }
    });
}

void LibraryCalls(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    const QString requ = QStringLiteral("REQUTEXT");
    const QString echo = QStringLiteral("ECHOTEXT");
    const QString resp = QStringLiteral("RESPTEXT");
    Measure(state, gLibraryMs, [&] {
        for (const QString& text : s.texts) {
            s.function.InParameterByName(requ)->SetAsString(text);
            s.function.ExecFunction(true);
            QString echoed = s.function.OutParameterByName(echo)->AsString();
            QString responded = s.function.OutParameterByName(resp)->AsString();
            benchmark::DoNotOptimize(echoed);
            benchmark::DoNotOptimize(responded);
        }
        if (s.function.OutParameterByName(echo)->AsString().trimmed() != s.texts.back())
            state.SkipWithError("the last call did not echo its text");
    });
}

BENCHMARK(RawCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LibraryCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gRawMs > 0 && gLibraryMs > 0) {
        const double ratio = gLibraryMs / gRawMs;
        std::printf("library / raw: %.2f (goal: at most %.1f): %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    }
    return 0;
}
