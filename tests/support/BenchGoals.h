#pragma once
// The goals of a benchmark program, printed after its run: each a ratio of figures measured in
// the same run, with "met" or "missed". BenchFigures is the console reporter that keeps the
// figures of every run by its reported name ("BM_Load/2500").

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelk::test {

class BenchFigures final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Figures& figures = FRuns[run.benchmark_name()];
            figures.CpuSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            figures.RealSeconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters)
                figures.Counters[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    [[nodiscard]] bool Has(const std::string& name) const { return FRuns.count(name) != 0; }
    /// CPU seconds per iteration.
    [[nodiscard]] double CpuTime(const std::string& name) const { return Find(name).CpuSeconds; }
    /// Wall seconds per iteration.
    [[nodiscard]] double RealTime(const std::string& name) const { return Find(name).RealSeconds; }
    /// A counter as reported (rates per second, items_per_second among them); 0 when missing.
    [[nodiscard]] double Counter(const std::string& name, const std::string& counter) const
    {
        const auto& counters = Find(name).Counters;
        const auto found = counters.find(counter);
        return found == counters.end() ? 0 : found->second;
    }

private:
    struct Figures
    {
        double CpuSeconds = 0;
        double RealSeconds = 0;
        std::map<std::string, double> Counters;
    };

    const Figures& Find(const std::string& name) const
    {
        static const Figures none;
        const auto found = FRuns.find(name);
        return found == FRuns.end() ? none : found->second;
    }

    std::map<std::string, Figures> FRuns;
};

/// Runs the benchmarks the command line selects, reported by reporter (null: the console);
/// false when the command line holds a flag the library does not know.
inline bool RunBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

/// Prints "what: ratio (goal: at most goal): met|missed"; answers whether it was met.
inline bool PrintGoalAtMost(const std::string& what, double ratio, double goal)
{
    const bool met = ratio <= goal;
    std::printf("%s: %.2f (goal: at most %.3g): %s\n", what.c_str(), ratio, goal, met ? "met" : "missed");
    return met;
}

/// Prints "what: ratio (goal: at least goal): met|missed"; answers whether it was met.
inline bool PrintGoalAtLeast(const std::string& what, double ratio, double goal)
{
    const bool met = ratio >= goal;
    std::printf("%s: %.2f (goal: at least %.3g): %s\n", what.c_str(), ratio, goal, met ? "met" : "missed");
    return met;
}

/// CPU seconds the calling thread has run; unlike wall time, not what other work on the machine takes.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// The smallest, middle and largest of samples (zeros when there are none).
struct Spread
{
    double Min = 0;
    double Median = 0;
    double Max = 0;

    static Spread Of(std::vector<double> samples)
    {
        if (samples.empty())
            return {};
        std::sort(samples.begin(), samples.end());
        const std::size_t n = samples.size();
        const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
        return {samples.front(), median, samples.back()};
    }
};

/// The middle of samples (the mean of the two middle ones for an even count; 0 for none).
inline double Median(std::vector<double> samples)
{
    return Spread::Of(std::move(samples)).Median;
}

/// Rounds of every side once, the order turning from round to round so that a burst of other
/// work on the machine falls on the sides alike; sample(side) runs the side and answers its
/// figure. Answers each side's figures, one per round.
template <class Sample>
std::vector<std::vector<double>> InterleavedRounds(int rounds, int sides, Sample sample)
{
    std::vector<std::vector<double>> figures(static_cast<std::size_t>(sides));
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < sides; ++i) {
            const int side = (round + i) % sides;
            figures[std::size_t(side)].push_back(sample(side));
        }
    }
    return figures;
}

/// The ratios a[i] / b[i] of samples taken in the same round.
inline std::vector<double> RoundRatios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (b[i] > 0)
            ratios.push_back(a[i] / b[i]);
    }
    return ratios;
}

/// Prints "what, per round: min a, median b, max c (goal: at most goal): met|missed", judged by
/// the median; answers whether it was met.
inline bool PrintSpreadGoalAtMost(const std::string& what, const Spread& ratios, double goal)
{
    const bool met = ratios.Median > 0 && ratios.Median <= goal;
    std::printf("%s, per round: min %.2f, median %.2f, max %.2f (goal: median at most %.3g): %s\n", what.c_str(),
                ratios.Min, ratios.Median, ratios.Max, goal, met ? "met" : "missed");
    return met;
}

} // namespace pelk::test
