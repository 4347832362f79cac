// Converter throughput: a generated tree of units and forms converted with rule files of about 20,
// 200 and 400 rules of mixed kinds (most of the larger sets are type renames, as in real migration
// rule files). Every rule kind finds lines it changes. Reports lines per second of CPU time. Goals,
// printed after the run: the rate with 200 rules at least kRateGoal lines per second of CPU time,
// and at least half the rate with 20 rules.
//
// Usage: bench_recaster [units] [Google Benchmark flags]   (default 200 units and 200 forms)

#include "oRecaster.h"
#include "support/BenchGoals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr double kRateGoal = 200000; // lines per second of CPU time, with 200 rules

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

void BM_Convert(benchmark::State& state)
{
    const int ruleCount = int(state.range(0));
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString dst = dir.filePath(QStringLiteral("dst"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    qint64 lines = 0;
    for (int n = 0; n < gUnits; ++n) {
        lines += WriteFile(QStringLiteral("%1/Unit%2.pas").arg(src).arg(n), Unit(n));
        lines += WriteFile(QStringLiteral("%1/Unit%2.dfm").arg(src).arg(n), Form(n));
    }
    WriteFile(dir.filePath(QStringLiteral("rules.txt")), Rules(ruleCount));
    for (auto _ : state) {
        TConvertJob job;
        job.SetSourcePath(src);
        job.SetTargetPath(dst);
        job.SetRuleFileName(dir.filePath(QStringLiteral("rules.txt")));
        job.Convert(cvmode_SinglePath);
    }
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && argv[1][0] != '-') {
        gUnits = std::atoi(argv[1]);
        --argc;
        ++argv;
    }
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
    return 0;
}
