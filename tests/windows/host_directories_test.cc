// The Windows host's directories: drives and their current directories,
// the held start directory, paths beyond MAX_PATH, the one-run lock, and
// the code page 437 form of names.
#include <string>

#include <gtest/gtest.h>

#include "host/directories.h"
#include "host/error_codes.h"
#include "host/files.h"
#include "windows_test_support.h"

namespace korvald::wintest {
namespace {

std::string Shown(std::string_view utf8, std::size_t capacity = 256) {
  std::string out(capacity, '\0');
  out.resize(host::ShownBytes(utf8, out.data(), capacity));
  return out;
}

TEST(ShownBytesTest, NamesBecomeCodePage437) {
  struct Case {
    std::string_view utf8;
    std::string_view cp437;
  };
  const Case cases[] = {
      {"C:\\My Data", "C:\\My Data"},
      {"Q:\\B\u00FCcher",
       "Q:\\B\x81"
       "cher"},
      {"\u03A9 \u00AB\u00BB \u00B7 \u2500 \u00A0", "\xEA \xAE\xAF \xFA \xC4 \xFF"},
      {"\u20AC", "?"},  // the euro sign is not in code page 437
      {"\u0414\u0430\u043D\u043D\u044B\u0435", "??????"},
      {"a\U0001F600b", "a?b"},  // one character, two UTF-16 units
      {"\xFF\xFE", "??"},       // not UTF-8 at all
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.utf8), c.cp437) << c.utf8;
}

// Windows' own code page 437 is the witness for the table; the program
// never relies on the machine's code pages.
TEST(ShownBytesTest, EveryUpperByteOfCodePage437RoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t unit = 0;
    ASSERT_EQ(MultiByteToWideChar(437, 0, &byte, 1, &unit, 1), 1);
    EXPECT_EQ(Shown(Utf8(std::wstring_view(&unit, 1))), std::string(1, byte)) << std::hex << b;
  }
}

// The console's text of a directory holds the characters its shown form
// holds: one shown byte a character, whatever its length in UTF-8.
TEST(ShownBytesTest, TheNativeLengthOfAShownPrefixCountsCharacters) {
  struct Case {
    std::string_view utf8;
    std::size_t shown;
    std::size_t native;
  };
  const Case cases[] = {
      {"C:\\My Data", 4, 4},
      {"Q:\\\u041F\u0440\u0438", 5, 7},   // two Cyrillic letters of two bytes
      {"Q:\\\u6570\u636E\u5E93", 6, 12},  // all three CJK characters
      {"a\U0001F600b", 2, 5},              // one character of four bytes
      {"\xFF\xFE"
       "ab",
       3, 3},  // not UTF-8: a byte a character
      {"short", 50, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::NativeLengthOfShown(c.utf8, c.shown), c.native) << c.utf8;
  }
}

TEST(ShownBytesTest, ACutKeepsWholeCharacters) {
  EXPECT_EQ(Shown("\u00E9\u00E9\u00E9", 2), "\x82\x82");
  // 127 bytes, then a character whose two bytes straddle the 128th.
  const std::string longName = std::string(127, 'a') + "\u00E9" + std::string(200, 'b');
  const std::string shown = Shown(longName, 300);
  EXPECT_EQ(shown.size(), 300u);
  EXPECT_EQ(shown.substr(126, 3),
            "a\x82"
            "b");
}

class DirectoriesTest : public ::testing::Test {
 protected:
  void TearDown() override { host::ReleaseHeldDirectory(held_); }
  TempDirectory dir_;
  InDirectory in_{dir_.path()};
  host::HeldDirectory held_{host::kNoFile, {}};
};

TEST_F(DirectoriesTest, TheHeldStartDirectoryIsShownAndReturnedTo) {
  const std::wstring start = dir_ / L"\u00DCber die Daten";
  MakeDirectory(start);
  MakeDirectory(dir_ / L"db");
  ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
  ASSERT_EQ(host::HoldCurrentDirectory(held_), 0);
  // In the host's bytes: the console shows it as it is, the report as
  // code page 437.
  EXPECT_EQ(std::string(held_.path.data()), Utf8(start));
  EXPECT_EQ(std::string(held_.path.data()).substr(Utf8(dir_.path()).size()),
            "\\\u00DCber die Daten");

  ASSERT_EQ(host::ChangeDirectory(Utf8(dir_ / L"db").c_str()), 0);
  EXPECT_EQ(CurrentDirectory(), dir_ / L"db");
  ASSERT_EQ(host::ReturnToHeldDirectory(held_), 0);
  EXPECT_EQ(CurrentDirectory(), start);
}

// Windows keeps the held start directory from being removed or renamed,
// as it does for every process's current directory. Where that protection
// does not reach (wine lets both calls succeed), the return never lands
// anywhere but in the start directory itself: a directory whose removal
// waits for the last handle is still there, and a stranger made under a
// moved directory's old name is told apart and reported "not found".
TEST_F(DirectoriesTest, TheReturnReachesTheStartDirectoryOrNothing) {
  const std::wstring start = dir_ / L"start";
  const std::wstring moved = dir_ / L"moved";
  for (bool remove : {true, false}) {
    MakeDirectory(start);
    ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
    ASSERT_EQ(host::HoldCurrentDirectory(held_), 0);
    ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().c_str()));
    const bool gone = remove ? RemoveDirectoryW(start.c_str()) != 0
                             : MoveFileW(start.c_str(), moved.c_str()) != 0;
    if (gone && !remove) MakeDirectory(start);
    const host::HostError error = host::ReturnToHeldDirectory(held_);
    if (error == 0) {
      EXPECT_EQ(CurrentDirectory(), gone && !remove ? moved : start) << "remove " << remove;
    } else {
      EXPECT_TRUE(gone) << error;
      EXPECT_EQ(host::ReturnErrorCode(error), host::kCodeFileNotFound) << error;
    }
    ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().c_str()));
    host::ReleaseHeldDirectory(held_);
    RemoveDirectoryW(start.c_str());
    RemoveDirectoryW(moved.c_str());
  }
}

TEST_F(DirectoriesTest, AStartDirectoryThatCouldNotBeHeldCannotBeReturnedTo) {
  const host::HeldDirectory none{host::kNoFile, {}};
  const host::HostError error = host::ReturnToHeldDirectory(none);
  EXPECT_EQ(host::ReturnErrorCode(error), host::kCodeFileNotFound);
}

TEST_F(DirectoriesTest, ChangeDirectoryTakesEveryFormOfPath) {
  MakeDirectory(dir_ / L"My Data");
  MakeDirectory(dir_ / L"My Data\\sub");
  WriteWholeFile(dir_ / L"file", "");
  struct Case {
    std::wstring path;
    host::HostError error;
    std::wstring lands;  // when it succeeds
  };
  const Case cases[] = {
      {dir_ / L"My Data", 0, dir_ / L"My Data"},
      {L"sub", 0, dir_ / L"My Data\\sub"},
      {L"..\\..", 0, dir_.path()},
      {L"My Data\\sub\\", 0, dir_ / L"My Data\\sub"},
      {Extended(dir_ / L"My Data"), 0, dir_ / L"My Data"},
      {dir_.path().substr(0, 2) + L"..", 0, dir_.path()},  // drive-relative: "C:.."
      {L"missing", ERROR_FILE_NOT_FOUND, L""},
      {L"missing\\deeper", ERROR_PATH_NOT_FOUND, L""},
      {L"file", ERROR_DIRECTORY, L""},
  };
  for (const Case& c : cases) {
    const host::HostError error = host::ChangeDirectory(Utf8(c.path).c_str());
    EXPECT_EQ(error, c.error) << Utf8(c.path);
    if (c.error == 0) {
      EXPECT_EQ(CurrentDirectory(), c.lands) << Utf8(c.path);
    }
  }
}

// Beyond MAX_PATH the directory is entered through its "\\?\" form: the
// program's files open there, its outputs land there, and the return goes
// back to where it started.
TEST_F(DirectoriesTest, ADirectoryBeyondMaxPathIsEnteredInFull) {
  std::wstring deep = dir_.path();
  for (int level = 0; level < 12; ++level) {
    deep += L"\\level " + std::to_wstring(level) + L" \u00E9tag\u00E8re des donn\u00E9es";
    MakeDirectory(deep);
  }
  ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
  WriteWholeFile(deep + L"\\QARBO000.DAT", "deep data");
  ASSERT_EQ(host::HoldCurrentDirectory(held_), 0);

  for (const std::wstring& form : {deep, Extended(deep)}) {
    ASSERT_EQ(host::ChangeDirectory(Utf8(form).c_str()), 0) << Utf8(form);
    const host::Opened data = host::OpenForReading("QARBO000.DAT");
    ASSERT_NE(data.file, host::kNoFile) << data.error;
    host::Release(data.file);
    const host::Opened report = host::CreateNewFile("KORVALD.REP", host::kNoAccessLimit);
    ASSERT_NE(report.file, host::kNoFile) << report.error;
    ASSERT_EQ(host::CloseFile(report.file), 0);
    EXPECT_TRUE(Exists(deep + L"\\KORVALD.REP"));

    // Relative to the long directory, not to the process's own.
    ASSERT_EQ(host::ChangeDirectory("..\\level 11 \u00E9tag\u00E8re des donn\u00E9es"), 0);
    const host::Opened again = host::OpenForReading("QARBO000.DAT");
    ASSERT_NE(again.file, host::kNoFile) << again.error;
    host::Release(again.file);

    host::HeldDirectory inside{host::kNoFile, {}};
    ASSERT_EQ(host::HoldCurrentDirectory(inside), 0);
    EXPECT_EQ(std::string(inside.path.data()), Utf8(deep));
    host::DirectoryLock lock{host::kNoFile, 0};
    EXPECT_EQ(host::LockCurrentDirectory(lock), host::LockOutcome::kHeld);
    host::ReleaseDirectoryLock(lock);
    host::ReleaseHeldDirectory(inside);

    ASSERT_EQ(host::ReturnToHeldDirectory(held_), 0);
    EXPECT_EQ(CurrentDirectory(), dir_.path());
    const host::Opened away = host::OpenForReading("QARBO000.DAT");
    EXPECT_EQ(away.file, host::kNoFile) << "names are looked up at the start again";
    DeleteFileW(Extended(deep + L"\\KORVALD.REP").c_str());
  }
}

// Z: is wine's view of the Linux root and exists in every prefix; C: is
// the prefix's own drive.
class DriveTest : public DirectoriesTest {
 protected:
  void SetUp() override { SetEnvironmentVariableW(L"=Z:", nullptr); }
  void TearDown() override {
    SetEnvironmentVariableW(L"=Z:", nullptr);
    DirectoriesTest::TearDown();
  }
  // A letter no drive has.
  static char MissingDrive() {
    for (char letter = 'Y'; letter > 'D'; --letter) {
      const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
      if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return letter;
    }
    return '\0';
  }
};

TEST_F(DriveTest, SelectingADriveLandsInItsRecordedDirectoryElseItsRoot) {
  ASSERT_EQ(towupper(dir_.path()[0]), L'C') << "the temporary folder is on C:";
  ASSERT_EQ(host::SelectDrive('z'), 0);
  EXPECT_EQ(CurrentDirectory(), L"Z:\\");

  ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Z:", L"Z:\\tmp"));
  ASSERT_EQ(host::SelectDrive('Z'), 0);
  EXPECT_EQ(CurrentDirectory(), L"Z:\\tmp");

  ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().c_str()));
  ASSERT_EQ(host::SelectDrive('c'), 0);
  EXPECT_EQ(CurrentDirectory(), dir_.path()) << "the current drive stays where it is";
}

TEST_F(DriveTest, ADriveThatCannotBeSelectedFailsAtOnce) {
  const char missing = MissingDrive();
  ASSERT_NE(missing, '\0');
  EXPECT_NE(host::SelectDrive(missing), 0);
  EXPECT_NE(host::SelectDrive(static_cast<char>(missing - 'A' + 'a')), 0);
  EXPECT_NE(host::SelectDrive('1'), 0);
  // A recorded directory that is gone is not silently swapped for the root.
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Z:", L"Z:\\no such directory here"));
  EXPECT_NE(host::SelectDrive('Z'), 0);
  EXPECT_EQ(CurrentDirectory(), dir_.path());
}

TEST_F(DirectoriesTest, TheLockAdmitsOneRunPerDirectory) {
  MakeDirectory(dir_ / L"other");
  host::DirectoryLock first{host::kNoFile, 0}, second{host::kNoFile, 0},
      elsewhere{host::kNoFile, 0};
  ASSERT_EQ(host::LockCurrentDirectory(first), host::LockOutcome::kHeld);
  EXPECT_EQ(host::LockCurrentDirectory(second), host::LockOutcome::kBusy);
  {
    InDirectory other(dir_ / L"other");
    EXPECT_EQ(host::LockCurrentDirectory(elsewhere), host::LockOutcome::kHeld);
  }
  {
    // The same directory by another name is the same directory.
    InDirectory again(dir_ / L"other\\..");
    EXPECT_EQ(host::LockCurrentDirectory(second), host::LockOutcome::kBusy);
  }
  host::ReleaseDirectoryLock(first);
  EXPECT_EQ(host::LockCurrentDirectory(second), host::LockOutcome::kHeld);
  host::ReleaseDirectoryLock(second);
  host::ReleaseDirectoryLock(elsewhere);
}

}  // namespace
}  // namespace korvald::wintest
