// Within the in-memory host: the state its services share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "host/fault_injection.h"
#include "host/files.h"
#include "host/memory/memory_host.h"

namespace korvald::host::memory {

enum class Place : std::uint8_t { kStart, kData };

struct File {
  std::string bytes;
  std::uint64_t serial;  // the index of its identity
  AccessBits access;
  // Writes to it that its version shows (modification times): a planned
  // change between the passes counts, RewriteMemoryFile does not.
  std::int64_t modified = 0;
  std::size_t reads = 0;  // through any handle, under any name
};

// One name of the data directory; empty name: a free entry. Names are
// never removed but all at once, so the named entries are the first ones.
// A symbolic link has no file of its own but the name of its target.
struct Entry {
  std::string name;
  std::shared_ptr<File> file;
  std::string linkTarget;
};

enum class HandleKind : std::uint8_t { kFree, kReading, kWriting, kDirectory, kLock };

struct Slot {
  HandleKind kind = HandleKind::kFree;
  // Bumped at every open, so the handle of an earlier open of the slot no
  // longer matches it.
  std::uint32_t generation = 0;
  std::shared_ptr<File> file;   // kReading, kWriting
  std::int64_t position = 0;    // kReading, kWriting
  Place place = Place::kStart;  // kDirectory, kLock
  std::size_t readLog = 0;      // kReading: its name's entry in State::reads
};

// What was read under one name: opens for reading and reads.
struct ReadRecord {
  std::string name;
  std::size_t opens = 0;
  std::size_t reads = 0;
};
inline constexpr std::size_t kReadRecordCapacity = 64;

// A change to a data file a test plans: when the `atOpen`-th open of
// `name` for reading happens, the file gets `bytes`.
struct PlannedChange {
  bool armed = false;
  bool dueAfterOpen = false;  // the open that makes it happen is under way
  // kRewrittenAtFirstRead: the slot, and its generation, of that open.
  const Slot* dueOn = nullptr;
  std::uint32_t dueGeneration = 0;
  bool applied = false;
  std::string name;
  std::string bytes;
  int atOpen = 0;
  int opensSeen = 0;
  MemoryChangeKind kind = MemoryChangeKind::kReplacedBeforeOpen;
  AccessBits access = kMemoryDefaultAccess;  // of a new file made for it
};

// A failure a test plans: the `nth` operation of `kind` fails.
struct PlannedFault {
  bool armed = false;
  faults::Operation kind = faults::Operation::kOpen;
  int nth = 0;
  int seen = 0;
  HostError error = 0;
  bool shortWrite = false;
  bool andLater = false;
  bool fired = false;
  // The file whose write failed, and the writes to it after that.
  std::shared_ptr<File> failedWriteTo;
  std::size_t writesAfter = 0;
};

struct State {
  std::array<Entry, kMemoryFileCapacity> entries;
  PlannedFault fault;
  PlannedChange change;
  HostError lockFailure = 0;  // the next lock fails with it
  std::array<ReadRecord, kReadRecordCapacity> reads;
  std::size_t readRecords = 0;
  std::int64_t monotonicMs = 0;
  std::int64_t monotonicStep = 0;
  void (*exitHandler)(int status) = nullptr;
  std::array<Slot, kMemoryHandleCapacity> slots;
  Place current = Place::kStart;
  std::uint64_t nextSerial = 0;
  std::string console;
  DateTime clock = kMemoryDateTime;
};

State& TheState();

// The test build's failure of this operation, else the planned one: 0 to
// let it run, an error, or faults::kShortWrite.
HostError Inject(faults::Operation op);

// All identities share one volume; the two directories have serials of
// their own below those of files.
inline constexpr std::uint64_t kVolume = 0x4D454D;
inline constexpr std::uint64_t kFirstFileSerial = 16;

std::string_view PathOf(Place place);
std::uint64_t SerialOf(Place place);

// The entry named `name`, or nullptr; a symbolic link is followed (one
// step), so this is the entry holding the file the name leads to.
Entry* Find(State& s, std::string_view name);
// The entry named `name` itself, a symbolic link not followed.
Entry* FindEntry(State& s, std::string_view name);

// True when `name` is a symbolic link.
bool IsLink(State& s, std::string_view name);

// Notes an open of `name` for reading in the read log and returns its
// record's index (for Slot::readLog); applies a change planned for it.
std::size_t NoteOpenForReading(State& s, std::string_view name);
// Applies a change planned to land right after the open just made
// through `slot`, or readies one due at its first read.
void AfterOpenForReading(State& s, const Slot& slot);
void NoteRead(State& s, const Slot& slot);
// A write through `slot` (nullptr: a handle that is no file's), `failed`
// when the planned failure hit it.
void NoteWrite(State& s, const Slot* slot, bool failed);

// Gives `name` a new empty file (a symbolic link of that name becomes
// the file) and returns its entry; nullptr when the directory is full.
Entry* MakeFile(State& s, std::string_view name, AccessBits access);

// Takes a free slot for `kind` and returns its handle, or kNoFile when all
// are in use.
FileHandle OpenSlot(State& s, HandleKind kind);

// The slot `handle` was given for, while it is open; else nullptr.
Slot* SlotOf(State& s, FileHandle handle);

void FreeSlot(Slot& slot);

}  // namespace korvald::host::memory
