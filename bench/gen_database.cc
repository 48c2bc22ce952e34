// gen_database: writes a synthetic record database for benchmarking.
//
//   gen_database DIR [--size SIZE] [--mode unique|dup|dense] [--seed N]
//                    [--file-size SIZE] [--jobs N]
//
// SIZE is a byte count with an optional K, M or G suffix (powers of 1024).
// The output is a deterministic function of the options. DIR is created if
// needed; data files already in it (QARBOnnn.DAT, QARBO.DAT) are removed
// first so that no stale file stays part of the database.
//
// Modes:
//   unique  every record number is used once; about one damage per 100 KiB
//   dup     like unique, but about 1% of the records reuse an earlier number
//   dense   one damage about every 50 bytes
//
// Records are whole within a file. Files are filled to --file-size (default
// 4M) and numbered QARBO000.DAT, QARBO001.DAT, ...; the last file written is
// QARBO.DAT. There is always at least QARBO000.DAT and QARBO.DAT, so a small
// database is split in two. The total size is exact. Files are generated on up to --jobs
// threads; the output does not depend on their number.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Byte = unsigned char;

// Code page 437: 0xFA · ends a field line, 0xAE « and 0xAF » enclose a code.
constexpr Byte kFieldEndByte = 0xFA;

constexpr unsigned kMaxRecordNumber = 32767;
constexpr std::size_t kMinRecord = 64;   // smallest record the planner asks for
constexpr std::size_t kMinField = 16;    // smallest field line the planner asks for
constexpr std::size_t kSmallRecordAverage = 2560;
constexpr unsigned kMaxNumberedFiles = 1000;

// splitmix64: a fixed algorithm, so the output is the same with every
// standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(mix(seed)) {}

  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix(state_);
  }

  // Uniform in [0, n); n must be positive.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }

  // Uniform in [lo, hi].
  std::size_t between(std::size_t lo, std::size_t hi) {
    if (hi <= lo) return lo;
    const std::uint64_t span = hi - lo + 1;
    return lo + static_cast<std::size_t>(next() % span);
  }

  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

enum class Mode { kUnique, kDup, kDense };

// Damage is injected at the kind of place where it belongs.
enum class Slot { kInline, kFieldStart, kFieldEnd, kHeader, kCount };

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

constexpr std::size_t kDamageKinds = static_cast<std::size_t>(Damage::kCount);
constexpr std::size_t kSlotKinds = static_cast<std::size_t>(Slot::kCount);

constexpr std::array<const char*, kDamageKinds> kDamageNames = {
    "none",          "lone LF",          "lone CR",        "tilde",
    "0xFF byte",     "R#: inside field", "R#: line inside record",
    "':' before code", "line end without field end", "code before field end",
    "record number with non-digit", "empty record number",
    "record number too big"};

constexpr Slot slot_of(Damage d) {
  switch (d) {
    case Damage::kMisplacedRecNo:
    case Damage::kColonCode:
      return Slot::kFieldStart;
    case Damage::kBadLineEnd:
    case Damage::kCodeAtFieldEnd:
      return Slot::kFieldEnd;
    case Damage::kRecNoBadChar:
    case Damage::kRecNoEmpty:
    case Damage::kRecNoTooBig:
      return Slot::kHeader;
    default:
      return Slot::kInline;
  }
}

// Relative frequency of each kind of damage.
constexpr std::array<Damage, 17> kDamageMix = {
    Damage::kLoneLf,        Damage::kLoneLf,          Damage::kLoneCr,
    Damage::kLoneCr,        Damage::kTilde,           Damage::kTilde,
    Damage::kByteFF,        Damage::kByteFF,          Damage::kInlineRecNo,
    Damage::kMisplacedRecNo, Damage::kColonCode,      Damage::kBadLineEnd,
    Damage::kBadLineEnd,    Damage::kCodeAtFieldEnd,  Damage::kRecNoBadChar,
    Damage::kRecNoEmpty,    Damage::kRecNoTooBig};

constexpr std::array<Damage, 5> kInlineMix = {
    Damage::kLoneLf, Damage::kLoneCr, Damage::kTilde, Damage::kByteFF,
    Damage::kInlineRecNo};

// Word lists. Text is code page 437: \x81 ü, \x82 é, \x84 ä, \x87 ç,
// \x94 ö, \xe1 ß. None of them is a byte the checker treats specially.
constexpr std::array<std::string_view, 32> kSurnames = {
    "Smith",   "Roberts", "Richards",  "M\x81ller", "Brown",    "Rowe",
    "Fraser",  "Taylor",  "Reynolds",  "Gr\x94\xe1" "er",   "Harris",   "Morris",
    "Carter",  "Rossi",   "Ferrari",   "Baker",     "J\x84ger", "Wright",
    "Robinson", "Price",  "Schr\x94" "der", "Martin", "Russell", "Parker",
    "Turner",  "Ramsay",  "Dupr\x82",  "Laurent",   "Moreau",   "Garcia",
    "Rivera",  "Hughes"};

constexpr std::array<std::string_view, 28> kGivenNames = {
    "John",   "Mary",     "Robert", "Rose",    "Ruth",   "William",
    "Sarah",  "Richard",  "Anna",   "Thomas",  "Fran\x87ois", "Marie",
    "Henry",  "Rebecca",  "George", "Rachel",  "Edward", "Margaret",
    "Ren\x82" "e",  "Peter",   "Elizabeth", "Raymond", "Jane",  "Charles",
    "Ralph",  "Emily",    "Arthur", "Grace"};

constexpr std::array<std::string_view, 24> kPlaces = {
    "London",   "Richmond", "Reading",  "Bristol",  "York",     "Rouen",
    "Paris",    "Rome",     "Hamburg",  "M\x81nchen", "Dublin", "Rotterdam",
    "Norwich",  "Exeter",   "Bremen",   "Lyon",     "Ripon",    "Oxford",
    "Carlisle", "Durham",   "Rugby",    "Bath",     "Lincoln",  "Rye"};

constexpr std::array<std::string_view, 12> kPlaceWords = {
    "parish", "of",  "near", "county", "street", "Road",
    "River",  "farm", "mill", "St.",    "Mary's", "Row"};

constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::array<std::string_view, 64> kProseWords = {
    "the",      "of",       "and",      "in",       "to",        "a",
    "was",      "his",      "her",      "from",     "at",        "by",
    "with",     "for",      "on",       "as",       "recorded",  "register",
    "entry",    "baptism",  "marriage", "burial",   "witness",   "son",
    "daughter", "wife",     "widow",    "labourer", "farmer",    "merchant",
    "clerk",    "servant",  "years",    "aged",     "about",     "copy",
    "original", "page",     "see",      "also",     "letter",    "dated",
    "census",   "household", "Rector",  "Rev.",     "Registry",  "Record",
    "REGISTER", "Roll",     "returned", "moved",    "later",     "church",
    "stated",   "unclear",  "reading",  "probably", "brother",   "sister",
    "mentioned", "will",    "estate",   "Roman"};

struct Code {
  std::string_view open;
  std::string_view close;
};

// Paired style codes wrap a word; lead codes precede one.
constexpr std::array<Code, 4> kStyleCodes = {{
    {"\xae" "MDBO\xaf", "\xae" "MDNM\xaf"},
    {"\xae" "MDUL\xaf", "\xae" "MDNM\xaf"},
    {"\xae" "MDIT\xaf", "\xae" "MDNM\xaf"},
    {"\xae" "MDBO\xaf", "\xae" "MDNM\xaf"},
}};

constexpr std::array<std::string_view, 5> kLeadCodes = {
    "\xae" "TS20\xaf", "\xae" "TS5\xaf", "\xae" "LD=\xaf", "\xae" "LD.\xaf",
    "\xae" "IN2\xaf"};

constexpr std::string_view kBoldOn = "\xae" "MDBO\xaf";
constexpr std::string_view kBoldOff = "\xae" "MDNM\xaf";
constexpr std::string_view kRecordEnd = "\xae" "PG\xaf\r\n";

// Letters that pad a field to its exact length when no word is long enough.
constexpr std::string_view kFiller =
    "etaoinshrdlucmfwypvbgkqjxzetaoinshrdlucmfwypvbgkqjxzetaoinshrdlu";

enum class Kind { kName, kGiven, kDate, kPlace, kProse };

struct FieldType {
  std::string_view label;  // empty: a continuation line without label
  Kind kind;
  std::size_t min_len;
  std::size_t max_len;
};

// The fields a record starts with; longer records continue with notes.
constexpr std::array<FieldType, 14> kLeadingFields = {{
    {"Surname: ", Kind::kName, 16, 36},
    {"Given names: ", Kind::kGiven, 20, 48},
    {"Born: ", Kind::kDate, 16, 28},
    {"Birthplace: ", Kind::kPlace, 20, 56},
    {"Father: ", Kind::kGiven, 16, 44},
    {"Mother: ", Kind::kGiven, 16, 44},
    {"Occupation: ", Kind::kProse, 20, 48},
    {"Married: ", Kind::kDate, 16, 28},
    {"Spouse: ", Kind::kName, 16, 44},
    {"Residence: ", Kind::kPlace, 24, 72},
    {"Died: ", Kind::kDate, 16, 28},
    {"Buried: ", Kind::kPlace, 20, 56},
    {"Source: ", Kind::kProse, 32, 120},
    {"Reference: ", Kind::kProse, 20, 48},
}};

constexpr FieldType kNotesField = {"Notes: ", Kind::kProse, 40, 220};
constexpr FieldType kContinuationField = {"", Kind::kProse, 30, 200};

struct Options {
  std::string dir;
  std::uint64_t size = std::uint64_t{1} << 30;
  Mode mode = Mode::kUnique;
  std::uint64_t seed = 1;
  std::uint64_t file_size = std::uint64_t{4} << 20;
};

bool is_data_file_name(const char* name) {
  if (std::strcmp(name, "QARBO.DAT") == 0) return true;
  if (std::strlen(name) != 12 || std::strncmp(name, "QARBO", 5) != 0 ||
      std::strcmp(name + 8, ".DAT") != 0) {
    return false;
  }
  for (int i = 5; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool prepare_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "gen_database: cannot create %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "gen_database: cannot open directory %s: %s\n",
                 dir.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<std::string> stale;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    if (is_data_file_name(entry->d_name)) stale.emplace_back(entry->d_name);
  }
  const int read_errno = errno;
  if (::closedir(d) != 0) {
    std::fprintf(stderr, "gen_database: closing directory %s: %s\n",
                 dir.c_str(), std::strerror(errno));
    return false;
  }
  if (read_errno != 0) {
    std::fprintf(stderr, "gen_database: reading directory %s: %s\n",
                 dir.c_str(), std::strerror(read_errno));
    return false;
  }
  for (const auto& name : stale) {
    const std::string path = dir + "/" + name;
    if (::unlink(path.c_str()) != 0) {
      std::fprintf(stderr, "gen_database: cannot remove %s: %s\n",
                   path.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

struct Totals {
  std::array<std::uint64_t, kDamageKinds> damages{};
  std::uint64_t special_bytes = 0;

  void add(const Totals& other) {
    for (std::size_t i = 0; i < kDamageKinds; ++i) damages[i] += other.damages[i];
    special_bytes += other.special_bytes;
  }
};

struct RecordPlan {
  std::size_t length;
  unsigned number;
};

struct FilePlan {
  std::size_t first_record;
  std::size_t records;
  std::size_t bytes;
  unsigned index;
  bool last;
};

// Record lengths, record numbers and file boundaries, decided up front so
// that the files can be written independently of each other.
struct Plan {
  std::vector<RecordPlan> records;
  std::vector<FilePlan> files;
  std::uint64_t repeated = 0;
};

bool make_plan(const Options& options, Plan& plan) {
  Rng rng(options.seed);
  std::uint64_t count = options.size / kSmallRecordAverage;
  if (count < 2) count = 2;
  if (count > kMaxRecordNumber) count = kMaxRecordNumber;
  plan.records.reserve(static_cast<std::size_t>(count));

  std::uint64_t remaining = options.size;
  unsigned next_number = 1;
  FilePlan file{0, 0, 0, 0, false};
  for (std::uint64_t left = count; left > 0; --left) {
    std::uint64_t length = remaining;
    if (left > 1) {
      const std::uint64_t average = remaining / left;
      length = rng.between(static_cast<std::size_t>(average / 2),
                           static_cast<std::size_t>(average + average / 2));
      const std::uint64_t most = remaining - (left - 1) * kMinRecord;
      if (length > most) length = most;
      if (length < kMinRecord) length = kMinRecord;
    }
    unsigned number = 0;
    if (options.mode == Mode::kDup && next_number > 1 && rng.below(100) == 0) {
      number = 1 + rng.below(next_number - 1);
      ++plan.repeated;
    } else {
      number = next_number++;
    }
    plan.records.push_back({static_cast<std::size_t>(length), number});
    remaining -= length;
    ++file.records;
    file.bytes += static_cast<std::size_t>(length);

    const bool last = left == 1;
    if (last || (file.bytes >= options.file_size && remaining >= options.file_size / 4)) {
      file.last = last;
      if (!last && file.index + 1 >= kMaxNumberedFiles) {
        std::fprintf(stderr, "gen_database: more than %u files needed; use a bigger --file-size\n",
                     kMaxNumberedFiles);
        return false;
      }
      plan.files.push_back(file);
      file = FilePlan{plan.records.size(), 0, 0, file.index + 1, false};
    }
  }

  // A database has QARBO000.DAT before QARBO.DAT: split a lone file in two.
  if (plan.files.size() == 1) {
    const FilePlan whole = plan.files[0];
    std::size_t split = 1;
    std::size_t bytes = plan.records[0].length;
    while (split + 1 < whole.records && bytes < whole.bytes / 2) {
      bytes += plan.records[split].length;
      ++split;
    }
    plan.files = {FilePlan{0, split, bytes, 0, false},
                  FilePlan{split, whole.records - split, whole.bytes - bytes, 1, true}};
  }
  return true;
}

// Generates and writes data files. Each file's content depends only on the
// seed and the file's plan.
class FileWriter {
 public:
  FileWriter(const Options& options, Totals& totals)
      : options_(options),
        totals_(totals),
        rng_(0),
        damage_mean_(options.mode == Mode::kDense ? 50 : 100 * 1024) {
    for (const int c : {0x0D, 0x0A, 0x52, 0xAE, 0xAF, 0xFA}) special_[static_cast<Byte>(c)] = true;
  }

  bool write(const Plan& plan, const FilePlan& file);

 private:
  std::uint64_t position() const {
    return static_cast<std::uint64_t>(out_ - buffer_.data());
  }
  std::uint64_t interval() {
    return 1 + rng_.below(static_cast<std::uint32_t>(2 * damage_mean_ - 1));
  }

  void poll();
  Damage take(Slot slot);
  void give_back(Damage d) { pending_[static_cast<std::size_t>(slot_of(d))] = d; }
  void count(Damage d) { ++totals_.damages[static_cast<std::size_t>(d)]; }

  void put(std::string_view s) {
    std::memcpy(out_, s.data(), s.size());
    out_ += s.size();
  }
  void put(Byte b) { *out_++ = b; }
  void put_number(unsigned n) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  }
  static std::size_t digit_count(unsigned n) {
    std::size_t count = 1;
    while (n >= 10) {
      n /= 10;
      ++count;
    }
    return count;
  }

  bool write_record(std::size_t length, unsigned number);
  void write_field(std::size_t length, const FieldType& type);
  void write_text(std::size_t budget, Kind kind, bool need_word);
  std::string_view word(Kind kind, char* scratch);

  const Options& options_;
  Totals& totals_;
  Rng rng_;
  std::uint64_t damage_mean_;
  std::uint64_t next_damage_ = 0;
  std::array<Damage, kSlotKinds> pending_{};
  std::array<bool, 256> special_{};
  std::vector<Byte> buffer_;
  Byte* out_ = nullptr;
};

// Schedules every damage whose position has been reached. Each slot holds at
// most one pending damage; when its slot is busy, an inline damage is used.
void FileWriter::poll() {
  const std::uint64_t pos = position();
  while (pos >= next_damage_) {
    next_damage_ += interval();
    Damage d = rng_.pick(kDamageMix);
    auto& slot = pending_[static_cast<std::size_t>(slot_of(d))];
    if (slot == Damage::kNone) {
      slot = d;
      continue;
    }
    auto& inline_slot = pending_[static_cast<std::size_t>(Slot::kInline)];
    if (inline_slot == Damage::kNone) inline_slot = rng_.pick(kInlineMix);
  }
}

Damage FileWriter::take(Slot slot) {
  auto& p = pending_[static_cast<std::size_t>(slot)];
  const Damage d = p;
  p = Damage::kNone;
  return d;
}

bool FileWriter::write_record(std::size_t length, unsigned number) {
  Byte* const start = out_;
  poll();
  const Damage header = take(Slot::kHeader);
  put("R#:");
  switch (header) {
    case Damage::kRecNoBadChar:
      put_number(1 + rng_.below(9));
      put(static_cast<Byte>("xlOo-"[rng_.below(5)]));
      put_number(rng_.below(100));
      break;
    case Damage::kRecNoEmpty:
      break;
    case Damage::kRecNoTooBig:
      put_number(kMaxRecordNumber + 1 + rng_.below(99999 - kMaxRecordNumber));
      break;
    default:
      put_number(number);
      break;
  }
  if (header != Damage::kNone) count(header);
  put(kFieldEndByte);
  put("\r\n");

  std::size_t room = length - static_cast<std::size_t>(out_ - start) - kRecordEnd.size();
  std::size_t index = 0;
  while (room > 0) {
    const FieldType& type =
        index < kLeadingFields.size()
            ? kLeadingFields[index]
            : (rng_.below(3) == 0 ? kNotesField : kContinuationField);
    std::size_t field = rng_.between(type.min_len, type.max_len);
    if (field > room || room - field < kMinField) field = room;
    write_field(field, type);
    room -= field;
    ++index;
  }
  put(kRecordEnd);
  if (static_cast<std::size_t>(out_ - start) != length) {
    std::fprintf(stderr, "gen_database: internal error: record of %zu bytes planned as %zu\n",
                 static_cast<std::size_t>(out_ - start), length);
    return false;
  }
  return true;
}

// Writes one field line of exactly `length` bytes (at least kMinField).
void FileWriter::write_field(std::size_t length, const FieldType& type) {
  poll();
  Damage start = take(Slot::kFieldStart);
  if (start == Damage::kMisplacedRecNo) {
    const unsigned n = 1 + rng_.below(kMaxRecordNumber);
    const std::size_t line = 3 + digit_count(n) + 3;
    if (length >= line + kMinField) {
      put("R#:");
      put_number(n);
      put(kFieldEndByte);
      put("\r\n");
      length -= line;
      count(start);
    } else {
      give_back(start);
    }
    start = Damage::kNone;
  }
  if (start != Damage::kNone && type.label.empty()) {
    give_back(start);
    start = Damage::kNone;
  }

  const Damage end = take(Slot::kFieldEnd);
  std::size_t end_len = 3;
  if (end == Damage::kBadLineEnd) end_len = 2;
  if (end == Damage::kCodeAtFieldEnd) end_len = 3 + kBoldOff.size();
  std::size_t budget = length - end_len;

  bool need_word = false;
  if (!type.label.empty() && budget >= type.label.size() + 4) {
    if (start == Damage::kColonCode && budget >= type.label.size() + kBoldOn.size() + 4) {
      put(type.label.substr(0, type.label.size() - 1));  // drop the space
      put(kBoldOn);
      budget -= type.label.size() - 1 + kBoldOn.size();
      need_word = true;
      count(start);
    } else {
      if (start != Damage::kNone) give_back(start);
      put(type.label);
      budget -= type.label.size();
    }
  } else if (start != Damage::kNone) {
    give_back(start);
  }

  write_text(budget, type.kind, need_word);

  if (end == Damage::kCodeAtFieldEnd) put(kBoldOff);
  if (end != Damage::kBadLineEnd) put(kFieldEndByte);
  put("\r\n");
  if (end != Damage::kNone) count(end);
}

std::string_view FileWriter::word(Kind kind, char* scratch) {
  switch (kind) {
    case Kind::kName:
      return rng_.below(4) == 0 ? rng_.pick(kGivenNames) : rng_.pick(kSurnames);
    case Kind::kGiven:
      return rng_.below(5) == 0 ? rng_.pick(kSurnames) : rng_.pick(kGivenNames);
    case Kind::kDate: {
      const std::uint32_t r = rng_.below(3);
      if (r == 0) return rng_.pick(kMonths);
      const unsigned n = r == 1 ? 1 + rng_.below(28) : 1700 + rng_.below(250);
      const auto result = std::to_chars(scratch, scratch + 8, n);
      return {scratch, static_cast<std::size_t>(result.ptr - scratch)};
    }
    case Kind::kPlace:
      return rng_.below(2) == 0 ? rng_.pick(kPlaces) : rng_.pick(kPlaceWords);
    case Kind::kProse:
      break;
  }
  const std::uint32_t r = rng_.below(16);
  if (r == 0) return rng_.pick(kSurnames);
  if (r == 1) return rng_.pick(kPlaces);
  if (r == 2) return rng_.pick(kGivenNames);
  return rng_.pick(kProseWords);
}

// Writes exactly `budget` bytes of field text. The text never ends with a
// code, never has a code right after ':' and holds no special byte except
// the injected damage.
void FileWriter::write_text(std::size_t budget, Kind kind, bool need_word) {
  bool first = true;
  bool after_damage = false;  // damage is never adjacent to damage
  char scratch[8];
  while (budget > 0) {
    poll();
    const Damage d = after_damage ? Damage::kNone : take(Slot::kInline);
    if (d != Damage::kNone) {
      unsigned n = 0;
      std::size_t len = 1;
      if (d == Damage::kInlineRecNo) {
        n = 1 + rng_.below(kMaxRecordNumber);
        len = 3 + digit_count(n) + 1;
      }
      if (len + 1 <= budget) {  // some text follows the damage
        switch (d) {
          case Damage::kLoneLf: put('\n'); break;
          case Damage::kLoneCr: put('\r'); break;
          case Damage::kTilde: put('~'); break;
          case Damage::kByteFF: put(0xFF); break;
          default:
            put("R#:");
            put_number(n);
            put(kFieldEndByte);
            break;
        }
        budget -= len;
        need_word = true;
        first = true;
        after_damage = true;
        count(d);
        continue;
      }
      give_back(d);
    }

    const std::size_t sep = first ? 0 : 1;
    const std::uint32_t r = rng_.below(100);
    if (!need_word && r < 12) {  // «MDBO»word«MDNM», followed by more text
      const Code& code = rng_.pick(kStyleCodes);
      const std::string_view w = word(kind, scratch);
      const std::size_t len = sep + code.open.size() + w.size() + code.close.size();
      if (len + 1 <= budget) {
        if (sep) put(' ');
        put(code.open);
        put(w);
        put(code.close);
        budget -= len;
        need_word = true;
        first = false;
        continue;
      }
    } else if (!need_word && r < 16) {  // «TS20»word
      const std::string_view code = rng_.pick(kLeadCodes);
      const std::string_view w = word(kind, scratch);
      const std::size_t len = sep + code.size() + w.size();
      if (len <= budget) {
        if (sep) put(' ');
        put(code);
        put(w);
        budget -= len;
        first = false;
        continue;
      }
    } else if (!first && r < 22) {
      put(static_cast<Byte>(r < 19 ? ',' : '.'));
      --budget;
      need_word = false;
      continue;
    }
    std::string_view w = word(kind, scratch);
    for (int tries = 0; sep + w.size() > budget && tries < 3; ++tries) w = word(kind, scratch);
    const std::size_t len = sep + w.size();
    if (len > budget) break;
    if (sep) put(' ');
    put(w);
    budget -= len;
    first = false;
    need_word = false;
    after_damage = false;
  }
  if (budget == 1 || (budget > 1 && !first)) {  // pad with a word cut to fit
    put(' ');
    --budget;
  }
  for (int tries = 0; budget > 0 && tries < 4; ++tries) {
    const std::string_view w = rng_.pick(kProseWords);
    if (w.size() >= budget) {
      put(w.substr(0, budget));
      budget = 0;
    }
  }
  while (budget > 0) {
    const std::size_t n = budget < kFiller.size() ? budget : kFiller.size();
    put(kFiller.substr(0, n));
    budget -= n;
  }
}

bool FileWriter::write(const Plan& plan, const FilePlan& file) {
  rng_ = Rng(options_.seed ^ Rng::mix(file.index + 1));
  next_damage_ = interval();
  for (auto& p : pending_) p = Damage::kNone;
  // Room beyond the planned size so that a record overrunning its length is
  // caught by write_record's check instead of writing past the buffer.
  buffer_.resize(file.bytes + 4096);
  out_ = buffer_.data();
  for (std::size_t i = 0; i < file.records; ++i) {
    const RecordPlan& record = plan.records[file.first_record + i];
    if (!write_record(record.length, record.number)) return false;
  }
  for (std::size_t i = 0; i < file.bytes; ++i) totals_.special_bytes += special_[buffer_[i]];

  char name[32];
  if (file.last) {
    std::snprintf(name, sizeof name, "QARBO.DAT");
  } else {
    std::snprintf(name, sizeof name, "QARBO%03u.DAT", file.index);
  }
  const std::string path = options_.dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_database: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  if (std::fwrite(buffer_.data(), 1, file.bytes, f) != file.bytes) {
    std::fprintf(stderr, "gen_database: writing %s: %s\n", path.c_str(),
                 std::strerror(errno));
    std::fclose(f);
    return false;
  }
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_database: closing %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

bool generate(const Options& options, unsigned jobs) {
  Plan plan;
  if (!make_plan(options, plan)) return false;

  if (jobs > plan.files.size()) jobs = static_cast<unsigned>(plan.files.size());
  std::vector<Totals> totals(jobs);
  std::atomic<std::size_t> next_file{0};
  std::atomic<bool> failed{false};
  auto work = [&](Totals& mine) {
    FileWriter writer(options, mine);
    for (;;) {
      if (failed.load()) return;
      const std::size_t i = next_file.fetch_add(1);
      if (i >= plan.files.size()) return;
      if (!writer.write(plan, plan.files[i])) failed.store(true);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs);
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work, std::ref(totals[j]));
  work(totals[0]);
  for (auto& t : threads) t.join();
  if (failed.load()) return false;

  Totals sum;
  for (const auto& t : totals) sum.add(t);
  std::uint64_t damages = 0;
  for (std::size_t i = 1; i < kDamageKinds; ++i) damages += sum.damages[i];
  std::printf("%s: %llu bytes in %zu files, %zu records (%llu with a repeated number), "
              "%.1f%% special bytes, %llu damages\n",
              options.dir.c_str(), static_cast<unsigned long long>(options.size),
              plan.files.size(), plan.records.size(),
              static_cast<unsigned long long>(plan.repeated),
              100.0 * static_cast<double>(sum.special_bytes) / static_cast<double>(options.size),
              static_cast<unsigned long long>(damages));
  for (std::size_t i = 1; i < kDamageKinds; ++i) {
    if (sum.damages[i] != 0) {
      std::printf("  %-30s %llu\n", kDamageNames[i],
                  static_cast<unsigned long long>(sum.damages[i]));
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "gen_database: writing summary: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

bool parse_size(const char* text, std::uint64_t& out) {
  std::string_view s(text);
  std::uint64_t value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec != std::errc() || result.ptr == s.data()) return false;
  std::string_view suffix(result.ptr, static_cast<std::size_t>(s.data() + s.size() - result.ptr));
  int shift = 0;
  if (!suffix.empty()) {
    switch (suffix[0]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
    suffix.remove_prefix(1);
    if (suffix == "iB" || suffix == "B") suffix = {};
    if (!suffix.empty()) return false;
  }
  if (value > (std::uint64_t{1} << (62 - shift))) return false;
  out = value << shift;
  return true;
}

void usage() {
  std::fprintf(stderr,
               "usage: gen_database DIR [--size SIZE] [--mode unique|dup|dense] [--seed N]\n"
               "                        [--file-size SIZE] [--jobs N]\n"
               "SIZE: bytes, or with suffix K, M, G (1024-based). Defaults: --size 1G,\n"
               "--mode unique, --seed 1, --file-size 4M, --jobs: up to 8 threads.\n"
               "The output does not depend on --jobs.\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  unsigned jobs = std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  if (jobs > 8) jobs = 8;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    const bool has_value = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (arg == "--size" && has_value) {
      if (!parse_size(argv[++i], options.size)) {
        std::fprintf(stderr, "gen_database: bad size '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--file-size" && has_value) {
      if (!parse_size(argv[++i], options.file_size) || options.file_size == 0) {
        std::fprintf(stderr, "gen_database: bad file size '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--mode" && has_value) {
      const std::string_view mode(argv[++i]);
      if (mode == "unique") {
        options.mode = Mode::kUnique;
      } else if (mode == "dup") {
        options.mode = Mode::kDup;
      } else if (mode == "dense") {
        options.mode = Mode::kDense;
      } else {
        std::fprintf(stderr, "gen_database: unknown mode '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--jobs" && has_value) {
      const std::string_view s(argv[++i]);
      const auto result = std::from_chars(s.data(), s.data() + s.size(), jobs);
      if (result.ec != std::errc() || result.ptr != s.data() + s.size() || jobs == 0) {
        std::fprintf(stderr, "gen_database: bad job count '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--seed" && has_value) {
      const std::string_view s(argv[++i]);
      const auto result = std::from_chars(s.data(), s.data() + s.size(), options.seed);
      if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        std::fprintf(stderr, "gen_database: bad seed '%s'\n", argv[i]);
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && options.dir.empty()) {
      options.dir = std::string(arg);
    } else {
      usage();
      return 2;
    }
  }
  if (options.dir.empty()) {
    usage();
    return 2;
  }
  if (options.size < 2 * kMinRecord) {
    std::fprintf(stderr, "gen_database: size must be at least %zu bytes\n", 2 * kMinRecord);
    return 2;
  }
  if (!prepare_directory(options.dir)) return 1;
  return generate(options, jobs) ? 0 : 1;
}
