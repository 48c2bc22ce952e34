#include "window/block_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace korvald::window {
namespace {

constexpr std::int32_t kBlock = 4096;

std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

std::string Text(Block b) {
  return {reinterpret_cast<const char*>(b.bytes), static_cast<std::size_t>(b.size)};
}

// Every block, in order, until the empty one. The window reads a block
// while it still holds the one before: that one must not have moved.
std::vector<std::string> Blocks(BlockReader& r, int fd) {
  BeginReading(r, fd);
  std::vector<std::string> blocks;
  Block before = {nullptr, 0};
  for (;;) {
    const Block block = ReadNextBlock(r, kBlock);
    if (before.bytes != nullptr) {
      EXPECT_EQ(Text(before), blocks.back()) << "block " << blocks.size() << " changed";
    }
    blocks.push_back(Text(block));
    if (block.size < kBlock) return blocks;
    before = block;
  }
}

// What reads of one block each would give: full blocks, a short last one
// (or an empty one after a whole number of blocks).
std::vector<std::string> AsBlockReads(const std::string& bytes) {
  std::vector<std::string> blocks;
  std::size_t at = 0;
  for (;;) {
    const std::string block = bytes.substr(at, kBlock);
    blocks.push_back(block);
    if (block.size() < static_cast<std::size_t>(kBlock)) return blocks;
    at += kBlock;
  }
}

BlockReader g_reader;  // large: static storage, as the program keeps it

// The staging never shows: across its own size and the block size, the
// blocks are those of one read per block, and a block stays as it was
// while the next one is read (the last one of a staging area included).
TEST(BlockReaderTest, HandsOutTheBlocksOfOneReadPerBlock) {
  const std::size_t sizes[] = {0,
                               1,
                               kBlock - 1,
                               kBlock,
                               kBlock + 1,
                               kStagingSize - 1,
                               kStagingSize,
                               kStagingSize + 1,
                               2 * kStagingSize + 5000};
  for (const std::size_t size : sizes) {
    korvald::testing::TempDir dir;
    const std::string path = dir / "data";
    const std::string bytes = Numbered(size);
    korvald::testing::WriteFile(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Blocks(g_reader, fd), AsBlockReads(bytes)) << size << " bytes";
    close(fd);
  }
}

// A large read that delivers less than asked (a pipe does, some network
// file systems do) is topped up: blocks stay whole until the true end.
TEST(BlockReaderTest, ShortLargeReadsStillGiveWholeBlocks) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes = Numbered(3 * kBlock + 100);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      const std::string piece = bytes.substr(at, 1000);
      if (write(ends[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      usleep(1000);
    }
    close(ends[1]);
  });
  EXPECT_EQ(Blocks(g_reader, ends[0]), AsBlockReads(bytes));
  writer.join();
  close(ends[0]);
}

// A read that fails is the run's failure: code 100 at the block read's
// location, with the host's reason.
TEST(BlockReaderDeathTest, AFailedReadStopsTheRun) {
  korvald::testing::TempDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);  // read(2) fails: EISDIR
  ASSERT_GE(fd, 0);
  EXPECT_EXIT(Blocks(g_reader, fd), ::testing::ExitedWithCode(100),
              "Runtime error 100 at 0002:0001\\.\n"
              "korvald: failed: cannot read  in \\.: Is a directory; nothing was written");
  close(fd);
}

}  // namespace
}  // namespace korvald::window
