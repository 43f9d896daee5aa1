// The console report of Google Benchmark, then a summary: each finished benchmark's measured run
// is handed to `take`, and `summarise` prints what they add up to after the console's own lines.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

class summary_reporter_base : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) take(run);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        summarise();
    }

protected:
    virtual void take(const Run& run) = 0;
    virtual void summarise() = 0;
};

// Runs the benchmarks registered so far with the command line's options, reporting to `reporter`.
inline int run_benchmarks(int argc, char** argv, summary_reporter_base& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
