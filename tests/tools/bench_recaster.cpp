// Converter throughput: a generated tree of units and forms converted with 100 rules of mixed kinds,
// at three sizes, to show lines per second and that the time grows linearly with the tree.
//
// Usage: bench_recaster [units]   (default 1000 units and 1000 forms, about 500 000 lines)

#include "oRecaster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <ctime>

namespace {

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
        out << "procedure TForm" << n << ".Proc" << p << "(Sender: TObject);\r\nvar\r\n  i: Integer;\r\nbegin\r\n";
        out << "  i := Max(FValue.Count, " << p << ");\r\n";
        out << "  ShowMessage(IntToStr(i) + 'OldText" << p % 10 << "');\r\n";
        out << "  Items[i + 1] := TOldType" << p << ".Create(nil);\r\n";
        out << "  if Assigned(Sender) then\r\n    Caption := Format('%d', [i]);\r\n";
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

QString Rules()
{
    QString s;
    QTextStream out(&s);
    for (int i = 0; i < 20; ++i)
        out << "RENT>TOldType" << i << ":TNewType" << i << ":NewTypes\r\n";
    for (int i = 0; i < 10; ++i)
        out << "RENC>TOldButton" << i << ":TNewButton" << i << "\r\n";
    for (int i = 0; i < 10; ++i)
        out << "MATCHCS>Identifier" << i << "\r\n";
    for (int i = 0; i < 10; ++i)
        out << "REPLSTR>'OldText" << i << "':'NewText" << i << "'\r\n";
    for (int i = 0; i < 5; ++i)
        out << "REPLREGEX>Format\\('%d" << i << "', \\[(\\w+)\\]\\):IntToStr($1)\r\n";
    out << "REPLMETHOD>Max($1,$2):Math.Max($1, $2)\r\nREPLMETHOD>Assigned($1):($1 <> nil)\r\n"
        << "REPLARRAY>Items[$1]:Items.Get($1)\r\nREPLMETHOD>Inc($1):$1.Inc\r\nREPLMETHOD>Never($1):Nothing($1)\r\n";
    for (int i = 0; i < 5; ++i)
        out << "DELU>OldUnit" << i << "\r\n";
    for (int i = 0; i < 5; ++i)
        out << "RENU>Unused" << i << ":NewUnused" << i << "\r\n";
    for (int i = 0; i < 5; ++i)
        out << "ADDTU>TNewButton" << i << ":NewButtons" << i << "\r\n";
    for (int i = 0; i < 10; ++i)
        out << "RENP>TNewButton" << i << ":Caption:Text\r\n";
    for (int i = 0; i < 5; ++i)
        out << "DELP>*:OldProp" << (i ? QString::number(i) : QString()) << ":*\r\n";
    for (int i = 0; i < 5; ++i)
        out << "CHGPV>*:Color:clBtnFace" << (i ? QString::number(i) : QString()) << ":clWindow\r\n";
    for (int i = 0; i < 3; ++i)
        out << "DELPSV>*:Anchors:akTop" << (i ? QString::number(i) : QString()) << "\r\n";
    out << "FORCEUNITORDER>Forms:Controls\r\nFORCEUNITORDER>SysUtils:Windows\r\n";
    return s;
}

struct Result
{
    qint64 lines;
    double seconds;
    double cpuSeconds;
};

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Result RunOnce(int units)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString dst = dir.filePath(QStringLiteral("dst"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    qint64 lines = 0;
    for (int n = 0; n < units; ++n) {
        lines += WriteFile(QStringLiteral("%1/Unit%2.pas").arg(src).arg(n), Unit(n));
        lines += WriteFile(QStringLiteral("%1/Unit%2.dfm").arg(src).arg(n), Form(n));
    }
    WriteFile(dir.filePath(QStringLiteral("rules.txt")), Rules());
    TConvertJob job;
    job.SetSourcePath(src);
    job.SetTargetPath(dst);
    job.SetRuleFileName(dir.filePath(QStringLiteral("rules.txt")));
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuSeconds();
    job.Convert(cvmode_SinglePath);
    return {lines, double(timer.nsecsElapsed()) / 1e9, CpuSeconds() - cpuStart};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int units = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    // Wall time includes the writing of the converted files; CPU time is the engine's own work.
    std::printf("%8s %10s %10s %10s %14s %14s\n", "units", "lines", "wall s", "cpu s", "lines/s wall",
                "lines/s cpu");
    for (int size : {units / 4, units / 2, units}) {
        const Result r = RunOnce(size);
        std::printf("%8d %10lld %10.3f %10.3f %14.0f %14.0f\n", size, static_cast<long long>(r.lines), r.seconds,
                    r.cpuSeconds, double(r.lines) / r.seconds, double(r.lines) / r.cpuSeconds);
    }
    return 0;
}
