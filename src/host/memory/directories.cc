/*
 * Keeps directory holds and locks as slots of one shared table, told apart by their kind, while
 * the current directory is a single place in the same state. Holding or locking copies that place
 * into a new slot; returning copies a held slot's place back, and releasing frees the slot.
 * Nothing is stored outside that state but the handle, and for a hold the path, in the caller's
 * struct.
 */
#include "host/directories.h"

#include <cerrno>
#include <cstring>

#include "host/fault_injection.h"
#include "host/memory/memory_state.h"

namespace korvald::host {
namespace {

using memory::HandleKind;
using memory::Place;
using memory::State;
using memory::TheState;

// The directory's full name, with or without one trailing separator.
bool Names(std::string_view path, Place place) {
  const std::string_view full = memory::PathOf(place);
  // The length test also keeps back() off an empty path. "/mem/db/" is one byte longer than
  // "/mem/db" and matches; "/mem/db//" is two longer and does not.
  if (path.size() == full.size() + 1 && path.back() == kPathSeparator) path.remove_suffix(1);
  return path == full;
}

bool LockHeldOn(State& s, Place place) {
  for (const memory::Slot& slot : s.slots) {
    if (slot.kind == HandleKind::kLock && slot.place == place) return true;
  }
  return false;
}

}  // namespace

HostError HoldCurrentDirectory(HeldDirectory& d) {
  // Set before anything can fail, so after an error a release does nothing and a return gives
  // ENOENT.
  d.handle = kNoFile;
  d.path[0] = '\0';
  if (HostError error = memory::Inject(faults::Operation::kCurrentDirectory); error != 0)
    return error;
  State& s = TheState();
  const FileHandle handle = memory::OpenSlot(s, HandleKind::kDirectory);
  if (handle == kNoFile) return EMFILE;
  memory::SlotOf(s, handle)->place = s.current;
  d.handle = handle;
  const std::string_view path = memory::PathOf(s.current);
  // Keeps one byte for the NUL: at most 4095 of the 4096 are copied.
  const std::size_t n = path.size() < d.path.size() - 1 ? path.size() : d.path.size() - 1;
  std::memcpy(d.path.data(), path.data(), n);
  d.path[n] = '\0';
  return 0;
}

HostError ReturnToHeldDirectory(const HeldDirectory& d) {
  if (HostError error = memory::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  if (d.handle == kNoFile) return ENOENT;
  State& s = TheState();
  const memory::Slot* slot = memory::SlotOf(s, d.handle);
  // A handle whose slot is now of another kind, such as a lock, must not move the run.
  if (slot == nullptr || slot->kind != HandleKind::kDirectory) return EBADF;
  s.current = slot->place;
  return 0;
}

void ReleaseHeldDirectory(HeldDirectory& d) {
  if (d.handle != kNoFile) {
    if (memory::Slot* slot = memory::SlotOf(TheState(), d.handle); slot != nullptr) {
      memory::FreeSlot(*slot);
    }
  }
  d.handle = kNoFile;
}

HostError ChangeDirectory(const char* path) {
  if (HostError error = memory::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  // Only full names match: "db" fails with ENOENT even from "/mem".
  for (const Place place : {Place::kStart, Place::kData}) {
    if (Names(path, place)) {
      TheState().current = place;
      return 0;
    }
  }
  return ENOENT;
}

HostError SelectDrive(char) { return ENOENT; }

HostError EnterNamedDirectory(const char* path) { return ChangeDirectory(path); }

LockOutcome LockCurrentDirectory(DirectoryLock& lock) {
  lock.handle = kNoFile;
  State& s = TheState();
  if (s.lockFailure != 0) {
    lock.error = s.lockFailure;
    // Cleared once reported, so the failure hits one attempt and the next proceeds normally.
    s.lockFailure = 0;
    return LockOutcome::kFailed;
  }
  // Any lock slot on this place counts, even one taken by the same caller.
  if (LockHeldOn(s, s.current)) return LockOutcome::kBusy;
  const FileHandle handle = memory::OpenSlot(s, HandleKind::kLock);
  // As on POSIX, a directory that cannot be opened is run unlocked.
  if (handle == kNoFile) return LockOutcome::kUnsupported;
  memory::SlotOf(s, handle)->place = s.current;
  lock.handle = handle;
  return LockOutcome::kHeld;
}

void ReleaseDirectoryLock(DirectoryLock& lock) {
  if (lock.handle != kNoFile) {
    if (memory::Slot* slot = memory::SlotOf(TheState(), lock.handle); slot != nullptr) {
      memory::FreeSlot(*slot);
    }
  }
  // A second release then cannot free a slot that has since been reused.
  lock.handle = kNoFile;
}

std::size_t ShownBytes(std::string_view native, char* out, std::size_t capacity) {
  const std::size_t n = native.size() < capacity ? native.size() : capacity;
  if (n > 0) std::memcpy(out, native.data(), n);
  return n;
}

std::size_t NativeLengthOfShown(std::string_view native, std::size_t shown) {
  return native.size() < shown ? native.size() : shown;
}

}  // namespace korvald::host
