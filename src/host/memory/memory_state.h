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
};

// One name of the data directory; empty name: a free entry. Names are
// never removed but all at once, so the named entries are the first ones.
struct Entry {
  std::string name;
  std::shared_ptr<File> file;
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
};

// A failure a test plans: the `nth` operation of `kind` fails.
struct PlannedFault {
  bool armed = false;
  faults::Operation kind = faults::Operation::kOpen;
  int nth = 0;
  int seen = 0;
  HostError error = 0;
  bool shortWrite = false;
};

struct State {
  std::array<Entry, kMemoryFileCapacity> entries;
  PlannedFault fault;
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

// The entry named `name`, or nullptr.
Entry* Find(State& s, std::string_view name);

// Gives `name` a new empty file and returns its entry; nullptr when the
// directory is full.
Entry* MakeFile(State& s, std::string_view name, AccessBits access);

// Takes a free slot for `kind` and returns its handle, or kNoFile when all
// are in use.
FileHandle OpenSlot(State& s, HandleKind kind);

// The slot `handle` was given for, while it is open; else nullptr.
Slot* SlotOf(State& s, FileHandle handle);

void FreeSlot(Slot& slot);

}  // namespace korvald::host::memory
