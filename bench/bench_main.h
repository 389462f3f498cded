#pragma once
// The main routine of a benchmark program. Its results own standard output (valid JSON with
// --benchmark_format=json); whatever else writes there (the program's log lines, stand-ins) is
// sent to standard error instead, for this process only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <iostream>

namespace korvel::bench {

inline void keepStdoutForResults() {
  int results = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // Never destroyed: std::cout may still be flushed during exit.
  auto* buffer = new __gnu_cxx::stdio_filebuf<char>(results, std::ios::out);
  std::cout.rdbuf(buffer);
}

inline int runBenchmarks(int argc, char** argv) {
  keepStdoutForResults();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::cout.flush();
  return 0;
}

}  // namespace korvel::bench

#define KORVEL_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return korvel::bench::runBenchmarks(argc, argv); }
