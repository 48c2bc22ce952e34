/*
 * Serves opening, reading, writing and closing of files from memory. An open takes a slot in the
 * shared state and hangs the file on it; later calls turn the handle back into that slot, so a
 * stale handle finds nothing. Reads and writes then work on the file's bytes. On the way these
 * calls ask memory::Inject whether to fail, and opens for reading, reads and writes are noted as
 * well, which is where planned changes land.
 */
#include "host/files.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/fault_injection.h"
#include "host/memory/memory_state.h"

namespace korvald::host {
namespace {

using memory::HandleKind;
using memory::Slot;
using memory::State;
using memory::TheState;

constexpr AccessBits kOwnerReadWrite = 0600;
constexpr AccessBits kReadWriteForAll = 0666;
constexpr AccessBits kPermissionBits = 0777;

// Names exist only in the data directory.
memory::Entry* FindHere(State& s, const char* name) {
  return s.current == memory::Place::kData ? memory::Find(s, name) : nullptr;
}

// The bytes of `file` from `offset` on into `into`; the count moved.
std::int64_t CopyOut(const memory::File& file, std::int64_t offset, std::uint8_t* into,
                     std::size_t size) {
  // Callers pass an offset of zero or more: ReadAt turns a negative one away, and a slot's
  // position starts at 0 and grows.
  const auto at = static_cast<std::size_t>(offset);
  // An offset at or past the end moves nothing, as at end of file, and keeps the subtraction below
  // from wrapping. With 10 bytes, offset 8 and size 4, n is 2.
  if (at >= file.bytes.size()) return 0;
  const std::size_t n = file.bytes.size() - at < size ? file.bytes.size() - at : size;
  std::memcpy(into, file.bytes.data() + at, n);
  return static_cast<std::int64_t>(n);
}

// The kind check makes reading through a writing handle, or the reverse, fail, and keeps out
// directory and lock slots, which hold no file.
Slot* SlotFor(FileHandle file, HandleKind kind) {
  Slot* slot = memory::SlotOf(TheState(), file);
  return slot != nullptr && slot->kind == kind ? slot : nullptr;
}

}  // namespace

Opened OpenForReading(const char* name, FileFacts& facts) {
  State& s = TheState();
  const std::size_t log = memory::NoteOpenForReading(s, name);
  // The open is logged by now, so one made to fail here still counts in the read log, and a change
  // due before it has been made.
  if (HostError error = memory::Inject(faults::Operation::kOpen); error != 0)
    return {kNoFile, error};
  const memory::Entry* entry = FindHere(s, name);
  if (entry == nullptr) return {kNoFile, ENOENT};
  const FileHandle handle = memory::OpenSlot(s, HandleKind::kReading);
  if (handle == kNoFile) return {kNoFile, EMFILE};
  Slot* slot = memory::SlotOf(s, handle);
  slot->file = entry->file;
  slot->readLog = log;
  // Before the facts are taken: a name given to a new file here leaves the slot on the old one,
  // and the facts describe what the handle reads.
  memory::AfterOpenForReading(s, *slot);
  FactsOf(handle, facts);
  // FactsOf overwrites the whole of `facts`, so this has to come after it.
  facts.reachedByLink = memory::IsLink(s, name);
  return {handle, 0};
}

Opened CreateNewFile(const char* name, AccessBits like) {
  if (HostError error = memory::Inject(faults::Operation::kCreate); error != 0)
    return {kNoFile, error};
  State& s = TheState();
  // The start directory takes no file: an output made anywhere but the data
  // directory fails the run rather than passing unseen.
  if (s.current != memory::Place::kData) return {kNoFile, EACCES};
  if (*name == '\0') return {kNoFile, ENOENT};
  // Taken before the name, so a full handle table leaves the old file named.
  const FileHandle handle = memory::OpenSlot(s, HandleKind::kWriting);
  if (handle == kNoFile) return {kNoFile, EMFILE};
  Slot* slot = memory::SlotOf(s, handle);
  // `like` can take bits away from 0666 but not the owner's two: 0440 gives 0666 & 0640 = 0640,
  // and 0755 gives 0644, without execute bits.
  const memory::Entry* entry =
      memory::MakeFile(s, name, kReadWriteForAll & (like | kOwnerReadWrite));
  if (entry == nullptr) {
    // Without this the handle would stay taken though the caller got none.
    memory::FreeSlot(*slot);
    return {kNoFile, ENOSPC};
  }
  slot->file = entry->file;
  return {handle, 0};
}

HostError LimitAccess(FileHandle file, AccessBits like) {
  Slot* slot = memory::SlotOf(TheState(), file);
  if (slot == nullptr || slot->file == nullptr) return EBADF;
  slot->file->access &= (like | kOwnerReadWrite);
  return 0;
}

AccessBits AccessOf(FileHandle file) {
  const Slot* slot = memory::SlotOf(TheState(), file);
  if (slot == nullptr || slot->file == nullptr) return kNoAccessLimit;
  return slot->file->access & kPermissionBits;
}

std::int64_t SizeOf(FileHandle file) {
  const Slot* slot = memory::SlotOf(TheState(), file);
  if (slot == nullptr || slot->file == nullptr) return -1;
  return static_cast<std::int64_t>(slot->file->bytes.size());
}

// Only the writes a test makes visible count (memory_state.h).
bool VersionOf(FileHandle file, FileVersion& version) {
  const Slot* slot = memory::SlotOf(TheState(), file);
  if (slot == nullptr || slot->file == nullptr) return false;
  version = {static_cast<std::int64_t>(slot->file->bytes.size()), slot->file->modified, 0};
  return true;
}

bool IdentityOf(FileHandle file, FileIdentity& identity) {
  const Slot* slot = memory::SlotOf(TheState(), file);
  if (slot == nullptr) return false;
  // A directory or lock handle has no file and is known by its place, whose serial, 1 or 2, lies
  // below those of files.
  const std::uint64_t serial = slot->file != nullptr ? slot->file->serial : SerialOf(slot->place);
  identity = {memory::kVolume, serial};
  return true;
}

bool IdentityOfName(const char* name, FileIdentity& identity) {
  State& s = TheState();
  const memory::Entry* entry =
      s.current == memory::Place::kData ? memory::FindEntry(s, name) : nullptr;
  if (entry == nullptr) return false;
  identity = {memory::kVolume, entry->file->serial};
  return true;
}

bool IsSymbolicLink(const char* name) {
  State& s = TheState();
  return s.current == memory::Place::kData && memory::IsLink(s, name);
}

bool FactsOf(FileHandle file, FileFacts& facts) {
  facts = {{}, {}, AccessOf(file), false, false, false};
  facts.identityKnown = IdentityOf(file, facts.identity);
  facts.versionKnown = VersionOf(file, facts.version);
  return facts.identityKnown || facts.versionKnown;
}

Transfer ReadSome(FileHandle file, std::uint8_t* into, std::size_t size) {
  if (HostError error = memory::Inject(faults::Operation::kRead); error != 0) return {-1, error};
  Slot* slot = SlotFor(file, HandleKind::kReading);
  if (slot == nullptr) return {-1, EBADF};
  // Noted before the copy, so a rewrite planned for the first read is already in the bytes this
  // read returns.
  memory::NoteRead(TheState(), *slot);
  const std::int64_t n = CopyOut(*slot->file, slot->position, into, size);
  slot->position += n;
  return {n, 0};
}

Transfer ReadAt(FileHandle file, std::int64_t offset, std::uint8_t* into, std::size_t size) {
  if (HostError error = memory::Inject(faults::Operation::kRead); error != 0) return {-1, error};
  const Slot* slot = SlotFor(file, HandleKind::kReading);
  if (slot == nullptr) return {-1, EBADF};
  memory::NoteRead(TheState(), *slot);
  if (offset < 0) return {-1, EINVAL};
  return {CopyOut(*slot->file, offset, into, size), 0};
}

Transfer WriteSome(FileHandle file, const std::uint8_t* from, std::size_t size) {
  std::size_t stored = size;
  const HostError injected = memory::Inject(faults::Operation::kWrite);
  Slot* slot = SlotFor(file, HandleKind::kWriting);
  // Told of the failure before any return, so writes to the same file after it can be counted; a
  // short write counts as failed too.
  memory::NoteWrite(TheState(), slot, injected != 0);
  if (injected != 0) {
    if (injected != faults::kShortWrite) return {-1, injected};
    // Half, rounded down: 5 bytes store 2, and 1 byte stores none yet reports no error.
    stored = size / 2;
  }
  if (slot == nullptr) return {-1, EBADF};
  std::string& bytes = slot->file->bytes;
  const auto at = static_cast<std::size_t>(slot->position);
  if (bytes.size() < at + stored) bytes.resize(at + stored);
  if (stored > 0) std::memcpy(bytes.data() + at, from, stored);
  slot->position += static_cast<std::int64_t>(stored);
  return {static_cast<std::int64_t>(stored), 0};
}

HostError CloseFile(FileHandle file) {
  Slot* slot = memory::SlotOf(TheState(), file);
  // As on POSIX, the handle is gone even when its close reports a failure.
  const HostError injected = memory::Inject(faults::Operation::kClose);
  if (slot == nullptr) return injected != 0 ? injected : EBADF;
  memory::FreeSlot(*slot);
  return injected;
}

// Does not ask memory::Inject, so it is not counted as an operation and has no failure to report;
// a stale handle is ignored.
void Release(FileHandle file) {
  if (Slot* slot = memory::SlotOf(TheState(), file); slot != nullptr) memory::FreeSlot(*slot);
}

}  // namespace korvald::host
