// The verdict: the one line every run ends with, which a person reads
// first and a script can act on. It begins "korvald: " and one word and a
// colon, then the facts, most important first:
//
//   clean:       every file of the series was read to its end, and there
//                is nothing to act on: no observation, no number used more
//                than once, no field too large, no backup file;
//   findings:    everything was read, and there is something to act on;
//   incomplete:  a file of the series, or one beyond a missing number, was
//                not checked (each is named with why), so what was checked
//                may not be all there is;
//   unchecked:   nothing was checked: the directory could not be entered,
//                it has no QARBO000.DAT, or another run is checking it;
//   failed:      a file operation failed and the run stopped (after the
//                "Runtime error" line; common/io_failure.h);
//   interrupted: the run was broken off (host/user_break.h).
//
// The word is all a script needs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/file_names.h"
#include "host/directories.h"

namespace korvald::run {

enum class VerdictWord : std::uint8_t { kClean, kFindings, kIncomplete };

// A data file of the series that is there but could not be read.
struct UnreadFile {
  common::FileName name;
  common::BoundedText<128> why;
};

// Numbered names beyond the first missing number: looked at, never read.
struct NamesPastGap {
  int missing;         // the number that ends the series
  bool missingUnread;  // that name is there but could not be read
  int count;           // names found beyond it; 0: none
  int first;
  int last;
};

// Everything a complete run's verdict says.
struct RunAccount {
  // Data files that could not be read: the one that ends the numbered
  // series, and QARBO.DAT.
  std::array<UnreadFile, 2> unread;
  int unreadCount;
  NamesPastGap dataPastGap;
  int backupFiles;  // backup names there, listed or not
  std::int64_t filesScanned;
  std::int64_t observations;
  std::int64_t tooLargeFields;
  bool anyRecordNumber;
  std::int64_t lowestRecord;
  std::int64_t highestRecord;
  std::int64_t unused;
  std::int64_t duplicates;
  std::int64_t deleted;
  std::int64_t recordsHarvested;  // when duplicates > 0
  bool oldDuplicatesFile;         // KORVALD.DBL is there from an earlier run
};

void InitRunAccount(RunAccount& a);

VerdictWord WordFor(const RunAccount& a);

// Two full paths of the data directory and the facts around them.
using VerdictText = common::BoundedText<2 * host::kHeldPathCapacity + 1024>;

// "korvald: clean: ..." for a run that checked what it found; `directory`
// is the data directory's full path, where the outputs are.
VerdictText VerdictLine(const RunAccount& a, std::string_view directory);

// Why nothing was checked.
enum class Unchecked : std::uint8_t {
  kCannotEnter,          // `why` is the host's reason
  kNoFirstDataFile,      // `why` is a name that differs only in letter case, or empty
  kFirstDataFileUnread,  // QARBO000.DAT is there; `why` it could not be read
};

// "korvald: unchecked: ...". `word` is what was taken for the directory:
// one that begins with "-" was perhaps meant as an option.
VerdictText UncheckedLine(Unchecked reason, std::string_view directory, std::string_view why,
                          std::string_view word);

}  // namespace korvald::run
