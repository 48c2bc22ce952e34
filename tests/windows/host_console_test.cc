// The Windows console where no console is at hand: the printer's UTF-8
// becomes UTF-16 for a console, and a handle that is no console (a file,
// as when standard error is redirected) gets code page 437 bytes, lines
// ending CR LF. The console itself is tested in console_runs.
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
    const std::string utf8 = wintest::Utf8(std::wstring_view(&wide, 1));
    char back = 0;
    ASSERT_EQ(windows::Utf8ToCp437(utf8, &back, 1), 1u) << b;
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
  ShowStatus(c, "Scanning file Q:\\B\u00FCcher\\QARBO000.DAT");
  ConsoleLine(c, "ERROR in Q:\\\u041F\u0440\u0438 \u00AB\u00BB");
  EndConsole(c);
  EndConsole(c);
  EXPECT_TRUE(CloseHandle(h));
  return ReadWholeFile(path);
}

// Not a console, so it gets what console programs write into a file: code
// page 437 bytes ("?" for what it lacks), in plain lines ending CR LF as
// Windows' text files do, or with the printer's escape sequences when
// taken for a terminal.
TEST(ConsoleText, AHandleThatIsNoConsoleGetsCodePage437) {
  EXPECT_EQ(ConsoleBytes(true),
            "\rScanning file Q:\\B\x81"
            "cher\\QARBO000.DAT\x1b[K\r\x1b[KERROR in Q:\\??? \xAE\xAF\r\n"
            "\rScanning file Q:\\B\x81"
            "cher\\QARBO000.DAT\x1b[K\r\x1b[K");
  EXPECT_EQ(ConsoleBytes(false),
            "Scanning file Q:\\B\x81"
            "cher\\QARBO000.DAT\r\nERROR in Q:\\??? \xAE\xAF\r\n");
}

// The console's own text: every character of the printer's UTF-8 as it
// is, in pieces that never split one.
TEST(ConsoleText, Utf8BecomesUtf16InWholeCharacters) {
  const std::string text = std::string(255, 'a') + "\U0001F600\u6570\u00FC\xFF";
  wchar_t wide[256];
  std::size_t taken = 0;
  ASSERT_EQ(windows::Utf8ToUtf16(text, wide, 256, taken), 255u);  // no room for the pair
  EXPECT_EQ(taken, 255u);
  const std::string_view rest(text.data() + taken, text.size() - taken);
  ASSERT_EQ(windows::Utf8ToUtf16(rest, wide, 256, taken), 5u);
  EXPECT_EQ(taken, rest.size());
  EXPECT_EQ(std::wstring(wide, 5), L"\U0001F600\u6570\u00FC\uFFFD");
}

// A path too long for its buffer keeps its first whole characters; a lone
// surrogate (which a Windows name may hold) is U+FFFD, as Windows has it.
TEST(TextEncodings, Utf8OfAPathKeepsWholeCharacters) {
  struct Case {
    std::wstring_view wide;
    std::size_t capacity;
    std::string_view utf8;
  };
  const Case cases[] = {
      {L"ab\u00E9", 3, "ab"},
      {L"ab\u00E9", 4, "ab\u00E9"},
      {L"\u6570\u636E", 5, "\u6570"},
      {L"a\U0001F600", 4, "a"},
      {L"a\U0001F600", 5, "a\U0001F600"},
      {std::wstring_view(L"\xD800z", 2), 8, "\uFFFDz"},
  };
  for (const Case& c : cases) {
    char out[16];
    EXPECT_EQ(std::string_view(out, windows::ToUtf8Cut(c.wide, out, c.capacity)), c.utf8)
        << c.capacity;
  }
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
