// Reading a 10-field table of 10 000, 50 000 and 100 000 rows through TDruvClientDataMoveZQ: the
// data call and every row's ten values read typed through the read-only table view. Reports the
// time per row of the whole, of the data call alone and of the typed read alone, the heap the open
// transfer holds per row (the DATA lines of the RFC library included), and the process's peak
// resident memory; both grow linearly with the rows.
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr int kTableRows = 100000;

/// The definition of a system BEN with the table ZPELK_BENCH of kTableRows rows.
QByteArray Definition()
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
    json.reserve(json.size() + qsizetype(kTableRows) * 110);
    for (int i = 0; i < kTableRows; ++i) {
        json += QStringLiteral(R"(["%1","Customer %2","City %3","2024%4%5","%6%7%8","%9.%10",)")
                    .arg(i + 1, 10, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(i % 97)
                    .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                    .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                    .arg(i % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 59, 2, 10, QLatin1Char('0'))
                    .arg((i % 2 ? -1 : 1) * (i * 7 % 100000))
                    .arg(i % 100, 2, 10, QLatin1Char('0'))
                    .toUtf8();
        json += QStringLiteral(R"("%1","%2","%3","%4"])")
                    .arg(i * 3 - 150000)
                    .arg(double(i) / 8.0)
                    .arg(i % 1000 - 500)
                    .arg(i % 256)
                    .toUtf8();
        json += i + 1 < kTableRows ? ",\n" : "\n";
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

/// The benchmark system loaded, a connection to it and the transfer, its describe call done.
struct TBenchSetup
{
    TBenchSetup()
    {
        static pelk::test::UseStandin standin;
        TDruvEnvironmentZQ::Instance();
        QFile file(folder.filePath(QStringLiteral("bench.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(Definition()) < 0)
            std::abort();
        file.close();
        void* library = dlopen("libsapnwrfc.so", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            std::abort();
        auto load = reinterpret_cast<decltype(&::PelkStandinLoadSystems)>(dlsym(library, "PelkStandinLoadSystems"));
        RFC_ERROR_INFO error;
        const QString path = file.fileName();
        if (!load || load(reinterpret_cast<const SAP_UC*>(path.utf16()), &error) != RFC_OK)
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
};

struct TResult
{
    double MsPerRun = 0;
    double HeapBytesPerRow = 0;
};
std::map<int, TResult> gResults;

void ReadRows(benchmark::State& state)
{
    TBenchSetup& s = TBenchSetup::Get();
    const int rows = int(state.range(0));
    s.move.SetRowCount(rows);
    IDruvTableZQ* table = s.move.Table();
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

    double totalMs = 0;
    double callMs = 0;
    double heapPerRow = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t heapBefore = HeapInUse();
        const auto start = std::chrono::steady_clock::now();
        s.move.Open();
        callMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::uint64_t checksum = 0;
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
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        heapPerRow = double(HeapInUse() - heapBefore) / double(rows);
        s.move.Close();
        benchmark::DoNotOptimize(checksum);
        if (count != rows)
            state.SkipWithError("not every row was read");
    }
    const double msPerRun = totalMs / double(state.iterations());
    gResults[rows] = {msPerRun, heapPerRow};
    const double callMsPerRun = callMs / double(state.iterations());
    state.counters["ns_per_row"] = benchmark::Counter(msPerRun * 1e6 / rows);
    state.counters["call_ns_per_row"] = benchmark::Counter(callMsPerRun * 1e6 / rows);
    state.counters["read_ns_per_row"] = benchmark::Counter((msPerRun - callMsPerRun) * 1e6 / rows);
    state.counters["heap_bytes_per_row"] = benchmark::Counter(heapPerRow);
    state.counters["peak_rss_mb"] = benchmark::Counter(double(PeakRssKb()) / 1024.0);
    state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(ReadRows)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gResults.count(10000) && gResults.count(100000)) {
        const TResult& small = gResults[10000];
        const TResult& large = gResults[100000];
        std::printf("time 100 000 / 10 000 rows: %.2f (linear: 10)\n", large.MsPerRun / small.MsPerRun);
        std::printf("heap per row: %.0f bytes at 10 000, %.0f bytes at 100 000 (one DATA line: 1024 bytes)\n",
                    small.HeapBytesPerRow, large.HeapBytesPerRow);
        std::printf("peak resident memory: %.1f MB\n", double(PeakRssKb()) / 1024.0);
    }
    return 0;
}
