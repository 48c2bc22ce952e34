#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "window/block_classify.h"
#include "window/skip_walk.h"
#include "window/window.h"

namespace korvald::window {
namespace {

using korvald::testing::TempDir;
using korvald::testing::WriteFile;

constexpr Kernel kAllKernels[] = {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2};
constexpr Look kAllLooks[] = {Look::kScan, Look::kScanFirstLine, Look::kHarvest};

// Runs the body of a test with one kernel and puts the old choice back.
class WithKernel {
 public:
  explicit WithKernel(Kernel k) : previous_(KernelInUse()) { UseKernel(k); }
  ~WithKernel() { UseKernel(previous_); }
  WithKernel(const WithKernel&) = delete;
  WithKernel& operator=(const WithKernel&) = delete;

 private:
  Kernel previous_;
};

std::vector<Kernel> AvailableKernels() {
  std::vector<Kernel> kernels;
  for (Kernel k : kAllKernels) {
    if (KernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

// Random bytes, most of them ones the rules look at, so that every rule
// meets every kind of neighbour.
std::uint8_t BiasedByte(std::mt19937& rng) {
  static constexpr std::uint8_t kInteresting[] = {0x0A, 0x0D, 0x7E, 0x7F, 0xFE, 0xFF, 'R', '#',
                                                  ':',  0xAE, 0xAF, 0xFA, 0x00, '2',  'x'};
  const auto r = static_cast<std::uint32_t>(rng());
  if (r % 4 == 0) return static_cast<std::uint8_t>(r >> 8);
  return kInteresting[(r >> 8) % std::size(kInteresting)];
}

// A block laid out as the window keeps it: the guard byte before it and
// zeros after a short one.
struct GuardedBlock {
  alignas(64) std::array<std::uint8_t, kGuardSize + kBlockSize + kGuardSize> storage{};
  std::uint8_t* bytes() { return storage.data() + kGuardSize; }

  void Fill(std::mt19937& rng, std::int32_t size) {
    storage.fill(0);
    bytes()[-1] = kGuardBefore;
    for (std::int32_t i = 0; i < size; ++i) bytes()[i] = BiasedByte(rng);
  }
};

std::vector<std::uint16_t> Marks(Kernel k, const std::uint8_t* bytes, std::int32_t size,
                                 std::int32_t from, std::int32_t to, Look look) {
  std::vector<std::uint16_t> out(kBlockSize);
  out.resize(
      static_cast<std::size_t>(MarkPositionsWith(k, bytes, size, from, to, look, out.data())));
  return out;
}

TEST(BlockClassifyTest, EveryKernelMarksWhatTheByteLoopMarks) {
  std::mt19937 rng(20261222);
  GuardedBlock block;
  const std::vector<Kernel> kernels = AvailableKernels();
  std::vector<std::int32_t> sizes = {1, 2, 3, 31, 32, 33, 63, 64, 65, 127, 2047, 2048, 2049, 4095};
  for (int i = 0; i < 40; ++i) sizes.push_back(kBlockSize);
  for (int i = 0; i < 40; ++i) sizes.push_back(1 + static_cast<std::int32_t>(rng() % 4095));
  for (std::int32_t size : sizes) {
    block.Fill(rng, size);
    // The stretches a walk asks for: the halves of a full block, a short one whole.
    std::vector<std::pair<std::int32_t, std::int32_t>> stretches = {{1, size}};
    if (size == kBlockSize) stretches = {{1, kHalfBlock}, {kHalfBlock + 1, kBlockSize}};
    for (const auto& [from, to] : stretches) {
      for (Look look : kAllLooks) {
        const auto expected = Marks(Kernel::kScalar, block.bytes(), size, from, to, look);
        for (Kernel k : kernels) {
          ASSERT_EQ(Marks(k, block.bytes(), size, from, to, look), expected)
              << "kernel " << static_cast<int>(k) << " look " << static_cast<int>(look) << " size "
              << size << " from " << from;
        }
      }
    }
  }
}

TEST(BlockClassifyTest, TheLastByteOfABlockCountsWhateverMayFollow) {
  // The next block is not looked at, so a byte whose rule depends on what
  // follows is marked at the end of a block even when memory says no.
  struct EndCase {
    std::uint8_t before, last;
    Look look;
    bool marked;
  };
  const std::vector<EndCase> cases = {
      {0xFA, 0x0D, Look::kScan, true},  // CR: the LF may be missing
      {'x', 'R', Look::kScan, true},    // "R": "#:" may follow
      {'x', 'R', Look::kHarvest, true}, {'x', 0xAF, Look::kScan, true},  // »: · may follow
      {0x0D, 0x0A, Look::kScan, false},                                  // LF after CR
      {'x', 'x', Look::kScan, false},
  };
  GuardedBlock block;
  for (std::int32_t size : {2, 100, kBlockSize}) {
    for (const EndCase& c : cases) {
      std::mt19937 rng(static_cast<std::uint32_t>(size));
      block.Fill(rng, size);
      for (std::int32_t i = 0; i < size; ++i) block.bytes()[i] = 'x';
      block.bytes()[size - 2] = c.before;
      block.bytes()[size - 1] = c.last;
      const std::int32_t from = size == kBlockSize ? kHalfBlock + 1 : 1;
      for (Kernel k : AvailableKernels()) {
        const auto marks = Marks(k, block.bytes(), size, from, size, c.look);
        const bool lastMarked = !marks.empty() && marks.back() == size;
        EXPECT_EQ(lastMarked, c.marked)
            << "size " << size << " last byte " << int{c.last} << " kernel " << static_cast<int>(k);
      }
    }
  }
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

class FastWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { InitWindow(w_); }

  int Open(const std::string& bytes) {
    const std::string path = dir_ / "DATA";
    WriteFile(path, bytes);
    return open(path.c_str(), O_RDONLY);
  }

  Stop Observe(int fd, bool readFarAhead) {
    const std::int32_t p = CurrentPosition(w_);
    return {CurrentOffset(w_),      p,
            lseek(fd, 0, SEEK_CUR), ByteAt(w_, p - 1),
            ByteAt(w_, p + 1),      readFarAhead ? ByteAt(w_, p + 5000) : kNoByte};
  }

  TempDir dir_;
  Window w_;
};

TEST_F(FastWalkTest, StopsSeeTheWindowAsThePerByteWalkDoes) {
  // "R#" marks a stop for the harvest look. The stops sit at both edges
  // of each block and of each half, where the next block is read.
  const std::int32_t size = 3 * kBlockSize + 100;
  std::string bytes(static_cast<std::size_t>(size), 'x');
  const std::vector<std::int64_t> stops = {1,    100,  2046, 2048, 2050, 4094, 4096,
                                           4098, 6144, 6146, 8192, 8194, 12388};
  for (std::int64_t at : stops) {
    bytes[static_cast<std::size_t>(at - 1)] = 'R';
    if (at < size) bytes[static_cast<std::size_t>(at)] = '#';
  }
  // At offset 100 the action looks 5000 bytes ahead, which reads the next
  // block early; the rest of the walk must go on from there the same way.
  const auto farAhead = [](std::int64_t offset) { return offset == 100; };

  std::vector<Stop> expected;
  {
    const int fd = Open(bytes);
    WalkFile(w_, fd, [&](std::uint8_t b) {
      if (b == 'R') expected.push_back(Observe(fd, farAhead(CurrentOffset(w_))));
    });
    close(fd);
  }
  ASSERT_EQ(expected.size(), stops.size());
  for (Kernel k : AvailableKernels()) {
    WithKernel kernel(k);
    std::vector<Stop> seen;
    const int fd = Open(bytes);
    SkipWalkFile(
        w_, fd, [] { return Look::kHarvest; },
        [&](std::uint8_t b) {
          if (b == 'R') seen.push_back(Observe(fd, farAhead(CurrentOffset(w_))));
        });
    // Ended with the read that delivers nothing, as every walk does.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(size));
    char probe;
    EXPECT_EQ(read(fd, &probe, 1), 0);
    close(fd);
    EXPECT_EQ(seen, expected) << "kernel " << static_cast<int>(k);
  }
}

TEST_F(FastWalkTest, PassedRunsAndStopsAddUpToTheFileAndNeverSpanARead) {
  std::mt19937 rng(7);
  for (std::int32_t size : {0, 1, 2048, 2049, 4096, 4097, 8191, 3 * kBlockSize + 77}) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (char& b : bytes) b = static_cast<char>(BiasedByte(rng));
    // How far the file had been read when the per-byte walk was at each offset.
    std::vector<off_t> readAt(static_cast<std::size_t>(size) + 1);
    {
      const int fd = Open(bytes);
      WalkFile(w_, fd, [&](std::uint8_t) {
        readAt[static_cast<std::size_t>(CurrentOffset(w_))] = lseek(fd, 0, SEEK_CUR);
      });
      close(fd);
    }
    for (Kernel k : AvailableKernels()) {
      WithKernel kernel(k);
      std::string walked;
      const int fd = Open(bytes);
      SkipWalkFile(
          w_, fd, [] { return Look::kScan; },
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
          });
      close(fd);
      EXPECT_EQ(walked, bytes) << "size " << size << " kernel " << static_cast<int>(k);
    }
  }
}

}  // namespace
}  // namespace korvald::window
