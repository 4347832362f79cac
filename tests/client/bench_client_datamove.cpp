// Reading a 10-field table of 10 000, 100 000 and 1 000 000 rows through TDruvClientDataMoveZQ:
// the data call, then every row's ten values read typed through the read-only table view. The raw
// path reads the same DATA lines after the same data call with the RFC library's entry points
// (move to the row, get the WA line) and parses the ten values into the same host types with the
// same checksum. Per size, rounds of the raw and the typed pass run in turn, so that machine noise
// falls on both alike; every figure is the reading thread's CPU time, the median over the rounds.
//
// Reported per size: CPU per row of the data call, of the typed read and of the raw read, the
// heap the open transfer holds per row (the DATA lines of the RFC library included) and the peak
// resident memory. Goals, printed after the run with met or missed:
//   - typed read / raw read per row at the largest size (per round, judged by the median): at
//     most kReadGoal;
//   - typed read per row, largest size / smallest size: at most kFlatGoal (CPU per row flat);
//   - data call per row, largest size / smallest size: at most kFlatGoal;
//   - typed read per row at the largest size: at most 1.5 us of CPU.
//
// Usage: bench_client_datamove [--rows=10000,100000,1000000] [Google Benchmark flags]
#include "support/BenchGoals.h"
#include "support/DemoLogon.h"
#include "support/Standin.h"
#include "zqDruvClient.h"
#include "zqStandinControl.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr double kReadGoal = 3.0;
constexpr double kFlatGoal = 1.3;
constexpr double kReadGoalUs = 1.5; // printed as such below

std::vector<int> gRowCounts = {10000, 100000, 1000000};

/// The definition of a system BEN with the table ZPELK_BENCH of `rows` rows.
QByteArray Definition(int rows)
{
    QByteArray json = R"({"systems": [{"id": "BEN",
 "applicationServers": [{"host": "pelkbench", "systemNumber": "00"}],
 "clients": [{"client": "100", "users": [{"name": "DEMO", "password": "demo"}]}],
 "tables": [{"name": "ZPELK_BENCH", "fields": [
  {"name": "ID", "type": "N", "length": 10}, {"name": "NAME", "type": "C", "length": 30},
  {"name": "CITY", "type": "C", "length": 20}, {"name": "DAY", "type": "D"}, {"name": "TIME", "type": "T"},
  {"name": "AMOUNT", "type": "P", "length": 8, "decimals": 2}, {"name": "QUANTITY", "type": "I"},
  {"name": "RATE", "type": "F"}, {"name": "PRIORITY", "type": "s"}, {"name": "FLAG", "type": "b"}],
 "rows": [
)";
    json.reserve(json.size() + qsizetype(rows) * 120);
    char row[256];
    for (int i = 0; i < rows; ++i) {
        const int amount = (i % 2 ? -1 : 1) * (i * 7 % 100000);
        const int length = std::snprintf(
            row, sizeof row,
            R"(["%010d","Customer %d","City %d","2024%02d%02d","%02d%02d%02d","%s%d.%02d","%d","%.17g","%d","%d"]%s)",
            i + 1, i, i % 97, i % 12 + 1, i % 28 + 1, i % 24, i % 60, i % 59, amount < 0 ? "-" : "",
            std::abs(amount), i % 100, i * 3 - 150000, double(i) / 8.0, i % 1000 - 500, i % 256,
            i + 1 < rows ? ",\n" : "\n");
        json.append(row, length);
    }
    json += "]}]}]}\n";
    return json;
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

template <class Fn>
Fn Resolve(void* library, const char* name)
{
    auto function = reinterpret_cast<Fn>(dlsym(library, name));
    if (!function)
        std::abort();
    return function;
}

/// The benchmark system loaded with the largest row count, a connection to it, the transfer (its
/// describe call done) and the raw entry points.
struct TBenchSetup
{
    TBenchSetup()
    {
        static pelk::test::UseStandin standin;
        TDruvEnvironmentZQ::Instance();
        QFile file(folder.filePath(QStringLiteral("bench.json")));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(Definition(*std::max_element(gRowCounts.begin(), gRowCounts.end()))) < 0)
            std::abort();
        file.close();
        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            std::abort();
        auto load = Resolve<decltype(&::PelkStandinLoadSystems)>(library, "PelkStandinLoadSystems");
        getTable = Resolve<RfcGetTableFn>(library, "RfcGetTable");
        getRowCount = Resolve<RfcGetRowCountFn>(library, "RfcGetRowCount");
        moveTo = Resolve<RfcMoveToFn>(library, "RfcMoveTo");
        getChars = Resolve<RfcGetCharsFn>(library, "RfcGetChars");
        RFC_ERROR_INFO error;
        const QString path = file.fileName();
        if (load(reinterpret_cast<const SAP_UC*>(path.utf16()), &error) != RFC_OK)
            std::abort();

        connection.SetLoginPrompt(false);
        pelk::test::SetDemoLogon(*connection.Params(), QStringLiteral("pelkbench"));
        connection.Open();
        move.SetConnection(&connection);
        move.SetName(QStringLiteral("ZPELK_BENCH"));
        move.Prepare();
    }

    static TBenchSetup& Get()
    {
        static TBenchSetup setup;
        return setup;
    }

    QTemporaryDir folder;
    TDruvClientConnectionZQ connection;
    TDruvClientDataMoveZQ move;
    RfcGetTableFn getTable = nullptr;
    RfcGetRowCountFn getRowCount = nullptr;
    RfcMoveToFn moveTo = nullptr;
    RfcGetCharsFn getChars = nullptr;
};

struct TResult
{
    double CallNsPerRow = 0;
    double TypedNsPerRow = 0;
    double RawNsPerRow = 0;
    double HeapBytesPerRow = 0;
    pelk::test::Spread TypedPerRaw; // over the rounds
};
std::map<int, TResult> gResults;

/// Opens the transfer for `rows` rows: the data call, its CPU time in ns.
double OpenTimed(TBenchSetup& s, int rows)
{
    s.move.SetRowCount(rows);
    const double start = pelk::test::ThreadCpuSeconds();
    s.move.Open();
    return (pelk::test::ThreadCpuSeconds() - start) * 1e9;
}

/// Every row's ten values, typed, through the table view; the number of rows read. Not inlined:
/// profilers count it alone (callgrind --toggle-collect).
[[gnu::noinline]] int ReadTyped(IDruvTableZQ* table, std::uint64_t& checksum)
{
    TDruvFieldCollectionZQ* fields = table->GetFields();
    TDruvFieldZQ* id = fields->ItemByName(QStringLiteral("ID"));
    TDruvFieldZQ* name = fields->ItemByName(QStringLiteral("NAME"));
    TDruvFieldZQ* city = fields->ItemByName(QStringLiteral("CITY"));
    TDruvFieldZQ* day = fields->ItemByName(QStringLiteral("DAY"));
    TDruvFieldZQ* time = fields->ItemByName(QStringLiteral("TIME"));
    TDruvFieldZQ* amount = fields->ItemByName(QStringLiteral("AMOUNT"));
    TDruvFieldZQ* quantity = fields->ItemByName(QStringLiteral("QUANTITY"));
    TDruvFieldZQ* rate = fields->ItemByName(QStringLiteral("RATE"));
    TDruvFieldZQ* priority = fields->ItemByName(QStringLiteral("PRIORITY"));
    TDruvFieldZQ* flag = fields->ItemByName(QStringLiteral("FLAG"));
    int count = 0;
    for (table->First(); !table->GetEof(); table->Next()) {
        checksum += id->AsNumber();
        checksum += std::uint64_t(name->AsString().size() + city->AsString().size());
        checksum += std::uint64_t(day->AsDate() + time->AsTime());
        checksum += std::uint64_t(amount->AsBCD().ToString().size());
        checksum += std::uint64_t(quantity->AsInteger());
        checksum += std::uint64_t(rate->AsDouble());
        checksum += std::uint64_t(priority->AsWord()) + flag->AsByte();
        ++count;
    }
    return count;
}

/// The field's characters without trailing blanks.
QStringView Slot(const char16_t* line, const TDruvFieldDescriptionZQ& field)
{
    QStringView text(line + field.Offset / 2, field.Size / 2);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\0'))
        text.chop(1);
    while (!text.isEmpty() && text.front() == u' ')
        text = text.sliced(1);
    return text;
}

/// A signed integer of ASCII digits.
template <class T>
T Integer(QStringView text)
{
    char ascii[32];
    const qsizetype length = std::min<qsizetype>(text.size(), sizeof ascii);
    for (qsizetype i = 0; i < length; ++i)
        ascii[i] = char(text[i].unicode());
    T value = 0;
    std::from_chars(ascii, ascii + length, value);
    return value;
}

double Double(QStringView text)
{
    char ascii[64];
    const qsizetype length = std::min<qsizetype>(text.size(), sizeof ascii);
    for (qsizetype i = 0; i < length; ++i)
        ascii[i] = char(text[i].unicode());
    double value = 0;
    std::from_chars(ascii, ascii + length, value);
    return value;
}

TDateTime DateOrTime(QStringView text, bool date)
{
    const int first = date ? 4 : 2;
    TDateTime value = 0;
    if (text.size() == first + 4) {
        const int a = Integer<int>(text.first(first));
        const int b = Integer<int>(text.sliced(first, 2));
        const int c = Integer<int>(text.sliced(first + 2, 2));
        (void)(date ? TDruvDateTimeZQ::TryEncodeDate(a, b, c, value) : TDruvDateTimeZQ::TryEncodeTime(a, b, c, 0, value));
    }
    return value;
}

/// A packed number as RFC_READ_TABLE writes it: SAP's trailing sign moved to the front.
TBcd Packed(QStringView text)
{
    char16_t buffer[64];
    qsizetype length = 0;
    if (text.endsWith(u'-')) {
        buffer[length++] = u'-';
        text.chop(1);
    }
    const qsizetype count = std::min<qsizetype>(text.size(), qsizetype(std::size(buffer)) - length);
    std::copy_n(text.utf16(), count, buffer + length);
    TBcd value;
    (void)TBcd::TryParse(QStringView(buffer, length + count), value);
    return value;
}

/// Every row's ten values from the DATA lines with the RFC library's entry points, parsed into
/// the host's types; the number of rows read. Not inlined, as ReadTyped.
[[gnu::noinline]] int ReadRaw(TBenchSetup& s, std::uint64_t& checksum)
{
    const TDruvFieldDescriptionListZQ& layout = s.move.FieldDescriptions();
    const auto field = [&layout](const char16_t* name) -> const TDruvFieldDescriptionZQ& {
        for (const TDruvFieldDescriptionZQ& description : layout)
            if (description.Name == QStringView(name))
                return description;
        std::abort();
    };
    const TDruvFieldDescriptionZQ& id = field(u"ID");
    const TDruvFieldDescriptionZQ& name = field(u"NAME");
    const TDruvFieldDescriptionZQ& city = field(u"CITY");
    const TDruvFieldDescriptionZQ& day = field(u"DAY");
    const TDruvFieldDescriptionZQ& time = field(u"TIME");
    const TDruvFieldDescriptionZQ& amount = field(u"AMOUNT");
    const TDruvFieldDescriptionZQ& quantity = field(u"QUANTITY");
    const TDruvFieldDescriptionZQ& rate = field(u"RATE");
    const TDruvFieldDescriptionZQ& priority = field(u"PRIORITY");
    const TDruvFieldDescriptionZQ& flag = field(u"FLAG");
    const unsigned lineLength = s.move.CustomTable()->GetRecordSize() / 2;
    std::vector<char16_t> line(lineLength);

    RFC_ERROR_INFO error;
    RFC_TABLE_HANDLE data = nullptr;
    unsigned count = 0;
    if (s.getTable(s.move.ReadFunction()->FunctionHandle(), u"DATA", &data, &error) != RFC_OK ||
        s.getRowCount(data, &count, &error) != RFC_OK)
        std::abort();
    for (unsigned i = 0; i < count; ++i) {
        if (s.moveTo(data, i, &error) != RFC_OK || s.getChars(data, u"WA", line.data(), lineLength, &error) != RFC_OK)
            std::abort();
        const char16_t* wa = line.data();
        checksum += Integer<std::uint64_t>(Slot(wa, id));
        checksum += std::uint64_t(Slot(wa, name).toString().size() + Slot(wa, city).toString().size());
        checksum += std::uint64_t(DateOrTime(Slot(wa, day), true) + DateOrTime(Slot(wa, time), false));
        checksum += std::uint64_t(Packed(Slot(wa, amount)).ToString().size());
        checksum += std::uint64_t(Integer<std::int32_t>(Slot(wa, quantity)));
        checksum += std::uint64_t(Double(Slot(wa, rate)));
        checksum += std::uint64_t(Integer<std::int16_t>(Slot(wa, priority))) +
                    std::uint8_t(Integer<std::int32_t>(Slot(wa, flag)));
    }
    return int(count);
}

/// Rounds of the raw and the typed read of `rows` rows in turn, each after its own data call;
/// the figures are CPU times of this thread, medians over the rounds.
void Interleaved(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    const int rows = int(state.range(0));
    IDruvTableZQ* table = s.move.Table();
    const int rounds = rows >= 1000000 ? 3 : 5;

    std::vector<double> callNs;
    double heapPerRow = 0;
    const auto read = [&](int side) {
        const std::size_t heapBefore = HeapInUse();
        const double call = OpenTimed(s, rows);
        std::uint64_t checksum = 0;
        const double start = pelk::test::ThreadCpuSeconds();
        const int count = side == 0 ? ReadRaw(s, checksum) : ReadTyped(table, checksum);
        const double readNs = (pelk::test::ThreadCpuSeconds() - start) * 1e9;
        if (side == 1) {
            callNs.push_back(call);
            heapPerRow = double(HeapInUse() - heapBefore) / double(rows);
        }
        s.move.Close();
        benchmark::DoNotOptimize(checksum);
        if (count != rows)
            state.SkipWithError("not every row was read");
        return readNs;
    };
    std::vector<std::vector<double>> figures;
    for (auto _ : state)
        figures = pelk::test::InterleavedRounds(rounds, 2, read);
    TResult& result = gResults[rows];
    result.RawNsPerRow = pelk::test::Spread::Of(figures[0]).Median / rows;
    result.TypedNsPerRow = pelk::test::Spread::Of(figures[1]).Median / rows;
    result.CallNsPerRow = pelk::test::Spread::Of(callNs).Median / rows;
    result.HeapBytesPerRow = heapPerRow;
    result.TypedPerRaw = pelk::test::Spread::Of(pelk::test::RoundRatios(figures[1], figures[0]));
    state.counters["call_ns_per_row"] = result.CallNsPerRow;
    state.counters["typed_ns_per_row"] = result.TypedNsPerRow;
    state.counters["raw_ns_per_row"] = result.RawNsPerRow;
    state.counters["heap_bytes_per_row"] = heapPerRow;
    state.counters["peak_rss_mb"] = double(PeakRssKb()) / 1024.0;
    state.SetItemsProcessed(state.iterations() * rounds * 2 * rows);
}

} // namespace

int main(int argc, char** argv)
{
    // Our own flag first; Google Benchmark rejects what it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            gRowCounts.clear();
            for (const QByteArray& count : QByteArray(argv[i] + 7).split(','))
                gRowCounts.push_back(std::max(1, count.toInt()));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::sort(gRowCounts.begin(), gRowCounts.end());
    for (const int rows : gRowCounts)
        benchmark::RegisterBenchmark("Interleaved", Interleaved)->Arg(rows)->Unit(benchmark::kMillisecond)->Iterations(1);
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;

    for (const auto& [rows, result] : gResults)
        std::printf("%d rows, CPU per row: data call %.0f ns, typed read %.0f ns, raw read %.0f ns; heap %.0f bytes\n", rows,
                    result.CallNsPerRow, result.TypedNsPerRow, result.RawNsPerRow, result.HeapBytesPerRow);
    if (gResults.empty())
        return 0;
    const auto& [smallRows, small] = *gResults.begin();
    const auto& [largeRows, large] = *gResults.rbegin();
    const std::string at = " at " + std::to_string(largeRows) + " rows";
    const std::string sizes = ", " + std::to_string(largeRows) + " / " + std::to_string(smallRows) + " rows";
    if (large.TypedPerRaw.Median > 0)
        pelk::test::PrintSpreadGoalAtMost("typed read / raw read, CPU per row" + at, large.TypedPerRaw, kReadGoal);
    if (largeRows > smallRows && small.TypedNsPerRow > 0 && small.CallNsPerRow > 0) {
        pelk::test::PrintGoalAtMost("typed read, CPU per row" + sizes, large.TypedNsPerRow / small.TypedNsPerRow,
                                    kFlatGoal);
        pelk::test::PrintGoalAtMost("data call, CPU per row" + sizes, large.CallNsPerRow / small.CallNsPerRow, kFlatGoal);
    }
    if (large.TypedNsPerRow > 0)
        pelk::test::PrintGoalAtMost("typed read, CPU per row" + at + " / 1.5 us", large.TypedNsPerRow / (kReadGoalUs * 1000),
                                    1.0);
    std::printf("peak resident memory: %.1f MB\n", double(PeakRssKb()) / 1024.0);
    return 0;
}
