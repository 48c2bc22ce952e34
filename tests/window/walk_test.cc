#include "window/walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "window/window.h"

namespace korvald::window {
namespace {

using korvald::testing::TempDir;
using korvald::testing::WriteFile;

constexpr auto kNoPrefetchHook = [] {};
constexpr auto kNothingPassed = [](const std::uint8_t*, std::int32_t) {};

// A stop finder of the tests' own: a stop at every byte in `stopBytes`.
struct StopsAtBytes {
  std::string stopBytes;
  std::int32_t operator()(const std::uint8_t* bytes, std::int32_t size, std::int32_t from,
                          std::int32_t to, std::uint16_t* out) const {
    EXPECT_EQ((from - 1) % 64, 0);
    EXPECT_TRUE(to % 64 == 0 || to == size) << "to " << to << " size " << size;
    std::int32_t count = 0;
    for (std::int32_t q = from; q <= to; ++q) {
      if (stopBytes.find(static_cast<char>(bytes[q - 1])) != std::string::npos) {
        out[count++] = static_cast<std::uint16_t>(q);
      }
    }
    return count;
  }
};

// Random bytes, many of them stop bytes, some runs of them.
std::string RandomBytes(std::mt19937& rng, std::int32_t size) {
  static constexpr char kBytes[] = "\n\rR#:x\xAE\xFA";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (char& b : bytes) {
    const auto r = static_cast<std::uint32_t>(rng());
    b = r % 4 == 0 ? static_cast<char>(r >> 8) : kBytes[(r >> 8) % (sizeof kBytes - 1)];
  }
  return bytes;
}

// What an action sees when the walk stops at a byte.
struct Stop {
  std::int64_t offset;
  std::int32_t position;
  off_t readSoFar;  // how far the file has been read
  int before, after, farAhead;
  bool operator==(const Stop&) const = default;
};

void PrintTo(const Stop& s, std::ostream* os) {
  *os << "{offset " << s.offset << " position " << s.position << " read " << s.readSoFar
      << " bytes " << s.before << "/" << s.after << "/" << s.farAhead << "}";
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override { InitWindow(w_); }

  int Open(const std::string& bytes) {
    const std::string path = dir_ / "DATA";
    WriteFile(path, bytes);
    return open(path.c_str(), O_RDONLY);
  }

  Stop Observe(int fd, bool readFarAhead) {
    const std::int32_t p = w_.position[w_.currentBuffer];
    return {CurrentOffset(w_),      p,
            lseek(fd, 0, SEEK_CUR), ByteAt(w_, p - 1),
            ByteAt(w_, p + 1),      readFarAhead ? ByteAt(w_, p + 5000) : kNoByte};
  }

  TempDir dir_;
  Window w_;
};

TEST_F(WalkTest, StopsSeeTheWindowAsThePerByteWalkDoes) {
  // The stops sit at both edges of each block and of each half, where the
  // next block is read.
  const std::int32_t size = 3 * kBlockSize + 100;
  std::string bytes(static_cast<std::size_t>(size), 'x');
  const std::vector<std::int64_t> stops = {1,    100,  2046, 2048, 2050, 4094, 4096,
                                           4098, 6144, 6146, 8192, 8194, 12388};
  for (std::int64_t at : stops) bytes[static_cast<std::size_t>(at - 1)] = 'R';
  // At offset 100 the action looks 5000 bytes ahead, which reads the next
  // block early; the rest of the walk must go on from there the same way.
  const auto farAhead = [](std::int64_t offset) { return offset == 100; };

  std::vector<Stop> expected;
  {
    const int fd = Open(bytes);
    WalkEveryByte(
        w_, fd,
        [&](std::uint8_t b) {
          if (b == 'R') expected.push_back(Observe(fd, farAhead(CurrentOffset(w_))));
        },
        kNoPrefetchHook);
    close(fd);
  }
  ASSERT_EQ(expected.size(), stops.size());
  std::vector<Stop> seen;
  const int fd = Open(bytes);
  WalkStopsOnly(
      w_, fd, StopsAtBytes{"R"},
      [&](std::uint8_t b) {
        if (b == 'R') seen.push_back(Observe(fd, farAhead(CurrentOffset(w_))));
      },
      kNothingPassed, kNoPrefetchHook);
  // Ended with the read that delivers nothing, as every walk does.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(size));
  char probe;
  EXPECT_EQ(read(fd, &probe, 1), 0);
  close(fd);
  EXPECT_EQ(seen, expected);
}

TEST_F(WalkTest, PassedRunsAndStopsAddUpToTheFileAndNeverSpanARead) {
  std::mt19937 rng(7);
  for (std::int32_t size : {0, 1, 2048, 2049, 4096, 4097, 8191, 3 * kBlockSize + 77}) {
    const std::string bytes = RandomBytes(rng, size);
    // How far the file had been read when the per-byte walk was at each offset.
    std::vector<off_t> readAt(static_cast<std::size_t>(size) + 1);
    {
      const int fd = Open(bytes);
      WalkEveryByte(
          w_, fd,
          [&](std::uint8_t) {
            readAt[static_cast<std::size_t>(CurrentOffset(w_))] = lseek(fd, 0, SEEK_CUR);
          },
          kNoPrefetchHook);
      close(fd);
    }
    std::string walked;
    const int fd = Open(bytes);
    WalkStopsOnly(
        w_, fd, StopsAtBytes{"\n\rR"},
        [&](std::uint8_t b) {
          walked.push_back(static_cast<char>(b));
          EXPECT_EQ(lseek(fd, 0, SEEK_CUR), readAt[static_cast<std::size_t>(CurrentOffset(w_))]);
        },
        [&](const std::uint8_t* first, std::int32_t count) {
          walked.append(reinterpret_cast<const char*>(first), static_cast<std::size_t>(count));
          const std::int64_t blockStart = (w_.blockNumber - 1) * kBlockSize;
          const std::int64_t firstOffset =
              blockStart + (first - BlockBytes(w_, w_.currentBuffer)) + 1;
          const off_t now = lseek(fd, 0, SEEK_CUR);
          EXPECT_EQ(now, readAt[static_cast<std::size_t>(firstOffset)]) << "size " << size;
          EXPECT_EQ(now, readAt[static_cast<std::size_t>(firstOffset + count - 1)])
              << "size " << size << " run at " << firstOffset << " of " << count;
        },
        kNoPrefetchHook);
    close(fd);
    EXPECT_EQ(walked, bytes) << "size " << size;
  }
}

TEST_F(WalkTest, WalkTakesTheWalkTheWindowNames) {
  // With the per-byte walk every byte is a stop, whatever the finder says;
  // with the skipping walk only the finder's stops are. The owner chooses
  // once: emptying the window for a run keeps the choice.
  std::mt19937 rng(11);
  const std::string bytes = RandomBytes(rng, 2 * kBlockSize + 5);
  struct KindCase {
    WalkKind kind;
    std::size_t stops;
    bool anyPassed;
  };
  const std::size_t finderStops =
      static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 'R'));
  const std::vector<KindCase> cases = {{WalkKind::kEveryByte, bytes.size(), false},
                                       {WalkKind::kSkipping, finderStops, true}};
  for (const KindCase& c : cases) {
    w_.walkKind = c.kind;
    InitWindow(w_);
    std::string stopped;
    bool anyPassed = false;
    const int fd = Open(bytes);
    Walk(
        w_, fd, StopsAtBytes{"R"}, [&](std::uint8_t b) { stopped.push_back(static_cast<char>(b)); },
        [&](const std::uint8_t*, std::int32_t) { anyPassed = true; }, kNoPrefetchHook);
    close(fd);
    EXPECT_EQ(stopped.size(), c.stops) << "kind " << static_cast<int>(c.kind);
    EXPECT_EQ(anyPassed, c.anyPassed) << "kind " << static_cast<int>(c.kind);
    if (c.kind == WalkKind::kEveryByte) {
      EXPECT_EQ(stopped, bytes);
    }
  }
}

}  // namespace
}  // namespace korvald::window
