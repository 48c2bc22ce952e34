// The fatal stop for a failed file operation.
//
// IoFailure writes "Runtime error NNN at XXXX:XXXX." as a console line and
// ends the process with NNN as its exit status at once: nothing is flushed,
// closed or restored, so an output file holds only what had already been
// written to it. Each failing call site has its own fixed location pair
// (subsystem, site) so a user can tell which operation failed: the `sites`
// below, which the manual page lists for users (korvald.1.in, EXIT
// STATUS). The codes are host/error_codes.h's.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/error_codes.h"
#include "host/files.h"

namespace korvald::common {

struct FailureSite {
  std::uint16_t subsystem;
  std::uint16_t site;
};

// The failure sites of one output file.
struct OutputSites {
  FailureSite create;
  FailureSite write;
  FailureSite close;
};

namespace sites {
// Run control.
inline constexpr FailureSite kCloseBackupFile{0x0001, 0x0001};
inline constexpr FailureSite kReturnToStart{0x0001, 0x0002};
inline constexpr FailureSite kReturnToStartEarly{0x0001, 0x0003};
inline constexpr FailureSite kDirectoryInUse{0x0001, 0x0004};
inline constexpr FailureSite kLockDirectory{0x0001, 0x0005};
inline constexpr FailureSite kOpenDataFile{0x0001, 0x0006};
// File window.
inline constexpr FailureSite kReadBlock{0x0002, 0x0001};
// Record checking.
inline constexpr FailureSite kCloseScannedFile{0x0003, 0x0001};
// Report.
inline constexpr FailureSite kCreateReport{0x0004, 0x0001};
inline constexpr FailureSite kWriteReport{0x0004, 0x0002};
inline constexpr FailureSite kCloseReport{0x0004, 0x0003};
// Duplicate harvest.
inline constexpr FailureSite kCreateDuplicates{0x0005, 0x0001};
inline constexpr FailureSite kWriteDuplicates{0x0005, 0x0002};
inline constexpr FailureSite kCloseDuplicates{0x0005, 0x0003};
inline constexpr FailureSite kCloseHarvestedFile{0x0005, 0x0004};
inline constexpr FailureSite kLimitDuplicates{0x0005, 0x0005};
}  // namespace sites

// How far the outputs have come, for what a stopped run says they hold.
enum class OutputsState : std::uint8_t {
  kNothing,           // nothing written yet
  kReport,            // KORVALD.REP being written
  kReportDone,        // KORVALD.REP complete; no KORVALD.DBL (yet)
  kDuplicates,        // KORVALD.REP complete, KORVALD.DBL being written
  kDuplicatesDone,    // both complete
};

// The run says so as its outputs come along.
void SetOutputsState(OutputsState state);

// What the outputs hold after a failure in `state`, e.g. "KORVALD.REP
// holds the report up to the failure".
std::string_view OutputsAfterFailure(OutputsState state);

// An output whose buffered bytes IoFailure writes out before it stops, so
// the output holds every whole line written before the failure: the
// report. Not when the failure is that output's own (its create, write or
// close), and never more than one write attempt.
struct PendingOutput {
  void* owner;
  void (*writeOut)(void* owner);  // best effort: never an IoFailure itself
  OutputSites sites;              // the output's own
};
void SetPendingOutput(const PendingOutput* pending);

// IoFailure writes its line on this console once it is open; before that
// (or with nullptr) on standard error.
void SetFailureConsole(host::Console* console);

// The data directory as shown and the data or backup file being handled,
// for the words that follow the failure line. The texts must stay alive.
void SetFailureSubject(std::string_view directory, std::string_view file);

// "Runtime error 101 at 0004:0002." without the line end.
std::string_view FormatFailure(int code, FailureSite site, char (&out)[40]);

// The failure in words: what failed, on which file, and the host's reason
// (`error`, or 0 for a write that stored fewer bytes than asked), e.g.
// "cannot create KORVALD.REP in /srv/db: Is a directory".
std::string_view DescribeFailure(FailureSite site, host::HostError error, char (&out)[512]);

// The verdict after the failure line: "korvald: failed: " with the
// failure in words and what the outputs hold; for a directory another run
// is checking, "korvald: unchecked: another korvald is checking DIR".
std::string_view FailureVerdict(FailureSite site, host::HostError error, char (&out)[768]);

// Writes the failure line, then the verdict, and ends the process.
[[noreturn]] void IoFailure(int code, FailureSite site, host::HostError error = 0);

// Closes a data or backup file; a failed close is an IoFailure at `site`.
void CloseOrFail(host::FileHandle file, FailureSite site);


}  // namespace korvald::common
