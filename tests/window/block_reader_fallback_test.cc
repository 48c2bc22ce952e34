// The block reader after a failed large read, on the in-memory host, whose
// reads can be made to fail one at a time.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/directories.h"
#include "host/files.h"
#include "host/memory/memory_host.h"
#include "window/block_reader.h"

namespace korvald::window {
namespace {

constexpr std::int32_t kBlock = 4096;

BlockReader g_reader;  // large: static storage, as the program keeps it

std::string Text(Block b) {
  return {reinterpret_cast<const char*>(b.bytes), static_cast<std::size_t>(b.size)};
}

// A failed large read falls back to one read per block. Each block must
// still be the file's, and the one handed out before it must stay as it
// was while it is read, whichever large read failed: the first, or the one
// after a whole staging area.
TEST(BlockReaderFallbackTest, AfterAFailedLargeReadEveryBlockStillArrivesWhole) {
  std::string bytes(kStagingSize + 3 * kBlock + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 4099) & 0xFF);
  }
  for (int failing : {1, 2}) {
    host::ResetMemoryHost();
    ASSERT_TRUE(host::PutMemoryFile("DATA", bytes));
    ASSERT_EQ(host::ChangeDirectory(host::kMemoryDataDirectory.data()), 0);
    const host::Opened opened = host::OpenForReading("DATA");
    ASSERT_NE(opened.file, host::kNoFile);
    BeginReading(g_reader, opened.file);
    host::PlanMemoryFault(host::faults::Operation::kRead, failing, EIO, false);
    std::string read;
    Block before = {nullptr, 0};
    std::string beforeText;
    for (;;) {
      const Block block = ReadNextBlock(g_reader, kBlock);
      if (before.bytes != nullptr) {
        ASSERT_EQ(Text(before), beforeText) << "the block before offset " << read.size();
      }
      beforeText = Text(block);
      read += beforeText;
      before = block;
      if (block.size < kBlock) break;
    }
    EXPECT_EQ(read, bytes) << "large read " << failing << " failed";
    EXPECT_EQ(host::CloseFile(opened.file), 0);
  }
}

}  // namespace
}  // namespace korvald::window
