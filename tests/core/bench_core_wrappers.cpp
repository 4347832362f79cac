// Cost of the traced RFC call wrappers: the raw library call of a value getter, the same call
// through its wrapper with the trace off and on, and queuing one trace line. Then 1, 2 and 4
// threads, each reading the rows of a table of its own connection, raw and through the table's
// field adapters: the library's reads must scale as the raw reads do. The goal, printed after the
// run: the untraced wrapper's CPU time per call at most kWrapperGoal times the raw call's.
#include "CoreModelSupport.h"
#include "support/BenchGoals.h"
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"
#include "zqDruvCore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

/// The untraced wrapper adds at most 25 % to the raw call of a value getter.
constexpr double kWrapperGoal = 1.25;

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

// ---- Threads reading their own connections' values -----------------------------------------------

constexpr unsigned kRows = 1000;
constexpr int kFieldsRead = 5;

/// One thread's own connection to the demo system and its own STFC_STRUCTURE container, whose
/// table RFCTABLE holds kRows rows.
struct TOwnConnection
{
    TOwnConnection()
    {
        environment = BenchSetup::Get().environment;
        connection.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*connection.Params());
        connection.Open();
        container = environment->RfcCreateFunction(
            environment->RfcGetFunctionDesc(connection.Handle(), QStringLiteral("STFC_STRUCTURE")));
        environment->RfcGetTable(container, QStringLiteral("RFCTABLE"), table);
        for (unsigned i = 0; i < kRows; ++i) {
            RFC_STRUCTURE_HANDLE row = environment->RfcAppendNewRow(table);
            environment->RfcSetInt(row, QStringLiteral("RFCINT4"), RFC_INT(i) * 3 - 1000);
            environment->RfcSetInt2(row, QStringLiteral("RFCINT2"), RFC_INT2(i));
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
        environment->RfcDestroyFunction(container);
        connection.Close();
    }

    TDruvEnvironmentZQ* environment = nullptr;
    TDruvClientConnectionZQ connection;
    RFC_FUNCTION_HANDLE container = nullptr;
    RFC_TABLE_HANDLE table = nullptr;
};

/// The raw entry points of the library, resolved once.
struct TRawReaders
{
    TRawReaders()
    {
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

/// What every value access pays to reach the environment.
void EnvironmentPerAccess(benchmark::State& state)
{
    BenchSetup::Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(TDruvEnvironmentZQ::Instance());
    state.SetItemsProcessed(state.iterations());
}

/// Every row of the thread's table through the raw entry points, each value into the host's type.
void RawRowsOwnConnection(benchmark::State& state)
{
    TOwnConnection own;
    const TRawReaders& raw = TRawReaders::Get();
    RFC_ERROR_INFO e;
    for (auto _ : state) {
        for (unsigned i = 0; i < kRows; ++i) {
            raw.moveTo(own.table, i, &e);
            RFC_INT count = 0;
            raw.getInt(own.table, u"RFCINT4", &count, &e);
            RFC_INT2 small = 0;
            raw.getInt2(own.table, u"RFCINT2", &small, &e);
            RFC_FLOAT rate = 0;
            raw.getFloat(own.table, u"RFCFLOAT", &rate, &e);
            SAP_UC chars[4];
            raw.getChars(own.table, u"RFCCHAR4", chars, 4, &e);
            QString code = QString::fromUtf16(chars, 4);
            while (code.endsWith(u' '))
                code.chop(1);
            RFC_DATE date;
            raw.getDate(own.table, u"RFCDATE", date, &e);
            const auto digits = [&date](int from, int length) {
                int value = 0;
                for (int k = from; k < from + length; ++k)
                    value = value * 10 + (date[k] - u'0');
                return value;
            };
            const QDate day(digits(0, 4), digits(4, 2), digits(6, 2));
            benchmark::DoNotOptimize(count);
            benchmark::DoNotOptimize(small);
            benchmark::DoNotOptimize(rate);
            benchmark::DoNotOptimize(code);
            benchmark::DoNotOptimize(day);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFieldsRead);
}

/// The same rows through the table cursor and its field adapters.
void TableRowsOwnConnection(benchmark::State& state)
{
    using namespace pelk::test::core;
    TOwnConnection own;
    TOpenFirstTable open(QStringLiteral("STFC_STRUCTURE"), own.container);
    TDruvTableZQ* table = open.Table;
    TDruvFieldCollectionZQ* fields = table->GetFields();
    TDruvFieldZQ* const count = fields->ItemByName(QStringLiteral("RFCINT4"));
    TDruvFieldZQ* const small = fields->ItemByName(QStringLiteral("RFCINT2"));
    TDruvFieldZQ* const rate = fields->ItemByName(QStringLiteral("RFCFLOAT"));
    TDruvFieldZQ* const code = fields->ItemByName(QStringLiteral("RFCCHAR4"));
    TDruvFieldZQ* const day = fields->ItemByName(QStringLiteral("RFCDATE"));
    for (auto _ : state) {
        for (table->First(); !table->GetEof(); table->Next()) {
            benchmark::DoNotOptimize(count->AsInteger());
            benchmark::DoNotOptimize(small->AsWord());
            benchmark::DoNotOptimize(rate->AsDouble());
            benchmark::DoNotOptimize(code->AsString());
            benchmark::DoNotOptimize(day->AsDate());
        }
    }
    if (table->GetRecordCount() != int(kRows))
        state.SkipWithError("the table does not hold every row");
    state.SetItemsProcessed(state.iterations() * kRows * kFieldsRead);
}

// The raw call and the untraced wrapper run back to back, so their ratio is read from one run.
// Traced runs are bounded: every iteration writes to the trace file.
BENCHMARK(RawGetInt);
BENCHMARK(WrapperGetIntUntraced);
BENCHMARK(WrapperGetIntTraced)->Iterations(100000);
BENCHMARK(QueueTraceLine)->Iterations(200000);
// Items are values read; with real time, items per second is the throughput of all threads.
BENCHMARK(EnvironmentPerAccess)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(RawRowsOwnConnection)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(TableRowsOwnConnection)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    pelk::test::BenchFigures figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();
    if (figures.Has("RawGetInt") && figures.Has("WrapperGetIntUntraced"))
        pelk::test::PrintGoalAtMost("untraced wrapper / raw call, CPU per call",
                                    figures.CpuTime("WrapperGetIntUntraced") / figures.CpuTime("RawGetInt"),
                                    kWrapperGoal);
    return 0;
}
