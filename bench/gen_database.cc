// gen_database: writes a synthetic record database for benchmarking.
//
//   gen_database DIR [--size SIZE] [--mode unique|dup|dense] [--seed N]
//                    [--file-size SIZE] [--jobs N]
//
// SIZE is a byte count with an optional K, M or G suffix (powers of 1024).
// The output is a deterministic function of the options. DIR is created if
// needed; data files already in it (QARBOnnn.DAT, QARBO.DAT) are removed
// first so that no stale file stays part of the database.
//
// Modes:
//   unique  every record number is used once; about one damage per 100 KiB
//   dup     like unique, but about 1% of the records reuse an earlier number
//   dense   one damage about every 50 bytes
//
// Records are whole within a file. Files are filled to --file-size (default
// 4M) and numbered QARBO000.DAT, QARBO001.DAT, ...; the last file written is
// QARBO.DAT. There is always at least QARBO000.DAT and QARBO.DAT, so a small
// database is split in two. The total size is exact. Files are generated on
// up to --jobs threads; the output does not depend on their number.
//
// This file is the command line; database_plan.h plans the database,
// record_writer.h writes its records (record_text.h, damage.h),
// database_files.h puts them on disk and generate.h ties them together.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "database_files.h"
#include "database_plan.h"
#include "generate.h"

namespace korvald::bench {
namespace {

// Threads when --jobs is not given: one per processor, at most this many.
constexpr unsigned kMaxDefaultJobs = 8;
// Sizes stay below 2^62 bytes, so sums of them cannot overflow.
constexpr int kSizeLimitBits = 62;

// "4096", "64M", "2GiB": bytes, or false when `text` is not such a size.
bool ParseSize(const char* text, std::uint64_t& out) {
  std::string_view s(text);
  std::uint64_t value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec != std::errc() || result.ptr == s.data()) return false;
  std::string_view suffix(result.ptr, static_cast<std::size_t>(s.data() + s.size() - result.ptr));
  int shift = 0;
  if (!suffix.empty()) {
    switch (suffix[0]) {
      case 'k':
      case 'K': shift = 10; break;
      case 'm':
      case 'M': shift = 20; break;
      case 'g':
      case 'G': shift = 30; break;
      default: return false;
    }
    suffix.remove_prefix(1);
    if (suffix == "iB" || suffix == "B") suffix = {};
    if (!suffix.empty()) return false;
  }
  if (value > (std::uint64_t{1} << (kSizeLimitBits - shift))) return false;
  out = value << shift;
  return true;
}

void Usage() {
  std::fprintf(stderr,
               "usage: gen_database DIR [--size SIZE] [--mode unique|dup|dense] [--seed N]\n"
               "                        [--file-size SIZE] [--jobs N]\n"
               "SIZE: bytes, or with suffix K, M, G (1024-based). Defaults: --size 1G,\n"
               "--mode unique, --seed 1, --file-size 4M, --jobs: up to 8 threads.\n"
               "The output does not depend on --jobs.\n");
}

int Main(int argc, char** argv) {
  Options options;
  InitOptions(options);
  unsigned jobs = std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  if (jobs > kMaxDefaultJobs) jobs = kMaxDefaultJobs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    const bool hasValue = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (arg == "--size" && hasValue) {
      if (!ParseSize(argv[++i], options.size)) {
        std::fprintf(stderr, "gen_database: bad size '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--file-size" && hasValue) {
      if (!ParseSize(argv[++i], options.fileSize) || options.fileSize == 0) {
        std::fprintf(stderr, "gen_database: bad file size '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--mode" && hasValue) {
      const std::string_view mode(argv[++i]);
      if (mode == "unique") {
        options.mode = Mode::kUnique;
      } else if (mode == "dup") {
        options.mode = Mode::kDup;
      } else if (mode == "dense") {
        options.mode = Mode::kDense;
      } else {
        std::fprintf(stderr, "gen_database: unknown mode '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--jobs" && hasValue) {
      const std::string_view s(argv[++i]);
      const auto result = std::from_chars(s.data(), s.data() + s.size(), jobs);
      if (result.ec != std::errc() || result.ptr != s.data() + s.size() || jobs == 0) {
        std::fprintf(stderr, "gen_database: bad job count '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--seed" && hasValue) {
      const std::string_view s(argv[++i]);
      const auto result = std::from_chars(s.data(), s.data() + s.size(), options.seed);
      if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        std::fprintf(stderr, "gen_database: bad seed '%s'\n", argv[i]);
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && options.dir.empty()) {
      options.dir = std::string(arg);
    } else {
      Usage();
      return 2;
    }
  }
  if (options.dir.empty()) {
    Usage();
    return 2;
  }
  if (options.size < kMinDatabaseSize) {
    std::fprintf(stderr, "gen_database: size must be at least %zu bytes\n", kMinDatabaseSize);
    return 2;
  }
  if (!PrepareDirectory(options.dir)) return 1;
  return GenerateDatabase(options, jobs) ? 0 : 1;
}

}  // namespace
}  // namespace korvald::bench

int main(int argc, char** argv) { return korvald::bench::Main(argc, argv); }
