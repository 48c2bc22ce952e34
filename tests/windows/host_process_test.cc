// The Windows host's process surroundings: the console's plain lines and
// the standard error handle that must not be reused.
#include <string>

#include <gtest/gtest.h>

#include "host/console.h"
#include "host/error_codes.h"
#include "host/files.h"
#include "host/process.h"
#include "windows_test_support.h"

namespace korvald::wintest {
namespace {

// What the POSIX build writes without a terminal, with Windows' line ends.
TEST(ConsoleTest, StatusAndLinesArePlainLinesOnStandardError) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  host::Console console{};
  host::AttachConsole(console, reinterpret_cast<host::FileHandle>(write), false);
  host::ShowStatus(console, "Scanning file Q:\\db\\QARBO000.DAT");
  host::ConsoleLine(console, "ERROR");
  host::ShowStatus(console, "");
  CloseHandle(write);
  std::string got;
  char chunk[256];
  DWORD n = 0;
  while (ReadFile(read, chunk, sizeof chunk, &n, nullptr) && n > 0) got.append(chunk, n);
  CloseHandle(read);
  EXPECT_EQ(got, "Scanning file Q:\\db\\QARBO000.DAT\r\nERROR\r\n\r\n");
}

// A parent may pass any value as the standard error handle. Left as it
// is, the next file opened could get that value and receive the console's
// text; the process puts NUL in its place first.
TEST(PrepareProcessTest, AStandardErrorHandleThatIsNotOpenIsReplaced) {
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE stale = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &stale,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(stale);
  SetStdHandle(STD_ERROR_HANDLE, stale);
  host::PrepareProcess();
  const HANDLE now = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, saved);
  // NUL may well have been given that very value: it is open now.
  EXPECT_EQ(GetFileType(now), static_cast<DWORD>(FILE_TYPE_CHAR));
  CloseHandle(now);
}

TEST(PrepareProcessTest, AWorkingStandardErrorIsKept) {
  const HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  host::PrepareProcess();
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before);
}

// The reason after a Runtime error line: the system's words, in ASCII,
// as one line without the system's full stop.
TEST(DescribeErrorTest, ReasonsAreOneLineOfAscii) {
  char text[128];
  for (const host::HostError error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
                                      ERROR_NOT_READY, ERROR_WRITE_PROTECT}) {
    const std::string_view reason = host::DescribeError(error, text);
    EXPECT_FALSE(reason.empty()) << error;
    EXPECT_NE(reason.back(), '.') << reason;
    for (char c : reason) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << error << ": " << reason;
    }
  }
  EXPECT_EQ(host::DescribeError(host::kNotRegularFile, text), "not a regular file");
  EXPECT_EQ(host::DescribeError(0x2FFFFFFF, text), "Windows error 805306367");
}

}  // namespace
}  // namespace korvald::wintest
