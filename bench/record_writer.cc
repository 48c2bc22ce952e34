#include "record_writer.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace korvald::bench {
namespace {

constexpr std::size_t kMinField = 16;  // smallest field line the writer asks for
// A label is written only when this much text can follow it.
constexpr std::size_t kMinTextAfterLabel = 4;
// Room beyond the planned size, so that a record overrunning its length is
// caught by WriteRecord's check instead of writing past the buffer.
constexpr std::size_t kOverrunRoom = 4096;
// Room for a word made of digits: a day or a year.
constexpr std::size_t kScratchSize = 8;

// The end of a field line: the field end and CR LF; without the field end
// when the line is damaged so; after a code when the damage puts one there.
constexpr std::size_t kFieldLineEnd = 1 + kLineEnd.size();
constexpr std::size_t kBadFieldLineEnd = kLineEnd.size();
constexpr std::size_t kCodedFieldLineEnd = kBoldOff.size() + kFieldLineEnd;

// Damaged record number fields: "R#:" then a number 1..kBadCharHeads, one
// of kNotDigits and a number 0..kBadCharTails-1; or a number from
// kMaxRecordNumber + 1 to kLargestTooBig.
constexpr std::uint32_t kBadCharHeads = 9;
constexpr std::string_view kNotDigits = "xlOo-";
constexpr std::uint32_t kBadCharTails = 100;
constexpr unsigned kLargestTooBig = 99999;

// One field line in this many, after the leading fields, is a labelled note.
constexpr std::uint32_t kNotesOneIn = 3;

// Words by the kind of text: one in this many names is a given name, one
// in this many given names a surname.
constexpr std::uint32_t kGivenAmongNamesOneIn = 4;
constexpr std::uint32_t kSurnameAmongGivenOneIn = 5;
// Dates are months, days 1..kDays and years kFirstYear..kFirstYear+kYears-1.
constexpr std::uint32_t kDays = 28;
constexpr unsigned kFirstYear = 1700;
constexpr std::uint32_t kYears = 250;
// Prose: of this many words, one a surname, one a place, one a given name.
constexpr std::uint32_t kProseChoices = 16;

// The text between words, by percent: a styled word «MDBO»word«MDNM», a
// word after a lead code «TS20», a comma, a full stop; otherwise a word.
constexpr std::uint32_t kPercent = 100;
constexpr std::uint32_t kStyledWordBelow = 12;
constexpr std::uint32_t kLeadCodeBelow = kStyledWordBelow + 4;
constexpr std::uint32_t kCommaBelow = kLeadCodeBelow + 3;
constexpr std::uint32_t kFullStopBelow = kCommaBelow + 3;
// Words drawn again while one is too long for the room left, and prose
// words tried for the cut one that pads a field's end.
constexpr int kWordTries = 3;
constexpr int kPadTries = 4;

// The bytes Totals::specialBytes counts.
constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> special{};
  for (const Byte b :
       {Byte{'\r'}, Byte{'\n'}, Byte{'R'}, kCodeOpenByte, kCodeCloseByte, kFieldEndByte}) {
    special[b] = true;
  }
  return special;
}();

std::uint64_t Position(const RecordWriter& w) {
  return static_cast<std::uint64_t>(w.out - w.buffer.data());
}

void PollDamage(RecordWriter& w) { ScheduleDamage(w.damage, w.rng, Position(w)); }

void Count(RecordWriter& w, Damage d) { ++w.totals.damages[static_cast<std::size_t>(d)]; }

void Put(RecordWriter& w, std::string_view s) {
  std::memcpy(w.out, s.data(), s.size());
  w.out += s.size();
}

void PutByte(RecordWriter& w, Byte b) { *w.out++ = b; }

void PutNumber(RecordWriter& w, unsigned n) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  Put(w, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// "R#:" n "·"
void PutNumberField(RecordWriter& w, unsigned n) {
  Put(w, kRecordNumberMark);
  PutNumber(w, n);
  PutByte(w, kFieldEndByte);
}

std::size_t DigitCount(unsigned n) {
  std::size_t count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

std::size_t NumberFieldSize(unsigned n) { return kRecordNumberMark.size() + DigitCount(n) + 1; }

// A word for text of `kind`; a number is written into `scratch`
// (kScratchSize bytes), which the word then views.
std::string_view Word(RecordWriter& w, TextKind kind, char* scratch) {
  switch (kind) {
    case TextKind::kName:
      return RandomBelow(w.rng, kGivenAmongNamesOneIn) == 0 ? RandomPick(w.rng, kGivenNames)
                                                            : RandomPick(w.rng, kSurnames);
    case TextKind::kGiven:
      return RandomBelow(w.rng, kSurnameAmongGivenOneIn) == 0 ? RandomPick(w.rng, kSurnames)
                                                              : RandomPick(w.rng, kGivenNames);
    case TextKind::kDate: {
      const std::uint32_t r = RandomBelow(w.rng, 3);  // month, day or year
      if (r == 0) return RandomPick(w.rng, kMonths);
      const unsigned n =
          r == 1 ? 1 + RandomBelow(w.rng, kDays) : kFirstYear + RandomBelow(w.rng, kYears);
      const auto result = std::to_chars(scratch, scratch + kScratchSize, n);
      return {scratch, static_cast<std::size_t>(result.ptr - scratch)};
    }
    case TextKind::kPlace:
      return RandomBelow(w.rng, 2) == 0 ? RandomPick(w.rng, kPlaces)
                                        : RandomPick(w.rng, kPlaceWords);
    case TextKind::kProse: break;
  }
  const std::uint32_t r = RandomBelow(w.rng, kProseChoices);
  if (r == 0) return RandomPick(w.rng, kSurnames);
  if (r == 1) return RandomPick(w.rng, kPlaces);
  if (r == 2) return RandomPick(w.rng, kGivenNames);
  return RandomPick(w.rng, kProseWords);
}

// Writes exactly `budget` bytes of field text. The text never ends with a
// code, never has a code right after ':' and holds no special byte except
// the injected damage.
void WriteText(RecordWriter& w, std::size_t budget, TextKind kind, bool needWord) {
  bool first = true;
  bool afterDamage = false;  // damage is never adjacent to damage
  char scratch[kScratchSize];
  while (budget > 0) {
    PollDamage(w);
    const Damage d = afterDamage ? Damage::kNone : TakeDamage(w.damage, Slot::kInline);
    if (d != Damage::kNone) {
      unsigned n = 0;
      std::size_t len = 1;
      if (d == Damage::kInlineRecNo) {
        n = 1 + RandomBelow(w.rng, kMaxRecordNumber);
        len = NumberFieldSize(n);
      }
      if (len + 1 <= budget) {  // some text follows the damage
        switch (d) {
          case Damage::kLoneLf: PutByte(w, '\n'); break;
          case Damage::kLoneCr: PutByte(w, '\r'); break;
          case Damage::kTilde: PutByte(w, '~'); break;
          case Damage::kByteFF: PutByte(w, 0xFF); break;
          default: PutNumberField(w, n); break;
        }
        budget -= len;
        needWord = true;
        first = true;
        afterDamage = true;
        Count(w, d);
        continue;
      }
      GiveBackDamage(w.damage, d);
    }

    const std::size_t sep = first ? 0 : 1;
    const std::uint32_t r = RandomBelow(w.rng, kPercent);
    if (!needWord && r < kStyledWordBelow) {  // followed by more text
      const Code& code = RandomPick(w.rng, kStyleCodes);
      const std::string_view word = Word(w, kind, scratch);
      const std::size_t len = sep + code.open.size() + word.size() + code.close.size();
      if (len + 1 <= budget) {
        if (sep) PutByte(w, ' ');
        Put(w, code.open);
        Put(w, word);
        Put(w, code.close);
        budget -= len;
        needWord = true;
        first = false;
        continue;
      }
    } else if (!needWord && r < kLeadCodeBelow) {
      const std::string_view code = RandomPick(w.rng, kLeadCodes);
      const std::string_view word = Word(w, kind, scratch);
      const std::size_t len = sep + code.size() + word.size();
      if (len <= budget) {
        if (sep) PutByte(w, ' ');
        Put(w, code);
        Put(w, word);
        budget -= len;
        first = false;
        continue;
      }
    } else if (!first && r < kFullStopBelow) {
      PutByte(w, static_cast<Byte>(r < kCommaBelow ? ',' : '.'));
      --budget;
      needWord = false;
      continue;
    }
    std::string_view word = Word(w, kind, scratch);
    for (int tries = 0; sep + word.size() > budget && tries < kWordTries; ++tries) {
      word = Word(w, kind, scratch);
    }
    const std::size_t len = sep + word.size();
    if (len > budget) break;
    if (sep) PutByte(w, ' ');
    Put(w, word);
    budget -= len;
    first = false;
    needWord = false;
    afterDamage = false;
  }
  if (budget == 1 || (budget > 1 && !first)) {  // pad with a word cut to fit
    PutByte(w, ' ');
    --budget;
  }
  for (int tries = 0; budget > 0 && tries < kPadTries; ++tries) {
    const std::string_view word = RandomPick(w.rng, kProseWords);
    if (word.size() >= budget) {
      Put(w, word.substr(0, budget));
      budget = 0;
    }
  }
  while (budget > 0) {
    const std::size_t n = budget < kFiller.size() ? budget : kFiller.size();
    Put(w, kFiller.substr(0, n));
    budget -= n;
  }
}

// Writes one field line of exactly `length` bytes (at least kMinField).
void WriteField(RecordWriter& w, std::size_t length, const FieldType& type) {
  PollDamage(w);
  Damage start = TakeDamage(w.damage, Slot::kFieldStart);
  if (start == Damage::kMisplacedRecNo) {
    const unsigned n = 1 + RandomBelow(w.rng, kMaxRecordNumber);
    const std::size_t line = NumberFieldSize(n) + kLineEnd.size();
    if (length >= line + kMinField) {
      PutNumberField(w, n);
      Put(w, kLineEnd);
      length -= line;
      Count(w, start);
    } else {
      GiveBackDamage(w.damage, start);
    }
    start = Damage::kNone;
  }
  if (start != Damage::kNone && type.label.empty()) {
    GiveBackDamage(w.damage, start);
    start = Damage::kNone;
  }

  const Damage end = TakeDamage(w.damage, Slot::kFieldEnd);
  std::size_t endLength = kFieldLineEnd;
  if (end == Damage::kBadLineEnd) endLength = kBadFieldLineEnd;
  if (end == Damage::kCodeAtFieldEnd) endLength = kCodedFieldLineEnd;
  std::size_t budget = length - endLength;

  bool needWord = false;
  if (!type.label.empty() && budget >= type.label.size() + kMinTextAfterLabel) {
    if (start == Damage::kColonCode &&
        budget >= type.label.size() + kBoldOn.size() + kMinTextAfterLabel) {
      Put(w, type.label.substr(0, type.label.size() - 1));  // drop the space
      Put(w, kBoldOn);
      budget -= type.label.size() - 1 + kBoldOn.size();
      needWord = true;
      Count(w, start);
    } else {
      if (start != Damage::kNone) GiveBackDamage(w.damage, start);
      Put(w, type.label);
      budget -= type.label.size();
    }
  } else if (start != Damage::kNone) {
    GiveBackDamage(w.damage, start);
  }

  WriteText(w, budget, type.kind, needWord);

  if (end == Damage::kCodeAtFieldEnd) Put(w, kBoldOff);
  if (end != Damage::kBadLineEnd) PutByte(w, kFieldEndByte);
  Put(w, kLineEnd);
  if (end != Damage::kNone) Count(w, end);
}

bool WriteRecord(RecordWriter& w, std::size_t length, unsigned number) {
  Byte* const start = w.out;
  PollDamage(w);
  const Damage header = TakeDamage(w.damage, Slot::kHeader);
  Put(w, kRecordNumberMark);
  switch (header) {
    case Damage::kRecNoBadChar:
      PutNumber(w, 1 + RandomBelow(w.rng, kBadCharHeads));
      PutByte(w,
              static_cast<Byte>(
                  kNotDigits[RandomBelow(w.rng, static_cast<std::uint32_t>(kNotDigits.size()))]));
      PutNumber(w, RandomBelow(w.rng, kBadCharTails));
      break;
    case Damage::kRecNoEmpty: break;
    case Damage::kRecNoTooBig:
      PutNumber(w, kMaxRecordNumber + 1 + RandomBelow(w.rng, kLargestTooBig - kMaxRecordNumber));
      break;
    default: PutNumber(w, number); break;
  }
  if (header != Damage::kNone) Count(w, header);
  PutByte(w, kFieldEndByte);
  Put(w, kLineEnd);

  std::size_t room = length - static_cast<std::size_t>(w.out - start) - kRecordEnd.size();
  std::size_t index = 0;
  while (room > 0) {
    const FieldType& type =
        index < kLeadingFields.size()
            ? kLeadingFields[index]
            : (RandomBelow(w.rng, kNotesOneIn) == 0 ? kNotesField : kContinuationField);
    std::size_t field = RandomBetween(w.rng, type.minLength, type.maxLength);
    if (field > room || room - field < kMinField) field = room;
    WriteField(w, field, type);
    room -= field;
    ++index;
  }
  Put(w, kRecordEnd);
  if (static_cast<std::size_t>(w.out - start) != length) {
    std::fprintf(stderr, "gen_database: internal error: record of %zu bytes planned as %zu\n",
                 static_cast<std::size_t>(w.out - start), length);
    return false;
  }
  return true;
}

}  // namespace

void AddTotals(Totals& sum, const Totals& more) {
  for (std::size_t i = 0; i < kDamageKinds; ++i) sum.damages[i] += more.damages[i];
  sum.specialBytes += more.specialBytes;
}

void InitRecordWriter(RecordWriter& w, const Options& options) {
  w.seed = options.seed;
  SeedRng(w.rng, 0);
  InitDamageSchedule(w.damage, options.mode);
  w.totals = {};
  w.buffer.clear();
  w.out = nullptr;
}

bool WriteFileRecords(RecordWriter& w, const Plan& plan, const FilePlan& file) {
  // Each file its own stream, so no file depends on another.
  SeedRng(w.rng, w.seed ^ Mix(file.index + 1));
  BeginFileDamage(w.damage, w.rng);
  w.buffer.resize(file.bytes + kOverrunRoom);
  w.out = w.buffer.data();
  for (std::size_t i = 0; i < file.records; ++i) {
    const RecordPlan& record = plan.records[file.firstRecord + i];
    if (!WriteRecord(w, record.length, record.number)) return false;
  }
  for (std::size_t i = 0; i < file.bytes; ++i) w.totals.specialBytes += kSpecialBytes[w.buffer[i]];
  return true;
}

}  // namespace korvald::bench
