/*
 * Plans the database, lets several threads build and write its files, then prints the summed
 * counts. Each thread has its own RecordWriter, and the threads coordinate through two atomics,
 * the next file index and the failure flag.
 */
#include "generate.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "damage.h"
#include "database_files.h"
#include "record_writer.h"

namespace korvald::bench {
namespace {

bool PrintSummary(const Options& options, const Plan& plan, const Totals& sum) {
  std::uint64_t damages = 0;
  // Starts at 1 to skip kNone.
  for (std::size_t i = 1; i < kDamageKinds; ++i) damages += sum.damages[i];
  std::printf(
      "%s: %llu bytes in %zu files, %zu records (%llu with a repeated number), "
      "%.1f%% special bytes, %llu damages\n",
      options.dir.c_str(), static_cast<unsigned long long>(options.size), plan.files.size(),
      plan.records.size(), static_cast<unsigned long long>(plan.repeated),
      100.0 * static_cast<double>(sum.specialBytes) / static_cast<double>(options.size),
      static_cast<unsigned long long>(damages));
  for (std::size_t i = 1; i < kDamageKinds; ++i) {
    if (sum.damages[i] != 0) {
      std::printf("  %-30s %llu\n", kDamageNames[i],
                  static_cast<unsigned long long>(sum.damages[i]));
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "gen_database: writing summary: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

bool GenerateDatabase(const Options& options, unsigned jobs) {
  Plan plan;
  if (!MakePlan(options, plan)) return false;

  // A plan has at least two files, so this never lowers jobs to 0, and writers[0] exists as long
  // as the caller passes at least 1.
  if (jobs > plan.files.size()) jobs = static_cast<unsigned>(plan.files.size());
  std::vector<RecordWriter> writers(jobs);
  for (RecordWriter& w : writers) InitRecordWriter(w, options);
  std::atomic<std::size_t> nextFile{0};
  std::atomic<bool> failed{false};
  // Each thread takes the next file not yet taken until none is left.
  auto work = [&](RecordWriter& w) {
    for (;;) {
      if (failed.load()) return;
      // Hands out each index once. The counter runs past the end: 10 files and 4 threads leave it
      // at 14.
      const std::size_t i = nextFile.fetch_add(1);
      if (i >= plan.files.size()) return;
      const FilePlan& file = plan.files[i];
      // The file is built whole in w.buffer before it is written; if building fails, nothing is
      // written.
      if (!WriteFileRecords(w, plan, file) ||
          !WriteDataFile(options.dir, DataFileName(file), w.buffer.data(), file.bytes)) {
        // The check at the top of the loop ends this thread; the others finish their current file
        // first.
        failed.store(true);
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs);
  // The calling thread works as job 0, so 4 jobs start 3 threads. std::ref is needed because
  // std::thread copies its arguments.
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work, std::ref(writers[j]));
  work(writers[0]);
  for (auto& t : threads) t.join();
  if (failed.load()) return false;

  Totals sum = {};
  // Safe to read only after the joins, when no thread still adds to its totals.
  for (const RecordWriter& w : writers) AddTotals(sum, w.totals);
  return PrintSummary(options, plan, sum);
}

}  // namespace korvald::bench
