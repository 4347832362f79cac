// 1, 2 and 4 threads, each reading five fields of every row of a table of its own connection:
// through the table cursor and its field adapters, and with the raw entry points of the RFC
// library. Each thread measures its own CPU time, so the CPU per value answers whether threads
// on their own connections get in each other's way: at 4 threads it should stay within 1.3 times
// that of 1 thread, for the library as for the raw calls. Printed after the run, with the
// library's overhead (table / raw) at each thread count.
//
// Each side runs in two set-ups: every thread makes its connection, function and table on its own
// stack, or (as programs usually do) the main thread makes them all before the run and hands each
// to its thread. Made on one thread, the objects of different threads come from one heap and may
// share cache lines; the ratio of 4 threads to 1 shows whether anything the read path writes per
// row lives beside another thread's data.
//
// Each side and thread count runs in kRounds repetitions, interleaved at random, and the figure
// of a thread count is the median over every thread of every repetition: a burst of other work
// on the machine falls on single samples, not on one thread count as a whole. When the process
// may run on enough CPUs, each thread is pinned to a CPU of its own: threads that share a core
// take turns, and what they contend for would hide behind the time slicing.
//
// PELK_BENCH_ROWS sets the rows of each thread's table (default 2000), for short runs under
// callgrind; --benchmark_filter=Raw or =Table runs one side.
#include "CoreModelSupport.h"
#include "RawConversions.h"
#include "support/BenchGoals.h"
#include "support/DemoLogon.h"
#include "zqDruvClient.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kFieldsRead = 5;
constexpr double kGoal = 1.3;
constexpr std::array<int, 3> kThreadCounts = {1, 2, 4};

unsigned Rows()
{
    static const unsigned rows = [] {
        const char* text = std::getenv("PELK_BENCH_ROWS");
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        return value > 0 ? unsigned(value) : 2000u;
    }();
    return rows;
}

double ThreadCpuNs()
{
    return pelk::test::ThreadCpuSeconds() * 1e9;
}

constexpr int kRounds = 7;

/// The CPU per value of each thread of each repetition, per side and thread count.
struct TTally
{
    std::mutex Mutex;
    std::vector<double> Samples;

    void Add(double cpuNs, long long values)
    {
        const std::lock_guard lock(Mutex);
        Samples.push_back(cpuNs / double(values));
    }
    /// The median sample; 0 when the side did not run.
    [[nodiscard]] double NsPerValue()
    {
        const std::lock_guard lock(Mutex);
        if (Samples.empty())
            return 0;
        const auto middle = Samples.begin() + std::ptrdiff_t(Samples.size() / 2);
        std::nth_element(Samples.begin(), middle, Samples.end());
        return *middle;
    }
};
using TTallies = std::array<TTally, kThreadCounts.size()>;

/// Where the objects a thread reads through are made; the benchmarks' argument.
enum TMadeOn : int { OwnThread = 0, MainThread = 1 };
constexpr std::array<const char*, 2> kMadeOnNames = {"objects made on their own threads",
                                                     "objects made on the main thread"};
std::array<TTallies, 2> gRaw;
std::array<TTallies, 2> gTable;

TTally& TallyOf(std::array<TTallies, 2>& side, const benchmark::State& state)
{
    TTallies& tallies = side[std::size_t(state.range(0))];
    for (std::size_t i = 0; i < kThreadCounts.size(); ++i)
        if (kThreadCounts[i] == state.threads())
            return tallies[i];
    std::abort();
}

/// The CPUs the process may run on, as the program started.
cpu_set_t gAllowed;
std::atomic<bool> gPinned{false};

/// Pins the calling benchmark thread to the index-th allowed CPU while it lives, when there are
/// enough for every thread; restores the thread's CPUs after (thread 0 is the main thread).
class TPinToOwnCpu
{
public:
    explicit TPinToOwnCpu(const benchmark::State& state)
    {
        if (CPU_COUNT(&gAllowed) < state.threads())
            return;
        int cpu = -1;
        for (int seen = -1; seen < state.thread_index();)
            seen += CPU_ISSET(++cpu, &gAllowed) ? 1 : 0;
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(cpu, &own);
        FRestore = pthread_getaffinity_np(pthread_self(), sizeof FPrevious, &FPrevious) == 0 &&
                   pthread_setaffinity_np(pthread_self(), sizeof own, &own) == 0;
        if (FRestore)
            gPinned = true;
    }
    ~TPinToOwnCpu()
    {
        if (FRestore)
            pthread_setaffinity_np(pthread_self(), sizeof FPrevious, &FPrevious);
    }
    TPinToOwnCpu(const TPinToOwnCpu&) = delete;
    TPinToOwnCpu& operator=(const TPinToOwnCpu&) = delete;

private:
    cpu_set_t FPrevious{};
    bool FRestore = false;
};

TDruvEnvironmentZQ* Environment()
{
    return pelk::test::core::Env();
}

/// One thread's own connection to the demo system and its own STFC_STRUCTURE container, whose
/// table RFCTABLE holds Rows() rows.
struct TOwnConnection
{
    TOwnConnection()
    {
        TDruvEnvironmentZQ* environment = Environment();
        connection.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*connection.Params());
        connection.Open();
        container = environment->RfcCreateFunction(
            environment->RfcGetFunctionDesc(connection.Handle(), QStringLiteral("STFC_STRUCTURE")));
        environment->RfcGetTable(container, QStringLiteral("RFCTABLE"), table);
        for (unsigned i = 0; i < Rows(); ++i) {
            RFC_STRUCTURE_HANDLE row = environment->RfcAppendNewRow(table);
            environment->RfcSetInt(row, QStringLiteral("RFCINT4"), RFC_INT(i) * 3 - 1000);
            environment->RfcSetInt2(row, QStringLiteral("RFCINT2"), RFC_INT2(i % 30000));
            environment->RfcSetFloat(row, QStringLiteral("RFCFLOAT"), i / 8.0);
            const QString text = QString::number(i % 10000);
            environment->RfcSetChars(row, QStringLiteral("RFCCHAR4"), reinterpret_cast<const SAP_UC*>(text.constData()),
                                     unsigned(text.size()));
            RFC_DATE date;
            std::copy_n(u"20240131", 8, date);
            environment->RfcSetDate(row, QStringLiteral("RFCDATE"), date);
        }
    }
    ~TOwnConnection()
    {
        Environment()->RfcDestroyFunction(container);
        connection.Close();
    }
    TOwnConnection(const TOwnConnection&) = delete;
    TOwnConnection& operator=(const TOwnConnection&) = delete;

    TDruvClientConnectionZQ connection;
    RFC_FUNCTION_HANDLE container = nullptr;
    RFC_TABLE_HANDLE table = nullptr;
};

/// The raw entry points of the library, resolved once.
struct TRawReaders
{
    TRawReaders()
    {
        Environment();
        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            std::abort();
        moveTo = reinterpret_cast<RfcMoveToFn>(dlsym(library, "RfcMoveTo"));
        getInt = reinterpret_cast<RfcGetIntFn>(dlsym(library, "RfcGetInt"));
        getInt2 = reinterpret_cast<RfcGetInt2Fn>(dlsym(library, "RfcGetInt2"));
        getFloat = reinterpret_cast<RfcGetFloatFn>(dlsym(library, "RfcGetFloat"));
        getChars = reinterpret_cast<RfcGetCharsFn>(dlsym(library, "RfcGetChars"));
        getDate = reinterpret_cast<RfcGetDateFn>(dlsym(library, "RfcGetDate"));
        if (!moveTo || !getInt || !getInt2 || !getFloat || !getChars || !getDate)
            std::abort();
    }
    static const TRawReaders& Get()
    {
        static const TRawReaders readers;
        return readers;
    }

    RfcMoveToFn moveTo = nullptr;
    RfcGetIntFn getInt = nullptr;
    RfcGetInt2Fn getInt2 = nullptr;
    RfcGetFloatFn getFloat = nullptr;
    RfcGetCharsFn getChars = nullptr;
    RfcGetDateFn getDate = nullptr;
};

/// Every row through the raw entry points, each value into the host's type.
[[gnu::noinline]] void RawReadRows(const TRawReaders& raw, RFC_TABLE_HANDLE table)
{
    RFC_ERROR_INFO e;
    for (unsigned i = 0; i < Rows(); ++i) {
        raw.moveTo(table, i, &e);
        RFC_INT count = 0;
        raw.getInt(table, u"RFCINT4", &count, &e);
        RFC_INT2 small = 0;
        raw.getInt2(table, u"RFCINT2", &small, &e);
        RFC_FLOAT rate = 0;
        raw.getFloat(table, u"RFCFLOAT", &rate, &e);
        SAP_UC chars[4];
        raw.getChars(table, u"RFCCHAR4", chars, 4, &e);
        const QString code = pelk::test::core::raw::TrimmedChars(chars, 4);
        RFC_DATE date;
        raw.getDate(table, u"RFCDATE", date, &e);
        const TDateTime day = pelk::test::core::raw::DateFromChars(date);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(small);
        benchmark::DoNotOptimize(rate);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(day);
    }
}

/// The fields the table rows are read through.
struct TTableFields
{
    explicit TTableFields(TDruvTableZQ* table)
    {
        TDruvFieldCollectionZQ* fields = table->GetFields();
        count = fields->ItemByName(QStringLiteral("RFCINT4"));
        small = fields->ItemByName(QStringLiteral("RFCINT2"));
        rate = fields->ItemByName(QStringLiteral("RFCFLOAT"));
        code = fields->ItemByName(QStringLiteral("RFCCHAR4"));
        day = fields->ItemByName(QStringLiteral("RFCDATE"));
    }
    TDruvFieldZQ* count;
    TDruvFieldZQ* small;
    TDruvFieldZQ* rate;
    TDruvFieldZQ* code;
    TDruvFieldZQ* day;
};

/// A connection with its table opened through the library, as a program reads it.
struct TOwnTable
{
    /// Opens the table of the connection's function.
    void Open()
    {
        open.emplace(QStringLiteral("STFC_STRUCTURE"), own.container);
        fields.emplace(open->Table);
    }

    TOwnConnection own;
    std::optional<pelk::test::core::TOpenFirstTable> open;
    std::optional<TTableFields> fields;
};

/// The objects of every thread made by the main thread before the run, in the order a program
/// makes them: first every connection (with its RFC container and rows), then the library's
/// functions and tables.
struct TMadeOnMain
{
    static constexpr int kThreads = kThreadCounts.back();

    TMadeOnMain()
    {
        for (std::size_t i = 0; i < std::size_t(kThreads); ++i) {
            raw[i] = std::make_unique<TOwnConnection>();
            table[i] = std::make_unique<TOwnTable>();
        }
        for (const auto& own : table)
            own->Open();
    }

    std::array<std::unique_ptr<TOwnConnection>, kThreads> raw;
    std::array<std::unique_ptr<TOwnTable>, kThreads> table;
};
std::unique_ptr<TMadeOnMain> gMadeOnMain;

/// The calling thread's objects: made by the main thread before the run, or made here and kept
/// in `made`, as the benchmark's argument says.
template <class T>
T* ObjectsOf(const benchmark::State& state, const std::array<std::unique_ptr<T>, TMadeOnMain::kThreads>& onMain,
             std::unique_ptr<T>& made)
{
    if (state.range(0) == MainThread)
        return onMain[std::size_t(state.thread_index())].get();
    made = std::make_unique<T>();
    if constexpr (requires { made->Open(); })
        made->Open();
    return made.get();
}

/// The same rows through the table cursor and its field adapters.
[[gnu::noinline]] void TableReadRows(TDruvTableZQ* table, const TTableFields& f)
{
    for (table->First(); !table->GetEof(); table->Next()) {
        benchmark::DoNotOptimize(f.count->AsInteger());
        benchmark::DoNotOptimize(f.small->AsWord());
        benchmark::DoNotOptimize(f.rate->AsDouble());
        benchmark::DoNotOptimize(f.code->AsString());
        benchmark::DoNotOptimize(f.day->AsDate());
    }
}

void RawThreads(benchmark::State& state)
{
    const TPinToOwnCpu pin(state);
    std::unique_ptr<TOwnConnection> made;
    const TOwnConnection* own = ObjectsOf(state, gMadeOnMain->raw, made);
    const TRawReaders& raw = TRawReaders::Get();
    double cpu = 0;
    for (auto _ : state) {
        const double start = ThreadCpuNs();
        RawReadRows(raw, own->table);
        cpu += ThreadCpuNs() - start;
    }
    TallyOf(gRaw, state).Add(cpu, (long long)state.iterations() * Rows() * kFieldsRead);
    state.SetItemsProcessed(state.iterations() * Rows() * kFieldsRead);
}

void TableThreads(benchmark::State& state)
{
    const TPinToOwnCpu pin(state);
    std::unique_ptr<TOwnTable> made;
    TOwnTable* own = ObjectsOf(state, gMadeOnMain->table, made);
    double cpu = 0;
    for (auto _ : state) {
        const double start = ThreadCpuNs();
        TableReadRows(own->open->Table, *own->fields);
        cpu += ThreadCpuNs() - start;
    }
    if (own->open->Table->GetRecordCount() != int(Rows()))
        state.SkipWithError("the table does not hold every row");
    TallyOf(gTable, state).Add(cpu, (long long)state.iterations() * Rows() * kFieldsRead);
    state.SetItemsProcessed(state.iterations() * Rows() * kFieldsRead);
}

// Items are values read; with real time, items per second is the throughput of all threads.
// The argument is where the objects are made (TMadeOn).
BENCHMARK(RawThreads)->ArgName("main")->Arg(OwnThread)->Arg(MainThread)->Threads(1)->Threads(2)->Threads(4)
    ->UseRealTime()->Iterations(50)->Repetitions(kRounds);
BENCHMARK(TableThreads)->ArgName("main")->Arg(OwnThread)->Arg(MainThread)->Threads(1)->Threads(2)->Threads(4)
    ->UseRealTime()->Iterations(50)->Repetitions(kRounds);

/// 4 threads / 1 thread, CPU per value; 0 when the side did not run (filtered out).
double Scaling(TTallies& side)
{
    const double one = side.front().NsPerValue();
    const double four = side.back().NsPerValue();
    return one > 0 && four > 0 ? four / one : 0;
}

/// For one set-up: each side's CPU per value at 1, 2 and 4 threads, the library's 4 / 1 threads
/// judged against the goal with that of the raw calls beside it, and the raw calls' own goal.
/// False when a goal was missed.
bool ReportScaling(std::size_t madeOn)
{
    TTallies& raw = gRaw[madeOn];
    TTallies& table = gTable[madeOn];
    const double rawRatio = Scaling(raw);
    const double tableRatio = Scaling(table);
    if (rawRatio <= 0 && tableRatio <= 0)
        return true;
    std::printf("%s:\n", kMadeOnNames[madeOn]);
    bool met = true;
    for (auto [name, side, ratio] : {std::tuple{"raw", &raw, rawRatio}, std::tuple{"table", &table, tableRatio}}) {
        if (ratio <= 0)
            continue;
        std::printf("  %s CPU per value: 1 thread %.1f ns, 2 threads %.1f ns, 4 threads %.1f ns\n", name,
                    (*side)[0].NsPerValue(), (*side)[1].NsPerValue(), (*side)[2].NsPerValue());
        std::string what = std::string("  ") + name + " CPU per value at 4 threads / at 1 thread";
        if (std::string(name) == "table" && rawRatio > 0) {
            char beside[64];
            std::snprintf(beside, sizeof beside, " (raw in the same run: %.2f)", rawRatio);
            what += beside;
        }
        met = pelk::test::PrintGoalAtMost(what, ratio, kGoal) && met;
    }
    for (std::size_t i = 0; i < kThreadCounts.size(); ++i) {
        if (raw[i].NsPerValue() > 0 && table[i].NsPerValue() > 0)
            std::printf("  table / raw, CPU per value at %d thread(s): %.2f\n", kThreadCounts[i],
                        table[i].NsPerValue() / raw[i].NsPerValue());
    }
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    // The rounds interleaved unless the command line says otherwise (a later flag wins).
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    CPU_ZERO(&gAllowed);
    sched_getaffinity(0, sizeof gAllowed, &gAllowed);
    gMadeOnMain = std::make_unique<TMadeOnMain>();
    if (!pelk::test::RunBenchmarks(count, arguments.data()))
        return 1;
    std::printf("threads %s\n", gPinned ? "pinned to CPUs of their own" : "not pinned (too few CPUs)");
    ReportScaling(OwnThread);
    ReportScaling(MainThread);
    gMadeOnMain.reset();
    return 0;
}
