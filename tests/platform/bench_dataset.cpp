// Reading every field of 100 000 rows: directly from the in-memory rows, through the data set
// (First/Next and AsVariant) and through the table model (data() of every cell, EditRole).
// Goals, printed after the run with met or missed: the data set's and the model's time over the
// direct read's, each at most its kDataSetGoal / kModelGoal.

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include "dataset/zqDataSetModels.h"
#include "platform/test_dataset_memory.h"

namespace {

constexpr int Rows = 100000;
constexpr double kDataSetGoal = 4.0;
constexpr double kModelGoal = 8.0;

TComponentPtr<TMemDataSet> MakeData()
{
    TComponentPtr<TMemDataSet> ds(CreateComponent<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{{"ID", ftInteger}, {"NAME", ftWideString, 20}, {"AMOUNT", ftFloat}, {"DAY", ftDate}}));
    for (int id = 1; id <= Rows; ++id)
        ds->AddRow({id, QStringLiteral("Name %1").arg(id), id * 0.25, QDate(2000, 1, 1).addDays(id % 3650)});
    return ds;
}

void BM_Direct(benchmark::State& state)
{
    auto ds = MakeData();
    for (auto _ : state) {
        for (int row = 0; row < ds->RowCount(); ++row)
            for (int leaf = 0; leaf < ds->LeafCount(); ++leaf)
                benchmark::DoNotOptimize(ds->RowValue(row, leaf));
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_DataSet(benchmark::State& state)
{
    auto ds = MakeData();
    ds->Open();
    const std::vector<TField*> fields(ds->Fields().begin(), ds->Fields().end());
    for (auto _ : state) {
        for (ds->First(); !ds->Eof(); ds->Next())
            for (TField* field : fields)
                benchmark::DoNotOptimize(field->AsVariant());
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_TableModel(benchmark::State& state)
{
    auto ds = MakeData();
    TDataSetTableModel model;
    model.setVisibleRows(30);
    model.setDataSet(ds.get());
    ds->Open();
    for (auto _ : state) {
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::EditRole));
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

} // namespace

BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableModel)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    pelk::test::BenchFigures figures;
    if (!pelk::test::RunBenchmarks(argc, argv, &figures))
        return 1;
    if (figures.Has("BM_Direct") && figures.Has("BM_DataSet"))
        pelk::test::PrintGoalAtMost("data set / direct", figures.CpuTime("BM_DataSet") / figures.CpuTime("BM_Direct"),
                                    kDataSetGoal);
    if (figures.Has("BM_Direct") && figures.Has("BM_TableModel"))
        pelk::test::PrintGoalAtMost("table model / direct",
                                    figures.CpuTime("BM_TableModel") / figures.CpuTime("BM_Direct"), kModelGoal);
    return 0;
}
