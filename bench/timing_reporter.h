// The console report of Google Benchmark that also keeps each benchmark's
// real time per iteration and its items per second, so a program can print
// ratios of two of them. With repetitions the median is kept. A benchmark
// run with several threads is named with them ("BM_Sign/threads:2").
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zudbench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
      const std::string& args = run.run_name.args;
      const std::string& threads = run.run_name.threads;
      const std::string name =
          run.run_name.function_name + (args.empty() ? "" : "/" + args) + (threads.empty() ? "" : "/" + threads);
      times_[name] = run.GetAdjustedRealTime();
      auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) rates_[name] = items->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the benchmark named by its function and arguments
  // ("BM_Sign/2048"), or 0 when it did not run.
  double time(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }
  // Its items per second, or 0.
  double rate(const std::string& name) const {
    auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
};

// Registers the OpenSSL and the module side of one comparison at each
// thread count: real time, microseconds, five repetitions (whose median the
// reporter keeps). The names are "<name>/threads:<count>".
inline void registerPair(const std::vector<int>& threadCounts, const char* opensslName,
                         void (*openssl)(benchmark::State&), const char* moduleName,
                         void (*module)(benchmark::State&)) {
  for (int threads : threadCounts) {
    benchmark::RegisterBenchmark(opensslName, openssl)
        ->Threads(threads)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);
    benchmark::RegisterBenchmark(moduleName, module)
        ->Threads(threads)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);
  }
}

// Runs the registered benchmarks into `reporter`, their repetitions
// interleaved at random, so that a change of the machine's load during the
// run weighs on both sides of a comparison.
inline void runInterleaved(int argc, char** argv, TimingReporter& reporter) {
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, &interleave[0]);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace zudbench
