// Benchmarks of calls into the simulated systems: a STFC_CONNECTION round trip (to the demo system
// and to a registered server on another thread) and RFC_READ_TABLE returning 100 000 rows.
// Goals, printed after the run with met or missed (wall time): the round trip to the registered
// server over the one to the demo system at most kServerGoal (the hop to the server's thread and
// back); RFC_READ_TABLE's time per row over one demo round trip at most kRowGoal (a row costs
// less than a call).

#include "StandinLibrary.h"
#include "zqStandinControl.h"

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace pelk::test;

namespace {

// The registered-server round trip may take up to 20 times the direct demo round trip.
constexpr double kServerGoal = 20.0;
// A row of RFC_READ_TABLE may cost up to one demo round trip.
constexpr double kRowGoal = 1.0;

const NwRfcApi& rfc()
{
    return StandinLibrary::shared().api();
}

// Looks up a test-control function by name on every call. The result is not checked, and a missing
// name gives null.
template <class F>
F control(const char* name)
{
    return reinterpret_cast<F>(dlsym(StandinLibrary::shared().handle(), name));
}

// The host picks the simulated system: "pelkdemo" by default, or "pelkbig" for the generated one.
// The error record is discarded, so the result is null on failure.
RFC_CONNECTION_HANDLE openDemo(const char16_t* host = u"pelkdemo")
{
    const RFC_CONNECTION_PARAMETER parameters[] = {{u"ASHOST", host}, {u"SYSNR", u"00"}, {u"CLIENT", u"100"},
                                                   {u"USER", u"DEMO"}, {u"PASSWD", u"demo"}};
    RFC_ERROR_INFO info;
    return rfc().RfcOpenConnection(parameters, 5, &info);
}

void setText(RFC_FUNCTION_HANDLE function, const SAP_UC* name, std::u16string_view value)
{
    rfc().RfcSetChars(function, name, value.data(), unsigned(value.size()), nullptr);
}

void StfcConnectionRoundTrip(benchmark::State& state)
{
    RFC_CONNECTION_HANDLE connection = openDemo();
    RFC_ERROR_INFO info;
    // The description lookup feeds the creation directly; both write into the same error record.
    RFC_FUNCTION_HANDLE function = rfc().RfcCreateFunction(rfc().RfcGetFunctionDesc(connection, u"STFC_CONNECTION", &info), &info);
    // Set once before timing; every iteration sends the same request text.
    setText(function, u"REQUTEXT", u"Hello from the benchmark");
    for (auto _ : state) {
        if (rfc().RfcInvoke(connection, function, &info) != RFC_OK)
            state.SkipWithError("RfcInvoke failed");
        SAP_UC echo[255];
        rfc().RfcGetChars(function, u"ECHOTEXT", echo, 255, nullptr);
        benchmark::DoNotOptimize(echo[0]);
    }
    rfc().RfcDestroyFunction(function, nullptr);
    rfc().RfcCloseConnection(connection, nullptr);
}
BENCHMARK(StfcConnectionRoundTrip);

// Copies the 255-character REQUTEXT into ECHOTEXT.
RFC_RC echoServer(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE function, RFC_ERROR_INFO*)
{
    SAP_UC text[255];
    rfc().RfcGetChars(function, u"REQUTEXT", text, 255, nullptr);
    rfc().RfcSetChars(function, u"ECHOTEXT", text, 255, nullptr);
    return RFC_OK;
}

// The same module served by a registered program listening on another thread.
void RegisteredServerRoundTrip(benchmark::State& state)
{
    RFC_ERROR_INFO info;
    RFC_CONNECTION_HANDLE system = openDemo();
    RFC_FUNCTION_DESC_HANDLE description = rfc().RfcGetFunctionDesc(system, u"STFC_CONNECTION", &info);
    // Installed under a null system id. The matching call at the end, with a null handler,
    // uninstalls it.
    rfc().RfcInstallServerFunction(nullptr, description, echoServer, &info);
    const RFC_CONNECTION_PARAMETER serverParameters[] = {{u"PROGRAM_ID", u"PELK.BENCH"}, {u"GWHOST", u"pelkdemo"},
                                                         {u"GWSERV", u"sapgw00"}};
    RFC_CONNECTION_HANDLE server = rfc().RfcRegisterServer(serverParameters, 3, &info);
    std::atomic<bool> stop{false};
    // Each RfcListenAndDispatch waits at most one second, so the thread rechecks `stop` at least
    // once a second and exits soon after it is set.
    std::thread listener([&] {
        while (!stop)
            rfc().RfcListenAndDispatch(server, 1, nullptr);
    });
    const RFC_CONNECTION_PARAMETER clientParameters[] = {{u"TPNAME", u"PELK.BENCH"}, {u"GWHOST", u"pelkdemo"},
                                                         {u"GWSERV", u"sapgw00"}};
    // TPNAME matches the server's PROGRAM_ID, so calls on this connection go through the gateway
    // to the listener thread.
    RFC_CONNECTION_HANDLE client = rfc().RfcOpenConnection(clientParameters, 3, &info);
    RFC_FUNCTION_HANDLE function = rfc().RfcCreateFunction(description, &info);
    setText(function, u"REQUTEXT", u"Hello from the benchmark");
    for (auto _ : state) {
        if (rfc().RfcInvoke(client, function, &info) != RFC_OK)
            state.SkipWithError("RfcInvoke failed");
    }
    // Setting `stop` before join lets the listener leave its loop. Teardown then closes the client
    // before the server, and the system connection last.
    stop = true;
    listener.join();
    rfc().RfcDestroyFunction(function, nullptr);
    rfc().RfcCloseConnection(client, nullptr);
    rfc().RfcCloseConnection(server, nullptr);
    rfc().RfcInstallServerFunction(nullptr, description, nullptr, nullptr);
    rfc().RfcCloseConnection(system, nullptr);
}
// Wall time, because the server's work runs on the listener thread and the main thread's CPU time
// would leave it out.
BENCHMARK(RegisteredServerRoundTrip)->UseRealTime();

// A definition file whose system has a table of 100 000 rows.
std::filesystem::path writeLargeSystem()
{
    // The process id keeps two concurrent runs from writing the same file.
    const auto path = std::filesystem::temp_directory_path() / ("pelk-bench-" + std::to_string(::getpid()) + ".json");
    std::ofstream out(path);
    out << R"({"systems": [{"id": "BIG", "applicationServers": [{"host": "pelkbig", "systemNumber": "00"}],
        "clients": [{"client": "100", "users": [{"name": "DEMO", "password": "demo"}]}],
        "tables": [{"name": "ZBIG", "fields": [{"name": "ID", "type": "N", "length": 8}, {"name": "NAME", "type": "C", "length": 40},
                   {"name": "AMOUNT", "type": "P", "length": 8, "decimals": 2}, {"name": "DAY", "type": "D"}],
        "rows": [)";
    for (int i = 0; i < 100000; ++i) {
        char row[128];
        // Every row after the first is preceded by ",\n". For example, i = 1234 gives "00001234",
        // "Row number 1234", "12.34" and "20241103": the month is 1 + 1234 % 12 = 11, and the day
        // is 1 + 1234 % 28 = 3.
        std::snprintf(row, sizeof row, R"(%s["%08d", "Row number %d", "%d.%02d", "2024%02d%02d"])", i ? ",\n" : "", i, i,
                      i / 100, i % 100, 1 + i % 12, 1 + i % 28);
        out << row;
    }
    // Closes, in order, the rows array, the table, the tables array, the system, the systems array
    // and the outer object.
    out << "]}]}]}\n";
    return path;
}

void ReadTable100000Rows(benchmark::State& state)
{
    const auto path = writeLargeSystem();
    RFC_ERROR_INFO info;
    auto load = control<decltype(&PelkStandinLoadSystems)>("PelkStandinLoadSystems");
    if (load(path.u16string().c_str(), &info) != RFC_OK) {
        state.SkipWithError("the definition file does not load");
        return;
    }
    // The file is removed only after a successful load; on failure the function has already
    // returned.
    std::filesystem::remove(path);
    RFC_CONNECTION_HANDLE connection = openDemo(u"pelkbig");
    RFC_FUNCTION_DESC_HANDLE description = rfc().RfcGetFunctionDesc(connection, u"RFC_READ_TABLE", &info);
    for (auto _ : state) {
        RFC_FUNCTION_HANDLE function = rfc().RfcCreateFunction(description, &info);
        setText(function, u"QUERY_TABLE", u"ZBIG");
        setText(function, u"DELIMITER", u"|");
        if (rfc().RfcInvoke(connection, function, &info) != RFC_OK)
            state.SkipWithError("RFC_READ_TABLE failed");
        RFC_TABLE_HANDLE data = nullptr;
        unsigned rows = 0;
        rfc().RfcGetTable(function, u"DATA", &data, nullptr);
        rfc().RfcGetRowCount(data, &rows, nullptr);
        // Any row count other than 100 000 skips the run.
        if (rows != 100000)
            state.SkipWithError("not all rows came back");
        rfc().RfcDestroyFunction(function, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    rfc().RfcCloseConnection(connection, nullptr);
    control<decltype(&PelkStandinReset)>("PelkStandinReset")();
}
BENCHMARK(ReadTable100000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    pelk::test::BenchFigures figures;
    if (!pelk::test::RunBenchmarks(argc, argv, &figures))
        return 1;
    const std::string demo = "StfcConnectionRoundTrip";
    // "/real_time" is the suffix the benchmark library adds to a run that used UseRealTime.
    const std::string server = "RegisteredServerRoundTrip/real_time";
    const std::string table = "ReadTable100000Rows";
    if (figures.Has(demo) && figures.Has(server))
        pelk::test::PrintGoalAtMost("registered server / demo system round trip",
                                    figures.RealTime(server) / figures.RealTime(demo), kServerGoal);
    if (figures.Has(demo) && figures.Has(table))
        pelk::test::PrintGoalAtMost("RFC_READ_TABLE per row / demo system round trip",
                                    figures.RealTime(table) / 100000 / figures.RealTime(demo), kRowGoal);
    return 0;
}
