// Form file speed: binary forms of 1 to 100 MB converted to text, their texts converted to binary
// and read into a tree. The form is what real ones hold: strings with letters beyond ASCII (as a
// translated form has), hints long enough to wrap, sets, dates, lists, collections and binary data.
// Rates are bytes of input per second of CPU time (a character of the text counts as one byte:
// the text form writes letters beyond ASCII as character codes). Both conversions are linear in the input, so their rates should
// stay flat across the sizes; the peak memory of a conversion above what the process held before
// is measured once per size (the kernel's resident high-water mark, reset before it).
//
// Goals, printed after the run with met or missed (the absolute rate holds on a quiet machine):
//   - each conversion's slowest rate / 100 MB/s: at least 1.0;
//   - each conversion's slowest rate / its fastest rate over the sizes: at least kFlatGoal;
//   - each conversion's peak memory / its input: at most kMemoryGoal.
//
// Usage: bench_forms [--sizes=1,5,10,25,50,100] [Google Benchmark flags]; three repetitions unless
// --benchmark_repetitions says otherwise.
#include "forms/zqFormConvert.h"

#include <QFile>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using zq::platform::FormCollectionItem;
using zq::platform::FormObject;
using zq::platform::FormValue;

namespace {

constexpr double kRateGoal = 100.0; // MB/s
constexpr double kFlatGoal = 0.8;
constexpr double kMemoryGoal = 4.0;

std::vector<int> gSizes = {1, 5, 10, 25, 50, 100};

// A child object with a mix of what forms hold: numbers, strings (one long enough to wrap, some
// with letters beyond ASCII), identifiers, sets, a date, a list, a collection and, every fourth
// one, binary data.
FormObject child(int index)
{
    FormObject object;
    object.name = u"Button%1"_s.arg(index);
    object.className = u"TButton"_s;
    const auto add = [&object](QString name, FormValue value) {
        object.properties.push_back({std::move(name), std::move(value)});
    };
    add(u"Left"_s, FormValue::integer(index % 800));
    add(u"Top"_s, FormValue::integer(index * 7 % 600));
    add(u"Width"_s, FormValue::integer(75));
    add(u"Height"_s, FormValue::integer(25));
    add(u"Tag"_s, FormValue::integer(std::int64_t(index) << 33));
    add(u"Caption"_s, FormValue::string(index % 2 ? u"Button number %1 ('OK')"_s.arg(index)
                                                   : u"Schaltfläche Nr. %1 – Übernehmen (€, ß)"_s.arg(index)));
    add(u"Hint"_s, FormValue::string(index % 3 ? u"A hint that is long enough to be wrapped onto a second line of the text form, item %1"_s.arg(index)
                                               : u"Ein Hinweis, lang genug für eine zweite Zeile der Textform: Größe, Höhe und Maße, Nr. %1"_s.arg(index)));
    add(u"Created"_s, FormValue::date(45000.0 + index % 1000));
    add(u"Font.Name"_s, FormValue::string(u"Tahoma"_s));
    add(u"Font.Style"_s, FormValue::set({u"fsBold"_s, u"fsItalic"_s}));
    add(u"Align"_s, FormValue::identifier(u"alNone"_s));
    add(u"Enabled"_s, FormValue::boolean(index % 2 == 0));
    add(u"Ratio"_s, FormValue::extended(index / 3.0L));
    add(u"Items.Strings"_s, FormValue::list({FormValue::string(u"one"_s), FormValue::string(u"zwei – drei"_s), FormValue::integer(-index)}));
    FormCollectionItem item;
    item.properties.push_back({u"Width"_s, FormValue::integer(64)});
    item.properties.push_back({u"Title.Caption"_s, FormValue::string(u"Column"_s)});
    add(u"Columns"_s, FormValue::collection({item, item}));
    if (index % 4 == 0) {
        QByteArray data(96, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + index);
        add(u"Glyph.Data"_s, FormValue::binary(std::move(data)));
    }
    return object;
}

struct Form
{
    int megabytes = 0;
    QByteArray binary;
    QString text;
};

// A binary form of about `megabytes` MB and its text; one size is kept at a time.
const Form &form(int megabytes)
{
    static Form current;
    if (current.megabytes != megabytes) {
        current = Form();
        FormObject root;
        root.name = u"Form1"_s;
        root.className = u"TForm1"_s;
        for (int i = 0; i < 1000; ++i)
            root.children.push_back(child(i));
        // The children grow the form evenly: the first thousand tell the size of the rest.
        const qsizetype perThousand = zq::platform::writeBinaryForm(root).size();
        const qsizetype children = (qsizetype(megabytes) << 20) * 1000 / perThousand;
        for (int i = 1000; i < children; ++i)
            root.children.push_back(child(i));
        current.binary = zq::platform::writeBinaryForm(root, zq::platform::FormResourceHeader::Include);
        current.text = zq::platform::writeTextForm(root);
        current.megabytes = megabytes;
    }
    return current;
}

// Resident memory from /proc/self/status, in bytes: the high-water mark or the current size.
qint64 residentBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}

// The peak memory of one run of work above what the process held before, in bytes; 0 when the
// kernel does not let the high-water mark be reset.
template <class Work>
qint64 peakOf(Work work)
{
    // Freed memory goes back to the system first, so that what the work allocates shows.
    malloc_trim(0);
    QFile clear(u"/proc/self/clear_refs"_s);
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 0;
    clear.close();
    const qint64 before = residentBytes("VmRSS:");
    work();
    return std::max<qint64>(0, residentBytes("VmHWM:") - before);
}

struct Result
{
    double bytesPerSecond = 0;
    double memoryPerInput = 0;
};
std::map<std::string, std::map<int, Result>> gResults;

template <class Convert>
void run(benchmark::State &state, const char *name, qsizetype inputSize, Convert convert)
{
    const int megabytes = int(state.range(0));
    Result &result = gResults[name][megabytes];
    result.memoryPerInput = std::max(result.memoryPerInput,
                                     double(peakOf([&] { benchmark::DoNotOptimize(convert()); })) / double(inputSize));
    for (auto _ : state)
        benchmark::DoNotOptimize(convert());
    state.SetBytesProcessed(state.iterations() * inputSize);
    state.counters["input_MB"] = double(inputSize) / (1 << 20);
    state.counters["peak_memory_per_input"] = result.memoryPerInput;
}

void BM_BinaryFormToText(benchmark::State &state)
{
    const QByteArray &binary = form(int(state.range(0))).binary;
    run(state, "binary to text", binary.size(), [&] { return zq::platform::binaryFormToText(binary); });
}

void BM_TextFormToBinary(benchmark::State &state)
{
    const QString &text = form(int(state.range(0))).text;
    run(state, "text to binary", text.size(), [&] { return zq::platform::textFormToBinary(text); });
}

void BM_TextFormToTree(benchmark::State &state)
{
    const QString &text = form(int(state.range(0))).text;
    run(state, "text to tree", text.size(), [&] { return zq::platform::readTextForm(text); });
}

// Google Benchmark's rate counters are per second of CPU time: the best rate of each size over the
// repetitions (noise of a shared machine only ever slows a run down), from the reporter, goes
// into the results.
class Reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            const auto counter = run.counters.find("bytes_per_second");
            if (counter == run.counters.end() || run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const char *conversion = name.find("BinaryFormToText") != std::string::npos ? "binary to text"
                                   : name.find("TextFormToBinary") != std::string::npos ? "text to binary"
                                                                                         : "text to tree";
            const int megabytes = std::stoi(name.substr(name.find('/') + 1));
            double &rate = gResults[conversion][megabytes].bytesPerSecond;
            rate = std::max(rate, counter->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Our own flag first; Google Benchmark rejects what it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            gSizes.clear();
            for (const QByteArray &size : QByteArray(argv[i] + 8).split(','))
                gSizes.push_back(std::max(1, size.toInt()));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::sort(gSizes.begin(), gSizes.end());
    std::vector<char *> arguments(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=3";
    if (std::none_of(argv + 1, argv + argc, [](const char *a) { return std::strncmp(a, "--benchmark_repetitions", 23) == 0; }))
        arguments.insert(arguments.begin() + 1, repetitions);
    argc = int(arguments.size());
    argv = arguments.data();
    // Size by size, so that one form is made at a time.
    for (const int size : gSizes) {
        benchmark::RegisterBenchmark("BM_BinaryFormToText", BM_BinaryFormToText)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TextFormToBinary", BM_TextFormToBinary)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TextFormToTree", BM_TextFormToTree)->Arg(size)->Unit(benchmark::kMillisecond);
    }
    Reporter reporter;
    if (!pelk::test::RunBenchmarks(argc, argv, &reporter))
        return 1;

    for (const auto &[conversion, sizes] : gResults) {
        double slowest = 0;
        double fastest = 0;
        double memory = 0;
        std::string rates;
        for (const auto &[megabytes, result] : sizes) {
            const double rate = result.bytesPerSecond / (1 << 20);
            slowest = slowest == 0 ? rate : std::min(slowest, rate);
            fastest = std::max(fastest, rate);
            memory = std::max(memory, result.memoryPerInput);
            rates += (rates.empty() ? "" : ", ") + std::to_string(megabytes) + " MB " + std::to_string(int(rate));
        }
        if (fastest == 0)
            continue;
        std::printf("%s, MB/s: %s\n", conversion.c_str(), rates.c_str());
        if (conversion == "text to tree") // no goal of its own: the component loader's first step
            continue;
        pelk::test::PrintGoalAtLeast(conversion + ", slowest rate / 100 MB/s (goal on a quiet machine)",
                                     slowest / kRateGoal, 1.0);
        pelk::test::PrintGoalAtLeast(conversion + ", slowest rate / fastest rate", slowest / fastest, kFlatGoal);
        pelk::test::PrintGoalAtMost(conversion + ", peak memory / input", memory, kMemoryGoal);
    }
    return 0;
}
