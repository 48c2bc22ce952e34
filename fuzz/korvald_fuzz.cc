// Feeds arbitrary bytes through the whole run: backup check, scan, summary
// and harvest, with the real window reading the files of the in-memory host
// (host/memory/memory_host.h), and checks what the run wrote against a
// plain model of the rules made here from the input bytes alone.
//
// Input layout:
//   byte 0   flags: bit 0 QARBO000.DAT, bit 1 QARBO001.DAT, bit 2 QARBO.DAT
//            (no bit set means QARBO000.DAT alone); bit 3 pass "-255";
//            bit 4 an empty QARBO000.DBK; bit 5 (without bit 3) pass a
//            near miss of the option, which must leave the 0xFF check on
//   then     one 16-bit little-endian length per present file but the
//            last, each cut to the bytes left; the last file takes the rest
//
// Checked after every run:
//   - KORVALD.REP exists exactly when the run had something to report on;
//     its heading, backup lines and sections are in order, one section per
//     scanned file in scan order;
//   - every observation line is text TAB offset TAB number CR LF, the text
//     one of the nine observations, 0 <= offset < that file's size, offsets
//     non-decreasing within the section, and the lines are the ones the
//     model finds;
//   - the range and the three lists of the summary, and their counts, agree
//     with the model's count of record numbers;
//   - KORVALD.DBL exists exactly when some number repeats, and is the
//     concatenation, in file order, of the byte runs the model harvests;
//   - data files are unchanged, nothing else appeared in the directory, the
//     run came back to the directory it started in with status 0, and it
//     let go of every handle it opened.
// Any violation prints what broke and traps, so libFuzzer keeps the input.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_failure.h"
#include "host/console.h"
#include "host/memory/memory_host.h"
#include "run/driver.h"
#include "window/window.h"

namespace {

using Bytes = std::string;  // raw bytes; std::string keeps comparisons short

// ---------------------------------------------------------------------------
// Failure reporting

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "korvald_fuzz: invariant broken: %s\n", what);
  if (!detail.empty()) {
    std::fputs("  near: ", stderr);
    for (const char ch : detail.substr(0, 200)) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02X", c);
      }
    }
    std::fputc('\n', stderr);
  }
  __builtin_trap();
}

// Any IoFailure inside the run is a finding: the memory host gives no
// reason for one. Its line goes to standard error and the memory host's
// ExitNow aborts, so libFuzzer keeps the input.

// ---------------------------------------------------------------------------
// Input decoding

struct DataFile {
  const char* name;
  Bytes bytes;
};

struct Case {
  std::vector<DataFile> files;  // in the order the program scans them
  bool has000 = false;
  bool backup = false;
  bool skipAscii255 = false;
  const char* option = nullptr;  // argument 2, or none
};

constexpr std::array<const char*, 3> kDataNames = {"QARBO000.DAT", "QARBO001.DAT", "QARBO.DAT"};
constexpr const char* kBackupName = "QARBO000.DBK";
constexpr const char* kReportName = "KORVALD.REP";
constexpr const char* kDuplicatesName = "KORVALD.DBL";
constexpr const char* kOption = "-255";
constexpr const char* kNearMissOption = "-2550";

Case Decode(const std::uint8_t* data, std::size_t size) {
  Case c;
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  std::size_t at = size > 0 ? 1 : 0;
  unsigned present = flags & 7u;
  if (present == 0) present = 1;
  c.backup = (flags & 0x10u) != 0;
  if ((flags & 0x08u) != 0) {
    c.option = kOption;
    c.skipAscii255 = true;
  } else if ((flags & 0x20u) != 0) {
    c.option = kNearMissOption;
  }
  std::size_t count = 0;
  for (unsigned bit = 0; bit < 3; ++bit) count += (present >> bit) & 1u;
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t n = 0;
    if (at < size) n = data[at++];
    if (at < size) n |= static_cast<std::size_t>(data[at++]) << 8;
    lengths.push_back(n);
  }
  for (unsigned bit = 0, k = 0; bit < 3; ++bit) {
    if (((present >> bit) & 1u) == 0) continue;
    const std::size_t left = size - at;
    const std::size_t n = k < lengths.size() && lengths[k] < left ? lengths[k] : left;
    c.files.push_back({kDataNames[bit], Bytes(reinterpret_cast<const char*>(data + at), n)});
    at += n;
    ++k;
  }
  c.has000 = (present & 1u) != 0;
  return c;
}

// ---------------------------------------------------------------------------
// The model: the rules of the scan, the usage count and the harvest, over
// whole files held in memory. Kept deliberately plain and apart from the
// program's own code.

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kFieldEnd = 0xFA;
constexpr unsigned char kOpen = 0xAE;
constexpr unsigned char kClose = 0xAF;
constexpr int kHighest = 32767;
constexpr int kMaxCount = 127;
constexpr long long kGap = 18;

const std::string_view kPg = "\xAE" "PG\xAF";
const std::string_view kRecordEndBytes = "\xAE" "PG\xAF\r\n";

const std::string_view kOddLineFeed = "Odd LineFeed";
const std::string_view kOddLineEnd = "Odd field/record end";
const std::string_view kOddCr = "Odd Carriage Return";
const std::string_view kTilde = "Tilde";
const std::string_view kIrregular = "Irregular `R#:' field?";
const std::string_view kOddSpot = "`R#:' in odd spot";
const std::string_view kColonOpen = "a `:\xFF" "AE' sequence";
const std::string_view kCloseFieldEnd = "a `\xFF" "AF\xFA' sequence";
const std::string_view kAscii255 = "ASCII 255";
const std::array<std::string_view, 9> kObservationTexts = {
    kOddLineFeed, kOddLineEnd, kOddCr, kTilde, kIrregular,
    kOddSpot,     kColonOpen,  kCloseFieldEnd, kAscii255};

struct Observation {
  std::string_view text;
  long long offset;
  int number;
};

struct Model {
  std::array<int, kHighest + 1> count{};
  std::array<bool, kHighest + 1> marked{};
  int lowest = kHighest;
  int highest = 0;
  int last = -1;
  std::vector<std::vector<Observation>> observations;  // per scanned file
  // Harvested runs: file index, first byte, one past the last byte.
  struct Run {
    std::size_t file;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Run> harvest;
  bool anyRepeat = false;
};

bool Has(const Bytes& f, std::size_t at, std::string_view what) {
  return at <= f.size() && f.size() - at >= what.size() && f.compare(at, what.size(), what) == 0;
}

// The field whose "R" stands at `r` (with "#:" after it): its value, or
// 0 for an irregular field (no digits, a byte other than the field end after
// them, the file's end, the value 0 or a value above the highest number).
int FieldValue(const Bytes& f, std::size_t r) {
  std::size_t i = r + 3;
  long long value = 0;
  bool digits = false;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    value = value * 10 + (f[i] - '0');
    if (value > kHighest) value = kHighest + 1;
    digits = true;
    ++i;
  }
  if (!digits || i >= f.size() || static_cast<unsigned char>(f[i]) != kFieldEnd) return 0;
  return value > kHighest ? 0 : static_cast<int>(value);
}

bool IsFieldStart(const Bytes& f, std::size_t i) { return f[i] == 'R' && Has(f, i + 1, "#:"); }

void ScanModel(Model& m, const Bytes& f, bool skipAscii255) {
  std::vector<Observation>& seen = m.observations.emplace_back();
  auto observe = [&](std::string_view text, std::size_t at) {
    seen.push_back({text, static_cast<long long>(at), m.last});
  };
  bool firstLine = true;
  bool countedInThisFile = false;
  std::size_t lastField = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(f[i]);
    if (b == kLf) {
      if (i == 0 || static_cast<unsigned char>(f[i - 1]) != kCr) observe(kOddLineFeed, i);
    } else if (b == kCr) {
      firstLine = false;
      const bool fieldEnd = i >= 1 && static_cast<unsigned char>(f[i - 1]) == kFieldEnd;
      const bool recordEnd = i >= 4 && Has(f, i - 4, kPg);
      if (!fieldEnd && !recordEnd) observe(kOddLineEnd, i);
      if (recordEnd && countedInThisFile &&
          static_cast<long long>(i) - static_cast<long long>(lastField) < kGap) {
        m.marked[static_cast<std::size_t>(m.last)] = true;
      }
      if (i + 1 >= f.size() || static_cast<unsigned char>(f[i + 1]) != kLf) observe(kOddCr, i);
    } else if (b == '~') {
      observe(kTilde, i);
    } else if (b == 'R') {
      if (!IsFieldStart(f, i)) continue;
      if (!firstLine && !(i >= 6 && Has(f, i - 6, kRecordEndBytes))) {
        observe(kOddSpot, i);
        continue;
      }
      const int n = FieldValue(f, i);
      if (n == 0) {
        observe(kIrregular, i);
        continue;
      }
      int& c = m.count[static_cast<std::size_t>(n)];
      if (c < kMaxCount) ++c;
      if (n > m.highest) m.highest = n;
      if (n < m.lowest) m.lowest = n;
      m.last = n;
      lastField = i;
      countedInThisFile = true;
    } else if (b == kOpen) {
      if (i >= 1 && f[i - 1] == ':') observe(kColonOpen, i);
    } else if (b == kClose) {
      if (i + 1 < f.size() && static_cast<unsigned char>(f[i + 1]) == kFieldEnd) {
        observe(kCloseFieldEnd, i);
      }
    } else if (b == 0xFF) {
      if (!skipAscii255) observe(kAscii255, i);
    }
  }
}

// The second pass: every well-formed field switches harvesting by whether
// its number repeats, wherever it stands.
void HarvestModel(Model& m, std::size_t index, const Bytes& f) {
  bool harvesting = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!IsFieldStart(f, i)) continue;
    const int n = FieldValue(f, i);
    if (n == 0) continue;
    const bool repeated = m.count[static_cast<std::size_t>(n)] > 1;
    if (repeated && !harvesting) m.harvest.push_back({index, i, f.size()});
    if (!repeated && harvesting) m.harvest.back().end = i;
    harvesting = repeated;
  }
}

// The files the run reads: QARBO000.DAT, QARBO001.DAT, then QARBO.DAT, as
// far as they are present; nothing at all without QARBO000.DAT. With only
// these three names, that is every file present once QARBO000.DAT is.
std::vector<const DataFile*> ScannedFiles(const Case& c) {
  std::vector<const DataFile*> scanned;
  if (!c.has000) return scanned;
  for (const DataFile& f : c.files) scanned.push_back(&f);
  return scanned;
}

Model BuildModel(const std::vector<const DataFile*>& scanned, bool skipAscii255) {
  Model m;
  for (const DataFile* f : scanned) ScanModel(m, f->bytes, skipAscii255);
  for (int n = m.lowest; n <= m.highest; ++n) {
    if (m.count[static_cast<std::size_t>(n)] > 1) m.anyRepeat = true;
  }
  if (m.anyRepeat) {
    for (std::size_t i = 0; i < scanned.size(); ++i) HarvestModel(m, i, scanned[i]->bytes);
  }
  return m;
}

// ---------------------------------------------------------------------------
// The data directory and the run

using korvald::host::kMemoryDataDirectory;
using korvald::host::kMemoryStartDirectory;

const std::string g_dir(kMemoryDataDirectory);
korvald::run::Program g_program;

// The directory as the case has it, nothing else in it, and the run about
// to start from the start directory.
void PrepareDirectory(const Case& c) {
  korvald::host::ResetMemoryHost();
  for (const DataFile& f : c.files) {
    if (!korvald::host::PutMemoryFile(f.name, f.bytes)) Fail("cannot make an input file", f.name);
  }
  if (c.backup && !korvald::host::PutMemoryFile(kBackupName, {})) {
    Fail("cannot make an input file", kBackupName);
  }
}

// The whole file, or false when there is none.
bool ReadWhole(const char* name, Bytes& into) {
  const std::optional<std::string_view> bytes = korvald::host::MemoryFile(name);
  if (!bytes) return false;
  into.assign(*bytes);
  return true;
}

void RunKorvald(const Case& c) {
  korvald::run::InitProgram(g_program);
  // A failure's line goes to standard error, where libFuzzer's log has it.
  korvald::common::SetFailureConsole(nullptr);
  korvald::host::AttachConsole(g_program.console, korvald::host::kNoFile, false);
  const char* argv[] = {"korvald", g_dir.c_str(), c.option, nullptr};
  const int argc = c.option != nullptr ? 3 : 2;
  const int status = korvald::run::RunProgram(g_program, argc, argv);
  if (status != 0) Fail("an orderly run did not end with status 0");
  if (korvald::host::MemoryCurrentDirectory() != kMemoryStartDirectory) {
    Fail("the run did not return to its start directory");
  }
  if (korvald::host::MemoryOpenHandles() != 0) Fail("the run left a handle open");
}

// ---------------------------------------------------------------------------
// Reading the report back

struct Cursor {
  std::string_view rest;
  const char* where;

  [[noreturn]] void Broken(const char* what) const {
    std::fprintf(stderr, "korvald_fuzz: in %s\n", where);
    Fail(what, rest);
  }
  bool Next(std::string_view text) const { return rest.substr(0, text.size()) == text; }
  void Expect(std::string_view text, const char* what) {
    if (!Next(text)) Broken(what);
    rest.remove_prefix(text.size());
  }
  // Up to, not including, the next CR LF, which is consumed.
  std::string_view Line(const char* what) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) Broken(what);
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    return line;
  }
};

// A decimal number with an optional "-", no leading zeros and no "+".
bool ParseNumber(std::string_view text, long long& value) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (negative) value = -value;
  return !(negative && value == 0);
}

long long TakeNumber(Cursor& cur, std::string_view stop, const char* what) {
  const std::size_t end = cur.rest.find(stop);
  long long value = 0;
  if (end == std::string_view::npos || !ParseNumber(cur.rest.substr(0, end), value)) {
    cur.Broken(what);
  }
  cur.rest.remove_prefix(end);
  return value;
}

bool IsDayName(std::string_view s) {
  for (std::string_view d : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}) {
    if (s == d) return true;
  }
  return false;
}

bool IsMonthName(std::string_view s) {
  for (std::string_view m : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
                             "Nov", "Dec"}) {
    if (s == m) return true;
  }
  return false;
}

bool AllDigits(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// "Date:" TAB day ", " month " " day-of-month ", " year
void CheckDateLine(Cursor& cur) {
  cur.Expect("Date:\t", "date line");
  const std::string_view line = cur.Line("date line");
  if (line.size() < 14 || !IsDayName(line.substr(0, 3)) || line.substr(3, 2) != ", " ||
      !IsMonthName(line.substr(5, 3)) || line[8] != ' ') {
    Fail("date line", line);
  }
  const std::string_view rest = line.substr(9);
  const std::size_t comma = rest.find(", ");
  long long day = 0;
  long long year = 0;
  if (comma == std::string_view::npos || !ParseNumber(rest.substr(0, comma), day) || day < 1 ||
      day > 31 || !ParseNumber(rest.substr(comma + 2), year) || year < 1970) {
    Fail("date line", line);
  }
}

// "Time:" TAB hh ":" mm ":" ss "." hundredths, each two digits
void CheckTimeLine(Cursor& cur) {
  cur.Expect("Time:\t", "time line");
  const std::string_view line = cur.Line("time line");
  if (line.size() != 11 || !AllDigits(line.substr(0, 2), 2) || line[2] != ':' ||
      !AllDigits(line.substr(3, 2), 2) || line[5] != ':' || !AllDigits(line.substr(6, 2), 2) ||
      line[8] != '.' || !AllDigits(line.substr(9, 2), 2)) {
    Fail("time line", line);
  }
}

std::string ShownDirectory() {
  std::string shown = g_dir.substr(0, 50);
  if (!shown.empty() && shown.back() == '/') shown.pop_back();
  return shown;
}

void CheckHeading(Cursor& cur, const Case& c) {
  cur.Expect("\xAE" "FF255\xAF\xAE" "PT10\xAF\xAE" "TS20\xAF\xAE" "TW79\xAF"
             "Report on QARRBO*.DAT files\r\n\r\n",
             "title");
  cur.Expect("Location:\t", "location line");
  cur.Expect(ShownDirectory() + "\r\n", "location line");
  CheckDateLine(cur);
  CheckTimeLine(cur);
  cur.Expect("\r\nCheck switches:\tChecking ASCII 255 is ", "switch line");
  cur.Expect(c.skipAscii255 ? "OFF\r\n" : "ON\r\n", "switch line");
  cur.Expect("\tAll other checks are ON\r\n\r\n", "switch line");
  cur.Expect("\xAE" "TS35R,50R\xAF\xAE" "LD=\xAF Miscellaneous observations \xAE" "LD=\xAF\r\n\r\n",
             "observations heading");
  if (c.backup) {
    cur.Expect("QARBO000.DBK exists\r\n", "backup line");
    cur.Expect("\xAE" "MDBO\xAF" "Rename or move QARBO*.DBK files before running Maintain in Vext!"
               "\xAE" "MDNM\xAF\r\n",
               "backup warning");
  }
}

bool IsObservationText(std::string_view text) {
  for (std::string_view t : kObservationTexts) {
    if (text == t) return true;
  }
  return false;
}

std::string Describe(const Observation& o) {
  return std::string(o.text) + " @" + std::to_string(o.offset) + " #" + std::to_string(o.number);
}

void CheckSection(Cursor& cur, const DataFile& file, const std::vector<Observation>& expected) {
  cur.where = file.name;
  cur.Expect(std::string("\r\n\xAE" "LD-\xAF") + file.name + "\xAE" "LD-\xAF\r\n\r\n",
             "section heading (missing, or files out of order)");
  cur.Expect("Condition\tfileposition\tRec#\r\n\r\n", "column heading");
  std::vector<Observation> seen;
  long long previous = -1;
  while (!cur.Next("\r\n")) {
    if (cur.Next("Nothing to report for this file\r\n")) {
      if (!seen.empty()) cur.Broken("\"Nothing to report\" after observations");
      cur.Expect("Nothing to report for this file\r\n", "");
      break;
    }
    const std::string_view line = cur.Line("observation line without CR LF");
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) Fail("observation line is not text TAB offset TAB number", line);
    const std::string_view text = line.substr(0, tab1);
    long long offset = 0;
    long long number = 0;
    if (!IsObservationText(text)) Fail("unknown observation text", line);
    if (!ParseNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), offset) ||
        !ParseNumber(line.substr(tab2 + 1), number)) {
      Fail("observation line is not text TAB offset TAB number", line);
    }
    if (offset < 0 || offset >= static_cast<long long>(file.bytes.size())) {
      Fail("observation offset outside its file", line);
    }
    if (offset < previous) Fail("observation offsets go backwards", line);
    if (number != -1 && (number < 1 || number > kHighest)) Fail("impossible Rec# value", line);
    previous = offset;
    seen.push_back({text, offset, static_cast<int>(number)});
  }
  if (seen.empty() && expected.empty()) return;
  if (seen.empty()) cur.Broken("section has neither observations nor \"Nothing to report\"");
  for (std::size_t i = 0; i < seen.size() || i < expected.size(); ++i) {
    const bool same = i < seen.size() && i < expected.size() && seen[i].text == expected[i].text &&
                      seen[i].offset == expected[i].offset && seen[i].number == expected[i].number;
    if (same) continue;
    const std::string got = i < seen.size() ? Describe(seen[i]) : "(none)";
    const std::string want = i < expected.size() ? Describe(expected[i]) : "(none)";
    std::fprintf(stderr, "korvald_fuzz: %s observation %zu: report has [%s], model has [%s]\n",
                 file.name, i, got.c_str(), want.c_str());
    Fail("observations differ from the model");
  }
}

// One list line: title TAB, "n " for each number, then the count.
constexpr std::string_view kCountOpen = "\xAE" "MDUL\xAF" "Count: ";
constexpr std::string_view kListEnd = "\xAE" "MDNM\xAF\r\n\r\n";

void AppendDecimal(std::string& out, long long n) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

// The one spelling of the list line that the parse in CheckList accepts
// for `numbers`: decimal without leading zeros, each followed by a space,
// and their count.
std::string ListText(const char* title, const std::vector<int>& numbers) {
  std::string text(title);
  text.reserve(text.size() + 6 * numbers.size() + 32);
  text += '\t';
  for (const int n : numbers) {
    AppendDecimal(text, n);
    text += ' ';
  }
  text.append(kCountOpen);
  AppendDecimal(text, static_cast<long long>(numbers.size()));
  text.append(kListEnd);
  return text;
}

void CheckList(Cursor& cur, const char* title, const std::vector<int>& expected) {
  cur.where = title;
  // A list tens of thousands of numbers long is common, and parsing it took
  // a good part of each input's time: a right list is taken whole, and only
  // a wrong one is parsed, to say what is wrong with it.
  if (const std::string whole = ListText(title, expected); cur.Next(whole)) {
    cur.rest.remove_prefix(whole.size());
    return;
  }
  cur.Expect(std::string(title) + "\t", "list title");
  std::vector<int> listed;
  const std::string_view countOpen = kCountOpen;
  while (!cur.Next(countOpen)) {
    listed.push_back(static_cast<int>(TakeNumber(cur, " ", "list entry")));
    cur.Expect(" ", "list entry");
  }
  cur.Expect(countOpen, "list count");
  const long long count = TakeNumber(cur, "\xAE", "list count");
  cur.Expect(kListEnd, "list end");
  if (listed != expected) {
    std::string got;
    std::string want;
    for (int n : listed) got += std::to_string(n) + " ";
    for (int n : expected) want += std::to_string(n) + " ";
    std::fprintf(stderr, "korvald_fuzz: %s report lists [%s], model has [%s]\n", title,
                 got.substr(0, 300).c_str(), want.substr(0, 300).c_str());
    Fail("summary list differs from the model");
  }
  if (count != static_cast<long long>(listed.size())) Fail("summary count differs from its list");
}

void CheckSummary(Cursor& cur, const Model& m) {
  cur.where = "summary";
  cur.Expect("\r\n\xAE" "LD=\xAF Record number use \xAE" "LD=\xAF\r\n", "summary heading");
  cur.Expect("\xAE" "TS25\xAF\xAE" "IP0,#1\xAF\r\n", "summary tab stops");
  cur.Expect("Range\t", "range line");
  const long long low = TakeNumber(cur, " ", "range line");
  cur.Expect(" \xC4 ", "range line");
  const long long high = TakeNumber(cur, "\r\n", "range line");
  cur.Expect("\r\n\r\n", "range line");
  if (low != m.lowest || high != m.highest) {
    std::fprintf(stderr, "korvald_fuzz: range %lld-%lld, model %d-%d\n", low, high, m.lowest,
                 m.highest);
    Fail("range differs from the model");
  }
  std::vector<int> unused;
  std::vector<int> repeated;
  std::vector<int> marked;
  for (int n = m.lowest; n <= m.highest; ++n) {
    const std::size_t k = static_cast<std::size_t>(n);
    if (m.count[k] == 0 && !m.marked[k]) unused.push_back(n);
    if (m.count[k] > 1) repeated.push_back(n);
    if (m.marked[k]) marked.push_back(n);
  }
  CheckList(cur, "Unused:", unused);
  CheckList(cur, "Used more than once:", repeated);
  CheckList(cur, "Marked for deletion:", marked);
  if (!cur.rest.empty()) cur.Broken("bytes after the summary");
}

void CheckDuplicates(const std::vector<const DataFile*>& scanned, const Model& m,
                     const Bytes* dbl) {
  if (!m.anyRepeat) {
    if (dbl != nullptr) Fail("KORVALD.DBL written although no number repeats");
    return;
  }
  if (dbl == nullptr) Fail("KORVALD.DBL missing although a number repeats");
  std::size_t at = 0;
  for (std::size_t k = 0; k < m.harvest.size(); ++k) {
    const Model::Run& run = m.harvest[k];
    const Bytes& f = scanned[run.file]->bytes;
    const std::size_t n = run.end - run.begin;
    if (dbl->size() - at < n || dbl->compare(at, n, f, run.begin, n) != 0) {
      std::fprintf(stderr, "korvald_fuzz: harvest run %zu: %s bytes %zu..%zu expected at %zu\n", k,
                   scanned[run.file]->name, run.begin, run.end, at);
      Fail("KORVALD.DBL is not the harvested runs of the data files",
           std::string_view(*dbl).substr(at < dbl->size() ? at : dbl->size()));
    }
    at += n;
  }
  if (at != dbl->size()) {
    Fail("KORVALD.DBL holds bytes beyond the harvested runs", std::string_view(*dbl).substr(at));
  }
}

void CheckDirectory(const Case& c, bool reportExpected, bool duplicatesExpected) {
  for (const DataFile& f : c.files) {
    Bytes now;
    if (!ReadWhole(f.name, now) || now != f.bytes) Fail("a data file changed", f.name);
  }
  for (const std::string& name : korvald::host::MemoryFileNames()) {
    bool allowed = false;
    for (const DataFile& f : c.files) allowed = allowed || name == f.name;
    allowed = allowed || (c.backup && name == kBackupName);
    allowed = allowed || (reportExpected && name == kReportName);
    allowed = allowed || (duplicatesExpected && name == kDuplicatesName);
    if (!allowed) Fail("an unexpected file in the data directory", name);
  }
}

// The report with its clock lines taken out, for comparing two runs.
Bytes WithoutClock(const Bytes& report) {
  Bytes out;
  std::size_t at = 0;
  while (at < report.size()) {
    std::size_t end = report.find("\r\n", at);
    end = end == Bytes::npos ? report.size() : end + 2;
    const std::string_view line = std::string_view(report).substr(at, end - at);
    if (line.substr(0, 6) != "Date:\t" && line.substr(0, 6) != "Time:\t") out.append(line);
    at = end;
  }
  return out;
}

struct Outputs {
  bool hasReport = false;
  bool hasDuplicates = false;
  Bytes report;
  Bytes duplicates;
};

Outputs RunAndCollect(const Case& c) {
  PrepareDirectory(c);
  RunKorvald(c);
  Outputs out;
  out.hasReport = ReadWhole(kReportName, out.report);
  out.hasDuplicates = ReadWhole(kDuplicatesName, out.duplicates);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Case c = Decode(data, size);

  g_program.window.walkKind = korvald::window::WalkKind::kSkipping;
  const Outputs out = RunAndCollect(c);

  const std::vector<const DataFile*> scanned = ScannedFiles(c);
  const Model m = BuildModel(scanned, c.skipAscii255);
  const bool reportExpected = !scanned.empty() || c.backup;
  if (out.hasReport != reportExpected) {
    Fail(reportExpected ? "KORVALD.REP missing" : "KORVALD.REP written with nothing to report on");
  }
  if (reportExpected) {
    Cursor cur{out.report, "heading"};
    CheckHeading(cur, c);
    if (scanned.empty()) {
      if (!cur.rest.empty()) cur.Broken("bytes after the backup lines of a run with no data");
    } else {
      for (std::size_t i = 0; i < scanned.size(); ++i) {
        CheckSection(cur, *scanned[i], m.observations[i]);
      }
      CheckSummary(cur, m);
    }
  }
  CheckDuplicates(scanned, m, out.hasDuplicates ? &out.duplicates : nullptr);
  CheckDirectory(c, reportExpected, m.anyRepeat);

  // Same report through the reference walk: the per-byte walk must write
  // the same report (clock lines aside) and the same duplicates file.
  g_program.window.walkKind = korvald::window::WalkKind::kEveryByte;
  const Outputs reference = RunAndCollect(c);
  g_program.window.walkKind = korvald::window::WalkKind::kSkipping;
  if (reference.hasReport != out.hasReport ||
      WithoutClock(reference.report) != WithoutClock(out.report)) {
    Fail("the reference walk wrote a different report");
  }
  if (reference.hasDuplicates != out.hasDuplicates || reference.duplicates != out.duplicates) {
    Fail("the reference walk wrote a different KORVALD.DBL");
  }
  // Frees the files, so the input allocated no more than it freed: libFuzzer
  // would otherwise suspect a leak and run it again to look for one.
  korvald::host::ResetMemoryHost();
  return 0;
}
