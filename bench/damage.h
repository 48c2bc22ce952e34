// The damage the generator writes into records: its kinds, the kind of
// place each belongs at (its slot), and when it falls due.
//
// A damage falls due every `mean` bytes on average and then waits in its
// slot until the writer comes to a place of that kind; each slot holds at
// most one. A damage that does not fit where the writer is goes back to
// its slot for the next place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "database_plan.h"
#include "random.h"

namespace korvald::bench {

enum class Slot {
  kInline,      // anywhere inside a field's text
  kFieldStart,  // before a field line, or at its label
  kFieldEnd,    // at the end of a field line
  kHeader,      // the record's own number field
  kCount
};

enum class Damage {
  kNone,
  kLoneLf,          // LF inside a field
  kLoneCr,          // CR inside a field
  kTilde,           // '~' inside a field
  kByteFF,          // 0xFF inside a field
  kInlineRecNo,     // "R#:n·" inside a field
  kMisplacedRecNo,  // an "R#:n·" line in the middle of a record
  kColonCode,       // "Label:«MDBO»..."
  kBadLineEnd,      // field line without the closing ·
  kCodeAtFieldEnd,  // "...«MDNM»·"
  kRecNoBadChar,    // "R#:4x2·"
  kRecNoEmpty,      // "R#:·"
  kRecNoTooBig,     // "R#:40000·"
  kCount
};

inline constexpr std::size_t kDamageKinds = static_cast<std::size_t>(Damage::kCount);
inline constexpr std::size_t kSlotKinds = static_cast<std::size_t>(Slot::kCount);

// For the summary, by Damage.
inline constexpr std::array<const char*, kDamageKinds> kDamageNames = {
    "none",
    "lone LF",
    "lone CR",
    "tilde",
    "0xFF byte",
    "R#: inside field",
    "R#: line inside record",
    "':' before code",
    "line end without field end",
    "code before field end",
    "record number with non-digit",
    "empty record number",
    "record number too big"};

struct DamageSchedule {
  std::uint64_t mean;     // bytes from one damage to the next, on average
  std::uint64_t nextDue;  // the file position at which the next falls due
  std::array<Damage, kSlotKinds> pending;
};

// The mean for `mode`; call BeginFileDamage before the first file.
void InitDamageSchedule(DamageSchedule& s, Mode mode);

// Empties the slots and draws, from `rng`, where the file's first damage
// falls due.
void BeginFileDamage(DamageSchedule& s, Rng& rng);

// Puts every damage due by `position` (the file's bytes written so far)
// into its slot, drawing each from `rng`. One whose slot is taken becomes
// an inline damage instead, or is dropped when the inline slot is taken
// too.
void ScheduleDamage(DamageSchedule& s, Rng& rng, std::uint64_t position);

// Takes the damage waiting in `slot`, or Damage::kNone.
Damage TakeDamage(DamageSchedule& s, Slot slot);

// Puts `d`, taken but not written, back into its slot.
void GiveBackDamage(DamageSchedule& s, Damage d);

}  // namespace korvald::bench
