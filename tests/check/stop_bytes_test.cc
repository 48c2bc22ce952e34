#include "check/stop_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "window/window.h"

namespace korvald::check {
namespace {

using window::kBlockSize;
using window::kHalfBlock;

constexpr StopKernel kAllKernels[] = {StopKernel::kPortable, StopKernel::kSse2, StopKernel::kAvx2,
                                      StopKernel::kAvx512};
constexpr StopRule kAllRules[] = {StopRule::kScan, StopRule::kScanFirstLine, StopRule::kHarvest};

std::vector<StopKernel> AvailableKernels() {
  std::vector<StopKernel> kernels;
  for (StopKernel k : kAllKernels) {
    if (StopKernelAvailable(k)) kernels.push_back(k);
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

using window::kGuardSize;

// A block laid out as the reads leave it, among other bytes. Those hold
// bytes the rules would mark: FindStops must not depend on them.
struct BlockWithRoom {
  alignas(64) std::array<std::uint8_t, kGuardSize + kBlockSize + kGuardSize> storage{};
  std::uint8_t* bytes() { return storage.data() + kGuardSize; }

  void Fill(std::mt19937& rng, std::int32_t size) {
    for (std::int32_t i = 0; i < size; ++i) bytes()[i] = BiasedByte(rng);
    FillRoom(rng, size);
  }

  void FillRoom(std::mt19937& rng, std::int32_t size) {
    for (std::int32_t i = -kGuardSize; i < 0; ++i) bytes()[i] = BiasedByte(rng);
    for (std::int32_t i = size; i < kBlockSize + kGuardSize; ++i) bytes()[i] = BiasedByte(rng);
  }
};

std::vector<std::uint16_t> Stops(StopKernel k, const std::uint8_t* bytes, std::int32_t size,
                                 std::int32_t from, std::int32_t to, StopRule rule) {
  std::vector<std::uint16_t> out(kBlockSize);
  out.resize(static_cast<std::size_t>(FindStopsWith(k, rule, bytes, size, from, to, out.data())));
  return out;
}

TEST(StopBytesTest, EveryKernelMarksWhatTheByteLoopMarks) {
  std::mt19937 rng(20261222);
  BlockWithRoom block;
  const std::vector<StopKernel> kernels = AvailableKernels();
  std::vector<std::int32_t> sizes = {1, 2, 3, 31, 32, 33, 63, 64, 65, 127, 2047, 2048, 2049, 4095};
  for (int i = 0; i < 40; ++i) sizes.push_back(kBlockSize);
  for (int i = 0; i < 40; ++i) sizes.push_back(1 + static_cast<std::int32_t>(rng() % 4095));
  for (std::int32_t size : sizes) {
    // The stretches a walk asks for: the halves of a full block, a short one whole.
    std::vector<std::pair<std::int32_t, std::int32_t>> stretches = {{1, size}};
    if (size == kBlockSize) stretches = {{1, kHalfBlock}, {kHalfBlock + 1, kBlockSize}};
    for (const auto& [from, to] : stretches) {
      for (StopRule rule : kAllRules) {
        block.Fill(rng, size);
        const auto expected = Stops(StopKernel::kPortable, block.bytes(), size, from, to, rule);
        // The same bytes with just the room the window keeps around them:
        // under the address sanitizer a read beyond it fails the test.
        std::vector<std::uint8_t> alone(static_cast<std::size_t>(kGuardSize + size + kGuardSize));
        std::copy(block.bytes() - kGuardSize, block.bytes() + size + kGuardSize, alone.begin());
        for (StopKernel k : kernels) {
          block.FillRoom(rng, size);
          ASSERT_EQ(Stops(k, block.bytes(), size, from, to, rule), expected)
              << "kernel " << static_cast<int>(k) << " rule " << static_cast<int>(rule) << " size "
              << size << " from " << from;
          ASSERT_EQ(Stops(k, alone.data() + kGuardSize, size, from, to, rule), expected)
              << "kernel " << static_cast<int>(k) << " within the room";
        }
      }
    }
  }
}

TEST(StopBytesTest, TheEdgesOfABlockCountWhateverLiesBeyond) {
  // The blocks around are not looked at, so a byte whose rule depends on
  // its neighbour there is marked whatever memory holds: at the start as
  // if a ":" came before it, at the end as if any byte could follow.
  struct EdgeCase {
    bool atEnd;
    std::uint8_t neighbour;  // the byte next to the edge byte inside the block
    std::uint8_t edge;       // the block's first or last byte
    std::uint8_t beyond;     // what memory holds past the edge: it says no
    StopRule rule;
    bool marked;
  };
  const std::vector<EdgeCase> cases = {
      {true, 0xFA, 0x0D, 0x0A, StopRule::kScan, true},  // CR: the LF may be missing
      {true, 'x', 'R', 'x', StopRule::kScan, true},     // "R": "#:" may follow
      {true, 'x', 'R', 'x', StopRule::kHarvest, true},
      {true, 'x', 0xAF, 'x', StopRule::kScan, true},    // »: · may follow
      {true, 0x0D, 0x0A, 'x', StopRule::kScan, false},  // LF after CR
      {true, 'x', 'x', 'x', StopRule::kScan, false},
      {false, 'x', 0x0A, 0x0D, StopRule::kScan, true},   // LF: the CR may be missing
      {false, 0x0A, 0x0D, 0xFA, StopRule::kScan, true},  // CR: the · may be missing
      {false, 'x', 0xAE, 'x', StopRule::kScan, true},    // «: a ":" may come before
      {false, 'x', 'x', ':', StopRule::kScan, false},
  };
  BlockWithRoom block;
  std::mt19937 rng(5);
  for (std::int32_t size : {2, 100, kBlockSize}) {
    for (const EdgeCase& c : cases) {
      block.Fill(rng, size);
      for (std::int32_t i = 0; i < size; ++i) block.bytes()[i] = 'x';
      const std::int32_t at = c.atEnd ? size : 1;
      block.bytes()[at - 1] = c.edge;
      block.bytes()[c.atEnd ? size - 2 : 1] = c.neighbour;
      block.bytes()[c.atEnd ? size : -1] = c.beyond;
      const std::int32_t from = c.atEnd && size == kBlockSize ? kHalfBlock + 1 : 1;
      const std::int32_t to = !c.atEnd && size == kBlockSize ? kHalfBlock : size;
      for (StopKernel k : AvailableKernels()) {
        const auto stops = Stops(k, block.bytes(), size, from, to, c.rule);
        const bool edgeMarked = std::find(stops.begin(), stops.end(), at) != stops.end();
        EXPECT_EQ(edgeMarked, c.marked) << (c.atEnd ? "last" : "first") << " byte " << int{c.edge}
                                        << " size " << size << " kernel " << static_cast<int>(k);
      }
    }
  }
}

// The rules applied position by position, as stop_bytes.h states them:
// the first byte judged as if ":" came before it, the last as if any byte
// could follow.
std::vector<std::uint16_t> ByTheRules(const std::uint8_t* bytes, std::int32_t size,
                                      std::int32_t from, std::int32_t to, StopRule rule) {
  std::vector<std::uint16_t> stops;
  for (std::int32_t q = from; q <= to; ++q) {
    const std::uint8_t a = q == 1 ? kGuardBefore : bytes[q - 2];
    const std::uint8_t c = bytes[q - 1];
    if (q == size ? IsStopAtBlockEnd(rule, a, c) : IsStop(rule, a, c, bytes[q])) {
      stops.push_back(static_cast<std::uint16_t>(q));
    }
  }
  return stops;
}

TEST(StopBytesTest, NeighboursAcrossChunkStretchAndBlockEdges) {
  // Each pattern a rule settles by a neighbour, written on plain bytes so
  // that it straddles the places where a kernel changes chunk, stretch or
  // block: the neighbour must be seen there as anywhere else.
  const std::vector<std::string> patterns = {
      "\xFA\r\n", "\r\n",  "x\r\n",    "\xFA\rx", "x\nx",     "\r\r\n\n",     "R#:",   "#R",
      "RR#",      ":\xAE", "\xAE\xFA", ":\xAF",   "\xAF\xFA", "\xAF\xAF\xFA", "~\x7F", "\xFE\xFF"};
  // The byte before a chunk, the chunk's first and last, the halves' seam.
  const std::vector<std::int32_t> starts = {1,    2,    3,    62,   63,   64,   65,
                                            66,   127,  128,  129,  2046, 2047, 2048,
                                            2049, 2050, 4093, 4094, 4095, 4096};
  BlockWithRoom block;
  std::mt19937 rng(64);
  for (std::int32_t size : {kBlockSize, 2049, 130, 65, 64, 3}) {
    for (const std::string& pattern : patterns) {
      for (std::int32_t start : starts) {
        if (start > size) continue;
        block.Fill(rng, size);
        std::fill(block.bytes(), block.bytes() + size, 'x');
        for (std::size_t i = 0; i < pattern.size() && start + static_cast<std::int32_t>(i) <= size;
             ++i) {
          block.bytes()[start - 1 + static_cast<std::int32_t>(i)] =
              static_cast<std::uint8_t>(pattern[i]);
        }
        std::vector<std::pair<std::int32_t, std::int32_t>> stretches = {{1, size}};
        if (size == kBlockSize) stretches = {{1, kHalfBlock}, {kHalfBlock + 1, kBlockSize}};
        for (const auto& [from, to] : stretches) {
          for (StopRule rule : kAllRules) {
            const auto expected = ByTheRules(block.bytes(), size, from, to, rule);
            for (StopKernel k : AvailableKernels()) {
              block.FillRoom(rng, size);
              ASSERT_EQ(Stops(k, block.bytes(), size, from, to, rule), expected)
                  << "kernel " << static_cast<int>(k) << " rule " << static_cast<int>(rule)
                  << " size " << size << " pattern at " << start << " from " << from;
            }
          }
        }
      }
    }
  }
}

TEST(StopBytesTest, ChosenKernelIsAvailableAndTheDefault) {
  // The choice at start is the widest the processor has, so every run
  // goes through it unless a test asks for another.
  const StopKernel chosen = ChooseStopKernel();
  EXPECT_TRUE(StopKernelAvailable(chosen));
  EXPECT_EQ(StopKernelInUse(), chosen);
#if KORVALD_X86_STOP_KERNELS
  EXPECT_NE(chosen, StopKernel::kPortable);
#endif
}

}  // namespace
}  // namespace korvald::check
