// Converter throughput: a generated tree of units and forms converted with rule files of about 20,
// 200 and 400 rules of mixed kinds (most of the larger sets are type renames, as in real migration
// rule files). Every rule kind finds lines it changes. Reports lines per second of CPU time, then
// the wall-clock rate of whole runs with 200 rules in a folder on a disk and in one on a tmpfs,
// in interleaved rounds. Goals, printed after the run: the rate with 200 rules at least kRateGoal
// lines per second, of CPU time and of wall-clock time on the disk; at least half the rate with
// 20 rules; a run on the disk at most kDiskGoal times as long as on the tmpfs (what the disk adds
// is the writing and flushing of the converted files).
//
// Usage: bench_recaster [units] [--disk=<folder>] [--tmpfs=<folder>] [Google Benchmark flags]
//   (default 200 units and 200 forms; the disk folder defaults to the current folder, the tmpfs
//   folder to /dev/shm; each gets a temporary folder of its own)

#include "oRecaster.h"
#include "support/BenchGoals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace {

constexpr double kRateGoal = 200000; // lines per second, with 200 rules
constexpr double kDiskGoal = 1.5;    // wall-clock time of a run on the disk / on the tmpfs
constexpr int kWallRounds = 7;

int gUnits = 200;
std::map<int, double> gLinesPerSecond; // by rule count

qint64 WriteFile(const QString& name, const QString& text)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(text.toUtf8());
    return text.count(u'\n');
}

QString Unit(int n)
{
    QString s;
    QTextStream out(&s);
    out << "unit Unit" << n << ";\r\n\r\ninterface\r\n\r\nuses\r\n  Windows, Messages, SysUtils, Classes,\r\n"
        << "  OldUnit" << n % 5 << ", Graphics, Controls, Forms, Dialogs;\r\n\r\ntype\r\n"
        << "  TForm" << n << " = class(TForm)\r\n";
    for (int i = 0; i < 20; ++i)
        out << "    Button" << i << ": TOldButton" << i % 10 << ";\r\n";
    out << "  private\r\n    FValue: TOldType" << n % 20 << ";\r\n  end;\r\n\r\nimplementation\r\n\r\n{$R *.dfm}\r\n\r\n";
    for (int p = 0; p < 18; ++p) {
        out << "procedure TForm" << n << ".Proc" << p << "(Sender: TObject);\r\nvar\r\n  i: Integer;\r\n"
            << "  Item: TOldType" << (n * 18 + p) % 300 << ";\r\nbegin\r\n";
        out << "  i := Max(FValue.Count, " << p << ");\r\n";
        out << "  ShowMessage(IntToStr(i) + 'OldText" << p % 10 << "');\r\n";
        out << "  Items[i + 1] := TOldType" << p << ".Create(nil);\r\n";
        out << "  if Assigned(Sender) then\r\n    Caption := Format('%d" << p % 5 << "', [i]);\r\n";
        out << "  // comment line " << p << "\r\n  Inc(i);\r\nend;\r\n\r\n";
    }
    out << "end.\r\n";
    return s;
}

QString Form(int n)
{
    QString s;
    QTextStream out(&s);
    out << "object Form" << n << ": TForm" << n << "\r\n  Left = 0\r\n  Top = 0\r\n  Caption = 'Form'\r\n"
        << "  Color = clBtnFace\r\n  OldProp = 1\r\n";
    for (int i = 0; i < 20; ++i) {
        out << "  object Button" << i << ": TOldButton" << i % 10 << "\r\n";
        out << "    Left = " << i * 8 << "\r\n    Top = 8\r\n    Width = 75\r\n    Height = 25\r\n";
        out << "    Caption = 'Button'\r\n    Anchors = [akLeft, akTop]\r\n    OldProp = 2\r\n    TabOrder = " << i
            << "\r\n";
        if (i % 5 == 0)
            out << "    Columns = <\r\n      item\r\n        Caption = 'c'\r\n        Width = 10\r\n      end>\r\n";
        out << "  end\r\n";
    }
    out << "end\r\n";
    return s;
}

// About `count` rules: the fixed mix below (about 20 rules) plus type renames for the rest.
QString Rules(int count)
{
    QString s;
    QTextStream out(&s);
    int written = 0;
    const auto line = [&](const QString& text) {
        out << text << "\r\n";
        ++written;
    };
    for (int i = 0; i < 2; ++i)
        line(QStringLiteral("RENC>TOldButton%1:TNewButton%1").arg(i));
    line(QStringLiteral("MATCHCS>ShowMessage"));
    for (int i = 0; i < 2; ++i)
        line(QStringLiteral("REPLSTR>'OldText%1':'NewText%1'").arg(i));
    for (int i = 0; i < 2; ++i)
        line(QStringLiteral("REPLREGEX>Format\\('%d%1', \\[(\\w+)\\]\\):IntToStr($1)").arg(i));
    line(QStringLiteral("REPLMETHOD>Max($1,$2):Math.Max($1, $2)"));
    line(QStringLiteral("REPLMETHOD>Assigned($1):($1 <> nil)"));
    line(QStringLiteral("REPLARRAY>Items[$1]:Items.Get($1)"));
    line(QStringLiteral("DELU>OldUnit0"));
    line(QStringLiteral("RENU>OldUnit1:NewUnit1"));
    line(QStringLiteral("ADDTU>TNewButton0:NewButtons"));
    line(QStringLiteral("RENP>TNewButton1:Caption:Text"));
    line(QStringLiteral("DELP>*:OldProp:*"));
    line(QStringLiteral("CHGPV>*:Color:clBtnFace:clWindow"));
    line(QStringLiteral("DELPSV>*:Anchors:akTop"));
    line(QStringLiteral("FORCEUNITORDER>Forms:Controls"));
    for (int i = 0; written < count; ++i)
        line(QStringLiteral("RENT>TOldType%1:TNewType%1:NewTypes").arg(i));
    return s;
}

// A source folder "src" of generated units and forms, an empty target folder "dst" and the rule
// file "rules.txt" in `folder`; answers the number of lines.
qint64 WriteTree(const QString& folder, int ruleCount)
{
    QDir().mkpath(folder + QStringLiteral("/src"));
    QDir().mkpath(folder + QStringLiteral("/dst"));
    qint64 lines = 0;
    for (int n = 0; n < gUnits; ++n) {
        lines += WriteFile(QStringLiteral("%1/src/Unit%2.pas").arg(folder).arg(n), Unit(n));
        lines += WriteFile(QStringLiteral("%1/src/Unit%2.dfm").arg(folder).arg(n), Form(n));
    }
    WriteFile(folder + QStringLiteral("/rules.txt"), Rules(ruleCount));
    return lines;
}

void ConvertTree(const QString& folder)
{
    TConvertJob job;
    job.SetSourcePath(folder + QStringLiteral("/src"));
    job.SetTargetPath(folder + QStringLiteral("/dst"));
    job.SetRuleFileName(folder + QStringLiteral("/rules.txt"));
    job.Convert(cvmode_SinglePath);
}

void BM_Convert(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 lines = WriteTree(dir.path(), int(state.range(0)));
    for (auto _ : state)
        ConvertTree(dir.path());
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Convert)->Arg(20)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.counters.count("lines/s"))
                gLinesPerSecond[std::atoi(run.run_name.args.c_str())] = run.counters.at("lines/s");
        ConsoleReporter::ReportRuns(runs);
    }
};

// The kind of file system `folder` lies on: "tmpfs", "ramfs" or the magic number.
std::string FileSystemOf(const QString& folder)
{
    struct statfs info {};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::strerror(errno);
    if (info.f_type == TMPFS_MAGIC)
        return "tmpfs";
    if (info.f_type == RAMFS_MAGIC)
        return "ramfs";
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
    return hex;
}

// Whole runs with 200 rules in a folder on the disk and one on the tmpfs, in interleaved rounds,
// by wall-clock time; prints the rates and judges the goals, or why it cannot.
void RunOnDiskAndTmpfs(const QString& diskFolder, const QString& tmpfsFolder)
{
    const QString kinds[] = {QString::fromStdString(FileSystemOf(diskFolder)),
                             QString::fromStdString(FileSystemOf(tmpfsFolder))};
    std::printf("disk folder %s (%s), tmpfs folder %s (%s)\n", qPrintable(diskFolder), qPrintable(kinds[0]),
                qPrintable(tmpfsFolder), qPrintable(kinds[1]));
    if (kinds[0] == u"tmpfs" || kinds[0] == u"ramfs" || kinds[1] != u"tmpfs") {
        std::printf("disk and tmpfs not judged: the disk folder must not be on a tmpfs, the tmpfs folder must\n");
        return;
    }
    QTemporaryDir disk(diskFolder + QStringLiteral("/bench_recaster-XXXXXX"));
    QTemporaryDir tmpfs(tmpfsFolder + QStringLiteral("/bench_recaster-XXXXXX"));
    if (!disk.isValid() || !tmpfs.isValid()) {
        std::printf("disk and tmpfs not judged: no temporary folder (%s)\n",
                    qPrintable((disk.isValid() ? tmpfs : disk).errorString()));
        return;
    }
    const QString folders[] = {disk.path(), tmpfs.path()};
    qint64 lines = 0;
    for (const QString& folder : folders) {
        lines = WriteTree(folder, 200);
        ConvertTree(folder); // the target files exist from here on, as in every round
    }
    const auto figures = pelk::test::InterleavedRounds(kWallRounds, 2, [&](int side) {
        const auto start = std::chrono::steady_clock::now();
        ConvertTree(folders[side]);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    const pelk::test::Spread diskSeconds = pelk::test::Spread::Of(figures[0]);
    const pelk::test::Spread tmpfsSeconds = pelk::test::Spread::Of(figures[1]);
    std::printf("wall-clock rate with 200 rules, median of %d rounds: disk %.0f lines/s (%.3f s a run), "
                "tmpfs %.0f lines/s (%.3f s a run)\n",
                kWallRounds, double(lines) / diskSeconds.Median, diskSeconds.Median,
                double(lines) / tmpfsSeconds.Median, tmpfsSeconds.Median);
    pelk::test::PrintSpreadGoalAtMost("wall-clock time on the disk / on the tmpfs",
                                      pelk::test::Spread::Of(pelk::test::RoundRatios(figures[0], figures[1])),
                                      kDiskGoal);
    pelk::test::PrintGoalAtLeast("wall-clock rate with 200 rules on the disk / 200 000 lines per second",
                                 double(lines) / diskSeconds.Median / kRateGoal, 1.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && argv[1][0] != '-') {
        gUnits = std::atoi(argv[1]);
        --argc;
        ++argv;
    }
    QString diskFolder = QDir::currentPath();
    QString tmpfsFolder = QStringLiteral("/dev/shm");
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--disk=", 7) == 0)
            diskFolder = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strncmp(argv[i], "--tmpfs=", 8) == 0)
            tmpfsFolder = QString::fromLocal8Bit(argv[i] + 8);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (gLinesPerSecond.count(20) && gLinesPerSecond.count(200)) {
        const double ratio = gLinesPerSecond[20] / gLinesPerSecond[200];
        pelk::test::PrintGoalAtMost("rate with 20 rules / rate with 200 rules", ratio, 2.0);
    }
    if (gLinesPerSecond.count(200))
        pelk::test::PrintGoalAtLeast("rate with 200 rules / 200 000 lines per second of CPU time",
                                     gLinesPerSecond[200] / kRateGoal, 1.0);
    RunOnDiskAndTmpfs(diskFolder, tmpfsFolder);
    return 0;
}
