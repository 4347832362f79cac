// Reading every field of 100 000 rows: directly from the in-memory rows, through the data set
// (First/Next and AsVariant) and through the table model (data() of every cell, EditRole).
// BM_Rounds runs the three in rounds, the order turning from round to round, each timed in the
// thread's CPU time. Goals, printed after the run with met or missed: the median over the rounds
// of the data set's and the model's time over the direct read's, at most kDataSetGoal /
// kModelGoal.

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include <array>
#include <vector>

#include "dataset/zqDataSetModels.h"
#include "platform/test_dataset_memory.h"

namespace {

constexpr int Rows = 100000;
constexpr double kDataSetGoal = 3.0;
constexpr double kModelGoal = 8.0;

TComponentPtr<TMemDataSet> MakeData()
{
    TComponentPtr<TMemDataSet> ds(CreateComponent<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{{"ID", ftInteger}, {"NAME", ftWideString, 20}, {"AMOUNT", ftFloat}, {"DAY", ftDate}}));
    for (int id = 1; id <= Rows; ++id)
        ds->AddRow({id, QStringLiteral("Name %1").arg(id), id * 0.25, QDate(2000, 1, 1).addDays(id % 3650)});
    return ds;
}

void ReadDirect(TMemDataSet& ds)
{
    for (int row = 0; row < ds.RowCount(); ++row)
        for (int leaf = 0; leaf < ds.LeafCount(); ++leaf)
            benchmark::DoNotOptimize(ds.RowValue(row, leaf));
}

void ReadDataSet(TMemDataSet& ds, const std::vector<TField*>& fields)
{
    for (ds.First(); !ds.Eof(); ds.Next())
        for (TField* field : fields)
            benchmark::DoNotOptimize(field->AsVariant());
}

void ReadModel(const TDataSetTableModel& model)
{
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::EditRole));
}

void BM_Direct(benchmark::State& state)
{
    auto ds = MakeData();
    for (auto _ : state)
        ReadDirect(*ds);
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_DataSet(benchmark::State& state)
{
    auto ds = MakeData();
    ds->Open();
    const std::vector<TField*> fields(ds->Fields().begin(), ds->Fields().end());
    for (auto _ : state)
        ReadDataSet(*ds, fields);
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_TableModel(benchmark::State& state)
{
    auto ds = MakeData();
    TDataSetTableModel model;
    model.setVisibleRows(30);
    model.setDataSet(ds.get());
    ds->Open();
    for (auto _ : state)
        ReadModel(model);
    state.SetItemsProcessed(state.iterations() * Rows);
}

std::vector<double> gDataSetRatios;
std::vector<double> gModelRatios;

/// The three reads in rounds over one data set each, the order turning from round to round.
void BM_Rounds(benchmark::State& state)
{
    auto direct = MakeData();
    auto data = MakeData();
    data->Open();
    const std::vector<TField*> fields(data->Fields().begin(), data->Fields().end());
    auto shown = MakeData();
    TDataSetTableModel model;
    model.setVisibleRows(30);
    model.setDataSet(shown.get());
    shown->Open();
    int first = 0;
    for (auto _ : state) {
        std::array<double, 3> cpu{};
        for (int i = 0; i < 3; ++i) {
            const int side = (first + i) % 3;
            const double start = pelk::test::ThreadCpuSeconds();
            if (side == 0)
                ReadDirect(*direct);
            else if (side == 1)
                ReadDataSet(*data, fields);
            else
                ReadModel(model);
            cpu[std::size_t(side)] = pelk::test::ThreadCpuSeconds() - start;
        }
        first = (first + 1) % 3;
        gDataSetRatios.push_back(cpu[1] / cpu[0]);
        gModelRatios.push_back(cpu[2] / cpu[0]);
    }
    state.SetItemsProcessed(state.iterations() * 3 * Rows);
}

} // namespace

BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rounds)->Unit(benchmark::kMillisecond)->Iterations(9);

int main(int argc, char** argv)
{
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;
    pelk::test::PrintSpreadGoalAtMost("data set / direct", pelk::test::Spread::Of(gDataSetRatios), kDataSetGoal);
    pelk::test::PrintSpreadGoalAtMost("table model / direct", pelk::test::Spread::Of(gModelRatios), kModelGoal);
    return 0;
}
