// A traced loop: one thread traces lines for a while through a tracer with its default settings
// (the environment's tracing makes the same technical messages). Reported: lines per second until
// every line is in the file, the producer's own rate, and the peak resident memory above the
// start. The raw path writes the same number of lines of the same length to a file with one
// buffered stdio stream: the floor of what writing them costs. Two seconds by default;
// --trace_seconds=N runs the loop for N seconds.
// Goals, printed after the run with met or missed: traced / raw lines per second at least
// kRateGoal; the producer's rate over the rate until every line is in the file at most
// kQueueGoal (the queue never runs far ahead of the file).
#include "zqDruvCoreBaseClasses.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr double kRateGoal = 0.25;
constexpr double kQueueGoal = 1.5;

int gSeconds = 2;
double gProducerRate = 0;
std::int64_t gLines = 0;
qsizetype gLineBytes = 0;
double gTracedRate = 0;
double gRawRate = 0;

/// A field of /proc/self/status in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return 0;
}

/// Resets the peak resident size to the current one, so VmHWM afterwards is this run's peak.
void ResetPeak()
{
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

QString LineText(std::int64_t i)
{
    return QStringLiteral("RfcGetInt(structure=0x55d0c2a3f2b0, name=COUNT) = RFC_OK, value=") + QString::number(i);
}

void TracedLoop(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("loop.trc"));
    const QString objClass = QStringLiteral("TDruvEnvironmentZQ");
    const QString objID = QStringLiteral("---");
    for (auto _ : state) {
        ResetPeak();
        const long startKiB = StatusKiB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(gSeconds);
        std::int64_t lines = 0;
        double producerSeconds = 0;
        {
            TDruvTracerZQ tracer([] { return std::make_unique<TDruvTraceFileWriterZQ>(); }, name, false);
            tracer.SetActive(true);
            while (std::chrono::steady_clock::now() < end) {
                for (int i = 0; i < 1000; ++i, ++lines)
                    tracer.AddTraceMsg(std::make_unique<TDruvTraceTechMessageZQ>(objClass, objID, LineText(lines),
                                                                                 mtInformationZQ));
            }
            producerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } // the tracer writes what is queued before it ends
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peakKiB = StatusKiB("VmHWM");
        gLines = lines;
        gLineBytes = TDruvTraceTechMessageZQ(objClass, objID, LineText(lines / 2), mtInformationZQ)
                         .MsgAsTraceLine()
                         .size();
        gTracedRate = double(lines) / seconds;
        state.counters["lines"] = double(lines);
        state.counters["lines_per_s"] = gTracedRate;
        gProducerRate = double(lines) / producerSeconds;
        state.counters["producer_lines_per_s"] = gProducerRate;
        state.counters["peak_MiB"] = double(peakKiB - startKiB) / 1024.0;
        state.counters["file_MiB"] = double(QFileInfo(name).size()) / (1024.0 * 1024.0);
    }
}

void RawFileWrite(benchmark::State& state)
{
    QTemporaryDir folder;
    const QByteArray name = folder.filePath(QStringLiteral("raw.trc")).toLocal8Bit();
    const QString text = QString(gLineBytes, u'x') + QStringLiteral("\r\n");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(name.constData(), "wb");
        if (!file)
            std::abort();
        for (std::int64_t i = 0; i < gLines; ++i)
            std::fwrite(text.utf16(), 2, std::size_t(text.size()), file);
        std::fclose(file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        gRawRate = double(gLines) / seconds;
        state.counters["lines_per_s"] = gRawRate;
    }
}

BENCHMARK(TracedLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawFileWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Our own flag first; Google Benchmark rejects what it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--trace_seconds=", 16) == 0)
            gSeconds = std::max(1, std::atoi(argv[i] + 16));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!pelk::test::RunBenchmarks(argc, argv))
        return 1;
    if (gTracedRate > 0 && gRawRate > 0)
        pelk::test::PrintGoalAtLeast("traced / raw lines per second", gTracedRate / gRawRate, kRateGoal);
    if (gTracedRate > 0 && gProducerRate > 0)
        pelk::test::PrintGoalAtMost("producer / traced lines per second", gProducerRate / gTracedRate, kQueueGoal);
    return 0;
}
