// Filling a 100 000-row table of ten mixed fields and reading it back: through TDruvTableZQ and
// its field adapters, and the same work with the raw entry points of the RFC library. Both run in
// one program; the ratio of their times is the library's overhead. Both start from and end with
// the host's types: the raw path converts numbers, dates, times and decimals to and from the RFC
// library's digits inside the timed loop as a C caller does, by arithmetic on the characters, and
// its values are checked equal to the table's once per run.
//
// Then the read-only case: five fields of every row of a table filled once, read in rounds that
// take turns between the raw calls and the table.
//
// The mixed work runs once more in rounds of both sides taking turns. Halves and rounds are timed
// in the thread's CPU time. After the run the ratios of library to raw are printed with their
// goals: for the read-only rounds and for the mixed rounds (fill and read together), at most 2.0 in
// every round and at most 1.5 in the median.
// PELK_BENCH_ROWS sets the rows (default 100 000), for short runs under callgrind;
// --benchmark_filter runs one side.
#include "CoreModelSupport.h"
#include "RawConversions.h"
#include "support/BenchGoals.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pelk::test::core;
using namespace pelk::test::core::raw;

namespace {

int Rows()
{
    static const int rows = [] {
        const char* text = std::getenv("PELK_BENCH_ROWS");
        const long value = text ? std::strtol(text, nullptr, 10) : 0;
        return value > 0 ? int(value) : 100000;
    }();
    return rows;
}

constexpr double kRoundGoal = 2.0;
constexpr double kMedianGoal = 1.5;

/// The values of one row, in the host's types and in the RFC library's forms.
struct TRowValues
{
    QString Name;
    std::uint64_t Number;
    std::int32_t Count;
    std::int16_t Small;
    std::uint8_t Tiny;
    double Rate;
    TDateTime Day;
    TDateTime Hour;
    TBcd Amount;
    QString Note;
};

template <class Fn>
Fn Resolve(void* library, const char* name)
{
    auto function = reinterpret_cast<Fn>(dlsym(library, name));
    if (!function)
        std::abort();
    return function;
}

/// The function container, the values and the raw entry points, made once.
struct TBenchSetup
{
    TBenchSetup()
    {
        environment = Env();
        RFC_TYPE_DESC_HANDLE row = MakeType(environment, QStringLiteral("ZBENCHROW"),
                                            {{u"NAME", RFCTYPE_CHAR, 40},
                                             {u"NUMBER", RFCTYPE_NUM, 20},
                                             {u"COUNT", RFCTYPE_INT, 4},
                                             {u"SMALL", RFCTYPE_INT2, 2},
                                             {u"TINY", RFCTYPE_INT1, 1},
                                             {u"RATE", RFCTYPE_FLOAT, 8},
                                             {u"DAY", RFCTYPE_DATE, 16},
                                             {u"HOUR", RFCTYPE_TIME, 12},
                                             {u"AMOUNT", RFCTYPE_BCD, 8, 2},
                                             {u"NOTE", RFCTYPE_STRING, 8}});
        RFC_FUNCTION_DESC_HANDLE description = MakeRowsFunctionDesc(environment, QStringLiteral("Z_BENCH"), row);
        container = environment->RfcCreateFunction(description);
        environment->RfcGetTable(container, QStringLiteral("ROWS"), rawTable);

        values.resize(std::size_t(Rows()));
        for (int i = 0; i < Rows(); ++i) {
            TRowValues& v = values[std::size_t(i)];
            v.Name = QStringLiteral("CUSTOMER %1").arg(i);
            v.Number = std::uint64_t(i) * 7;
            v.Count = i * 3 - 100000;
            v.Small = std::int16_t(i % 30000);
            v.Tiny = std::uint8_t(i % 256);
            v.Rate = i / 8.0;
            v.Day = 45000.0 + i % 3000;
            v.Hour = (i % 86400) / 86400.0;
            v.Amount = TBcd::Parse(QStringLiteral("%1.%2").arg(i).arg(i % 100, 2, 10, QChar(u'0')));
            v.Note = QStringLiteral("note %1").arg(i);
        }

        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            std::abort();
        appendNewRow = Resolve<RfcAppendNewRowFn>(library, "RfcAppendNewRow");
        moveTo = Resolve<RfcMoveToFn>(library, "RfcMoveTo");
        getRowCount = Resolve<RfcGetRowCountFn>(library, "RfcGetRowCount");
        deleteAllRows = Resolve<RfcDeleteAllRowsFn>(library, "RfcDeleteAllRows");
        setChars = Resolve<RfcSetCharsFn>(library, "RfcSetChars");
        getChars = Resolve<RfcGetCharsFn>(library, "RfcGetChars");
        setNum = Resolve<RfcSetNumFn>(library, "RfcSetNum");
        getNum = Resolve<RfcGetNumFn>(library, "RfcGetNum");
        setInt = Resolve<RfcSetIntFn>(library, "RfcSetInt");
        getInt = Resolve<RfcGetIntFn>(library, "RfcGetInt");
        setInt2 = Resolve<RfcSetInt2Fn>(library, "RfcSetInt2");
        getInt2 = Resolve<RfcGetInt2Fn>(library, "RfcGetInt2");
        setInt1 = Resolve<RfcSetInt1Fn>(library, "RfcSetInt1");
        getInt1 = Resolve<RfcGetInt1Fn>(library, "RfcGetInt1");
        setFloat = Resolve<RfcSetFloatFn>(library, "RfcSetFloat");
        getFloat = Resolve<RfcGetFloatFn>(library, "RfcGetFloat");
        setDate = Resolve<RfcSetDateFn>(library, "RfcSetDate");
        getDate = Resolve<RfcGetDateFn>(library, "RfcGetDate");
        setTime = Resolve<RfcSetTimeFn>(library, "RfcSetTime");
        getTime = Resolve<RfcGetTimeFn>(library, "RfcGetTime");
        setString = Resolve<RfcSetStringFn>(library, "RfcSetString");
        getString = Resolve<RfcGetStringFn>(library, "RfcGetString");
        getStringLength = Resolve<RfcGetStringLengthFn>(library, "RfcGetStringLength");
    }

    static TBenchSetup& Get()
    {
        static TBenchSetup setup;
        return setup;
    }

    TDruvEnvironmentZQ* environment = nullptr;
    RFC_FUNCTION_HANDLE container = nullptr;
    RFC_TABLE_HANDLE rawTable = nullptr;
    std::vector<TRowValues> values;
    RfcAppendNewRowFn appendNewRow = nullptr;
    RfcMoveToFn moveTo = nullptr;
    RfcGetRowCountFn getRowCount = nullptr;
    RfcDeleteAllRowsFn deleteAllRows = nullptr;
    RfcSetCharsFn setChars = nullptr;
    RfcGetCharsFn getChars = nullptr;
    RfcSetNumFn setNum = nullptr;
    RfcGetNumFn getNum = nullptr;
    RfcSetIntFn setInt = nullptr;
    RfcGetIntFn getInt = nullptr;
    RfcSetInt2Fn setInt2 = nullptr;
    RfcGetInt2Fn getInt2 = nullptr;
    RfcSetInt1Fn setInt1 = nullptr;
    RfcGetInt1Fn getInt1 = nullptr;
    RfcSetFloatFn setFloat = nullptr;
    RfcGetFloatFn getFloat = nullptr;
    RfcSetDateFn setDate = nullptr;
    RfcGetDateFn getDate = nullptr;
    RfcSetTimeFn setTime = nullptr;
    RfcGetTimeFn getTime = nullptr;
    RfcSetStringFn setString = nullptr;
    RfcGetStringFn getString = nullptr;
    RfcGetStringLengthFn getStringLength = nullptr;
};

const SAP_UC* Text(const QString& text)
{
    return reinterpret_cast<const SAP_UC*>(text.constData());
}

using pelk::test::Median;

double ThreadCpuMs()
{
    return pelk::test::ThreadCpuSeconds() * 1e3;
}

/// CPU milliseconds per iteration of each half, kept for the ratios printed after the run.
struct THalfTimes
{
    std::vector<double> Fill;
    std::vector<double> Read;
};
THalfTimes gRawMixed;
THalfTimes gTableMixed;

/// CPU milliseconds spent in the fill and the read halves, as counters averaged over the iterations.
class THalves
{
public:
    explicit THalves(THalfTimes& times) : FTimes(times) {}
    void Filled() { FTimes.Fill.push_back(Lap()); }
    void Read() { FTimes.Read.push_back(Lap()); }
    void Start() { FStart = ThreadCpuMs(); }
    void Report(benchmark::State& state) const
    {
        const auto mean = [](const std::vector<double>& laps) {
            double sum = 0;
            for (double lap : laps)
                sum += lap;
            return laps.empty() ? 0 : sum / double(laps.size());
        };
        state.counters["fill_ms"] = benchmark::Counter(mean(FTimes.Fill));
        state.counters["read_ms"] = benchmark::Counter(mean(FTimes.Read));
    }

private:
    double Lap()
    {
        const double now = ThreadCpuMs();
        const double ms = now - FStart;
        FStart = now;
        return ms;
    }
    THalfTimes& FTimes;
    double FStart = 0;
};

/// Fills the table with the raw entry points.
[[gnu::noinline]] void RawFill(const TBenchSetup& s, RFC_TABLE_HANDLE table)
{
    RFC_ERROR_INFO e;
    for (const TRowValues& v : s.values) {
        RFC_STRUCTURE_HANDLE row = s.appendNewRow(table, &e);
        s.setChars(row, u"NAME", Text(v.Name), unsigned(v.Name.size()), &e);
        SAP_UC number[24];
        s.setNum(row, u"NUMBER", number, NumberDigits(number, v.Number), &e);
        s.setInt(row, u"COUNT", v.Count, &e);
        s.setInt2(row, u"SMALL", v.Small, &e);
        s.setInt1(row, u"TINY", v.Tiny, &e);
        s.setFloat(row, u"RATE", v.Rate, &e);
        RFC_DATE dayText;
        DateToChars(v.Day, dayText);
        s.setDate(row, u"DAY", dayText, &e);
        RFC_TIME hourText;
        TimeToChars(v.Hour, hourText);
        s.setTime(row, u"HOUR", hourText, &e);
        SAP_UC amount[48];
        s.setString(row, u"AMOUNT", amount, DecimalToChars(v.Amount, amount), &e);
        s.setString(row, u"NOTE", Text(v.Note), unsigned(v.Note.size()), &e);
    }
}

/// One row's values as both sides read them back.
struct TReadValues
{
    QString Name;
    qulonglong Number = 0;
    RFC_INT Count = 0;
    RFC_INT2 Small = 0;
    RFC_INT1 Tiny = 0;
    RFC_FLOAT Rate = 0;
    TDateTime Day = 0;
    TDateTime Hour = 0;
    TBcd Amount;
    QString Note;
    friend bool operator==(const TReadValues&, const TReadValues&) = default;
};

// The raw reads of one field of the table's current row, each into its host type.
[[gnu::always_inline]] inline QString RawName(const TBenchSetup& s, RFC_TABLE_HANDLE table, RFC_ERROR_INFO& e)
{
    SAP_UC chars[40];
    s.getChars(table, u"NAME", chars, 40, &e);
    return TrimmedChars(chars, 40);
}

[[gnu::always_inline]] inline TDateTime RawDay(const TBenchSetup& s, RFC_TABLE_HANDLE table, RFC_ERROR_INFO& e)
{
    RFC_DATE day;
    s.getDate(table, u"DAY", day, &e);
    return DateFromChars(day);
}

[[gnu::always_inline]] inline TBcd RawAmount(const TBenchSetup& s, RFC_TABLE_HANDLE table, RFC_ERROR_INFO& e)
{
    SAP_UC amount[33];
    unsigned length = 0;
    s.getString(table, u"AMOUNT", amount, 33, &length, &e);
    return DecimalFromChars(amount, length);
}

[[gnu::always_inline]] inline void RawReadRow(const TBenchSetup& s, RFC_TABLE_HANDLE table, TReadValues& v)
{
    RFC_ERROR_INFO e;
    v.Name = RawName(s, table, e);
    SAP_UC digits[10];
    s.getNum(table, u"NUMBER", digits, 10, &e);
    v.Number = Digits(digits, 10);
    s.getInt(table, u"COUNT", &v.Count, &e);
    s.getInt2(table, u"SMALL", &v.Small, &e);
    s.getInt1(table, u"TINY", &v.Tiny, &e);
    s.getFloat(table, u"RATE", &v.Rate, &e);
    v.Day = RawDay(s, table, e);
    RFC_TIME hour;
    s.getTime(table, u"HOUR", hour, &e);
    v.Hour = TimeFromChars(hour);
    v.Amount = RawAmount(s, table, e);
    unsigned noteLength = 0;
    s.getStringLength(table, u"NOTE", &noteLength, &e);
    std::array<SAP_UC, 64> note{};
    s.getString(table, u"NOTE", note.data(), unsigned(note.size()), &noteLength, &e);
    v.Note = QString(reinterpret_cast<const QChar*>(note.data()), qsizetype(noteLength));
}

/// Reads every value back into the host's types.
[[gnu::noinline]] void RawReadAll(TBenchSetup& s)
{
    RFC_ERROR_INFO e;
    unsigned count = 0;
    s.getRowCount(s.rawTable, &count, &e);
    TReadValues values;
    for (unsigned i = 0; i < count; ++i) {
        s.moveTo(s.rawTable, i, &e);
        RawReadRow(s, s.rawTable, values);
        benchmark::DoNotOptimize(values);
    }
}

void RawFillAndRead(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    RFC_ERROR_INFO e;
    THalves halves(gRawMixed);
    for (auto _ : state) {
        halves.Start();
        RawFill(s, s.rawTable);
        halves.Filled();
        RawReadAll(s);
        halves.Read();
        s.deleteAllRows(s.rawTable, &e);
    }
    halves.Report(state);
    state.SetItemsProcessed(state.iterations() * Rows());
}

/// The fields of the benchmark's row type.
struct TTableFields
{
    explicit TTableFields(TDruvTableZQ* table)
    {
        TDruvFieldCollectionZQ* fields = table->GetFields();
        name = fields->ItemByName(QStringLiteral("NAME"));
        number = fields->ItemByName(QStringLiteral("NUMBER"));
        count = fields->ItemByName(QStringLiteral("COUNT"));
        small = fields->ItemByName(QStringLiteral("SMALL"));
        tiny = fields->ItemByName(QStringLiteral("TINY"));
        rate = fields->ItemByName(QStringLiteral("RATE"));
        day = fields->ItemByName(QStringLiteral("DAY"));
        hour = fields->ItemByName(QStringLiteral("HOUR"));
        amount = fields->ItemByName(QStringLiteral("AMOUNT"));
        note = fields->ItemByName(QStringLiteral("NOTE"));
    }
    TDruvFieldZQ* name;
    TDruvFieldZQ* number;
    TDruvFieldZQ* count;
    TDruvFieldZQ* small;
    TDruvFieldZQ* tiny;
    TDruvFieldZQ* rate;
    TDruvFieldZQ* day;
    TDruvFieldZQ* hour;
    TDruvFieldZQ* amount;
    TDruvFieldZQ* note;
};

/// The same fill through the table cursor and its field adapters.
[[gnu::noinline]] void TableFill(TBenchSetup& s, TDruvTableZQ* table, const TTableFields& f)
{
    for (const TRowValues& v : s.values) {
        table->Append();
        f.name->SetAsString(v.Name);
        f.number->SetAsNumber(v.Number);
        f.count->SetAsInteger(v.Count);
        f.small->SetAsWord(v.Small);
        f.tiny->SetAsByte(v.Tiny);
        f.rate->SetAsDouble(v.Rate);
        f.day->SetAsDate(v.Day);
        f.hour->SetAsTime(v.Hour);
        f.amount->SetAsBCD(v.Amount);
        f.note->SetAsVarString(v.Note);
        table->Post();
    }
}

[[gnu::always_inline]] inline void TableReadRow(const TTableFields& f, TReadValues& v)
{
    v.Name = f.name->AsString();
    v.Number = f.number->AsNumber();
    v.Count = f.count->AsInteger();
    v.Small = f.small->AsWord();
    v.Tiny = f.tiny->AsByte();
    v.Rate = f.rate->AsDouble();
    v.Day = f.day->AsDate();
    v.Hour = f.hour->AsTime();
    v.Amount = f.amount->AsBCD();
    v.Note = f.note->AsVarString();
}

[[gnu::noinline]] void TableReadAll(TDruvTableZQ* table, const TTableFields& f)
{
    table->Refresh();
    TReadValues values;
    for (table->First(); !table->GetEof(); table->Next()) {
        TableReadRow(f, values);
        benchmark::DoNotOptimize(values);
    }
}

void TableFillAndRead(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    TOpenFirstTable open(QStringLiteral("Z_BENCH"), s.container);
    TDruvTableZQ* table = open.Table;
    const TTableFields fields(table);
    THalves halves(gTableMixed);
    for (auto _ : state) {
        halves.Start();
        TableFill(s, table, fields);
        halves.Filled();
        TableReadAll(table, fields);
        halves.Read();
        if (table->GetRecordCount() != Rows())
            state.SkipWithError("the table does not hold every row");
        table->Erase();
    }
    halves.Report(state);
    state.SetItemsProcessed(state.iterations() * Rows());
}

THalfTimes gRawRounds;
THalfTimes gTableRounds;

bool CheckedSameValues();

/// The mixed benchmark's work in rounds of both sides, the order turning from round to round, so
/// that load that comes and goes meets both sides alike.
void MixedRounds(benchmark::State& state)
{
    if (!CheckedSameValues()) {
        state.SkipWithError("the raw side reads other values than the table");
        return;
    }
    TBenchSetup& s = TBenchSetup::Get();
    TOpenFirstTable open(QStringLiteral("Z_BENCH"), s.container);
    TDruvTableZQ* table = open.Table;
    const TTableFields fields(table);
    THalves raw(gRawRounds);
    THalves library(gTableRounds);
    RFC_ERROR_INFO e;
    bool rawFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == rawFirst) {
                raw.Start();
                RawFill(s, s.rawTable);
                raw.Filled();
                RawReadAll(s);
                raw.Read();
                s.deleteAllRows(s.rawTable, &e);
            } else {
                library.Start();
                TableFill(s, table, fields);
                library.Filled();
                TableReadAll(table, fields);
                library.Read();
                if (table->GetRecordCount() != Rows())
                    state.SkipWithError("the table does not hold every row");
                table->Erase();
            }
        }
        rawFirst = !rawFirst;
    }
    state.SetItemsProcessed(state.iterations() * 2 * Rows());
}

// ---- Read-only: five fields of a table filled once -------------------------------------------------

constexpr int kReadFields = 5;

/// A second container of the same function, filled once through the raw entry points.
struct TReadOnlySetup
{
    TReadOnlySetup() : setup(TBenchSetup::Get())
    {
        TDruvEnvironmentZQ* environment = setup.environment;
        container = environment->RfcCreateFunction(environment->RfcDescribeFunction(setup.container));
        environment->RfcGetTable(container, QStringLiteral("ROWS"), rawTable);
        RawFill(setup, rawTable);
    }

    TBenchSetup& setup;
    RFC_FUNCTION_HANDLE container = nullptr;
    RFC_TABLE_HANDLE rawTable = nullptr;
};

[[gnu::noinline]] void RawReadFive(const TBenchSetup& s, RFC_TABLE_HANDLE table)
{
    RFC_ERROR_INFO e;
    unsigned rows = 0;
    s.getRowCount(table, &rows, &e);
    for (unsigned i = 0; i < rows; ++i) {
        s.moveTo(table, i, &e);
        const QString name = RawName(s, table, e);
        RFC_INT count = 0;
        s.getInt(table, u"COUNT", &count, &e);
        RFC_FLOAT rate = 0;
        s.getFloat(table, u"RATE", &rate, &e);
        const TDateTime day = RawDay(s, table, e);
        const TBcd amount = RawAmount(s, table, e);
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(rate);
        benchmark::DoNotOptimize(day);
        benchmark::DoNotOptimize(amount);
    }
}

[[gnu::noinline]] void TableReadFive(TDruvTableZQ* table, const TTableFields& f)
{
    for (table->First(); !table->GetEof(); table->Next()) {
        benchmark::DoNotOptimize(f.name->AsString());
        benchmark::DoNotOptimize(f.count->AsInteger());
        benchmark::DoNotOptimize(f.rate->AsDouble());
        benchmark::DoNotOptimize(f.day->AsDate());
        benchmark::DoNotOptimize(f.amount->AsBCD());
    }
}

/// Whether both sides read the same host values from every row of the raw table (read through
/// the table too): the raw conversions are checked once per run.
bool SameValues(const TBenchSetup& s, RFC_TABLE_HANDLE rawTable, TDruvTableZQ* table, const TTableFields& f)
{
    RFC_ERROR_INFO e;
    unsigned rows = 0;
    s.getRowCount(rawTable, &rows, &e);
    if (int(rows) != table->GetRecordCount())
        return false;
    TReadValues raw;
    TReadValues library;
    unsigned i = 0;
    for (table->First(); !table->GetEof(); table->Next(), ++i) {
        s.moveTo(rawTable, i, &e);
        RawReadRow(s, rawTable, raw);
        TableReadRow(f, library);
        if (!(raw == library)) {
            std::printf("row %u: the raw side reads other values than the table\n", i);
            return false;
        }
    }
    return true;
}

TReadOnlySetup& ReadOnly()
{
    static TReadOnlySetup readOnly;
    return readOnly;
}

/// SameValues over the read-only table, checked on the first call of the run.
bool CheckedSameValues()
{
    static const bool same = [] {
        TReadOnlySetup& readOnly = ReadOnly();
        TOpenFirstTable open(QStringLiteral("Z_BENCH"), readOnly.container);
        return SameValues(readOnly.setup, readOnly.rawTable, open.Table, TTableFields(open.Table));
    }();
    return same;
}

std::vector<double> gReadOnlyRatios;

/// Rounds of one raw read and one table read, the order turning from round to round.
void ReadOnlyRounds(benchmark::State& state)
{
    if (!CheckedSameValues()) {
        state.SkipWithError("the raw side reads other values than the table");
        return;
    }
    TReadOnlySetup& readOnly = ReadOnly();
    const TBenchSetup& s = readOnly.setup;
    TOpenFirstTable open(QStringLiteral("Z_BENCH"), readOnly.container);
    TDruvTableZQ* table = open.Table;
    const TTableFields fields(table);
    if (table->GetRecordCount() != Rows()) {
        state.SkipWithError("the table does not hold every row");
        return;
    }
    double rawMs = 0;
    double tableMs = 0;
    bool rawFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const double start = ThreadCpuMs();
            if ((side == 0) == rawFirst) {
                RawReadFive(s, readOnly.rawTable);
                rawMs = ThreadCpuMs() - start;
            } else {
                TableReadFive(table, fields);
                tableMs = ThreadCpuMs() - start;
            }
        }
        rawFirst = !rawFirst;
        gReadOnlyRatios.push_back(tableMs / rawMs);
    }
    state.SetItemsProcessed(state.iterations() * 2 * Rows() * kReadFields);
}

BENCHMARK(RawFillAndRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(TableFillAndRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(MixedRounds)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ReadOnlyRounds)->Unit(benchmark::kMillisecond)->Iterations(10);

/// The rounds' table / raw ratios, min, median and max, then the two goals: the median and the
/// slowest round, each with met or missed.
void ReportRatios(const std::string& what, const std::vector<double>& ratios)
{
    if (!ratios.empty()) {
        pelk::test::PrintSpreadGoalAtMost(what + ", table / raw", pelk::test::Spread::Of(ratios), kMedianGoal);
        pelk::test::PrintGoalAtMost(what + ", table / raw, slowest round",
                                    *std::max_element(ratios.begin(), ratios.end()), kRoundGoal);
    }
}

std::vector<double> PairRatios(const std::vector<double>& table, const std::vector<double>& raw)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(table.size(), raw.size()); ++i)
        ratios.push_back(table[i] / raw[i]);
    return ratios;
}

/// The time of each round's fill and read together.
std::vector<double> WholeRounds(const THalfTimes& times)
{
    std::vector<double> whole;
    for (std::size_t i = 0; i < std::min(times.Fill.size(), times.Read.size()); ++i)
        whole.push_back(times.Fill[i] + times.Read[i]);
    return whole;
}

} // namespace

int main(int argc, char** argv)
{
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;
    ReportRatios("read-only, five fields per row", gReadOnlyRatios);
    ReportRatios("fill and read, ten fields per row, in rounds",
                 PairRatios(WholeRounds(gTableRounds), WholeRounds(gRawRounds)));
    const std::vector<double> fillRounds = PairRatios(gTableRounds.Fill, gRawRounds.Fill);
    const std::vector<double> readRounds = PairRatios(gTableRounds.Read, gRawRounds.Read);
    if (!fillRounds.empty() && !readRounds.empty())
        std::printf("fill and read in rounds, table / raw: fill half median %.2f, read half median %.2f (no goal)\n",
                    Median(fillRounds), Median(readRounds));
    const std::vector<double> fill = PairRatios(gTableMixed.Fill, gRawMixed.Fill);
    const std::vector<double> read = PairRatios(gTableMixed.Read, gRawMixed.Read);
    if (!fill.empty() && !read.empty())
        std::printf("mixed benchmark, each side on its own, table / raw: fill half median %.2f, read half median "
                    "%.2f (the goal is judged on the rounds)\n",
                    Median(fill), Median(read));
    return 0;
}
