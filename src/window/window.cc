/*
 * Moves two alternating buffers along a file: BeginWalk reads block 1, LoadNextBlock reads the
 * following one into the idle buffer, and SwitchBuffers makes that buffer current. Lookups outside
 * the current block share the nextLoaded flag with the walk, so a block read early for them is not
 * read twice.
 */
#include "window/window.h"

namespace korvald::window {
namespace {

std::int32_t PrefetchPointFor(std::int32_t bytes) {
  // A full 4096 gives 2048, so the next read comes halfway; 100 bytes give 100.
  return bytes == kBlockSize ? kHalfBlock : bytes;
}

std::int32_t ReadBlockInto(Window& w, std::size_t b) {
  const Block block = ReadNextBlock(w.reader, kBlockSize);
  w.blockBytes[b] = block.bytes;
  w.bytesInBuffer[b] = block.size;
  w.bytesRead += block.size;
  return block.size;
}

}  // namespace

void InitWindow(Window& w) {
  w.blockBytes = {nullptr, nullptr};
  for (StagingArea& area : w.reader.staged) {
    area.roomBefore.fill(0);
    area.roomAfter.fill(0);
  }
  w.bytesInBuffer = {0, 0};
  w.position = {0, 0};
  w.blockHeld = {0, 0};
  w.bytesRead = 0;
  w.currentBuffer = 0;
  w.blockNumber = 0;
  w.prefetchPoint = 0;
  w.nextLoaded = false;
  w.lastBlock = false;
  StopProgress(w.progress);
  w.nextWalkSize = kSizeUnknown;
  BeginReading(w.reader, host::kNoFile);
}

bool BeginWalk(Window& w, host::FileHandle file) {
  BeginReading(w.reader, file, w.nextWalkSize);
  w.nextWalkSize = kSizeUnknown;
  w.currentBuffer = 0;
  w.nextLoaded = false;
  w.blockNumber = 1;
  // Buffer 1 may still hold a block of an earlier walk; the 0 keeps it from passing for one of
  // this file.
  w.blockHeld = {1, 0};
  const std::int32_t bytes = ReadBlockInto(w, 0);
  w.prefetchPoint = PrefetchPointFor(bytes);
  w.position[0] = 0;
  return bytes > 0;
}

void LoadNextBlock(Window& w) {
  if (w.nextLoaded) return;
  const std::size_t other = OtherBuffer(w.currentBuffer);
  ReadBlockInto(w, other);
  w.blockHeld[other] = w.blockNumber + 1;
  w.nextLoaded = true;
}

bool SwitchBuffers(Window& w) {
  w.currentBuffer = OtherBuffer(w.currentBuffer);
  w.nextLoaded = false;
  w.position[w.currentBuffer] = 0;
  const std::int32_t bytes = w.bytesInBuffer[w.currentBuffer];
  // After a full final block, as in an 8192-byte file, only this empty read shows that the walk is
  // over.
  if (bytes == 0) w.lastBlock = true;
  w.prefetchPoint = PrefetchPointFor(bytes);
  ++w.blockNumber;
  return !w.lastBlock;
}

int ByteOutsideBlock(Window& w, std::int64_t p) {
  const std::size_t cur = w.currentBuffer;
  const std::size_t other = OtherBuffer(cur);
  const std::int32_t here = w.bytesInBuffer[cur];
  if (p < 1) {
    // Once the next block is loaded it has replaced the previous one, and looking back finds
    // nothing.
    if (w.blockNumber < 2 || w.blockHeld[other] != w.blockNumber - 1) return kNoByte;
    const std::int64_t q = w.bytesInBuffer[other] + p;
    return q >= 1 ? BlockBytes(w, other)[q - 1] : kNoByte;
  }
  // A short block is the file's last: nothing follows it.
  if (here < kBlockSize) return kNoByte;
  LoadNextBlock(w);
  const std::int64_t q = p - here;
  if (q <= w.bytesInBuffer[other]) return BlockBytes(w, other)[q - 1];
  // After a full next block the file may go on; after a short one it ends.
  return w.bytesInBuffer[other] == kBlockSize ? kNotHeld : kNoByte;
}

bool MatchesAcrossBlocks(Window& w, std::int64_t start, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const int b = ByteAt(w, start + static_cast<std::int64_t>(i));
    // The cast keeps a pattern byte such as 0xFF from becoming -1 where char is signed, which
    // would equal kNoByte.
    if (b != static_cast<std::uint8_t>(pattern[i])) return false;
  }
  return true;
}

}  // namespace korvald::window
