#include "window/block_reader.h"

#include <cstring>

#include "common/io_failure.h"
#include "host/fault_injection.h"

namespace korvald::window {
namespace {

[[noreturn]] void ReadFailed(host::HostError error) {
  common::IoFailure(host::kCodeDiskRead, common::sites::kReadBlock, error);
}

// At most `wanted` bytes, and none beyond the size the walk began with.
std::size_t Bounded(const BlockReader& r, std::size_t wanted) {
  if (r.left == kSizeUnknown || static_cast<std::uint64_t>(r.left) >= wanted) return wanted;
  return static_cast<std::size_t>(r.left);
}

// One host read of at most `wanted` bytes within the bound; the end of the
// file when the bound is reached.
host::Transfer ReadBounded(BlockReader& r, std::uint8_t* into, std::size_t wanted) {
  const std::size_t allowed = Bounded(r, wanted);
  if (allowed == 0) return {0, 0};
  const host::Transfer n = host::ReadSome(r.file, into, allowed);
  if (n.count > 0 && r.left != kSizeUnknown) r.left -= n.count;
  return n;
}

std::uint8_t* Area(BlockReader& r) { return r.staged[r.area].bytes.data(); }

// Puts what is staged beyond the last block handed out at the front of a
// staging area that holds no block still handed out: where it is when
// nothing was handed out of this area yet, else in the other one.
void MoveRestToFront(BlockReader& r) {
  if (r.next == 0) return;
  const std::size_t rest = r.end - r.next;
  const std::uint8_t* from = Area(r) + r.next;
  r.area ^= 1u;
  std::memcpy(Area(r), from, rest);
  r.next = 0;
  r.end = rest;
}

// Reads on behind what is staged, as much as the area holds; false when
// the read failed.
bool Refill(BlockReader& r) {
  MoveRestToFront(r);
  const host::Transfer n = ReadBounded(r, Area(r) + r.end, kStagingSize - r.end);
  if (n.count < 0) return false;
  if (n.count == 0) r.atEnd = true;
  r.end += static_cast<std::size_t>(n.count);
  return true;
}

// After a failed large read: what is still staged, then the rest of the
// block read on its own, as the block would have been read without the
// staging. The block fills its area from the front.
Block ReadOnItsOwn(BlockReader& r, std::int32_t blockSize) {
  MoveRestToFront(r);
  std::uint8_t* into = Area(r);
  std::size_t have = r.end;
  while (have < static_cast<std::size_t>(blockSize) && !r.atEnd) {
    const host::Transfer n = ReadBounded(r, into + have, static_cast<std::size_t>(blockSize) - have);
    if (n.count < 0) ReadFailed(n.error);
    if (n.count == 0) r.atEnd = true;
    have += static_cast<std::size_t>(n.count);
  }
  r.next = have;
  r.end = have;
  return {into, static_cast<std::int32_t>(have)};
}

}  // namespace

void BeginReading(BlockReader& r, host::FileHandle file, std::int64_t size) {
  r.file = file;
  r.left = size != kSizeUnknown || file == host::kNoFile ? size : host::SizeOf(file);
  if (r.left < 0) r.left = kSizeUnknown;
  r.area = 0;
  r.next = 0;
  r.end = 0;
  r.atEnd = false;
  r.blockByBlock = false;
}

Block ReadNextBlock(BlockReader& r, std::int32_t blockSize) {
  if (const int error = host::faults::Inject(host::faults::Operation::kRead); error != 0) {
    ReadFailed(error);
  }
  const auto block = static_cast<std::size_t>(blockSize);
  // Blocks stay whole across a short large read: it is topped up first.
  while (r.end - r.next < block && !r.atEnd && !r.blockByBlock) {
    if (!Refill(r)) r.blockByBlock = true;
  }
  if (r.blockByBlock) return ReadOnItsOwn(r, blockSize);
  const std::size_t take = r.end - r.next < block ? r.end - r.next : block;
  const Block handedOut = {Area(r) + r.next, static_cast<std::int32_t>(take)};
  r.next += take;
  return handedOut;
}

}  // namespace korvald::window
