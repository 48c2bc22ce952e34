// The in-memory host keeps the semantics the program relies on from the
// real hosts; the fuzzer's findings are only as good as that likeness.
#include "host/memory/memory_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/directories.h"
#include "host/error_codes.h"
#include "host/files.h"
#include "host/process.h"
#include "host/terminal_printer.h"

namespace korvald::host {
namespace {

// The memory host's state is reached through free functions and shared by all tests in the
// process, so the fixture resets it on both sides of a test. A test that stops half way, with
// handles open or a fault still planned, then leaves nothing behind for the next one. The suites
// below are aliases of this class and differ only in name.
class MemoryHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMemoryHost(); }
  void TearDown() override { ResetMemoryHost(); }

  // Files are put by name from any directory, but opening and creating them needs the data
  // directory, so most tests call this first. A failed ASSERT returns only from this helper, and
  // the test itself goes on.
  static void EnterData() { ASSERT_EQ(ChangeDirectory(kMemoryDataDirectory.data()), 0); }

  // Reads from the handle's present position, not from the start, and leaves it at the end. A
  // count of zero or less ends the loop. The 11 bytes of "older bytes" take five calls: 3, 3, 3, 2
  // and the empty one at the end.
  static std::string ReadAll(FileHandle file) {
    std::string bytes;
    std::uint8_t buffer[3];  // small, so a read takes several calls
    for (;;) {
      const Transfer t = ReadSome(file, buffer, sizeof buffer);
      EXPECT_EQ(t.error, 0);
      if (t.count <= 0) return bytes;
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(t.count));
    }
  }

  static Transfer Write(FileHandle file, std::string_view bytes) {
    return WriteSome(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
};

using MemoryFilesTest = MemoryHostTest;

// The file is put while the start directory is current, and opening it there still gives ENOENT: a
// bare name is looked up in the current directory. The near misses then show that a name must
// match in full and in case, neither cut short nor run on.
TEST_F(MemoryFilesTest, OpenFindsOnlyNamesOfTheDataDirectory) {
  ASSERT_TRUE(PutMemoryFile("QARBO000.DAT", "data"));
  const Opened fromStart = OpenForReading("QARBO000.DAT");
  EXPECT_EQ(fromStart.file, kNoFile);
  EXPECT_EQ(fromStart.error, ENOENT);
  EnterData();
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"QARBO000.DAT", true},
               {"qarbo000.dat", false},
               {"QARBO000.DA", false},
               {"QARBO000.DATX", false},
               {"", false}};
  for (const auto& c : cases) {
    const Opened o = OpenForReading(c.name);
    EXPECT_EQ(o.file != kNoFile, c.found) << c.name;
    EXPECT_EQ(o.error, c.found ? 0 : ENOENT) << c.name;
    if (o.file != kNoFile) {
      EXPECT_EQ(CloseFile(o.file), 0);
    }
  }
}

TEST_F(MemoryFilesTest, EachHandleReadsFromItsOwnPosition) {
  ASSERT_TRUE(PutMemoryFile("F", "abcdefgh"));
  EnterData();
  const FileHandle a = OpenForReading("F").file;
  const FileHandle b = OpenForReading("F").file;
  ASSERT_NE(a, kNoFile);
  ASSERT_NE(b, kNoFile);
  std::uint8_t two[2];
  // Moves only the position of `a`, to 2. `b` was opened on the same file and still reads all
  // eight bytes.
  EXPECT_EQ(ReadSome(a, two, 2).count, 2);
  EXPECT_EQ(ReadAll(b), "abcdefgh");
  std::uint8_t four[4];
  // Offset 5 of 8 bytes leaves 3 to give, so asking for 4 returns a short count and no error.
  const Transfer at = ReadAt(a, 5, four, sizeof four);
  EXPECT_EQ(at.count, 3);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(four), 3), "fgh");
  // An offset at the end, or far beyond it, is an ordinary end of file with count 0, so a caller
  // needs no size check before reading.
  EXPECT_EQ(ReadAt(a, 8, four, sizeof four).count, 0);
  EXPECT_EQ(ReadAt(a, 100, four, sizeof four).count, 0);
  EXPECT_EQ(ReadAll(a), "cdefgh");  // ReadAt left the position alone
  EXPECT_EQ(ReadSome(a, four, sizeof four).count, 0);
  EXPECT_EQ(CloseFile(a), 0);
  EXPECT_EQ(CloseFile(b), 0);
}

TEST_F(MemoryFilesTest, CreateGivesTheNameToANewFileAndTheOldOneLivesOnInItsHandle) {
  ASSERT_TRUE(PutMemoryFile("KORVALD.REP", "older bytes"));
  EnterData();
  const FileHandle old = OpenForReading("KORVALD.REP").file;
  ASSERT_NE(old, kNoFile);
  FileIdentity oldId{};
  ASSERT_TRUE(IdentityOf(old, oldId));

  const Opened made = CreateNewFile("KORVALD.REP", 0644);
  ASSERT_NE(made.file, kNoFile);
  // The result is an optional: an empty view means that the name exists and holds nothing, while a
  // missing name would give no value and fail this comparison. The old contents are gone from the
  // name as soon as the create succeeds, before the first write.
  EXPECT_EQ(MemoryFile("KORVALD.REP"), std::string_view());
  const Transfer w = Write(made.file, "new");
  EXPECT_EQ(w.count, 3);
  EXPECT_EQ(Write(made.file, " bytes").count, 6);
  EXPECT_EQ(MemoryFile("KORVALD.REP"), "new bytes");

  FileIdentity newId{};
  FileIdentity namedId{};
  ASSERT_TRUE(IdentityOf(made.file, newId));
  // The identity by name must follow the new file, while the handle opened earlier keeps the old
  // one. Comparing the two is how a caller can tell that a name was given to another file under an
  // open handle.
  ASSERT_TRUE(IdentityOfName("KORVALD.REP", namedId));
  EXPECT_NE(newId, oldId);
  EXPECT_EQ(namedId, newId);
  EXPECT_EQ(ReadAll(old), "older bytes");
  EXPECT_EQ(SizeOf(old), 11);
  EXPECT_EQ(SizeOf(made.file), 9);
  EXPECT_EQ(CloseFile(old), 0);
  EXPECT_EQ(CloseFile(made.file), 0);
  // Two files were alive at once, but the old one had lost its name, so the list holds a single
  // entry.
  EXPECT_EQ(MemoryFileNames(), std::vector<std::string>{"KORVALD.REP"});
}

TEST_F(MemoryFilesTest, NamesAreListedInTheOrderTheyWereFirstMade) {
  for (const char* name : {"B", "A", "C"}) ASSERT_TRUE(PutMemoryFile(name, name));
  // Putting an existing name changes its contents but keeps its place, so "A" stays second and
  // isn't moved behind "C".
  ASSERT_TRUE(PutMemoryFile("A", "again"));
  EXPECT_EQ(MemoryFileNames(), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(MemoryFile("A"), "again");
  EXPECT_FALSE(MemoryFile("D").has_value());
}

TEST_F(MemoryFilesTest, NewFilesGiveOthersNoMoreThanTheirModel) {
  EnterData();
  // The rows follow one rule: execute bits are dropped, and the owner can read and write in any
  // case. So 0777 gives 0666, and 0 gives 0600, not a file its owner can't open. With no limit to
  // follow, the result is 0666.
  const struct {
    AccessBits like;
    AccessBits made;
  } cases[] = {{0644, 0644}, {0, 0600}, {0777, 0666}, {0640, 0640}, {kNoAccessLimit, 0666}};
  for (const auto& c : cases) {
    // Every round replaces the same name, so the access must come from the argument and not from
    // the file that had the name before. The second round would otherwise keep 0644 where 0600 is
    // expected.
    const Opened o = CreateNewFile("OUT", c.like);
    ASSERT_NE(o.file, kNoFile);
    EXPECT_EQ(AccessOf(o.file), c.made) << c.like;
    EXPECT_EQ(MemoryFileAccess("OUT"), c.made) << c.like;
    EXPECT_EQ(CloseFile(o.file), 0);
  }
  ASSERT_TRUE(PutMemoryFile("DATA", "x", 0640));
  const FileHandle data = OpenForReading("DATA").file;
  EXPECT_EQ(AccessOf(data), 0640u);
  EXPECT_EQ(CloseFile(data), 0);
  EXPECT_FALSE(MemoryFileAccess("NONE").has_value());
}

TEST_F(MemoryFilesTest, NothingIsASymbolicLinkAndMissingNamesHaveNoIdentity) {
  ASSERT_TRUE(PutMemoryFile("F", "x"));
  EnterData();
  FileIdentity id{};
  EXPECT_FALSE(IsSymbolicLink("F"));
  EXPECT_FALSE(IsSymbolicLink("NONE"));
  EXPECT_TRUE(IdentityOfName("F", id));
  EXPECT_FALSE(IdentityOfName("NONE", id));
  // Identity by name depends on the current directory just as opening does: "F" was found a moment
  // ago and is not found from the start directory.
  ASSERT_EQ(ChangeDirectory(kMemoryStartDirectory.data()), 0);
  EXPECT_FALSE(IdentityOfName("F", id));
}

TEST_F(MemoryFilesTest, ALinkIsANameOfItsOwnThatOpensItsTarget) {
  ASSERT_TRUE(PutMemoryFile("T", "target"));
  ASSERT_TRUE(PutMemoryLink("L", "T"));
  ASSERT_TRUE(PutMemoryLink("DANGLING", "NONE"));
  EXPECT_FALSE(PutMemoryLink("T", "L"));  // the name is taken
  EnterData();
  EXPECT_TRUE(IsSymbolicLink("L"));
  EXPECT_FALSE(IsSymbolicLink("T"));
  FileIdentity link{};
  FileIdentity target{};
  // By name, a link has an identity of its own. Through an opened handle the identity is the
  // target's, so the two calls disagree for a link and agree for a plain file.
  ASSERT_TRUE(IdentityOfName("L", link));
  ASSERT_TRUE(IdentityOfName("T", target));
  EXPECT_NE(link, target);
  const FileHandle opened = OpenForReading("L").file;
  FileIdentity through{};
  ASSERT_TRUE(IdentityOf(opened, through));
  EXPECT_EQ(through, target);
  EXPECT_EQ(ReadAll(opened), "target");
  EXPECT_EQ(CloseFile(opened), 0);
  EXPECT_EQ(OpenForReading("DANGLING").error, ENOENT);
  // The link itself exists even though its target doesn't, so it has an identity while opening it
  // fails with ENOENT.
  EXPECT_TRUE(IdentityOfName("DANGLING", link));
  // Each read is logged under the name opened, and counts for the file.
  EXPECT_EQ(MemoryReadsOf("L").opens, 1u);
  EXPECT_EQ(MemoryReadsOf("L").reads, 3u);  // two of 3 bytes, then the end
  // "T" was never opened under its own name, so its open count stays 0, but the three reads made
  // through "L" count as reads of its file.
  EXPECT_EQ(MemoryReadsOf("T").opens, 0u);
  EXPECT_EQ(MemoryReadsOf("T").fileReads, 3u);
  // An open that fails is counted too.
  EXPECT_EQ(MemoryReadsOf("DANGLING").opens, 1u);
}

TEST_F(MemoryFilesTest, APlannedChangeLandsAtTheOpenItNamesAsItsKindSays) {
  const struct {
    MemoryChangeKind kind;
    // Counted from the moment the change is planned: the open that takes `before` comes earlier
    // and isn't included.
    int atOpen;
    const char* handleReads;  // through the open that made the change
    bool sameIdentity;
    // Whether VersionOf can tell the change. False stands for a rewrite that the version doesn't
    // give away, which only the bytes themselves can show.
    bool versionShows;
  } cases[] = {
      {MemoryChangeKind::kReplacedBeforeOpen, 2, "NEW", false, true},
      {MemoryChangeKind::kRewrittenBeforeOpen, 2, "NEW", true, true},
      {MemoryChangeKind::kReplacedAfterOpen, 2, "old", false, true},
      {MemoryChangeKind::kRewrittenAtFirstRead, 1, "NEW", true, true},
      {MemoryChangeKind::kRewrittenUnseenBeforeOpen, 2, "NEW", true, false},
  };
  // At the same size, so only the version's own mark can show the change.
  for (const auto& c : cases) {
    // Clears the planned change and the files of the case before, so that each case starts from
    // "old" with the default access.
    ResetMemoryHost();
    ASSERT_TRUE(PutMemoryFile("D", "old"));
    EnterData();
    FileHandle first = OpenForReading("D").file;
    FileVersion before{};
    FileIdentity was{};
    ASSERT_TRUE(VersionOf(first, before));
    ASSERT_TRUE(IdentityOf(first, was));
    EXPECT_EQ(CloseFile(first), 0);
    PlanMemoryChange("D", "NEW", c.atOpen, c.kind, 0600);
    // Uses up the first open after planning, which makes the open below the second one. For an
    // `atOpen` of 1 the open below is itself the first.
    if (c.atOpen == 2) {
      EXPECT_EQ(CloseFile(OpenForReading("D").file), 0);
    }
    const FileHandle changed = OpenForReading("D").file;
    // Size and version as the opener sees them before its first read.
    FileVersion seen{};
    ASSERT_TRUE(VersionOf(changed, seen));
    // With kReplacedAfterOpen the handle was opened on the old file and keeps reading "old",
    // although the name already leads to "NEW".
    EXPECT_EQ(ReadAll(changed), c.handleReads) << static_cast<int>(c.kind);
    EXPECT_TRUE(MemoryChangeApplied());
    EXPECT_EQ(MemoryFile("D"), "NEW");
    FileIdentity now{};
    ASSERT_TRUE(IdentityOfName("D", now));
    EXPECT_EQ(now == was, c.sameIdentity) << static_cast<int>(c.kind);
    // The planned access of 0600 comes only with a new file. A rewrite in place keeps the file's
    // identity and with it the access of 0644 it was put with.
    EXPECT_EQ(MemoryFileAccess("D"), c.sameIdentity ? 0644u : 0600u);
    FileVersion after{};
    ASSERT_TRUE(VersionOf(OpenForReading("D").file, after));
    EXPECT_EQ(!(after == before), c.versionShows) << static_cast<int>(c.kind);
    // Here the change lands between the open and the first byte, so a version taken right after
    // opening still equals the old one. Only a version taken after reading can show it.
    if (c.kind == MemoryChangeKind::kRewrittenAtFirstRead) {
      EXPECT_EQ(seen, before);
    }
  }
}

TEST_F(MemoryFilesTest, AFaultCanLastAndAFailedWriteIsWatched) {
  EnterData();
  const FileHandle out = CreateNewFile("OUT", 0644).file;
  // Counts writes from now on and fails the second with ENOSPC. The final argument makes the fault
  // last, so the third fails as well.
  PlanMemoryFault(faults::Operation::kWrite, 2, ENOSPC, false, true);
  EXPECT_EQ(Write(out, "a").count, 1);
  EXPECT_FALSE(MemoryFaultFired());
  EXPECT_EQ(Write(out, "b").error, ENOSPC);
  EXPECT_TRUE(MemoryFaultFired());
  EXPECT_EQ(Write(out, "c").error, ENOSPC);       // and every later one
  EXPECT_EQ(MemoryWritesAfterFailedWrite(), 0u);  // a failed write stores nothing
  ResetMemoryHost();
  EnterData();
  const FileHandle again = CreateNewFile("OUT", 0644).file;
  // With error 0 and the fourth argument set, the fault is a short write: one byte of "ab" is
  // stored and no error is given. It doesn't last, so the next write goes through whole.
  PlanMemoryFault(faults::Operation::kWrite, 1, 0, true);
  EXPECT_EQ(Write(again, "ab").count, 1);
  EXPECT_EQ(Write(again, "cd").count, 2);
  // A short write counts as a failed one, so the full write after it is the kind this counter
  // watches for. The file ends as "a" plus "cd", with the lost "b" leaving a hole that no error
  // reported.
  EXPECT_EQ(MemoryWritesAfterFailedWrite(), 1u);
  EXPECT_EQ(MemoryFile("OUT"), "acd");
}

TEST_F(MemoryFilesTest, HandlesOfTheWrongKindOrClosedOnesFailWithBadHandle) {
  ASSERT_TRUE(PutMemoryFile("IN", "x"));
  EnterData();
  const FileHandle in = OpenForReading("IN").file;
  const FileHandle out = CreateNewFile("OUT", 0644).file;
  std::uint8_t byte = 0;
  // A handle works in one direction only: those from OpenForReading refuse writes, and those from
  // CreateNewFile refuse reads.
  EXPECT_EQ(Write(in, "y").error, EBADF);
  EXPECT_EQ(ReadSome(out, &byte, 1).error, EBADF);
  EXPECT_EQ(ReadAt(out, 0, &byte, 1).error, EBADF);
  // The handle is good here and the offset isn't, hence EINVAL and not EBADF.
  EXPECT_EQ(ReadAt(in, -1, &byte, 1).error, EINVAL);
  EXPECT_EQ(MemoryFile("IN"), "x");
  EXPECT_EQ(CloseFile(in), 0);
  EXPECT_EQ(CloseFile(out), 0);

  // The slot is taken again, by a handle of its own.
  const FileHandle again = OpenForReading("IN").file;
  ASSERT_NE(again, kNoFile);
  // A slot can be reused but its old handle value isn't, so a handle kept after closing can't
  // reach the file opened later in the same slot.
  EXPECT_NE(again, in);
  const struct {
    const char* what;
    FileHandle handle;
  } stale[] = {{"closed", in}, {"never opened", 12345}, {"none", kNoFile}};
  // Each call reports a bad handle in its own form: EBADF, false, no access limit, or a size of
  // -1. Release returns nothing and ignores it.
  for (const auto& s : stale) {
    FileIdentity id{};
    EXPECT_EQ(ReadSome(s.handle, &byte, 1).error, EBADF) << s.what;
    EXPECT_EQ(ReadAt(s.handle, 0, &byte, 1).error, EBADF) << s.what;
    EXPECT_EQ(Write(s.handle, "z").error, EBADF) << s.what;
    EXPECT_FALSE(IdentityOf(s.handle, id)) << s.what;
    EXPECT_EQ(AccessOf(s.handle), kNoAccessLimit) << s.what;
    EXPECT_EQ(SizeOf(s.handle), -1) << s.what;
    EXPECT_EQ(CloseFile(s.handle), EBADF) << s.what;
    Release(s.handle);  // ignored
  }
  // The one left is `again`: closing and releasing the stale handles, one of which once had its
  // slot, didn't touch it.
  EXPECT_EQ(MemoryOpenHandles(), 1u);
  Release(again);
  EXPECT_EQ(MemoryOpenHandles(), 0u);
}

TEST_F(MemoryFilesTest, CreatingFailsOutsideTheDataDirectoryForNoNameAndWhenFull) {
  const Opened inStart = CreateNewFile("KORVALD.REP", 0644);
  EXPECT_EQ(inStart.file, kNoFile);
  EXPECT_EQ(inStart.error, EACCES);
  EXPECT_TRUE(MemoryFileNames().empty());
  EnterData();
  const Opened unnamed = CreateNewFile("", 0644);
  EXPECT_EQ(unnamed.file, kNoFile);
  EXPECT_EQ(unnamed.error, ENOENT);

  // Fills the directory to its last place. From here PutMemoryFile answers only false, while
  // CreateNewFile gives the reason, ENOSPC.
  for (std::size_t i = 0; i < kMemoryFileCapacity; ++i) {
    ASSERT_TRUE(PutMemoryFile("F" + std::to_string(i), "x"));
  }
  EXPECT_FALSE(PutMemoryFile("ONE MORE", "x"));
  EXPECT_FALSE(PutMemoryFile("", "x"));
  const Opened full = CreateNewFile("ONE MORE", 0644);
  EXPECT_EQ(full.file, kNoFile);
  EXPECT_EQ(full.error, ENOSPC);
  // None of the failed creates above may keep a handle.
  EXPECT_EQ(MemoryOpenHandles(), 0u);
  // An existing name is replaced even in a full directory.
  const Opened replaced = CreateNewFile("F0", 0644);
  ASSERT_NE(replaced.file, kNoFile);
  EXPECT_EQ(MemoryFile("F0"), std::string_view());
  EXPECT_EQ(CloseFile(replaced.file), 0);
}

TEST_F(MemoryFilesTest, OpeningFailsWhenEveryHandleIsTaken) {
  ASSERT_TRUE(PutMemoryFile("F", "old"));
  EnterData();
  std::vector<FileHandle> open;
  for (std::size_t i = 0; i < kMemoryHandleCapacity; ++i) {
    const Opened o = OpenForReading("F");
    ASSERT_NE(o.file, kNoFile);
    open.push_back(o.file);
  }
  EXPECT_EQ(MemoryOpenHandles(), kMemoryHandleCapacity);
  const Opened read = OpenForReading("F");
  EXPECT_EQ(read.error, EMFILE);
  const Opened made = CreateNewFile("F", 0644);
  EXPECT_EQ(made.error, EMFILE);
  EXPECT_EQ(MemoryFile("F"), "old");  // a failed create leaves the name alone
  // Holding a directory takes a handle from the same pool as files, so it fails once the files
  // have used them all, and the holder is left marked as empty.
  HeldDirectory held{};
  EXPECT_EQ(HoldCurrentDirectory(held), EMFILE);
  EXPECT_EQ(held.handle, kNoFile);
  DirectoryLock lock{};
  // A lock needs a handle too, but running out is reported as kUnsupported, not as kFailed or
  // kBusy. A caller must not read it as another run holding the directory.
  EXPECT_EQ(LockCurrentDirectory(lock), LockOutcome::kUnsupported);
  EXPECT_EQ(lock.handle, kNoFile);
  for (const FileHandle h : open) EXPECT_EQ(CloseFile(h), 0);
}

using MemoryDirectoriesTest = MemoryHostTest;

TEST_F(MemoryDirectoriesTest, OnlyTheTwoDirectoriesCanBeEntered) {
  // One slash at the end is accepted and two are not. Relative paths, other letter case and
  // anything below the data directory are refused with ENOENT.
  const struct {
    const char* path;
    HostError error;
    std::string_view current;
  } cases[] = {
      {"/mem/db", 0, kMemoryDataDirectory},
      {"/mem", 0, kMemoryStartDirectory},
      {"/mem/db/", 0, kMemoryDataDirectory},
      {"/mem/", 0, kMemoryStartDirectory},
      {"/mem/db//", ENOENT, {}},
      {"/mem/d", ENOENT, {}},
      {"db", ENOENT, {}},
      {"", ENOENT, {}},
      {"/MEM/DB", ENOENT, {}},
      {"/mem/db/x", ENOENT, {}},
  };
  for (const auto& c : cases) {
    // Each case starts in the start directory, so a refused path must leave the current directory
    // there.
    ResetMemoryHost();
    EXPECT_EQ(ChangeDirectory(c.path), c.error) << c.path;
    EXPECT_EQ(MemoryCurrentDirectory(), c.error == 0 ? c.current : kMemoryStartDirectory) << c.path;
  }
  EXPECT_NE(SelectDrive('C'), 0);
}

TEST_F(MemoryDirectoriesTest, TheHeldDirectoryIsShownAndReturnedTo) {
  HeldDirectory held{};
  ASSERT_EQ(HoldCurrentDirectory(held), 0);
  EXPECT_STREQ(held.path.data(), "/mem");
  EnterData();
  HeldDirectory inData{};
  ASSERT_EQ(HoldCurrentDirectory(inData), 0);
  EXPECT_STREQ(inData.path.data(), "/mem/db");
  FileIdentity startId{};
  FileIdentity dataId{};
  ASSERT_TRUE(IdentityOf(held.handle, startId));
  ASSERT_TRUE(IdentityOf(inData.handle, dataId));
  EXPECT_NE(startId, dataId);
  ReleaseHeldDirectory(inData);
  EXPECT_EQ(inData.handle, kNoFile);

  // Returning doesn't give up the hold: the handle count below is still 1, and the directory could
  // be returned to again.
  EXPECT_EQ(ReturnToHeldDirectory(held), 0);
  EXPECT_EQ(MemoryCurrentDirectory(), kMemoryStartDirectory);
  EXPECT_EQ(MemoryOpenHandles(), 1u);
  // Copied before the release, so it keeps the handle value that `held` then loses. That separates
  // the two failures below: ENOENT for an emptied holder, EBADF for one whose handle is no longer
  // open.
  const HeldDirectory copy = held;
  ReleaseHeldDirectory(held);
  EXPECT_EQ(held.handle, kNoFile);
  ReleaseHeldDirectory(held);  // again: nothing
  EXPECT_EQ(MemoryOpenHandles(), 0u);
  EXPECT_EQ(ReturnToHeldDirectory(held), ENOENT);  // never held
  EXPECT_EQ(ReturnToHeldDirectory(copy), EBADF);   // let go of
}

TEST_F(MemoryDirectoriesTest, ALockIsRefusedOnlyWhileAnotherIsHeldOnTheSameDirectory) {
  DirectoryLock first{};
  DirectoryLock second{};
  EXPECT_EQ(LockCurrentDirectory(first), LockOutcome::kHeld);
  // The refusal comes at once and leaves `second` without a handle, so there is nothing to
  // release.
  EXPECT_EQ(LockCurrentDirectory(second), LockOutcome::kBusy);
  EXPECT_EQ(second.handle, kNoFile);
  EnterData();
  DirectoryLock elsewhere{};
  // Succeeds while `first` is still held, because a lock belongs to a directory and not to the
  // whole host.
  EXPECT_EQ(LockCurrentDirectory(elsewhere), LockOutcome::kHeld);
  ReleaseDirectoryLock(elsewhere);
  // Locks are taken on the current directory, so `second` can show that the start directory is
  // free again only from there.
  ASSERT_EQ(ChangeDirectory(kMemoryStartDirectory.data()), 0);
  ReleaseDirectoryLock(first);
  EXPECT_EQ(first.handle, kNoFile);
  ReleaseDirectoryLock(first);  // again: nothing
  EXPECT_EQ(LockCurrentDirectory(second), LockOutcome::kHeld);
  ReleaseDirectoryLock(second);
  EXPECT_EQ(MemoryOpenHandles(), 0u);
}

TEST_F(MemoryDirectoriesTest, ShownBytesAreTheSameBytesCutToTheRoom) {
  // The dashes show which bytes were written. After three bytes the fourth is still a dash, so no
  // terminating zero is added and the caller must use the returned count.
  char out[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(ShownBytes("ab\xFF", out, sizeof out), 3u);
  EXPECT_EQ(std::string_view(out, 4), "ab\xFF-");
  EXPECT_EQ(ShownBytes("abcdef", out, sizeof out), 4u);
  EXPECT_EQ(std::string_view(out, 4), "abcd");
  EXPECT_EQ(ShownBytes({}, out, sizeof out), 0u);
}

using MemoryServicesTest = MemoryHostTest;

TEST_F(MemoryServicesTest, ConsoleTextIsWhatAPlainConsoleOrATerminalWouldShow) {
  Console plain{};
  OpenConsole(plain);
  ShowStatus(plain, "Scanning file /mem/db/QARBO000.DAT");
  ConsoleLine(plain, "No\x01 control");
  EndConsole(plain);
  // On a plain console the status is an ordinary line, and the control byte \x01 comes out as "?",
  // so text from a file can't steer the console.
  EXPECT_EQ(MemoryConsoleText(), "Scanning file /mem/db/QARBO000.DAT\nNo? control\n");

  ResetMemoryHost();
  Console terminal{};
  AttachConsole(terminal, kNoFile, true);
  ShowStatus(terminal, "status");
  ShowProgress(terminal, 5, 10);  // no time passes: not drawn
  EndConsole(terminal);
  // On a terminal the status is drawn over the current line: carriage return, text, then the
  // escape that clears the rest of the line. Ending the console wipes it the same way, and the
  // progress leaves no trace.
  EXPECT_EQ(MemoryConsoleText(), "\rstatus\x1b[K\r\x1b[K");
}

TEST_F(MemoryServicesTest, TheMonotonicClockMovesOnlyByTheStepGiven) {
  EXPECT_EQ(MonotonicMilliseconds(), 0);
  SetMemoryClockStep(40);
  // The step is added before the clock is read, so the first reading is already 40. Without a
  // step, time stands still.
  EXPECT_EQ(MonotonicMilliseconds(), 40);
  EXPECT_EQ(MonotonicMilliseconds(), 80);
  ResetMemoryHost();
  // Both the time and the step are back at 0: a step left at 40 would make this reading 40.
  EXPECT_EQ(MonotonicMilliseconds(), 0);
}

TEST_F(MemoryDirectoriesTest, APlannedLockFailureFailsTheNextLockOnly) {
  EnterData();
  // Used up by the next attempt, which reports kFailed and puts the error in the lock. The same
  // object can then be used for a second attempt, which succeeds.
  PlanMemoryLockFailure(ENOLCK);
  DirectoryLock lock{};
  EXPECT_EQ(LockCurrentDirectory(lock), LockOutcome::kFailed);
  EXPECT_EQ(lock.error, ENOLCK);
  EXPECT_EQ(LockCurrentDirectory(lock), LockOutcome::kHeld);
  ReleaseDirectoryLock(lock);
}

TEST_F(MemoryServicesTest, TheClockReadsTheTimeItIsSetTo) {
  const DateTime first = ReadLocalDateTime();
  EXPECT_EQ(first.year, kMemoryDateTime.year);
  EXPECT_EQ(first.hundredths, kMemoryDateTime.hundredths);
  SetMemoryDateTime({2030, 12, 31, 2, 23, 59, 59, 99});
  EXPECT_EQ(ReadLocalDateTime().year, 2030);
  EXPECT_EQ(ReadLocalDateTime().hundredths, 99);
  ResetMemoryHost();
  EXPECT_EQ(ReadLocalDateTime().year, kMemoryDateTime.year);
}

TEST_F(MemoryServicesTest, ErrorsMapAsOnPosix) {
  // `create` is the code for a failed create and `back` the one for a failed return to the
  // directory. On the way back everything but ENOENT becomes kCodePathNotFound, while a create
  // tells its causes apart.
  const struct {
    HostError error;
    int create;
    int back;
  } cases[] = {
      {ENOENT, kCodeFileNotFound, kCodeFileNotFound},
      {ENOTDIR, kCodePathNotFound, kCodePathNotFound},
      {EMFILE, kCodeTooManyOpenFiles, kCodePathNotFound},
      {ENFILE, kCodeTooManyOpenFiles, kCodePathNotFound},
      {EROFS, kCodeWriteProtected, kCodePathNotFound},
      {ENOSPC, kCodeDiskWrite, kCodePathNotFound},
      {EDQUOT, kCodeDiskWrite, kCodePathNotFound},
      {EACCES, kCodeAccessDenied, kCodePathNotFound},
      {EBADF, kCodeAccessDenied, kCodePathNotFound},
      {kNotRegularFile, kCodeAccessDenied, kCodePathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateErrorCode(c.error), c.create) << c.error;
    EXPECT_EQ(ReturnErrorCode(c.error), c.back) << c.error;
  }
  char text[128];
  EXPECT_EQ(DescribeError(kNotRegularFile, text), "not a regular file");
  // The wording for a system error is left to the platform, so only its presence is checked.
  // kNotRegularFile has a fixed text of its own.
  EXPECT_FALSE(DescribeError(ENOENT, text).empty());
}

TEST_F(MemoryServicesTest, ResetLeavesAnEmptyDirectoryAndNothingOpen) {
  ASSERT_TRUE(PutMemoryFile("F", "x"));
  EnterData();
  // Left open on purpose, so that the reset has a live handle to make stale.
  const FileHandle kept = OpenForReading("F").file;
  Console c{};
  OpenConsole(c);
  ConsoleLine(c, "line");
  ResetMemoryHost();
  EXPECT_TRUE(MemoryFileNames().empty());
  EXPECT_EQ(MemoryOpenHandles(), 0u);
  EXPECT_EQ(MemoryCurrentDirectory(), kMemoryStartDirectory);
  EXPECT_TRUE(MemoryConsoleText().empty());
  std::uint8_t byte = 0;
  EXPECT_EQ(ReadSome(kept, &byte, 1).error, EBADF);  // a handle from before stays stale
}

TEST(MemoryProcessDeathTest, ExitNowEndsTheTestLoudly) {
  // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
  // so the test program itself goes on. That is why this test needs no fixture to clean up after
  // it.
  EXPECT_DEATH(ExitNow(101), "the run exited with status 101");
}

}  // namespace
}  // namespace korvald::host
