/*
 * Draws at random when a damage falls due and of what kind, and keeps it pending until the writer
 * asks for one of its slot. ScheduleDamage fills slots as the file position grows, TakeDamage
 * empties one and GiveBackDamage refills it. The state is all in the caller's DamageSchedule and
 * Rng.
 */
#include "damage.h"

namespace korvald::bench {
namespace {

constexpr std::uint64_t kDenseDamageMean = 50;
constexpr std::uint64_t kSparseDamageMean = 100 * 1024;

constexpr Slot SlotOf(Damage d) {
  switch (d) {
    case Damage::kMisplacedRecNo:
    case Damage::kColonCode: return Slot::kFieldStart;
    case Damage::kBadLineEnd:
    case Damage::kCodeAtFieldEnd: return Slot::kFieldEnd;
    case Damage::kRecNoBadChar:
    case Damage::kRecNoEmpty:
    case Damage::kRecNoTooBig: return Slot::kHeader;
    default: return Slot::kInline;
  }
}

// Relative frequency of each kind of damage.
constexpr std::array<Damage, 17> kDamageMix = {
    Damage::kLoneLf,      Damage::kLoneLf,         Damage::kLoneCr,       Damage::kLoneCr,
    Damage::kTilde,       Damage::kTilde,          Damage::kByteFF,       Damage::kByteFF,
    Damage::kInlineRecNo, Damage::kMisplacedRecNo, Damage::kColonCode,    Damage::kBadLineEnd,
    Damage::kBadLineEnd,  Damage::kCodeAtFieldEnd, Damage::kRecNoBadChar, Damage::kRecNoEmpty,
    Damage::kRecNoTooBig};

// What a damage whose slot is taken becomes.
constexpr std::array<Damage, 5> kInlineMix = {Damage::kLoneLf, Damage::kLoneCr, Damage::kTilde,
                                              Damage::kByteFF, Damage::kInlineRecNo};

// Uniform in 1 .. 2 * mean - 1, so the mean is `mean`.
std::uint64_t Interval(const DamageSchedule& s, Rng& rng) {
  // For a mean of 50 this gives 1 to 99; being above zero, it moves nextDue forward on each pass
  // in ScheduleDamage.
  return 1 + RandomBelow(rng, static_cast<std::uint32_t>(2 * s.mean - 1));
}

Damage& PendingIn(DamageSchedule& s, Slot slot) {
  return s.pending[static_cast<std::size_t>(slot)];
}

}  // namespace

void InitDamageSchedule(DamageSchedule& s, Mode mode) {
  s.mean = mode == Mode::kDense ? kDenseDamageMean : kSparseDamageMean;
  s.nextDue = 0;
  s.pending.fill(Damage::kNone);
}

void BeginFileDamage(DamageSchedule& s, Rng& rng) {
  s.nextDue = Interval(s, rng);
  s.pending.fill(Damage::kNone);
}

void ScheduleDamage(DamageSchedule& s, Rng& rng, std::uint64_t position) {
  // One call can cover several: from nextDue 40 at position 100, intervals of 30 and 50 lead to
  // 70, then 120, so two are drawn.
  while (position >= s.nextDue) {
    s.nextDue += Interval(s, rng);
    const Damage d = RandomPick(rng, kDamageMix);
    Damage& slot = PendingIn(s, SlotOf(d));
    if (slot == Damage::kNone) {
      slot = d;
      continue;
    }
    // For an inline kind this is the same taken slot, so nothing more is drawn.
    Damage& inlineSlot = PendingIn(s, Slot::kInline);
    if (inlineSlot == Damage::kNone) inlineSlot = RandomPick(rng, kInlineMix);
  }
}

Damage TakeDamage(DamageSchedule& s, Slot slot) {
  Damage& p = PendingIn(s, slot);
  const Damage d = p;
  p = Damage::kNone;
  return d;
}

// Overwrites the slot, so call it before ScheduleDamage can fill it again. Passing kNone would
// clear the inline slot, where SlotOf sends it by default.
void GiveBackDamage(DamageSchedule& s, Damage d) { PendingIn(s, SlotOf(d)) = d; }

}  // namespace korvald::bench
