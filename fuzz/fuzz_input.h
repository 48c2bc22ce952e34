// The fuzz input: how arbitrary bytes become the data directory of a run
// and its arguments.
//
// Input layout:
//   byte 0   flags: bit 0 QARBO000.DAT, bit 1 QARBO001.DAT, bit 2 QARBO.DAT
//            (no bit set means QARBO000.DAT alone); bit 3 pass "-255";
//            bit 4 an empty QARBO000.DBK; bit 5 (without bit 3) pass a
//            near miss of the option, which must leave the 0xFF check on;
//            bits 6-7 the stop-byte kernel of the walk that skips: 0 the
//            one the machine chooses, else one of kKernels (below),
//            the (bits - 1 + input length)-th modulo their count (a kernel
//            the machine lacks leaves the chosen one)
//   then     one 16-bit little-endian length per present file but the
//            last, each cut to the bytes left; the last file takes the rest
// The input's length modulo 4 says what its last two bytes also choose:
//   3  the field index's capacity for the walk that skips (last byte
//      modulo 16, plus 1), so that files whose fields do not all fit are
//      walked again in the harvest;
//   1  a third run with a fault planned: byte -2 bits 0-2 the kind
//      (open, read, write, close, create, change of directory, holding the
//      start directory, or a data file changed between the passes), bits
//      3-4 the error (EIO, EACCES, EMFILE, ENOSPC), bit 6 every later one
//      of the kind fails too, bit 7 a short write;
//      byte -1 which one of that kind fails (1 + byte modulo 32), or, for
//      a change, the file (bits 0-1), what becomes of its bytes (bits 2-3:
//      cut to half, doubled, another file's, turned by one byte) and when
//      (bits 4-7 modulo 5: replaced or rewritten before the harvest opens
//      it, replaced once the harvest has it open, rewritten as the scan
//      reads it, or moved one byte forward before the harvest opens it
//      with its version unchanged, as where timestamps are coarse);
//   2  how the run is started and what else the directory holds: byte -1
//      bits 0-1 the directory argument (named, named with a trailing "/",
//      none: the run starts in the data directory, or a directory that is
//      not there: "-255" alone with bit 3 of the flags, else
//      "/mem/absent"), bit 2 the console is a terminal, bit 3 a failure's
//      lines go to the console, bit 4 the first file grows past 128 KiB
//      and the clock moves, so progress shows, bit 5 a KORVALD.REP and a
//      KORVALD.DBL of an earlier run, bit 6 a further run while another
//      holds the directory's lock (or, when the input's length divided by
//      4 is odd, with the lock failing), bit 7 QARBO.DAT a symbolic link to an
//      output (KORVALD.DBL with bit 5, else KORVALD.REP); byte -2 names
//      beyond the series, never to be read: bits 0-6 QARBO003.DAT,
//      QARBO005.DAT, QARBO007.DAT, QARBO008.DAT, QARBO010.DAT,
//      QARBO012.DAT, QARBO999.DAT, bit 7 QARBO002.DBK and qarbo000.dat.
//
// fuzz/make_corpus.py writes seeds in this layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/stop_bytes.h"
#include "host/fault_injection.h"
#include "host/memory/memory_host.h"

namespace korvald::fuzz {

using Bytes = std::string;  // raw bytes; std::string keeps comparisons short

struct DataFile {
  const char* name;
  Bytes bytes;
  std::size_t grown = 0;  // filler bytes added at the end (Case::progress)
};

// The kernels an input can name. A new kernel is one more line here.
inline constexpr check::StopKernel kKernels[] = {
    check::StopKernel::kPortable,
    check::StopKernel::kSse2,
    check::StopKernel::kAvx2,
    check::StopKernel::kAvx512,
};

// The field index as large as the program has it.
inline constexpr std::size_t kFullIndex = 0;

// How the directory is named on the command line.
enum class ArgumentForm : std::uint8_t { kNamed, kNamedWithSlash, kNone, kAbsent };

// A data file changed between the passes (or while the scan reads it).
struct Change {
  std::size_t file = 0;  // index into Case::files
  Bytes bytes;           // what it holds from then on
  host::MemoryChangeKind kind = host::MemoryChangeKind::kReplacedBeforeOpen;
  int atOpen = 0;  // 1: the scan's open, 2: the harvest's
};

struct Case {
  std::vector<DataFile> files;  // in the order the program scans them
  bool has000 = false;
  bool backup = false;
  bool skipAscii255 = false;
  const char* directory = nullptr;  // argument 1, or none
  const char* option = nullptr;     // argument 2, or none
  ArgumentForm form = ArgumentForm::kNamed;
  bool chosenKernel = true;  // else `kernel`
  check::StopKernel kernel = check::StopKernel::kPortable;
  // A third run with one operation failing, or a file changing, checked
  // against the first.
  bool faulted = false;
  bool changed = false;  // the fault is `change`
  host::faults::Operation faultKind = host::faults::Operation::kOpen;
  int faultNth = 0;
  host::HostError faultError = 0;
  bool shortWrite = false;
  bool andLater = false;  // every later operation of the kind fails too
  Change change;
  std::size_t indexLimit = kFullIndex;  // fields the index takes; kFullIndex: all it can
  bool terminal = false;
  bool failureConsole = false;
  // The first file grown with plain bytes to show progress, the clock
  // moving; checked against the model with the walk that skips only.
  bool progress = false;
  bool oldOutputs = false;
  bool lockHeld = false;                 // a further run while another holds the lock
  bool lockFails = false;                // ... or while the lock fails
  bool linkToOutput = false;             // QARBO.DAT leads to an output
  std::vector<std::string> namesBeyond;  // never to be read
  bool otherCaseName = false;            // qarbo000.dat among them
  bool backupBeyond = false;             // QARBO002.DBK among them
};

inline constexpr const char* kBackupName = "QARBO000.DBK";
inline constexpr const char* kUnnumberedName = "QARBO.DAT";
// What the outputs of an earlier run hold: never a beginning of a run's.
inline constexpr const char* kOldReport = "an earlier KORVALD.REP\r\n";
inline constexpr const char* kOldDuplicates = "an earlier KORVALD.DBL\r\n";
// The access a data file replaced between the passes gives: none to
// others, as a file saved again by its owner may.
inline constexpr host::AccessBits kReplacementAccess = 0600;
// Bytes the first file reaches with `progress`: beyond the walk's
// 128 KiB between two news of its progress.
inline constexpr std::size_t kProgressBytes = 136 * 1024;

// Every input is a case: a missing length byte counts as 0, and a length
// beyond the bytes left takes what is left, so a short input gives short or
// empty files. An empty input is QARBO000.DAT alone, empty, with no option.
Case Decode(const std::uint8_t* data, std::size_t size);

// True when the run enters the data directory.
inline bool Enters(const Case& c) { return c.form != ArgumentForm::kAbsent; }

}  // namespace korvald::fuzz
