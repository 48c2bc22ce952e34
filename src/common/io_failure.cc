#include "common/io_failure.h"

#include "common/bounded_text.h"
#include "common/file_names.h"
#include "host/process.h"

namespace korvald::common {
namespace {

host::Console* g_console = nullptr;
std::string_view g_directory;
std::string_view g_file;

bool operator==(FailureSite a, FailureSite b) {
  return a.subsystem == b.subsystem && a.site == b.site;
}

struct SiteWords {
  FailureSite site;
  std::string_view action;
  std::string_view object;  // empty: the data or backup file being handled
};

constexpr std::string_view kStartDirectory = "the start directory";
constexpr std::string_view kDataDirectory = "the data directory";

constexpr SiteWords kWords[] = {
    {sites::kCloseBackupFile, "cannot close", {}},
    {sites::kReturnToStart, "cannot return to", kStartDirectory},
    {sites::kReturnToStartEarly, "cannot return to", kStartDirectory},
    {sites::kDirectoryInUse, "cannot check", {}},
    {sites::kLockDirectory, "cannot lock", kDataDirectory},
    {sites::kReadBlock, "cannot read", {}},
    {sites::kCloseScannedFile, "cannot close", {}},
    {sites::kCreateReport, "cannot create", kReportFileName},
    {sites::kWriteReport, "cannot write", kReportFileName},
    {sites::kCloseReport, "cannot close", kReportFileName},
    {sites::kCreateDuplicates, "cannot create", kDuplicatesFileName},
    {sites::kWriteDuplicates, "cannot write", kDuplicatesFileName},
    {sites::kCloseDuplicates, "cannot close", kDuplicatesFileName},
    {sites::kCloseHarvestedFile, "cannot close", {}},
};

const SiteWords* WordsFor(FailureSite site) {
  for (const SiteWords& w : kWords) {
    if (w.site == site) return &w;
  }
  return nullptr;
}

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xFu]; }

}  // namespace

void SetFailureConsole(host::Console* console) { g_console = console; }

void SetFailureSubject(std::string_view directory, std::string_view file) {
  g_directory = directory;
  g_file = file;
}

bool IsKnownSite(FailureSite site) { return WordsFor(site) != nullptr; }

std::string_view DescribeFailure(FailureSite site, host::HostError error, char (&out)[512]) {
  const SiteWords* words = WordsFor(site);
  BoundedText<sizeof out> text;
  if (words == nullptr) {
    Append(text, "a file operation failed");
  } else if (site == sites::kDirectoryInUse) {
    Append(text, "another korvald is checking this directory");
  } else {
    Append(text, words->action);
    Append(text, " ");
    if (words->object == kStartDirectory) {
      Append(text, kStartDirectory);
    } else if (words->object == kDataDirectory) {
      Append(text, g_directory.empty() ? std::string_view(".") : g_directory);
    } else {
      Append(text, words->object.empty() ? g_file : words->object);
      Append(text, " in ");
      Append(text, g_directory.empty() ? std::string_view(".") : g_directory);
    }
  }
  if (site != sites::kDirectoryInUse) {
    char reason[128];
    Append(text, ": ");
    // Without an error from the host: a short write, or a read again of
    // bytes already walked that found the file shorter.
    const std::string_view shortfall = site == sites::kReadBlock
                                           ? std::string_view("the file is shorter than when it was read")
                                           : std::string_view("fewer bytes stored than written (disk full?)");
    Append(text, error != 0 ? host::DescribeError(error, reason) : shortfall);
  }
  for (std::size_t i = 0; i < text.length; ++i) out[i] = text.bytes[i];
  return {out, text.length};
}

std::string_view FormatFailure(int code, FailureSite site, char (&out)[40]) {
  constexpr std::string_view kLead = "Runtime error ";
  std::size_t n = 0;
  for (char c : kLead) out[n++] = c;
  const unsigned value = static_cast<unsigned>(code) % 1000u;
  out[n++] = static_cast<char>('0' + value / 100);
  out[n++] = static_cast<char>('0' + value / 10 % 10);
  out[n++] = static_cast<char>('0' + value % 10);
  for (char c : std::string_view(" at ")) out[n++] = c;
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = HexDigit(site.subsystem >> shift);
  out[n++] = ':';
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = HexDigit(site.site >> shift);
  out[n++] = '.';
  return {out, n};
}

void IoFailure(int code, FailureSite site, host::HostError error) {
  char text[40];
  const std::string_view line = FormatFailure(code, site, text);
  char wordsText[512];
  const std::string_view words = DescribeFailure(site, error, wordsText);
  if (g_console != nullptr) {
    host::ConsoleLine(*g_console, line);
    host::ConsoleLine(*g_console, words);
    host::EndConsole(*g_console);
  } else {
    // Best effort: the process is about to exit with the code anyway.
    host::WriteStandardError(line);
    host::WriteStandardError("\n");
    host::WriteStandardError(words);
    host::WriteStandardError("\n");
  }
  host::ExitNow(code);
}

void CloseOrFail(host::FileHandle file, FailureSite site) {
  if (const host::HostError error = host::CloseFile(file); error != 0) {
    IoFailure(host::kCodeDiskWrite, site, error);
  }
}

}  // namespace korvald::common
