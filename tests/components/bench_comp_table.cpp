// Reading 100 000 rows of ten mixed fields: through TDruvTableZQ and its field adapters (the
// raw path: First/Next and AsVariant of every field), and through a table data set shown by the
// data-set engine's table model (data() of every cell). Both run in one program over the same
// table; the ratio of their times is the data set's overhead. The model's run also reports how
// much the heap grew while it scrolled over every row (counter HeapGrowthKiB). BM_Rounds runs
// both in rounds, the order turning from round to round, each timed in the thread's CPU time.
// Goals, printed after the run with met or missed: the median over the rounds of model / direct at
// most kModelGoal; the heap growth over the scrolled rows at most kHeapGoal bytes a row
// (scrolling keeps a bounded window).

#include "ComponentTestSupport.h"
#include "dataset/zqDataSetModels.h"

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace pelk::test::client;
using namespace pelk::test::components;

namespace {

constexpr int kRows = 100000;
constexpr double kModelGoal = 3.0;
constexpr double kHeapGoal = 1.0;

// A system with function Z_BENCH_ROWS, whose table ROWS has ten fields of mixed types.
std::filesystem::path WriteBenchSystem()
{
    const auto path = std::filesystem::temp_directory_path() / ("pelk-bench-comp-" + std::to_string(::getpid()) + ".json");
    std::ofstream out(path);
    out << R"({"systems": [{"id": "BEN", "applicationServers": [{"host": "pelkbench", "systemNumber": "00"}],
  "clients": [{"client": "100", "users": [{"name": "DEMO", "password": "demo"}]}],
  "dictionary": {"structures": [{"name": "ZBENCHROW", "fields": [
    {"name": "NAME", "type": "C", "length": 40}, {"name": "NUMBER", "type": "N", "length": 10},
    {"name": "COUNT", "type": "I"}, {"name": "SMALL", "type": "s"}, {"name": "TINY", "type": "b"},
    {"name": "RATE", "type": "F"}, {"name": "DAY", "type": "D"}, {"name": "HOUR", "type": "T"},
    {"name": "AMOUNT", "type": "P", "length": 8, "decimals": 2}, {"name": "NOTE", "type": "C", "length": 20}]}]},
  "functionGroups": [{"name": "ZBENCH", "functions": [{"name": "Z_BENCH_ROWS",
    "parameters": [{"name": "ROWS", "direction": "tables", "type": "ZBENCHROW"}]}]}]}]})";
    return path;
}

struct TBench
{
    TBench()
    {
        const TStandinControl& control = TStandinControl::Get();
        const auto path = WriteBenchSystem();
        Environment(); // loads the library the control functions live in
        RFC_ERROR_INFO info{};
        const bool loaded = control.Ok() && control.LoadSystems(path.u16string().c_str(), &info) == RFC_OK;
        std::filesystem::remove(path);
        if (!loaded)
            std::abort();
        RegisterComponentClasses();
        root = NewRoot();
        connection = CreateComponent<TDruvClientCompConnectionZQ>(root.get());
        connection->SetLoginPrompt(false);
        SetDemoLogon(*connection->Params(), QStringLiteral("pelkbench"));
        connection->SetActive(true);
        function = CreateComponent<TDruvClientCompFunctionZQ>(root.get());
        function->SetObjName(QStringLiteral("Z_BENCH_ROWS"));
        function->SetConnection(connection);
        function->SetPrepared(true);
        table = function->RFCFunction()->TableByName(QStringLiteral("ROWS"));
        table->SetActive(true);
        TDruvFieldCollectionZQ* fields = table->GetFields();
        for (int i = 0; i < kRows; ++i) {
            table->Append();
            fields->GetItems(0)->SetAsString(QStringLiteral("CUSTOMER %1").arg(i));
            fields->GetItems(1)->SetAsNumber(std::uint64_t(i) * 7);
            fields->GetItems(2)->SetAsInteger(i * 3 - 100000);
            fields->GetItems(3)->SetAsWord(std::int16_t(i % 30000));
            fields->GetItems(4)->SetAsByte(std::uint8_t(i % 256));
            fields->GetItems(5)->SetAsDouble(i / 8.0);
            fields->GetItems(6)->SetAsDate(45000.0 + i % 3000);
            fields->GetItems(7)->SetAsTime((i % 86400) / 86400.0);
            fields->GetItems(8)->SetAsBCD(TBcd::Parse(QStringLiteral("%1.%2").arg(i).arg(i % 100, 2, 10, QChar(u'0'))));
            fields->GetItems(9)->SetAsString(QStringLiteral("note %1").arg(i % 1000));
            table->Post();
        }
        dataSet = CreateComponent<TDruvClientCompTableZQ>(root.get());
        dataSet->SetFunc(function);
        dataSet->SetTableName(QStringLiteral("ROWS"));
    }

    TComponentPtr<TComponent> root;
    TDruvClientCompConnectionZQ* connection = nullptr;
    TDruvClientCompFunctionZQ* function = nullptr;
    TDruvTableZQ* table = nullptr;
    TDruvClientCompTableZQ* dataSet = nullptr;
};

TBench& Bench()
{
    static TBench bench;
    return bench;
}

void ReadTable(TDruvTableZQ* table)
{
    TDruvFieldCollectionZQ* fields = table->GetFields();
    for (table->First(); !table->GetEof(); table->Next())
        for (TDruvFieldZQ* field : *fields)
            benchmark::DoNotOptimize(field->AsVariant());
}

void ReadModel(const TDataSetTableModel& model)
{
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::EditRole));
}

void BM_TableDirect(benchmark::State& state)
{
    TBench& bench = Bench();
    bench.dataSet->Close();
    for (auto _ : state)
        ReadTable(bench.table);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DataSetTableModel(benchmark::State& state)
{
    TBench& bench = Bench();
    TDataSetTableModel model;
    model.setVisibleRows(30);
    model.setDataSet(bench.dataSet);
    bench.dataSet->Open();
    // One pass first, so that what a pass allocates once is in place; the heap is then measured
    // around the timed passes, which scroll the data set over every row.
    ReadModel(model);
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    for (auto _ : state)
        ReadModel(model);
    const std::size_t after = mallinfo2().uordblks;
    state.counters["HeapGrowthKiB"] = (double(after) - double(before)) / 1024.0;
    bench.dataSet->Close();
    state.SetItemsProcessed(state.iterations() * kRows);
}

std::vector<double> gModelRatios;

/// Both reads in rounds, the order turning from round to round; the data set is open only for
/// the model's read (opened and closed outside the timing).
void BM_Rounds(benchmark::State& state)
{
    TBench& bench = Bench();
    TDataSetTableModel model;
    model.setVisibleRows(30);
    model.setDataSet(bench.dataSet);
    bool directFirst = true;
    for (auto _ : state) {
        double directCpu = 0;
        double modelCpu = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == directFirst) {
                bench.dataSet->Close();
                const double start = pelk::test::ThreadCpuSeconds();
                ReadTable(bench.table);
                directCpu = pelk::test::ThreadCpuSeconds() - start;
            } else {
                bench.dataSet->Open();
                const double start = pelk::test::ThreadCpuSeconds();
                ReadModel(model);
                modelCpu = pelk::test::ThreadCpuSeconds() - start;
            }
        }
        directFirst = !directFirst;
        gModelRatios.push_back(modelCpu / directCpu);
    }
    bench.dataSet->Close();
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

} // namespace

BENCHMARK(BM_TableDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetTableModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rounds)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    pelk::test::BenchFigures figures;
    if (!pelk::test::RunBenchmarks(argc, argv, &figures))
        return 1;
    pelk::test::PrintSpreadGoalAtMost("model / direct", pelk::test::Spread::Of(gModelRatios), kModelGoal);
    if (figures.Has("BM_DataSetTableModel"))
        pelk::test::PrintGoalAtMost("heap growth while scrolling, bytes / table row",
                                    figures.Counter("BM_DataSetTableModel", "HeapGrowthKiB") * 1024.0 / kRows, kHeapGoal);
    return 0;
}
