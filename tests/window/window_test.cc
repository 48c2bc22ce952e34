#include "window/window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "window/walk.h"

namespace korvald::window {
namespace {

using korvald::testing::TempDir;
using korvald::testing::WriteFile;

// For walks that have nothing to do when a block is read ahead.
constexpr auto kNoPrefetchHook = [] {};

// The current byte's position in the current buffer's coordinates.
std::int32_t PositionNow(const Window& w) { return w.position[w.currentBuffer]; }

// A byte pattern that differs at every offset of a block, so a byte read
// from the wrong place shows.
std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { InitWindow(w_); }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  int Open(std::string_view bytes) {
    const std::string path = dir_ / "DATA";
    WriteFile(path, bytes);
    fd_ = open(path.c_str(), O_RDONLY);
    return fd_;
  }

  TempDir dir_;
  Window w_;
  int fd_ = -1;
};

TEST_F(WindowTest, VisitsEveryByteOnceInOrderWithItsOffset) {
  for (std::size_t size : {0u, 1u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u, 8192u, 12289u}) {
    const std::string bytes = Numbered(size);
    const int fd = Open(bytes);
    std::string seen;
    std::vector<std::int64_t> offsets;
    WalkEveryByte(
        w_, fd,
        [&](std::uint8_t b) {
          seen.push_back(static_cast<char>(b));
          offsets.push_back(CurrentOffset(w_));
        },
        kNoPrefetchHook);
    EXPECT_EQ(seen, bytes) << "size " << size;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      ASSERT_EQ(offsets[i], static_cast<std::int64_t>(i + 1)) << "size " << size;
    }
    // Every walk ends with the read that delivers nothing.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(size)) << "size " << size;
    char probe;
    EXPECT_EQ(read(fd, &probe, 1), 0);
    close(fd);
    fd_ = -1;
  }
}

TEST_F(WindowTest, ReadsTheNextBlockRightAfterTheMiddleOfAFullBlock) {
  const int fd = Open(Numbered(3 * kBlockSize));
  // The bytes the window has been handed so far: whole blocks, read ahead.
  std::vector<std::pair<std::int64_t, std::int64_t>> readSoFar;
  WalkEveryByte(
      w_, fd,
      [&](std::uint8_t) {
        const std::int64_t at = CurrentOffset(w_);
        if (at == 2048 || at == 2049 || at == 4096 + 2048 || at == 4096 + 2049) {
          readSoFar.emplace_back(at, w_.bytesRead);
        }
      },
      kNoPrefetchHook);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {2048, 4096}, {2049, 8192}, {6144, 8192}, {6145, 12288}};
  EXPECT_EQ(readSoFar, expected);
}

// Looks around the byte at `at` (1-based) with MatchesAt and ByteAt.
struct LookCase {
  std::int64_t at;
  std::int32_t offset;
  std::string pattern;
  bool matches;
};

TEST_F(WindowTest, MatchesAcrossBlockBoundariesAndNeverOutsideTheFile) {
  std::string bytes = Numbered(3 * kBlockSize);
  // "«PG»" CR LF ending at byte 2 of block 2, then an "R".
  const std::string recordEnd = "\xAEPG\xAF\r\n";
  bytes.replace(4092, recordEnd.size(), recordEnd);
  bytes[4098] = 'R';
  const std::vector<LookCase> cases = {
      {4099, -6, recordEnd, true},
      {4097, -1, "\r", false},  // the CR is 4097 itself
      {4098, -1, "\r", true},
      {4096, 1, "\r\n", true},  // look-ahead into the next block
      {4094, 1, "G\xAF\r", true},
      {4094, 1, "G\xAF\n", false},  // the last byte counts too
  };
  const int fd = Open(bytes);
  std::vector<bool> results(cases.size());
  WalkEveryByte(
      w_, fd,
      [&](std::uint8_t) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
          if (CurrentOffset(w_) == cases[i].at) {
            results[i] = MatchesAt(w_, cases[i].offset, cases[i].pattern);
          }
        }
      },
      kNoPrefetchHook);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i], cases[i].matches) << "case " << i;
  }
}

TEST_F(WindowTest, NoByteBeforeTheFirstOrAfterTheLast) {
  for (std::size_t size : {1u, 4095u, 4096u, 8192u}) {
    std::string bytes(size, 'x');
    bytes.front() = '\n';
    bytes.back() = '\r';
    const int fd = Open(bytes);
    bool firstHasPrevious = true;
    bool lastHasNext = true;
    WalkEveryByte(
        w_, fd,
        [&](std::uint8_t) {
          const std::int64_t at = CurrentOffset(w_);
          if (at == 1) firstHasPrevious = ByteAt(w_, PositionNow(w_) - 1) != kNoByte;
          if (at == static_cast<std::int64_t>(size)) {
            lastHasNext = ByteAt(w_, PositionNow(w_) + 1) != kNoByte;
          }
        },
        kNoPrefetchHook);
    EXPECT_FALSE(firstHasPrevious) << "size " << size;
    EXPECT_FALSE(lastHasNext) << "size " << size;
    close(fd);
    fd_ = -1;
  }
}

TEST_F(WindowTest, LookingFarAheadEarlyReadsTheNextBlockAndGivesTrueBytes) {
  const std::string bytes = Numbered(2 * kBlockSize + 10);
  const int fd = Open(bytes);
  int ahead = kNoByte;
  int beyond = 0;
  WalkEveryByte(
      w_, fd,
      [&](std::uint8_t) {
        if (CurrentOffset(w_) == 100) {
          ahead = ByteAt(w_, PositionNow(w_) + 5000);
          // Beyond the next block the window holds nothing yet.
          beyond = ByteAt(w_, PositionNow(w_) + 8100);
        }
      },
      kNoPrefetchHook);
  EXPECT_EQ(ahead, static_cast<std::uint8_t>(bytes[100 - 1 + 5000]));
  EXPECT_EQ(beyond, kNotHeld);
}

}  // namespace
}  // namespace korvald::window
