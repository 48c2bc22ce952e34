/*
 * Checks how data file names are formed, which directory entries the probe accepts as data files,
 * and how a directory argument is shortened for display. The probe test builds real entries in a
 * temporary directory, since the answer depends on file type and access.
 */
#include "run/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/data_directory.h"
#include "test_support.h"

namespace korvald::run {
namespace {

using korvald::testing::InDirectory;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

// Three digits is a minimum width, not a limit: 7 becomes 007, while 1000 keeps all four digits.
TEST(DataFileTest, NamesCarryAtLeastThreeDigits) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "QARBO000.DAT"},  {7, "QARBO007.DAT"},  {9, "QARBO009.DAT"},   {10, "QARBO010.DAT"},
      {99, "QARBO099.DAT"}, {100, "QARBO100.DAT"}, {123, "QARBO123.DAT"}, {1000, "QARBO1000.DAT"},
  };
  for (const auto& [number, name] : cases) {
    EXPECT_EQ(common::MakeDataFileName(number, common::kDataExtension).View(), name);
  }
  EXPECT_EQ(common::MakeDataFileName(42, common::kBackupExtension).View(), "QARBO042.DBK");
}

TEST(DataFileTest, OnlyReadableRegularFilesArePresent) {
  TempDir dir;
  InDirectory in(dir.path());
  WriteFile("REGULAR", "x");
  WriteFile("READONLY", "x");
  chmod("READONLY", 0444);
  mkdir("DIRECTORY", 0755);
  // Opening a FIFO for reading normally blocks until a writer appears, so the probe must also
  // return without hanging here.
  mkfifo("FIFO", 0644);
  symlink("REGULAR", "LINK");
  // This device can be read, so only its type, seen through the link, rules it out.
  symlink("/dev/zero", "DEVICE");
  symlink("MISSING", "DANGLING");
  const std::pair<std::string_view, bool> cases[] = {
      {"REGULAR", true}, {"READONLY", true}, {"LINK", true},      {"DIRECTORY", false},
      {"FIFO", false},   {"DEVICE", false},  {"DANGLING", false}, {"", false},
      {"NONE", false},
  };
  for (const auto& [name, present] : cases) {
    common::FileName text;
    common::Assign(text, name);
    OwnOutputs none;
    InitOwnOutputs(none);
    const host::FileHandle fd = ProbeDataFile(text, none).file;
    EXPECT_EQ(fd >= 0, present) << name;
    // An accepted file comes back open, and the caller has to close it.
    if (fd >= 0) close(static_cast<int>(fd));
  }
}

// The order shows in the last case: a cut that keeps 50 characters leaves the slash at the end,
// and removing it then gives the 49 digits. Only one slash goes, so "data//" keeps one.
TEST(DataDirectoryTest, ShownFormIsCutThenLosesOneTrailingSlash) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"data/", "data"},
      {"/", ""},
      {"data//", "data/"},
      {"X:", "X:"},
      {std::string_view("0123456789012345678901234567890123456789012345678/xyz"),
       "0123456789012345678901234567890123456789012345678"},
  };
  for (const auto& [argument, shown] : cases) {
    EXPECT_EQ(ShownForm(argument).View(), shown) << argument;
  }
}

}  // namespace
}  // namespace korvald::run
