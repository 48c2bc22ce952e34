// The fuzz input: how arbitrary bytes become the data directory of a run
// and its arguments.
//
// Input layout:
//   byte 0   flags: bit 0 QARBO000.DAT, bit 1 QARBO001.DAT, bit 2 QARBO.DAT
//            (no bit set means QARBO000.DAT alone); bit 3 pass "-255";
//            bit 4 an empty QARBO000.DBK; bit 5 (without bit 3) pass a
//            near miss of the option, which must leave the 0xFF check on;
//            bits 6-7 the stop-byte kernel of the walk that skips: 0 the
//            one the machine chooses, 1 portable, 2 SSE2, 3 AVX2 (a kernel
//            the machine lacks leaves the chosen one)
//   then     one 16-bit little-endian length per present file but the
//            last, each cut to the bytes left; the last file takes the rest
// An input whose length is 3 modulo 4 also takes its last byte modulo 16
// as the field index's capacity for the walk that skips, so that files
// whose fields do not all fit are walked again in the harvest. One whose
// length is 1 modulo 4 also runs once more with a fault planned from its
// last two bytes: the kind of operation (byte -2 modulo 6: open, read,
// write, close, create, change of directory; bit 7 makes a write short)
// and which one of that kind fails (1 + byte -1 modulo 32).
//
// fuzz/make_corpus.py writes seeds in this layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/fault_injection.h"

namespace korvald::fuzz {

using Bytes = std::string;  // raw bytes; std::string keeps comparisons short

struct DataFile {
  const char* name;
  Bytes bytes;
};

// The kernel the skipping walk uses: the machine's own, or one named.
enum class KernelChoice : std::uint8_t { kChosen, kPortable, kSse2, kAvx2 };

// The field index as large as the program has it.
inline constexpr std::size_t kFullIndex = 0;

struct Case {
  std::vector<DataFile> files;  // in the order the program scans them
  bool has000 = false;
  bool backup = false;
  bool skipAscii255 = false;
  const char* option = nullptr;  // argument 2, or none
  KernelChoice kernel = KernelChoice::kChosen;
  // A third run with one operation failing, checked against the first.
  bool faulted = false;
  host::faults::Operation faultKind = host::faults::Operation::kOpen;
  int faultNth = 0;
  bool shortWrite = false;
  std::size_t indexLimit = kFullIndex;  // fields the index takes; kFullIndex: all it can
};

inline constexpr const char* kBackupName = "QARBO000.DBK";

// Every input is a case: a missing length byte counts as 0, and a length
// beyond the bytes left takes what is left, so a short input gives short or
// empty files. An empty input is QARBO000.DAT alone, empty, with no option.
Case Decode(const std::uint8_t* data, std::size_t size);

}  // namespace korvald::fuzz
