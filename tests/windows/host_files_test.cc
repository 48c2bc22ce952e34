// The Windows host's file operations: what counts as a data file, how
// data files are shared with the database program, how outputs replace
// what is at their names, reads at 64-bit offsets, and the exit codes of
// failed creates.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/error_codes.h"
#include "host/files.h"
#include "windows_test_support.h"

namespace korvald::wintest {
namespace {

using host::FileHandle;
using host::kNoFile;

// Reads from the handle's current position, 4096 bytes at most per call, until ReadSome reports
// zero or less. A failed read ends the loop just as the end of the file does, so a failure shows
// up in a test only as text that is too short.
std::string ReadAll(FileHandle file) {
  std::string out;
  std::uint8_t chunk[4096];
  for (;;) {
    const host::Transfer t = host::ReadSome(file, chunk, sizeof chunk);
    if (t.count <= 0) break;
    out.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(t.count));
  }
  return out;
}

// One WriteSome call must take all the bytes; there is no loop for a partial write. An ASSERT in a
// helper leaves only the helper, so after a failure the calling test goes on, and its later check
// of the contents fails too.
void Write(FileHandle file, std::string_view bytes) {
  const host::Transfer t =
      host::WriteSome(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(t.count, static_cast<std::int64_t>(bytes.size()));
}

// Lets the tests open files by bare name inside a fresh directory. The order of the members
// matters: in_ needs the path of dir_ when it is built, and since members are destroyed in
// reverse, it is gone before dir_ is.
class FilesTest : public ::testing::Test {
 protected:
  TempDirectory dir_;
  InDirectory in_{dir_.path()};
};

// The facts told at the open are what the calls on the open file tell.
TEST_F(FilesTest, ReadsARegularFileFromItsStartAndTellsItsFacts) {
  WriteWholeFile(dir_ / L"QARBO000.DAT", "R#:1\xFA\r\n");
  host::FileFacts facts{};
  const host::Opened opened = host::OpenForReading("QARBO000.DAT", facts);
  ASSERT_NE(opened.file, kNoFile);
  host::FileIdentity identity{};
  host::FileVersion version{};
  ASSERT_TRUE(host::IdentityOf(opened.file, identity));
  ASSERT_TRUE(host::VersionOf(opened.file, version));
  // The identity and version in the facts mean something only when these flags are set, so they
  // are checked ahead of the comparisons.
  EXPECT_TRUE(facts.identityKnown && facts.versionKnown);
  EXPECT_EQ(facts.identity, identity);
  EXPECT_EQ(facts.version, version);
  // R, #, :, 1, the byte 0xFA, CR and LF make 7 bytes: the size counts the line end as stored,
  // with no text translation.
  EXPECT_EQ(facts.version.size, 7);
  EXPECT_EQ(facts.access, host::kNoAccessLimit);
  EXPECT_FALSE(facts.reachedByLink);
  EXPECT_EQ(ReadAll(opened.file), "R#:1\xFA\r\n");
  std::uint8_t byte;
  // ReadAll has already met the end once; asking again must still give 0 and not an error.
  EXPECT_EQ(host::ReadSome(opened.file, &byte, 1).count, 0) << "a read at the end gives 0";
  EXPECT_EQ(host::CloseFile(opened.file), 0);
}

// Whatever is at a data name but a disk file counts as absent, and a
// device name is refused before anything is opened.
TEST_F(FilesTest, OnlyDiskFilesOpenForReading) {
  MakeDirectory(dir_ / L"QARBO000.DAT");
  struct Case {
    const char* name;
    host::HostError error;
  };
  // The device names vary in case, extension and trailing space, because none of these stops a
  // name from meaning the device. The errors are the host's own values, before any mapping to exit
  // codes.
  const Case cases[] = {
      {"QARBO000.DAT", host::kNotRegularFile},  // a directory
      {"QARBO001.DAT", ERROR_FILE_NOT_FOUND},  {"", ERROR_FILE_NOT_FOUND},
      {"NUL", host::kNotRegularFile},          {"nul.dat", host::kNotRegularFile},
      {"CON", host::kNotRegularFile},          {"CONOUT$", host::kNotRegularFile},
      {"aux ", host::kNotRegularFile},         {"COM1.DAT", host::kNotRegularFile},
      {"lpt9", host::kNotRegularFile},
  };
  for (const Case& c : cases) {
    const host::Opened opened = host::OpenForReading(c.name);
    EXPECT_EQ(opened.file, kNoFile) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name;
  }
}

// The database program may have its files open for writing, and may go on
// writing, renaming and deleting them while a check reads them.
TEST_F(FilesTest, DataFilesAreSharedWithTheDatabaseProgram) {
  const std::wstring path = dir_ / L"QARBO000.DAT";
  WriteWholeFile(path, "old");
  // This handle has write access, so the open below succeeds only if it shares writing itself.
  // Windows checks both ways: each open must allow the access the other one holds.
  const HANDLE writer =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const host::Opened opened = host::OpenForReading("QARBO000.DAT");
  ASSERT_NE(opened.file, kNoFile) << opened.error;
  // The writer did not share deletion, so while it stayed open the rename and the delete below
  // would be refused whatever korvald's handle allows.
  CloseHandle(writer);

  const HANDLE second = CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(second, INVALID_HANDLE_VALUE) << "writing while korvald reads";
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  // Renaming and deleting both need korvald's handle to share deletion. The delete uses the new
  // name, since the rename has already taken effect.
  EXPECT_TRUE(MoveFileW(path.c_str(), (dir_ / L"QARBO000.OLD").c_str())) << "renaming";
  EXPECT_TRUE(DeleteFileW((dir_ / L"QARBO000.OLD").c_str())) << "deleting";
  // The handle follows the file and not its name, so the bytes can still be read after the delete
  // until the handle is released.
  EXPECT_EQ(ReadAll(opened.file), "old");
  host::Release(opened.file);
}

TEST_F(FilesTest, AFileTheDatabaseProgramHoldsAloneIsAbsent) {
  const std::wstring path = dir_ / L"QARBO000.DAT";
  WriteWholeFile(path, "x");
  // A share mode of 0 refuses every other open for reading or writing, even one that would itself
  // share everything.
  const HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  const host::Opened opened = host::OpenForReading("QARBO000.DAT");
  EXPECT_EQ(opened.file, kNoFile);
  EXPECT_EQ(opened.error, ERROR_SHARING_VIOLATION);
  CloseHandle(exclusive);
}

// The harvest reads a field's bytes again at their offset between the
// window's sequential reads; those must go on where they were. The file
// is sparse, so the offset beyond 4 GiB costs no disk.
TEST_F(FilesTest, SizeAndReadAtReachBeyond4GiBAndLeaveThePositionAlone) {
  const std::wstring path = dir_ / L"QARBO000.DAT";
  // 5 * 2^30 + 7 is 5368709127. Cut to 32 bits it would be 1073741831, which lies in the file's
  // hole, where a read of 8 bytes gives 8 zeros instead of the 3 bytes expected below. The 5 is
  // widened before the shift because the result does not fit in an int.
  constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 7;
  {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // Must come before the distant write, or the gap would take up real disk space. The result is
    // not checked: on a file system without sparse files the test still holds, only at a greater
    // cost.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    LARGE_INTEGER distant{};
    distant.QuadPart = kFar;
    ASSERT_TRUE(SetFilePointerEx(h, distant, nullptr, FILE_BEGIN));
    // Writing past the end extends the file to kFar + 3 bytes, and the gap after the first ten
    // digits reads as zeros.
    ASSERT_TRUE(WriteFile(h, "far", 3, &n, nullptr));
    CloseHandle(h);
  }
  const host::Opened opened = host::OpenForReading("QARBO000.DAT");
  ASSERT_NE(opened.file, kNoFile);
  EXPECT_EQ(host::SizeOf(opened.file), kFar + 3);
  std::uint8_t buffer[8] = {};
  // Takes "0123" and leaves the sequential position at 4, which the last read of this test relies
  // on.
  ASSERT_EQ(host::ReadSome(opened.file, buffer, 4).count, 4);
  ASSERT_EQ(host::ReadAt(opened.file, kFar, buffer, 8).count, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "far");
  ASSERT_EQ(host::ReadAt(opened.file, 1, buffer, 2).count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "12");
  EXPECT_EQ(host::ReadAt(opened.file, kFar + 3, buffer, 8).count, 0) << "at the end";
  // Still at position 4, so "456" follows. Had the ReadAt just above moved the position, this read
  // would start at the end of the file and give 0 bytes.
  ASSERT_EQ(host::ReadSome(opened.file, buffer, 3).count, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "456");
  host::Release(opened.file);
}

TEST_F(FilesTest, ANewOutputIsAnEmptyFileWrittenFromItsStart) {
  const host::Opened made = host::CreateNewFile("KORVALD.REP", host::kNoAccessLimit);
  ASSERT_NE(made.file, kNoFile) << made.error;
  Write(made.file, "report");
  EXPECT_EQ(host::CloseFile(made.file), 0);
  EXPECT_EQ(ReadWholeFile(dir_ / L"KORVALD.REP"), "report");
}

// An existing output loses its name to the new one; its bytes stay with
// any other name it has and with whoever still has it open.
TEST_F(FilesTest, AnExistingOutputLosesOnlyItsName) {
  const std::wstring path = dir_ / L"KORVALD.REP";
  WriteWholeFile(path, "last run");
  // The second name has to exist before the create, so that the old bytes still have a name to be
  // read by afterwards.
  ASSERT_TRUE(CreateHardLinkW((dir_ / L"kept.rep").c_str(), path.c_str(), nullptr));
  // Sharing deletion is what lets the name be taken away while this handle is open; the next test
  // shows the create failing when a holder does not share it.
  const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  const host::Opened made = host::CreateNewFile("KORVALD.REP", host::kNoAccessLimit);
  ASSERT_NE(made.file, kNoFile) << made.error;
  Write(made.file, "this run");
  ASSERT_EQ(host::CloseFile(made.file), 0);

  EXPECT_EQ(ReadWholeFile(path), "this run");
  EXPECT_EQ(ReadWholeFile(dir_ / L"kept.rep"), "last run");
  char chunk[16];
  DWORD n = 0;
  // The reader's position is its own and still at the start, so it gets the old file's 8 bytes
  // from the beginning.
  ASSERT_TRUE(ReadFile(reader, chunk, sizeof chunk, &n, nullptr));
  EXPECT_EQ(std::string(chunk, n), "last run");
  CloseHandle(reader);
}

// What may not be replaced is left as it is, and the create fails with
// the code the user sees.
TEST_F(FilesTest, AnOutputNameThatCannotBeReplacedFailsTheCreate) {
  WriteWholeFile(dir_ / L"readonly.rep", "keep");
  ASSERT_TRUE(SetFileAttributesW((dir_ / L"readonly.rep").c_str(), FILE_ATTRIBUTE_READONLY));
  MakeDirectory(dir_ / L"directory.rep");
  WriteWholeFile(dir_ / L"held.rep", "held");
  // Shares reading only, so the name cannot be freed for a new file while this handle is open.
  const HANDLE holder = CreateFileW((dir_ / L"held.rep").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {
      {"readonly.rep", host::kCodeAccessDenied}, {"directory.rep", host::kCodeAccessDenied},
      {"held.rep", host::kCodeAccessDenied},  // open elsewhere without sharing deletion
      {"NUL", host::kCodeAccessDenied},          {"missing\\KORVALD.REP", host::kCodePathNotFound},
  };
  for (const Case& c : cases) {
    const host::Opened made = host::CreateNewFile(c.name, host::kNoAccessLimit);
    EXPECT_EQ(made.file, kNoFile) << c.name;
    // The raw error goes through CreateErrorCode, since different Windows errors can end in the
    // same code: only the code is fixed here, and the raw error is printed to help when a case
    // fails.
    EXPECT_EQ(host::CreateErrorCode(made.error), c.code) << c.name << " error " << made.error;
  }
  CloseHandle(holder);
  EXPECT_EQ(ReadWholeFile(dir_ / L"readonly.rep"), "keep");
  EXPECT_EQ(ReadWholeFile(dir_ / L"held.rep"), "held");
  EXPECT_EQ(GetFileAttributesW((dir_ / L"directory.rep").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FilesTest, IdentitiesTellFilesApartAndNamesOfOneFileTogether) {
  WriteWholeFile(dir_ / L"a", "a");
  WriteWholeFile(dir_ / L"b", "b");
  // A hard link is a second name for the same file, so "a2" must give the identity of "a", while
  // "b", a separate file, must not.
  ASSERT_TRUE(CreateHardLinkW((dir_ / L"a2").c_str(), (dir_ / L"a").c_str(), nullptr));
  const host::Opened a = host::OpenForReading("a");
  ASSERT_NE(a.file, kNoFile);
  host::FileIdentity ofHandle{}, ofName{}, ofLink{}, ofOther{};
  ASSERT_TRUE(host::IdentityOf(a.file, ofHandle));
  ASSERT_TRUE(host::IdentityOfName("a", ofName));
  ASSERT_TRUE(host::IdentityOfName("a2", ofLink));
  ASSERT_TRUE(host::IdentityOfName("b", ofOther));
  EXPECT_EQ(ofHandle, ofName);
  EXPECT_EQ(ofHandle, ofLink);
  EXPECT_FALSE(ofHandle == ofOther);
  host::FileIdentity none{};
  EXPECT_FALSE(host::IdentityOfName("missing", none));
  // The file "a" has two names by now, yet a hard link is no symbolic link. A missing name also
  // answers false, so false does not prove that the name exists.
  EXPECT_FALSE(host::IsSymbolicLink("a"));
  EXPECT_FALSE(host::IsSymbolicLink("missing"));
  host::Release(a.file);
}

TEST(ErrorCodesTest, WindowsErrorsMapToTheCodesUsersSee) {
  struct Case {
    host::HostError error;
    int create;
    int back;  // returning to the start directory
  };
  // The two mappings differ: a full disk is 101 for a create but 3 for a return. On a return only
  // "file not found" keeps 2, and the other errors listed give 3; on a create, several unrelated
  // errors share 5.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, 2},
      {ERROR_PATH_NOT_FOUND, 3, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4, 3},
      {ERROR_ACCESS_DENIED, 5, 3},
      {ERROR_WRITE_PROTECT, 150, 3},
      {ERROR_NOT_READY, 152, 3},
      {ERROR_DISK_FULL, 101, 3},
      {ERROR_HANDLE_DISK_FULL, 101, 3},
      {1295, 101, 3},
      {ERROR_SHARING_VIOLATION, 5, 3},
      {ERROR_FILE_EXISTS, 5, 3},
      {ERROR_INVALID_NAME, 5, 3},
      {host::kNotRegularFile, 5, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::CreateErrorCode(c.error), c.create) << c.error;
    EXPECT_EQ(host::ReturnErrorCode(c.error), c.back) << c.error;
  }
}

}  // namespace
}  // namespace korvald::wintest
