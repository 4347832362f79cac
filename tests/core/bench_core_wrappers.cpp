// Cost of the traced RFC call wrappers: the raw library call of a value getter, the same call
// through its wrapper with the trace off and on, queuing one trace line, and reaching the
// environment on 1, 2 and 4 threads (threads reading tables of their own connections are
// measured by bench_core_table_threads). The goal, printed after the run: the untraced wrapper's
// CPU time per call at most kWrapperGoal times the raw call's, judged by the median over rounds
// in which the two sides run blocks of calls in turn, each timed by its thread's CPU time.
#include "support/BenchGoals.h"
#include "support/Standin.h"
#include "zqDruvClient.h"
#include "zqDruvCore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

/// The untraced wrapper adds at most 20 % to the raw call of a value getter.
constexpr double kWrapperGoal = 1.2;
constexpr int kRounds = 21;
constexpr int kCallsPerBlock = 200000;

/// A structure with one INT field, made once through the environment and the stand-in library.
struct BenchSetup
{
    BenchSetup()
    {
        static pelk::test::UseStandin standin;
        environment = TDruvEnvironmentZQ::Instance();
        type = environment->RfcCreateTypeDesc(QStringLiteral("ZBENCH"));
        RFC_FIELD_DESC field{};
        std::copy_n(u"COUNT", 6, field.name);
        field.type = RFCTYPE_INT;
        field.nucLength = 4;
        field.ucLength = 4;
        environment->RfcAddTypeField(type, field);
        environment->RfcSetTypeLength(type, 4, 4);
        structure = environment->RfcCreateStructure(type);
        environment->RfcSetInt(structure, name, 42);

        // The raw entry point of the library the environment loaded (found by its soname).
        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        rawGetInt = library ? reinterpret_cast<RfcGetIntFn>(dlsym(library, "RfcGetInt")) : nullptr;
        if (!rawGetInt)
            std::abort();
    }

    static BenchSetup& Get()
    {
        static BenchSetup setup;
        return setup;
    }

    void SetTracing(bool active) { DruvSetTracing(active, active ? traceFolder.filePath(QStringLiteral("bench.trc")) : QString()); }

    TDruvEnvironmentZQ* environment = nullptr;
    RFC_TYPE_DESC_HANDLE type = nullptr;
    RFC_STRUCTURE_HANDLE structure = nullptr;
    RfcGetIntFn rawGetInt = nullptr;
    const QString name = QStringLiteral("COUNT");
    QTemporaryDir traceFolder;
};

void RawGetInt(benchmark::State& state)
{
    BenchSetup& setup = BenchSetup::Get();
    RFC_ERROR_INFO errorInfo;
    RFC_INT value = 0;
    for (auto _ : state) {
        setup.rawGetInt(setup.structure, u"COUNT", &value, &errorInfo);
        benchmark::DoNotOptimize(value);
    }
}

void WrapperGetIntUntraced(benchmark::State& state)
{
    BenchSetup& setup = BenchSetup::Get();
    setup.SetTracing(false);
    RFC_INT value = 0;
    for (auto _ : state) {
        setup.environment->RfcGetInt(setup.structure, setup.name, value);
        benchmark::DoNotOptimize(value);
    }
}

/// Per round, the CPU time of a block of raw calls and of the same block through the wrapper.
std::vector<std::vector<double>> gRounds;

void InterleavedRawAndWrapper(benchmark::State& state)
{
    BenchSetup& setup = BenchSetup::Get();
    setup.SetTracing(false);
    RFC_ERROR_INFO errorInfo;
    RFC_INT value = 0;
    const auto block = [&](int side) {
        const double start = pelk::test::ThreadCpuSeconds();
        for (int i = 0; i < kCallsPerBlock; ++i) {
            if (side == 0)
                setup.rawGetInt(setup.structure, u"COUNT", &value, &errorInfo);
            else
                setup.environment->RfcGetInt(setup.structure, setup.name, value);
            benchmark::DoNotOptimize(value);
        }
        return pelk::test::ThreadCpuSeconds() - start;
    };
    for (auto _ : state)
        gRounds = pelk::test::InterleavedRounds(kRounds, 2, block);
    state.SetItemsProcessed(state.iterations() * 2 * kRounds * kCallsPerBlock);
}

void WrapperGetIntTraced(benchmark::State& state)
{
    BenchSetup& setup = BenchSetup::Get();
    setup.SetTracing(true);
    RFC_INT value = 0;
    for (auto _ : state) {
        setup.environment->RfcGetInt(setup.structure, setup.name, value);
        benchmark::DoNotOptimize(value);
    }
    setup.SetTracing(false);
}

void QueueTraceLine(benchmark::State& state)
{
    BenchSetup& setup = BenchSetup::Get();
    setup.SetTracing(true);
    const QString className = QStringLiteral("TDruvBenchZQ");
    const QString text = QStringLiteral("RfcGetInt(dataHandle=$00000000DEADBEEF, name='COUNT')");
    for (auto _ : state)
        TDruvEnvironmentZQ::Trace(className, text);
    setup.SetTracing(false);
}

/// What every value access pays to reach the environment.
void EnvironmentPerAccess(benchmark::State& state)
{
    BenchSetup::Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(TDruvEnvironmentZQ::Instance());
    state.SetItemsProcessed(state.iterations());
}

// Traced runs are bounded: every iteration writes to the trace file.
BENCHMARK(RawGetInt);
BENCHMARK(WrapperGetIntUntraced);
BENCHMARK(InterleavedRawAndWrapper)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WrapperGetIntTraced)->Iterations(100000);
BENCHMARK(QueueTraceLine)->Iterations(200000);
// Items are values read; with real time, items per second is the throughput of all threads.
BENCHMARK(EnvironmentPerAccess)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;
    if (gRounds.size() == 2) {
        const pelk::test::Spread raw = pelk::test::Spread::Of(gRounds[0]);
        const pelk::test::Spread wrapper = pelk::test::Spread::Of(gRounds[1]);
        std::printf("CPU per call, median of %d rounds: raw %.1f ns, untraced wrapper %.1f ns\n", kRounds,
                    raw.Median * 1e9 / kCallsPerBlock, wrapper.Median * 1e9 / kCallsPerBlock);
        pelk::test::PrintSpreadGoalAtMost("untraced wrapper / raw call, CPU per call",
                                          pelk::test::Spread::Of(pelk::test::RoundRatios(gRounds[1], gRounds[0])),
                                          kWrapperGoal);
    }
    return 0;
}
