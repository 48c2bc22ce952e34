// The Windows console where no console is at hand: the code page 437 text
// the printer writes becomes UTF-16 for the console, and a handle that is
// no console (a file, as when standard error is redirected) gets the
// printer's bytes unchanged. The console itself is tested in console_runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host/console.h"
#include "host/windows/console_window.h"
#include "host/windows/text_encodings.h"
#include "windows_test_support.h"

namespace korvald::host {
namespace {

using wintest::ReadWholeFile;
using wintest::TempDirectory;

// Every byte comes back from ToCp437 as itself: the two tables agree, and
// the characters the console shows for the program's own text («, », ·, ─)
// are the right ones.
TEST(ConsoleText, Cp437BytesBecomeTheirCharacters) {
  for (int b = 0; b < 256; ++b) {
    const wchar_t wide = windows::FromCp437(static_cast<char>(b));
    char back = 0;
    ASSERT_EQ(windows::ToCp437(std::wstring_view(&wide, 1), &back, 1), 1u) << b;
    EXPECT_EQ(static_cast<unsigned char>(back), b) << b;
  }
  struct Case {
    unsigned char byte;
    wchar_t character;
  };
  for (const Case c : {Case{'A', L'A'}, Case{0xAE, L'\u00AB'}, Case{0xAF, L'\u00BB'},
                       Case{0xFA, L'\u00B7'}, Case{0xC4, L'\u2500'}, Case{0x81, L'\u00FC'},
                       Case{0xFF, L'\u00A0'}}) {
    EXPECT_EQ(windows::FromCp437(static_cast<char>(c.byte)), c.character) << int{c.byte};
  }
}

std::string ConsoleBytes(bool terminal) {
  TempDirectory temp;
  const std::wstring path = temp / L"console";
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  Console c;
  AttachConsole(c, reinterpret_cast<FileHandle>(h), terminal);
  ShowStatus(c, "Scanning file Q:\\B\x81" "cher\\QARBO000.DAT");
  ConsoleLine(c, "ERROR");
  EndConsole(c);
  EndConsole(c);
  EXPECT_TRUE(CloseHandle(h));
  return ReadWholeFile(path);
}

// Not a console, so its bytes are the POSIX host's, byte for byte: the
// printer's escape sequences (as a terminal program would see them), or
// plain lines.
TEST(ConsoleText, AHandleThatIsNoConsoleGetsThePrintersBytes) {
  EXPECT_EQ(ConsoleBytes(true),
            "\rScanning file Q:\\B\x81" "cher\\QARBO000.DAT\x1b[K\r\x1b[KERROR\r\n"
            "\rScanning file Q:\\B\x81" "cher\\QARBO000.DAT\x1b[K\r\x1b[K");
  EXPECT_EQ(ConsoleBytes(false), "Scanning file Q:\\B\x81" "cher\\QARBO000.DAT\nERROR\n");
}

// A window waits for a key only when it is the run's own: no other process
// on the console (the count GetConsoleProcessList gives, faked here, as
// wine shows no window of its own), and neither end redirected.
TEST(ConsoleWindow, OnlyAWindowOfItsOwnWaits) {
  const struct {
    unsigned long processes;
    bool inputIsConsole;
    bool errorIsConsole;
    bool waits;
  } cases[] = {
      {1, true, true, true},     // started from Explorer, or a folder dropped on it
      {2, true, true, false},    // started from cmd or PowerShell, which share it
      {1, false, true, false},   // input redirected
      {1, true, false, false},   // output redirected
      {0, true, true, false},    // no console list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::OwnsItsWindow(c.processes, c.inputIsConsole, c.errorIsConsole), c.waits)
        << c.processes << " " << c.inputIsConsole << " " << c.errorIsConsole;
  }
}

// Not a console: nothing to wait for, and nothing written.
TEST(ConsoleWindow, ARedirectedConsoleDoesNotWait) {
  Console c{};
  AttachConsole(c, reinterpret_cast<FileHandle>(GetStdHandle(STD_ERROR_HANDLE)), false);
  HoldOwnWindow(c);
}

}  // namespace
}  // namespace korvald::host
