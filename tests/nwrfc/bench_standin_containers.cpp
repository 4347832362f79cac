// Cost of the stand-in's data containers through the C API, as the binding pays it: setting and
// getting field values by name, appending and reading table rows of 10 fields. Each benchmark
// runs at two sizes; items are field values, so the time per item is the cost of one value and
// equal rates at both sizes show linear growth.
// Goal, printed after the run with met or missed: for each, the rate at the larger size over the
// rate at the smaller at least kLinearGoal.

#include "StandinLibrary.h"

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using pelk::test::NwRfcApi;
using pelk::test::StandinLibrary;

namespace {

// The number of values per row and per fill() or read() call. The field benchmarks run range(0)/10
// rounds, so 100 000 values give 10 000 calls of fill() per iteration.
constexpr int kFieldsPerRow = 10;
// The ratio is the larger size's rate over the smaller's. For example, 8 million items/s at the
// large size over 10 million at the small gives 0.8, exactly the goal.
constexpr double kLinearGoal = 0.8;

// Stops the whole process with the load error if the library did not load, so no benchmark runs
// against missing entry points.
const NwRfcApi& api()
{
    const StandinLibrary& library = StandinLibrary::shared();
    if (!library.ok()) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        std::exit(1);
    }
    return library.api();
}

// ZBENCH: ten fields of the common kinds, and Z_BENCH with a table of ZBENCH rows.
struct Fixture
{
    RFC_TYPE_DESC_HANDLE type = nullptr;
    RFC_FUNCTION_DESC_HANDLE function = nullptr;

    // Builds the ZBENCH row type field by field, packing each field right after the last, then a
    // Z_BENCH description whose only parameter is a table of such rows.
    Fixture()
    {
        const NwRfcApi& rfc = api();
        struct Column
        {
            const char16_t* name;
            RFCTYPE type;
            unsigned length;
            unsigned decimals;
        };
        const Column columns[kFieldsPerRow] = {
            {u"ID", RFCTYPE_INT, 4, 0},       {u"QTY", RFCTYPE_INT, 4, 0},       {u"FLAG", RFCTYPE_INT1, 1, 0},
            {u"YEAR", RFCTYPE_INT2, 2, 0},    {u"NAME", RFCTYPE_CHAR, 40, 0},    {u"CITY", RFCTYPE_CHAR, 40, 0},
            {u"CODE", RFCTYPE_NUM, 12, 0},    {u"PRICE", RFCTYPE_FLOAT, 8, 0},   {u"AMOUNT", RFCTYPE_BCD, 8, 2},
            {u"DAY", RFCTYPE_DATE, 16, 0},
        };
        type = rfc.RfcCreateTypeDesc(u"ZBENCH", nullptr);
        unsigned offset = 0;
        for (const Column& column : columns) {
            RFC_FIELD_DESC field{};
            // Copies the name without its terminator; `field{}` zeroed the array, so the name
            // still ends in a zero.
            std::memcpy(field.name, column.name, std::char_traits<char16_t>::length(column.name) * sizeof(SAP_UC));
            field.type = column.type;
            field.ucLength = column.length;
            // For CHAR, NUM and DATE, nucLength is half the given length: NAME has 40 for ucLength
            // and 20 for nucLength. Every other kind uses the same length in both.
            field.nucLength = column.type == RFCTYPE_CHAR || column.type == RFCTYPE_NUM || column.type == RFCTYPE_DATE
                                  ? column.length / 2
                                  : column.length;
            // Both offsets come from the sum of the given lengths: ID 0, QTY 4, FLAG 8, YEAR 9,
            // NAME 11, CITY 51, CODE 91, PRICE 103, AMOUNT 111, DAY 119.
            field.nucOffset = field.ucOffset = offset;
            field.decimals = column.decimals;
            rfc.RfcAddTypeField(type, &field, nullptr);
            offset += column.length;
        }
        // With the ten lengths above, `offset` ends at 135 and is used for both type lengths.
        rfc.RfcSetTypeLength(type, offset, offset, nullptr);
        function = rfc.RfcCreateFunctionDesc(u"Z_BENCH", nullptr);
        RFC_PARAMETER_DESC table{};
        // Five characters copy "ROWS" and its terminator.
        std::memcpy(table.name, u"ROWS", 5 * sizeof(SAP_UC));
        table.type = RFCTYPE_TABLE;
        table.direction = RFC_TABLES;
        table.nucLength = table.ucLength = 8;
        table.typeDescHandle = type;
        rfc.RfcAddParameter(function, &table, nullptr);
    }
};

const Fixture& fixture()
{
    // Built on first use and shared by all benchmarks; the descriptions stay alive until the
    // process ends.
    static const Fixture instance;
    return instance;
}

// Every setter writes into the same error record, so after the loop `info` holds whatever the last
// calls left there.
void fill(const NwRfcApi& rfc, DATA_CONTAINER_HANDLE c, RFC_INT i, RFC_ERROR_INFO* info)
{
    rfc.RfcSetInt(c, u"ID", i, info);
    rfc.RfcSetInt(c, u"QTY", i * 3, info);
    rfc.RfcSetInt1(c, u"FLAG", RFC_INT1(i), info);
    // `i % 100` keeps YEAR in 2000..2099, and the INT1 cast of FLAG wraps `i` into one byte.
    rfc.RfcSetInt2(c, u"YEAR", RFC_INT2(2000 + i % 100), info);
    rfc.RfcSetChars(c, u"NAME", u"Some customer name", 18, info);
    rfc.RfcSetChars(c, u"CITY", u"Tolvane", 7, info);
    rfc.RfcSetNum(c, u"CODE", u"4711", 4, info);
    rfc.RfcSetFloat(c, u"PRICE", i * 0.25, info);
    rfc.RfcSetString(c, u"AMOUNT", u"12345.67", 8, info);
    rfc.RfcSetDate(c, u"DAY", u"20240229", info);
}

void read(const NwRfcApi& rfc, DATA_CONTAINER_HANDLE c, RFC_ERROR_INFO* info)
{
    RFC_INT id = 0, qty = 0;
    RFC_INT1 flag = 0;
    RFC_INT2 year = 0;
    RFC_CHAR name[20], city[20];
    RFC_NUM code[6];
    RFC_FLOAT price = 0;
    SAP_UC amount[20];
    unsigned amountLength = 0;
    RFC_DATE day;
    rfc.RfcGetInt(c, u"ID", &id, info);
    rfc.RfcGetInt(c, u"QTY", &qty, info);
    rfc.RfcGetInt1(c, u"FLAG", &flag, info);
    rfc.RfcGetInt2(c, u"YEAR", &year, info);
    rfc.RfcGetChars(c, u"NAME", name, 20, info);
    rfc.RfcGetChars(c, u"CITY", city, 20, info);
    rfc.RfcGetNum(c, u"CODE", code, 6, info);
    rfc.RfcGetFloat(c, u"PRICE", &price, info);
    rfc.RfcGetString(c, u"AMOUNT", amount, 20, &amountLength, info);
    rfc.RfcGetDate(c, u"DAY", day, info);
    // Combining one element of each value keeps the compiler from dropping the reads as unused.
    benchmark::DoNotOptimize(id + qty + flag + year + name[0] + city[0] + code[0] + price + amount[0] + day[0]);
}

// Looks at the error record once, after timing, so a failure marks the whole run as skipped.
void checkOk(benchmark::State& state, const RFC_ERROR_INFO& info)
{
    if (info.code != RFC_OK)
        state.SkipWithError("a getter or setter failed");
}

// Field values set on one structure, by name; range(0) values per iteration.
void BM_SetFieldValues(benchmark::State& state)
{
    const NwRfcApi& rfc = api();
    RFC_STRUCTURE_HANDLE structure = rfc.RfcCreateStructure(fixture().type, nullptr);
    // With range(0) = 1 000 000 there are 100 000 rounds, each setting the ten fields of the same
    // structure.
    const auto rounds = RFC_INT(state.range(0) / kFieldsPerRow);
    RFC_ERROR_INFO info{};
    for (auto _ : state) {
        for (RFC_INT i = 0; i < rounds; ++i)
            fill(rfc, structure, i, &info);
    }
    checkOk(state, info);
    // Items are single field values: for example, 3 iterations at 100 000 give 3 × 10 000 × 10 =
    // 300 000.
    state.SetItemsProcessed(state.iterations() * rounds * kFieldsPerRow);
    rfc.RfcDestroyStructure(structure, nullptr);
}

// Field values read from one structure, by name.
void BM_GetFieldValues(benchmark::State& state)
{
    const NwRfcApi& rfc = api();
    RFC_STRUCTURE_HANDLE structure = rfc.RfcCreateStructure(fixture().type, nullptr);
    RFC_ERROR_INFO info{};
    // Filled once before timing, so every timed read finds set values.
    fill(rfc, structure, 7, &info);
    const auto rounds = RFC_INT(state.range(0) / kFieldsPerRow);
    for (auto _ : state) {
        for (RFC_INT i = 0; i < rounds; ++i)
            read(rfc, structure, &info);
    }
    checkOk(state, info);
    state.SetItemsProcessed(state.iterations() * rounds * kFieldsPerRow);
    rfc.RfcDestroyStructure(structure, nullptr);
}

// range(0) rows appended to a fresh table and filled through the row handle.
void BM_AppendTableRows(benchmark::State& state)
{
    const NwRfcApi& rfc = api();
    const auto rows = RFC_INT(state.range(0));
    RFC_ERROR_INFO info{};
    for (auto _ : state) {
        // A new function container for each iteration gives an empty table each time. Its
        // destruction is paused out of the timing, so only appends and sets count.
        RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(fixture().function, nullptr);
        RFC_TABLE_HANDLE table = nullptr;
        rfc.RfcGetTable(function, u"ROWS", &table, nullptr);
        for (RFC_INT i = 0; i < rows; ++i)
            fill(rfc, rfc.RfcAppendNewRow(table, nullptr), i, &info);
        state.PauseTiming();
        rfc.RfcDestroyFunction(function, nullptr);
        state.ResumeTiming();
    }
    checkOk(state, info);
    state.SetItemsProcessed(state.iterations() * rows * kFieldsPerRow);
}

// range(0) rows read through the table handle after RfcMoveTo.
void BM_ReadTableRows(benchmark::State& state)
{
    const NwRfcApi& rfc = api();
    const auto rows = RFC_INT(state.range(0));
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(fixture().function, nullptr);
    RFC_TABLE_HANDLE table = nullptr;
    rfc.RfcGetTable(function, u"ROWS", &table, nullptr);
    RFC_ERROR_INFO info{};
    // The table is filled once before timing; the loop then only moves and reads.
    for (RFC_INT i = 0; i < rows; ++i)
        fill(rfc, rfc.RfcAppendNewRow(table, nullptr), i, &info);
    for (auto _ : state) {
        for (RFC_INT i = 0; i < rows; ++i) {
            // Moving the cursor makes each row current, so read() on the table handle reads that
            // row's fields.
            rfc.RfcMoveTo(table, unsigned(i), &info);
            read(rfc, table, &info);
        }
    }
    checkOk(state, info);
    state.SetItemsProcessed(state.iterations() * rows * kFieldsPerRow);
    rfc.RfcDestroyFunction(function, nullptr);
}

// The floor under every call: a handle check and a cleared error record.
void BM_HandleCheck(benchmark::State& state)
{
    // The table stays empty, so the loop measures RfcGetRowCount alone: a handle check and the
    // error record.
    const NwRfcApi& rfc = api();
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(fixture().function, nullptr);
    RFC_TABLE_HANDLE table = nullptr;
    rfc.RfcGetTable(function, u"ROWS", &table, nullptr);
    RFC_ERROR_INFO info{};
    unsigned count = 0;
    for (auto _ : state) {
        rfc.RfcGetRowCount(table, &count, &info);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations());
    rfc.RfcDestroyFunction(function, nullptr);
}

} // namespace

// Each benchmark runs at two sizes, ten times apart, which the goal in main compares.
BENCHMARK(BM_SetFieldValues)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFieldValues)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendTableRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleCheck);

int main(int argc, char** argv)
{
    pelk::test::BenchFigures figures;
    if (!pelk::test::RunBenchmarks(argc, argv, &figures))
        return 1;
    // The names are as the benchmark library reports them, with the argument after a slash.
    const struct
    {
        const char* small;
        const char* large;
    } pairs[] = {{"BM_SetFieldValues/100000", "BM_SetFieldValues/1000000"},
                 {"BM_GetFieldValues/100000", "BM_GetFieldValues/1000000"},
                 {"BM_AppendTableRows/10000", "BM_AppendTableRows/100000"},
                 {"BM_ReadTableRows/10000", "BM_ReadTableRows/100000"}};
    for (const auto& pair : pairs) {
        // A pair is left out when either run is missing, for example under a benchmark filter.
        if (figures.Has(pair.small) && figures.Has(pair.large))
            pelk::test::PrintGoalAtLeast(std::string(pair.large) + " / " + pair.small + " items per second",
                                         figures.Counter(pair.large, "items_per_second") /
                                             figures.Counter(pair.small, "items_per_second"),
                                         kLinearGoal);
    }
    return 0;
}
