// What to generate, and its plan: every record's length and number and the
// records each file holds, decided up front from the seed, so that the
// files can then be written independently of each other.
//
// Records are whole within a file. Files are filled to the file size and
// numbered QARBO000.DAT, QARBO001.DAT, ...; the last file is QARBO.DAT.
// There is always at least QARBO000.DAT and QARBO.DAT, so a small database
// is split in two. The total size is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvald::bench {

enum class Mode {
  kUnique,  // every record number is used once; about one damage per 100 KiB
  kDup,     // like kUnique, but about 1% of the records reuse an earlier number
  kDense,   // one damage about every 50 bytes
};

inline constexpr unsigned kMaxRecordNumber = 32767;
inline constexpr std::size_t kMinRecord = 64;  // smallest record the planner asks for
// QARBO000.DAT and QARBO.DAT, a record each.
inline constexpr std::size_t kMinDatabaseSize = 2 * kMinRecord;
inline constexpr unsigned kMaxNumberedFiles = 1000;  // QARBO000.DAT to QARBO999.DAT

inline constexpr std::uint64_t kDefaultSize = std::uint64_t{1} << 30;      // 1 GiB
inline constexpr std::uint64_t kDefaultFileSize = std::uint64_t{4} << 20;  // 4 MiB

struct Options {
  std::string dir;
  std::uint64_t size;  // of all data files together, at least kMinDatabaseSize
  Mode mode;
  std::uint64_t seed;
  std::uint64_t fileSize;  // positive
};

// No directory yet, kDefaultSize, kUnique, seed 1, kDefaultFileSize.
void InitOptions(Options& o);

struct RecordPlan {
  std::size_t length;  // in bytes, from "R#:" to the record end's LF
  unsigned number;
};

struct FilePlan {
  std::size_t firstRecord;  // index into Plan::records
  std::size_t records;
  std::size_t bytes;
  unsigned index;  // 0 for the first file
  bool last;       // QARBO.DAT rather than QARBOnnn.DAT
};

struct Plan {
  std::vector<RecordPlan> records;
  std::vector<FilePlan> files;
  std::uint64_t repeated;  // records whose number an earlier record has
};

// Plans the database `options` describe into `plan`, which starts empty.
// False, with a message on standard error, when it would take more than
// kMaxNumberedFiles numbered files.
bool MakePlan(const Options& options, Plan& plan);

}  // namespace korvald::bench
