/*
 * Keeps the one state behind the in-memory host and gives tests their grip on it. A test resets
 * the host, puts files and links, may plan a fault or a change, runs the program, and then asks
 * what was read, written and left open. Entries share their File with the slots open on it, and a
 * handle stands for a slot plus its generation. The file services call Inject and the Note
 * functions as they work, and there a plan counts operations and comes due.
 */
#include "host/memory/memory_host.h"

#include "host/memory/constants.h"
#include "host/memory/memory_state.h"
#include "host/posix/constants.h"

namespace korvald::host {

// The rules are compiled once, with the POSIX host's constants, and run on
// this host as well: what they take from the constants must be what this
// host says too.
static_assert(memory::kPathSeparator == posix::kPathSeparator);
static_assert(memory::kOtherPathSeparator == posix::kOtherPathSeparator);
static_assert(memory::kBackslashQuotesInArguments == posix::kBackslashQuotesInArguments);
static_assert(memory::kShownBytesMayBeUtf8 == posix::kShownBytesMayBeUtf8);
static_assert(memory::kHostHelpWord == posix::kHostHelpWord);
namespace memory {

HostError Inject(faults::Operation op) {
  if (const HostError error = faults::Inject(op); error != 0) return error;
  PlannedFault& f = TheState().fault;
  // Later failures give the plain error even where the first was a short write. With nth 2,
  // shortWrite and andLater, write 1 runs, write 2 is cut short and write 3 fails with `error`.
  if (f.fired && f.andLater && op == f.kind) return f.error;
  if (!f.armed || op != f.kind || ++f.seen != f.nth) return 0;
  f.armed = false;
  f.fired = true;
  return f.shortWrite && op == faults::Operation::kWrite ? faults::kShortWrite : f.error;
}

State& TheState() {
  static State state;
  return state;
}

std::string_view PathOf(Place place) {
  return place == Place::kData ? kMemoryDataDirectory : kMemoryStartDirectory;
}

std::uint64_t SerialOf(Place place) { return place == Place::kData ? 2 : 1; }

// Byte by byte rather than through memcmp: under a fuzzer every memcmp
// call is intercepted and traced, and the program looks names up by the
// thousand per run.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

Entry* FindEntry(State& s, std::string_view name) {
  for (Entry& e : s.entries) {
    // MakeFile fills the first free entry and names go only in a reset, so nothing named follows;
    // an empty name is thus not found.
    if (e.name.empty()) break;  // the named entries come first
    if (SameName(e.name, name)) return &e;
  }
  return nullptr;
}

Entry* Find(State& s, std::string_view name) {
  Entry* e = FindEntry(s, name);
  if (e == nullptr || e->linkTarget.empty()) return e;
  Entry* target = FindEntry(s, e->linkTarget);
  // A target that is missing or is itself a link gives nullptr: with a linked to b and b to the
  // file c, a finds nothing and b finds c's entry.
  return target != nullptr && target->linkTarget.empty() ? target : nullptr;
}

bool IsLink(State& s, std::string_view name) {
  const Entry* e = FindEntry(s, name);
  return e != nullptr && !e->linkTarget.empty();
}

namespace {

void ApplyChange(State& s) {
  PlannedChange& c = s.change;
  // Disarmed before the lookup, so a plan whose file is missing is spent, with `applied` still
  // false.
  c.armed = false;
  c.dueAfterOpen = false;
  c.dueOn = nullptr;
  Entry* e = Find(s, c.name);
  if (e == nullptr) return;
  c.applied = true;
  if (c.kind == MemoryChangeKind::kReplacedBeforeOpen ||
      c.kind == MemoryChangeKind::kReplacedAfterOpen) {
    // A handle open on the old file keeps it, as after a rename over it;
    // the new file was written later.
    const std::int64_t later = e->file->modified + 1;
    // The entry drops its share of the old File, and slots open on it keep theirs. The raised
    // `modified` makes the version differ even at equal length.
    e->file = std::make_shared<File>(
        File{std::string(c.bytes), kFirstFileSerial + s.nextSerial++, c.access, later, 0});
    return;
  }
  e->file->bytes = c.bytes;
  if (c.kind != MemoryChangeKind::kRewrittenUnseenBeforeOpen) ++e->file->modified;
}

}  // namespace

std::size_t NoteOpenForReading(State& s, std::string_view name) {
  std::size_t at = 0;
  while (at < s.readRecords && !SameName(s.reads[at].name, name)) ++at;
  if (at == s.readRecords && at < s.reads.size()) {
    s.reads[at].name.assign(name);
    ++s.readRecords;
  }
  // A log that is full keeps counting in its last record, under its name.
  if (at == s.reads.size()) at = s.reads.size() - 1;
  ++s.reads[at].opens;
  PlannedChange& c = s.change;
  // An earlier open may have failed before AfterOpenForReading took this up; clearing it keeps the
  // change off a later open.
  c.dueAfterOpen = false;
  // Only opens under the planned name itself count, not those through a link to it. With atOpen 2
  // the first match makes opensSeen 1 and the second makes the change due.
  if (c.armed && SameName(c.name, name) && ++c.opensSeen == c.atOpen) {
    if (c.kind == MemoryChangeKind::kReplacedBeforeOpen ||
        c.kind == MemoryChangeKind::kRewrittenBeforeOpen ||
        c.kind == MemoryChangeKind::kRewrittenUnseenBeforeOpen) {
      ApplyChange(s);
    } else {
      c.dueAfterOpen = true;
    }
  }
  return at;
}

void AfterOpenForReading(State& s, const Slot& slot) {
  PlannedChange& c = s.change;
  if (!c.armed || !c.dueAfterOpen) return;
  if (c.kind != MemoryChangeKind::kRewrittenAtFirstRead) {
    ApplyChange(s);
    return;
  }
  // The plan stays armed but is tied to this slot and generation, so a later open that reuses the
  // slot does not set it off.
  c.dueAfterOpen = false;
  c.dueOn = &slot;
  c.dueGeneration = slot.generation;
}

void NoteRead(State& s, const Slot& slot) {
  // Counted twice: under the name opened and in the file itself, so reads through a link show in
  // the target's own count.
  ++s.reads[slot.readLog].reads;
  ++slot.file->reads;
  PlannedChange& c = s.change;
  if (c.armed && c.dueOn == &slot && c.dueGeneration == slot.generation) ApplyChange(s);
}

void NoteWrite(State& s, const Slot* slot, bool failed) {
  PlannedFault& f = s.fault;
  if (slot == nullptr) return;
  if (failed) {
    // Holding the file keeps its address from being reused, so the comparison below means the same
    // file, through whatever handle. Under `andLater` the failing writes come here and are not
    // counted in writesAfter.
    f.failedWriteTo = slot->file;
  } else if (f.failedWriteTo != nullptr && f.failedWriteTo == slot->file) {
    ++f.writesAfter;
  }
}

Entry* MakeFile(State& s, std::string_view name, AccessBits access) {
  Entry* entry = FindEntry(s, name);
  for (std::size_t i = 0; entry == nullptr && i < s.entries.size(); ++i) {
    if (s.entries[i].name.empty()) entry = &s.entries[i];
  }
  if (entry == nullptr) return nullptr;
  entry->name.assign(name);
  entry->linkTarget.clear();
  // A handle still open on the old file shares it and keeps its bytes.
  entry->file = std::make_shared<File>(File{{}, kFirstFileSerial + s.nextSerial++, access, 0, 0});
  return entry;
}

FileHandle OpenSlot(State& s, HandleKind kind) {
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    Slot& slot = s.slots[i];
    if (slot.kind != HandleKind::kFree) continue;
    slot.kind = kind;
    ++slot.generation;
    slot.position = 0;
    // The generation starts at 0 and is raised first, so slot 3 of 16 gives 16 + 3 = 19 at its
    // first open and 35 at its second. SlotOf undoes this: 19 means slot 3, generation 1, which no
    // longer matches once the slot is opened again.
    return static_cast<FileHandle>(static_cast<std::uint64_t>(slot.generation) * s.slots.size() +
                                   i);
  }
  return kNoFile;
}

Slot* SlotOf(State& s, FileHandle handle) {
  if (handle < 0) return nullptr;
  const auto value = static_cast<std::uint64_t>(handle);
  Slot& slot = s.slots[value % s.slots.size()];
  if (slot.kind == HandleKind::kFree || value / s.slots.size() != slot.generation) return nullptr;
  return &slot;
}

// The generation stays, which is what keeps old handles stale when the slot is taken again. The
// bytes are freed once no entry, slot or fault shares the file.
void FreeSlot(Slot& slot) {
  slot.kind = HandleKind::kFree;
  slot.file.reset();
  slot.position = 0;
}

}  // namespace memory

using memory::TheState;

void ResetMemoryHost() {
  memory::State& s = TheState();
  s.fault = {};
  s.change = {};
  s.lockFailure = 0;
  for (memory::ReadRecord& r : s.reads) r = {};
  s.readRecords = 0;
  s.monotonicMs = 0;
  s.monotonicStep = 0;
  s.exitHandler = nullptr;
  // Storage is given back, not kept for reuse: a test that resets at its
  // end has freed all it allocated (libFuzzer takes more allocations than
  // frees in one input for a leak, and runs the input again to look).
  for (memory::Entry& e : s.entries) {
    std::string().swap(e.name);
    std::string().swap(e.linkTarget);
    e.file.reset();
  }
  // Generations live on, so a handle kept from before the reset stays
  // stale after it.
  for (memory::Slot& slot : s.slots) memory::FreeSlot(slot);
  s.current = memory::Place::kStart;
  // Serials start over, so the same files made in the same order get the same identities after
  // each reset.
  s.nextSerial = 0;
  std::string().swap(s.console);
  s.clock = kMemoryDateTime;
}

bool PutMemoryFile(std::string_view name, std::string_view bytes, AccessBits access) {
  if (name.empty()) return false;
  memory::Entry* entry = memory::MakeFile(TheState(), name, access);
  if (entry == nullptr) return false;
  entry->file->bytes.assign(bytes);
  return true;
}

void PlanMemoryFault(faults::Operation kind, int nth, HostError error, bool shortWrite,
                     bool andLater) {
  memory::PlannedFault& f = TheState().fault;
  // Clears the counts and `fired` of an earlier plan, so a new plan replaces it and counts from
  // here.
  f = {};
  f.armed = true;
  f.kind = kind;
  f.nth = nth;
  f.error = error;
  f.shortWrite = shortWrite;
  f.andLater = andLater;
}

void PlanMemoryLockFailure(HostError error) { TheState().lockFailure = error; }

void SetMemoryExitHandler(void (*handler)(int status)) { TheState().exitHandler = handler; }

bool MemoryFaultFired() { return TheState().fault.fired; }

std::size_t MemoryWritesAfterFailedWrite() { return TheState().fault.writesAfter; }

void PlanMemoryChange(std::string_view name, std::string_view bytes, int atOpen,
                      MemoryChangeKind kind, AccessBits access) {
  memory::PlannedChange& c = TheState().change;
  c = {};
  c.armed = true;
  c.name.assign(name);
  c.bytes.assign(bytes);
  c.atOpen = atOpen;
  c.kind = kind;
  c.access = access;
}

bool MemoryChangeApplied() { return TheState().change.applied; }

MemoryReads MemoryReadsOf(std::string_view name) {
  memory::State& s = TheState();
  MemoryReads got{0, 0, 0};
  for (std::size_t i = 0; i < s.readRecords; ++i) {
    if (memory::SameName(s.reads[i].name, name)) got = {s.reads[i].opens, s.reads[i].reads, 0};
  }
  // Found through a link: after 2 reads as link a and 3 as its target b, asking for a gives reads
  // 2 and fileReads 5.
  if (const memory::Entry* e = memory::Find(s, name); e != nullptr) got.fileReads = e->file->reads;
  return got;
}

bool PutMemoryLink(std::string_view name, std::string_view target) {
  memory::State& s = TheState();
  if (name.empty() || target.empty() || memory::FindEntry(s, name) != nullptr) return false;
  memory::Entry* entry = memory::MakeFile(s, name, kMemoryDefaultAccess);
  if (entry == nullptr) return false;
  // Set last, since MakeFile clears it; the File made with the entry stays but is not what an open
  // reaches.
  entry->linkTarget.assign(target);
  return true;
}

void SetMemoryClockStep(std::int64_t milliseconds) { TheState().monotonicStep = milliseconds; }

void EnterMemoryDataDirectory() { TheState().current = memory::Place::kData; }

bool RewriteMemoryFile(std::string_view name, std::string_view bytes) {
  memory::Entry* e = memory::Find(TheState(), name);
  if (e == nullptr) return false;
  // `modified` is left as it was, so the version changes only with the length.
  e->file->bytes.assign(bytes);
  return true;
}

std::optional<std::string_view> MemoryFile(std::string_view name) {
  const memory::Entry* e = memory::Find(TheState(), name);
  if (e == nullptr) return std::nullopt;
  return std::string_view(e->file->bytes);
}

std::optional<AccessBits> MemoryFileAccess(std::string_view name) {
  const memory::Entry* e = memory::Find(TheState(), name);
  if (e == nullptr) return std::nullopt;
  return e->file->access;
}

std::vector<std::string> MemoryFileNames() {
  std::vector<std::string> names;
  for (const memory::Entry& e : TheState().entries) {
    // Links are listed too, as they have names of their own.
    if (!e.name.empty()) names.push_back(e.name);
  }
  return names;
}

std::string_view MemoryCurrentDirectory() { return memory::PathOf(TheState().current); }

std::size_t MemoryOpenHandles() {
  std::size_t open = 0;
  for (const memory::Slot& slot : TheState().slots) {
    if (slot.kind != memory::HandleKind::kFree) ++open;
  }
  return open;
}

std::string_view MemoryConsoleText() { return TheState().console; }

void SetMemoryDateTime(const DateTime& now) { TheState().clock = now; }

}  // namespace korvald::host
