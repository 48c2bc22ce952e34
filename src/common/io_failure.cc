/*
 * Turns a failed file operation into two lines of text and the end of the process. The rest of the
 * run records its progress here beforehand, through setters that fill file-level variables: the
 * console, the directory and file in hand, the state of the outputs and an output with lines still
 * buffered. IoFailure then writes out that output's lines, builds the numbered line and the
 * verdict from the site, the host's error and those variables, shows both and exits. The wording
 * comes from a table keyed by site, so callers pass only a code, a site and an error.
 */
#include "common/io_failure.h"

#include "common/bounded_text.h"
#include "common/decimal.h"
#include "common/file_names.h"
#include "host/process.h"
#include "host/user_break.h"

namespace korvald::common {
namespace {

host::Console* g_console = nullptr;
// This view and the next are not copies: they point at the caller's characters and are read only
// when a failure is described, perhaps long after they were set.
std::string_view g_directory;
std::string_view g_file;
OutputsState g_outputs = OutputsState::kNothing;
const PendingOutput* g_pending = nullptr;

// Both halves must match, because site numbers start again at 1 in each subsystem: 0004:0001 is
// creating the report, 0005:0001 creating the duplicates file.
bool operator==(FailureSite a, FailureSite b) {
  return a.subsystem == b.subsystem && a.site == b.site;
}

// What a failure at a site is about.
enum class Subject : std::uint8_t {
  kCurrentFile,     // the data or backup file being handled, in the data directory
  kOutput,          // an output, in the data directory
  kStartDirectory,  // the start directory
  kDataDirectory,   // the data directory itself
  kNothing,         // the action says it all
};

// Without an error from the host a failure is a shortfall: a write that
// stored fewer bytes than asked, or a read again of bytes already walked
// that found the file shorter.
constexpr std::string_view kShortWrite = "fewer bytes stored than written (disk full?)";
constexpr std::string_view kShortRead = "the file is shorter than when it was read";

struct SiteWords {
  FailureSite site;
  std::string_view action;
  Subject subject;
  std::string_view output;     // for kOutput
  std::string_view shortfall;  // empty: no reason is given
};

// One row per site, found by its first match, so the order of rows does not matter as long as no
// site appears twice. A site added to the header without a row here still stops the run, but with
// the general words of kUnknownSite.
constexpr SiteWords kWords[] = {
    {sites::kCloseBackupFile, "cannot close", Subject::kCurrentFile, {}, kShortWrite},
    {sites::kReturnToStart, "cannot return to", Subject::kStartDirectory, {}, kShortWrite},
    {sites::kReturnToStartEarly, "cannot return to", Subject::kStartDirectory, {}, kShortWrite},
    {sites::kDirectoryInUse,
     "another korvald is checking this directory",
     Subject::kNothing,
     {},
     {}},
    {sites::kLockDirectory, "cannot lock", Subject::kDataDirectory, {}, kShortWrite},
    {sites::kOpenDataFile, "cannot open", Subject::kCurrentFile, {}, kShortWrite},
    {sites::kReadBlock, "cannot read", Subject::kCurrentFile, {}, kShortRead},
    {sites::kCloseScannedFile, "cannot close", Subject::kCurrentFile, {}, kShortWrite},
    {sites::kCreateReport, "cannot create", Subject::kOutput, kReportFileName, kShortWrite},
    {sites::kWriteReport, "cannot write", Subject::kOutput, kReportFileName, kShortWrite},
    {sites::kCloseReport, "cannot close", Subject::kOutput, kReportFileName, kShortWrite},
    {sites::kCreateDuplicates, "cannot create", Subject::kOutput, kDuplicatesFileName, kShortWrite},
    {sites::kWriteDuplicates, "cannot write", Subject::kOutput, kDuplicatesFileName, kShortWrite},
    {sites::kCloseDuplicates, "cannot close", Subject::kOutput, kDuplicatesFileName, kShortWrite},
    {sites::kCloseHarvestedFile, "cannot close", Subject::kCurrentFile, {}, kShortWrite},
    {sites::kLimitDuplicates, "cannot take access away from", Subject::kOutput, kDuplicatesFileName,
     kShortWrite},
};

// A site not in the table still gets words.
constexpr SiteWords kUnknownSite{
    {0, 0}, "a file operation failed", Subject::kNothing, {}, kShortWrite};

const SiteWords& WordsFor(FailureSite site) {
  for (const SiteWords& w : kWords) {
    if (w.site == site) return w;
  }
  return kUnknownSite;
}

std::string_view DataDirectoryShown() {
  return g_directory.empty() ? std::string_view(".") : g_directory;
}

template <std::size_t Bound>
void AppendSubject(BoundedText<Bound>& text, const SiteWords& w) {
  switch (w.subject) {
    case Subject::kCurrentFile:
    case Subject::kOutput:
      Append(text, " ");
      // An output's name is fixed by its row, while a data or backup file's name is whatever
      // SetFailureSubject was last given.
      Append(text, w.subject == Subject::kOutput ? w.output : g_file);
      Append(text, " in ");
      Append(text, DataDirectoryShown());
      break;
    case Subject::kStartDirectory: Append(text, " the start directory"); break;
    case Subject::kDataDirectory:
      Append(text, " ");
      Append(text, DataDirectoryShown());
      break;
    case Subject::kNothing: break;
  }
}

// The mask keeps the lowest four bits, so callers can shift a value down without clearing the
// higher digits.
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xFu]; }

}  // namespace

void SetFailureConsole(host::Console* console) { g_console = console; }

void SetPendingOutput(const PendingOutput* pending) { g_pending = pending; }

namespace {

bool IsOwnSite(const OutputSites& sites, FailureSite site) {
  return site == sites.create || site == sites.write || site == sites.close;
}

// The pending output's lines reach the file before the run stops; once
// only, so a failure there cannot come back here.
void WriteOutPending(FailureSite site) {
  const PendingOutput* pending = g_pending;
  g_pending = nullptr;
  // A failed output is not written again: after a short write an OutputFile still counts its whole
  // buffer as unwritten, so another attempt from its start would repeat the bytes already stored.
  if (pending != nullptr && !IsOwnSite(pending->sites, site)) pending->writeOut(pending->owner);
}

}  // namespace

namespace {

// What a break leaves behind, for its last line.
std::string_view OutputsAfterBreak(OutputsState state) {
  switch (state) {
    case OutputsState::kNothing: return "korvald: interrupted: nothing was written";
    case OutputsState::kReport: return "korvald: interrupted: KORVALD.REP is incomplete";
    case OutputsState::kReportDone: return "korvald: interrupted: KORVALD.REP is complete";
    case OutputsState::kDuplicates:
      return "korvald: interrupted: KORVALD.REP is complete, KORVALD.DBL is incomplete";
    case OutputsState::kDuplicatesDone:
      return "korvald: interrupted: KORVALD.REP and KORVALD.DBL are complete";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

}  // namespace

void SetOutputsState(OutputsState state) {
  g_outputs = state;
  // The break text is handed over at every change of state, so it stays in step with what a
  // failure would say. The views are of string literals and remain valid for the whole run.
  host::SetBreakText(OutputsAfterBreak(state));
}

std::string_view OutputsAfterFailure(OutputsState state) {
  switch (state) {
    case OutputsState::kNothing: return "nothing was written";
    case OutputsState::kReport: return "KORVALD.REP holds the report up to the failure";
    case OutputsState::kReportDone: return "KORVALD.REP is complete";
    case OutputsState::kDuplicates:
      return "KORVALD.REP is complete, KORVALD.DBL holds the records copied up to the failure";
    case OutputsState::kDuplicatesDone: return "KORVALD.REP and KORVALD.DBL are complete";
  }
  return {};
}

std::string_view FailureVerdict(FailureSite site, host::HostError error, char (&out)[768]) {
  BoundedText<sizeof out> text;
  if (site == sites::kDirectoryInUse) {
    Append(text, "korvald: unchecked: another korvald is checking ");
    Append(text, DataDirectoryShown());
  } else {
    // The largest verdict fits in 768 bytes: 17 for the lead, at most 512 here, 2 for the
    // separator and at most 79 for the state of the outputs make 610.
    char words[512];
    Append(text, "korvald: failed: ");
    Append(text, DescribeFailure(site, error, words));
    Append(text, "; ");
    Append(text, OutputsAfterFailure(g_outputs));
  }
  // The text is built in a local, so it is copied to the caller's array before a view of it is
  // returned; that view lives as long as the array.
  for (std::size_t i = 0; i < text.length; ++i) out[i] = text.bytes[i];
  return {out, text.length};
}

void SetFailureSubject(std::string_view directory, std::string_view file) {
  g_directory = directory;
  g_file = file;
}

std::string_view DescribeFailure(FailureSite site, host::HostError error, char (&out)[512]) {
  const SiteWords& w = WordsFor(site);
  BoundedText<sizeof out> text;
  Append(text, w.action);
  AppendSubject(text, w);
  if (!w.shortfall.empty()) {
    char reason[128];
    Append(text, ": ");
    // An error of 0 selects the row's own reason: kReadBlock without an error ends in "the file is
    // shorter than when it was read".
    Append(text, error != 0 ? host::DescribeError(error, reason) : w.shortfall);
  }
  for (std::size_t i = 0; i < text.length; ++i) out[i] = text.bytes[i];
  return {out, text.length};
}

std::string_view FormatFailure(int code, FailureSite site, char (&out)[40]) {
  constexpr std::string_view kLead = "Runtime error ";
  std::size_t n = 0;
  for (char c : kLead) out[n++] = c;
  // The remainder keeps the code to three digits, so the line is always 14 + 3 + 4 + 4 + 1 + 4 + 1
  // = 31 characters and fits in 40.
  n += PutDecimal(out + n, static_cast<unsigned>(code) % 1000u, 3, '0');
  for (char c : std::string_view(" at ")) out[n++] = c;
  // Shifts of 12, 8, 4 and 0 give the highest digit first, so 0x0004 becomes "0004".
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = HexDigit(site.subsystem >> shift);
  out[n++] = ':';
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = HexDigit(site.site >> shift);
  out[n++] = '.';
  return {out, n};
}

void IoFailure(int code, FailureSite site, host::HostError error) {
  // This comes before the verdict, which may say that the report holds everything up to the
  // failure, and before the exit, which flushes nothing.
  WriteOutPending(site);
  char text[40];
  const std::string_view line = FormatFailure(code, site, text);
  char wordsText[768];
  const std::string_view words = FailureVerdict(site, error, wordsText);
  if (g_console != nullptr) {
    host::ConsoleLine(*g_console, line);
    host::ConsoleLine(*g_console, words);
    host::EndConsole(*g_console);
    host::HoldOwnWindow(*g_console);
  } else {
    // Best effort: the process is about to exit with the code anyway.
    host::WriteStandardError(line);
    host::WriteStandardError(host::kPlainLineEnd);
    host::WriteStandardError(words);
    host::WriteStandardError(host::kPlainLineEnd);
  }
  // Callers rely on never coming back: CreateOutputFile, for one, stores the handle right after
  // its check, with no other branch.
  host::ExitNow(code);
}

void CloseOrFail(host::FileHandle file, FailureSite site) {
  if (const host::HostError error = host::CloseFile(file); error != 0) {
    // A failed close carries the disk-write code even for a file that was only read; the site
    // tells the cases apart.
    IoFailure(host::kCodeDiskWrite, site, error);
  }
}

}  // namespace korvald::common
