// The fatal stop for a failed file operation.
//
// IoFailure writes "Runtime error NNN at XXXX:XXXX." as a console line and
// ends the process with NNN as its exit status at once: nothing is flushed,
// closed or restored, so an output file holds only what had already been
// written to it. Each failing call site has its own fixed location pair
// (subsystem, site) so a user can tell which operation failed; the README
// lists them.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvald::common {

struct FailureSite {
  std::uint16_t subsystem;
  std::uint16_t site;
};

namespace sites {
// Run control.
inline constexpr FailureSite kCloseBackupFile{0x0001, 0x0001};
inline constexpr FailureSite kReturnToStart{0x0001, 0x0002};
inline constexpr FailureSite kReturnToStartEarly{0x0001, 0x0003};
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
}  // namespace sites

// Exit codes, in the style of the old runtime the report format comes from.
inline constexpr int kCodeFileNotFound = 2;
inline constexpr int kCodePathNotFound = 3;
inline constexpr int kCodeTooManyOpenFiles = 4;
inline constexpr int kCodeAccessDenied = 5;
inline constexpr int kCodeDiskRead = 100;
inline constexpr int kCodeDiskWrite = 101;
inline constexpr int kCodeWriteProtected = 150;

// Host errno to exit code, for each kind of operation.
int CreateErrorCode(int error);
int ReturnErrorCode(int error);

// The console line IoFailure writes goes through this hook, which the
// console installs once it is open; before that the line goes to stderr.
using FailureLineWriter = void (*)(void* context, std::string_view line);
void SetFailureLineWriter(FailureLineWriter writer, void* context);

// "Runtime error 101 at 0004:0002." without the line end.
std::string_view FormatFailure(int code, FailureSite site, char (&out)[40]);

[[noreturn]] void IoFailure(int code, FailureSite site);

}  // namespace korvald::common
