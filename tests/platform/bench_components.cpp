// Loading large forms: 10 properties per component, from 2 500 to 20 000 components. The
// complexity fit (the "_BigO" and "_RMS" lines) shows how the time grows with the count.
// Goal, printed after the run with met or missed: loading and reading are linear, the time per
// component at 20 000 over the time per component at 2 500 at most kLinearGoal for each.

#include "components/zqComponent.h"
#include "components/zqComponentClasses.h"
#include "components/zqComponentStreaming.h"
#include "forms/zqFormText.h"

#include <QObject>

#include <benchmark/benchmark.h>

#include "support/BenchGoals.h"

using namespace Qt::StringLiterals;
using namespace zq::platform;

namespace {
constexpr double kLinearGoal = 1.3;
} // namespace

class TBenchItem : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(QString Hint MEMBER m_hint)
    Q_PROPERTY(QString Group MEMBER m_group)
    Q_PROPERTY(int Left MEMBER m_left)
    Q_PROPERTY(int Top MEMBER m_top)
    Q_PROPERTY(int Width MEMBER m_width)
    Q_PROPERTY(bool Enabled MEMBER m_enabled)
    Q_PROPERTY(TBenchMode Mode MEMBER m_mode)
    Q_PROPERTY(double Ratio MEMBER m_ratio)
    Q_PROPERTY(TBenchItem* Link MEMBER m_link)
    Q_CLASSINFO("Left.Default", "0")
    Q_CLASSINFO("Top.Default", "0")
    Q_CLASSINFO("Width.Default", "0")
    Q_CLASSINFO("Enabled.Default", "True")
    Q_CLASSINFO("Mode.Default", "bmNone")

public:
    enum TBenchMode { bmNone, bmFirst, bmSecond };
    Q_ENUM(TBenchMode)

    explicit TBenchItem(TComponent* owner) : TComponent(owner) {}

private:
    QString m_caption;
    QString m_hint;
    QString m_group;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    bool m_enabled = true;
    TBenchMode m_mode = bmNone;
    double m_ratio = 0;
    TBenchItem* m_link = nullptr; // the benchmark frees the whole form at once
};

namespace {

QString benchForm(int count)
{
    QString text = u"object Form1: TBenchItem\r\n"_s;
    text.reserve(count * 330);
    for (int i = 0; i < count; ++i) {
        const QString name = u"Item%1"_s.arg(i);
        text += u"  object "_s + name + u": TBenchItem\r\n"_s;
        text += u"    Caption = 'Caption of item %1'\r\n"_s.arg(i);
        text += u"    Hint = 'Hint %1'\r\n"_s.arg(i);
        text += u"    Group = 'G%1'\r\n"_s.arg(i % 17);
        text += u"    Left = %1\r\n"_s.arg(1 + i % 1000);
        text += u"    Top = %1\r\n"_s.arg(1 + i / 1000);
        text += u"    Width = %1\r\n"_s.arg(64 + i % 100);
        text += u"    Enabled = False\r\n"_s;
        text += u"    Mode = bmSecond\r\n"_s;
        text += u"    Ratio = 0.250000000000000000\r\n"_s;
        text += u"    Link = Item%1\r\n"_s.arg((i + 1) % count); // forward references
        text += u"  end\r\n"_s;
    }
    text += u"end\r\n"_s;
    return text;
}

void BM_LoadForm(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString text = benchForm(count);
    {
        // The form is the saver's own: load and save give it back.
        TComponentPtr<TComponent> root(createComponentFromText(text, nullptr));
        if (root->ComponentCount() != count || writeComponentText(*root) != text)
            state.SkipWithError("the loaded form does not save back to the same text");
    }
    for (auto _ : state) {
        TComponentPtr<TComponent> root(createComponentFromText(text, nullptr));
        state.PauseTiming(); // freeing the form is not loading it
        root.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    state.counters["components"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

// The text form's reader alone, for comparison: the part of the load that is not the components'.
void BM_ReadFormText(benchmark::State& state)
{
    const QString text = benchForm(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readTextForm(text));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_LoadForm)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ReadFormText)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

int main(int argc, char** argv)
{
    RegisterClass<TBenchItem>();
    pelk::test::BenchFigures figures;
    if (!pelk::test::RunBenchmarks(argc, argv, &figures))
        return 1;
    for (const char* name : {"BM_LoadForm", "BM_ReadFormText"}) {
        const std::string small = std::string(name) + "/2500";
        const std::string large = std::string(name) + "/20000";
        if (figures.Has(small) && figures.Has(large))
            pelk::test::PrintGoalAtMost(std::string(name) + ", time per component 20 000 / 2 500",
                                        (figures.CpuTime(large) / 20000) / (figures.CpuTime(small) / 2500), kLinearGoal);
    }
    return 0;
}

#include "bench_components.moc"
