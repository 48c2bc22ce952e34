/*
 * Judges what a run left behind (report, duplicates file, directory, console) against a model of
 * the input, or against an earlier complete run, and stops at the first difference through Fail.
 * The report is read front to back through one Cursor that each check moves on, so its checks must
 * run in the order the report is written: heading, one section for each scanned file, summary.
 * Some checks also ask the memory host for its files, read counts and fault state, so they must be
 * called after the run they judge and before that state changes again.
 */
#include "output_checks.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/memory/memory_host.h"
#include "invariant.h"

namespace korvald::fuzz {
namespace {

// A reading position in a text. It holds only a view, so the text must outlive it, and `where`
// names the part being parsed for the line Broken prints ahead of the failure.
struct Cursor {
  std::string_view rest;
  const char* where;

  [[noreturn]] void Broken(const char* what) const {
    std::fprintf(stderr, "korvald_fuzz: in %s\n", where);
    Fail(what, rest);
  }
  // Looks without consuming. substr stops at the end of the text, so when fewer bytes are left
  // than `text` has, the comparison is simply false.
  bool Next(std::string_view text) const { return rest.substr(0, text.size()) == text; }
  void Expect(std::string_view text, const char* what) {
    if (!Next(text)) Broken(what);
    rest.remove_prefix(text.size());
  }
  // Up to, not including, the next CR LF, which is consumed.
  std::string_view Line(const char* what) {
    // A last line that lacks its CR LF is a failure here, not a short line.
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
  // Eighteen digits at most, so the value stays below 2^63 and the multiplication cannot overflow.
  // The sign is already taken off, so a lone "-" is refused here as empty.
  if (text.empty() || text.size() > 18) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  // From here on the caller's value is overwritten even when the result is false: "12x" leaves 12
  // in it.
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  // "-0" is refused, so that zero has one spelling.
  if (negative) value = -value;
  return !(negative && value == 0);
}

// Everything up to the next `stop` must be one number. The stop itself stays unconsumed, so the
// caller has to expect it next: with "12 " and the stop " " this returns 12 and leaves the space.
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
  for (std::string_view m :
       {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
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
  // The length is tested first because the later tests index up to 8 and line.substr(9) needs that
  // many bytes. The shortest right line, "Thu, Jan 1, 1970", has 16.
  if (line.size() < 14 || !IsDayName(line.substr(0, 3)) || line.substr(3, 2) != ", " ||
      !IsMonthName(line.substr(5, 3)) || line[8] != ' ') {
    Fail("date line", line);
  }
  // For "Thu, Jan 1, 1970" this is "1, 1970": the comma is at 1, the day is what stands before it,
  // and the year starts two bytes after it.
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
  // With the length fixed at 11 every index below is in range: "09:05:07.42" has its separators at
  // 2, 5 and 8.
  if (line.size() != 11 || !AllDigits(line.substr(0, 2), 2) || line[2] != ':' ||
      !AllDigits(line.substr(3, 2), 2) || line[5] != ':' || !AllDigits(line.substr(6, 2), 2) ||
      line[8] != '.' || !AllDigits(line.substr(9, 2), 2)) {
    Fail("time line", line);
  }
}

// The data directory as the report and the console must name it. The cut to 50 bytes comes before
// the slash is dropped, so a slash that becomes the last byte through the cut goes too.
std::string ShownDirectory() {
  std::string shown(korvald::host::kMemoryDataDirectory.substr(0, 50));
  if (!shown.empty() && shown.back() == '/') shown.pop_back();
  return shown;
}

// The date and time are checked for their form alone, as the case holds no clock to compare with.
// The rest must match byte for byte, and the case decides just the switch word and whether the
// backup lines are there.
void CheckHeading(Cursor& cur, const Case& c) {
  cur.Expect(
      "\xAE"
      "FF255\xAF\xAE"
      "PT10\xAF\xAE"
      "TS20\xAF\xAE"
      "TW79\xAF"
      "Report on QARRBO*.DAT files\r\n\r\n",
      "title");
  cur.Expect("Location:\t", "location line");
  cur.Expect(ShownDirectory() + "\r\n", "location line");
  CheckDateLine(cur);
  CheckTimeLine(cur);
  cur.Expect("\r\nCheck switches:\tChecking ASCII 255 is ", "switch line");
  cur.Expect(c.skipAscii255 ? "OFF\r\n" : "ON\r\n", "switch line");
  cur.Expect("\tAll other checks are ON\r\n\r\n", "switch line");
  cur.Expect(
      "\xAE"
      "TS35R,50R\xAF\xAE"
      "LD=\xAF Miscellaneous observations \xAE"
      "LD=\xAF\r\n\r\n",
      "observations heading");
  // Without a backup nothing is consumed here, so backup lines that should not be there break the
  // next check, which finds them in place of a section heading or the end.
  if (c.backup) {
    cur.Expect("QARBO000.DBK exists\r\n", "backup line");
    cur.Expect(
        "\xAE"
        "MDBO\xAF"
        "Rename or move QARBO*.DBK files before running Maintain in Vext!"
        "\xAE"
        "MDNM\xAF\r\n",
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

// Reads the whole table of one file before comparing it with the model, so a line of the wrong
// form is reported as such and not as a difference in findings. `expected` must be in the order
// the report lists them, since the comparison goes by position.
void CheckSection(Cursor& cur, const DataFile& file, const std::vector<Observation>& expected) {
  cur.where = file.name;
  cur.Expect(std::string("\r\n\xAE"
                         "LD-\xAF") +
                 file.name +
                 "\xAE"
                 "LD-\xAF\r\n\r\n",
             "section heading (missing, or files out of order)");
  cur.Expect("Condition\tfileposition\tRec#\r\n\r\n", "column heading");
  std::vector<Observation> seen;
  long long previous = -1;
  // The next section's heading and the summary's both begin with CR LF, so an empty line ends this
  // table and is left for the check that follows.
  while (!cur.Next("\r\n")) {
    if (cur.Next("Nothing to report for this file\r\n")) {
      if (!seen.empty()) cur.Broken("\"Nothing to report\" after observations");
      // Next has just matched this text, so the call only consumes it and its empty message cannot
      // appear.
      cur.Expect("Nothing to report for this file\r\n", "");
      break;
    }
    const std::string_view line = cur.Line("observation line without CR LF");
    const std::size_t tab1 = line.find('\t');
    // Without a first tab the second is npos as well, so one test covers both.
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos)
      Fail("observation line is not text TAB offset TAB number", line);
    const std::string_view text = line.substr(0, tab1);
    long long offset = 0;
    long long number = 0;
    if (!IsObservationText(text)) Fail("unknown observation text", line);
    if (!ParseNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), offset) ||
        !ParseNumber(line.substr(tab2 + 1), number)) {
      Fail("observation line is not text TAB offset TAB number", line);
    }
    // Offsets count from 0, so the last one allowed is the size minus 1, and an empty file can
    // have no observation.
    if (offset < 0 || offset >= static_cast<long long>(file.bytes.size())) {
      Fail("observation offset outside its file", line);
    }
    // Equal offsets pass, since several observations may lie at one position.
    if (offset < previous) Fail("observation offsets go backwards", line);
    // -1 is the one value accepted outside 1 to kHighest.
    if (number != -1 && (number < 1 || number > kHighest)) Fail("impossible Rec# value", line);
    previous = offset;
    seen.push_back({text, offset, static_cast<int>(number)});
  }
  if (seen.empty() && expected.empty()) return;
  if (seen.empty()) cur.Broken("section has neither observations nor \"Nothing to report\"");
  // Runs to the end of the longer list, so a missing or extra observation is found too. With two
  // in the report and three in the model, index 2 is shown as "(none)" against the model's third.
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
constexpr std::string_view kCountOpen =
    "\xAE"
    "MDUL\xAF"
    "Count: ";
constexpr std::string_view kListEnd =
    "\xAE"
    "MDNM\xAF\r\n\r\n";

// A long long takes at most 20 characters with its sign, so to_chars cannot run out of room. It
// writes no terminating zero, hence the append up to r.ptr.
void AppendDecimal(std::string& out, long long n) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

// The one spelling of the list line that the parse in CheckList accepts
// for `numbers`: decimal without leading zeros, each followed by a space,
// and their count.
std::string ListText(const char* title, const std::vector<int>& numbers) {
  // With the title "Unused:" and the numbers 3 and 12 the result is the title, a tab, "3 12 ", the
  // count marker, "2" and the list end. An empty list has the marker right after the tab and the
  // count 0.
  std::string text(title);
  // Six bytes a number fit five digits and a space. This is a guess to save reallocations; longer
  // numbers only make the string grow.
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
    // TakeNumber leaves the space behind the number, so it has to be consumed before the loop
    // looks for the count marker again.
    listed.push_back(static_cast<int>(TakeNumber(cur, " ", "list entry")));
    cur.Expect(" ", "list entry");
  }
  cur.Expect(countOpen, "list count");
  // The count ends at the 0xAE that begins kListEnd, which is still there for the next line to
  // match whole.
  const long long count = TakeNumber(cur, "\xAE", "list count");
  cur.Expect(kListEnd, "list end");
  // The list is compared before its count, so when both are wrong the message is about the list,
  // with the first 300 bytes of each side printed.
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

// Takes the rest of the report. The three lists are worked out here from the model's count and
// marked tables, which are indexed by the record number itself and so must reach m.highest.
void CheckSummary(Cursor& cur, const Model& m) {
  cur.where = "summary";
  cur.Expect(
      "\r\n\xAE"
      "LD=\xAF Record number use \xAE"
      "LD=\xAF\r\n",
      "summary heading");
  cur.Expect(
      "\xAE"
      "TS25\xAF\xAE"
      "IP0,#1\xAF\r\n",
      "summary tab stops");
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
  // A marked number is not unused even when its count is 0, while one that is both repeated and
  // marked goes into two lists. For 3 to 6 with counts 1, 0, 2, 0 and only 6 marked, 4 is unused,
  // 5 repeated and 6 marked.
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

// The report with its clock lines taken out, for comparing two runs.
Bytes WithoutClock(const Bytes& report) {
  Bytes out;
  std::size_t at = 0;
  while (at < report.size()) {
    std::size_t end = report.find("\r\n", at);
    // Each piece keeps its CR LF, and a last piece without one is kept as it is, so two reports
    // that differ just in their final line end still compare unequal.
    end = end == Bytes::npos ? report.size() : end + 2;
    const std::string_view line = std::string_view(report).substr(at, end - at);
    if (line.substr(0, 6) != "Date:\t" && line.substr(0, 6) != "Time:\t") out.append(line);
    at = end;
  }
  return out;
}

}  // namespace

// A null `report` means that none was written, which must be so exactly when reportExpected is
// false. m.observations runs parallel to `scanned`, one list for each file in the same order.
void CheckReport(const Case& c, const std::vector<const DataFile*>& scanned, const Model& m,
                 bool reportExpected, const Bytes* report) {
  if ((report != nullptr) != reportExpected) {
    Fail(reportExpected ? "KORVALD.REP missing" : "KORVALD.REP written with nothing to report on");
  }
  if (reportExpected) {
    Cursor cur{*report, "heading"};
    CheckHeading(cur, c);
    // With no data file scanned the report stops after the backup lines: no section and no summary
    // may follow.
    if (scanned.empty()) {
      if (!cur.rest.empty()) cur.Broken("bytes after the backup lines of a run with no data");
    } else {
      for (std::size_t i = 0; i < scanned.size(); ++i) {
        CheckSection(cur, *scanned[i], m.observations[i]);
      }
      CheckSummary(cur, m);
    }
  }
}

// The file must be the runs of m.harvest laid end to end, with nothing between or after them. Each
// run is the bytes from begin up to, not including, end: runs 10 to 14 and 30 to 33 make a file of
// 7 bytes.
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
    // The bytes come from m.source and only the name from `scanned`, because in a run with a
    // changed file the harvest may read other bytes than the scan did.
    const Bytes& f = *m.source[run.file];
    const std::size_t n = run.end - run.begin;
    // `at` grows only by lengths just found to fit, so it never passes the size and the unsigned
    // subtraction cannot wrap. A file that is too short fails here before any bytes are compared.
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

// `now` runs parallel to c.files and holds what each file must contain after the run, which for a
// changed file is its new bytes. A data file that cannot be read counts as changed.
void CheckDirectory(const Case& c, const std::vector<const Bytes*>& now, bool reportExpected,
                    bool duplicatesExpected, const Outputs& out) {
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    Bytes there;
    if (!ReadWhole(c.files[i].name, there) || there != *now[i]) {
      Fail("a data file changed", c.files[i].name);
    }
  }
  // This refuses names that have no reason to be there but does not ask for the allowed ones;
  // whether the outputs exist is for CheckReport and CheckDuplicates.
  for (const std::string& name : korvald::host::MemoryFileNames()) {
    bool allowed = false;
    for (const DataFile& f : c.files) allowed = allowed || name == f.name;
    for (const std::string& beyond : c.namesBeyond) allowed = allowed || name == beyond;
    allowed = allowed || (c.backup && name == kBackupName);
    allowed = allowed || (c.backupBeyond && name == "QARBO002.DBK");
    allowed = allowed || (c.otherCaseName && name == "qarbo000.dat");
    allowed = allowed || (c.linkToOutput && name == kUnnumberedName);
    // An output may be there because this run had to write it or because an earlier one was put
    // there. In the second case the tests after the loop ask that it was left alone.
    allowed = allowed || ((reportExpected || c.oldOutputs) && name == kReportName);
    allowed = allowed || ((duplicatesExpected || c.oldOutputs) && name == kDuplicatesName);
    if (!allowed) Fail("an unexpected file in the data directory", name);
  }
  if (c.oldOutputs && !reportExpected && !out.oldReportKept) {
    Fail("the KORVALD.REP of an earlier run changed although no report was due");
  }
  if (c.oldOutputs && !duplicatesExpected && !out.oldDuplicatesKept) {
    Fail("the KORVALD.DBL of an earlier run changed although no number repeats");
  }
}

// Goes by the host's counters, since a file that was read looks the same afterwards as one that
// was not. For the names beyond the series an open alone is already a failure.
void CheckNothingReadFromOutputs(const Case& c) {
  for (const char* output : {kReportName, kDuplicatesName}) {
    const korvald::host::MemoryReads r = korvald::host::MemoryReadsOf(output);
    if (r.opens != 0 || r.reads != 0 || r.fileReads != 0) Fail("an output was read", output);
  }
  std::vector<std::string> unread = c.namesBeyond;
  if (c.backupBeyond) unread.emplace_back("QARBO002.DBK");
  if (c.otherCaseName) unread.emplace_back("qarbo000.dat");
  for (const std::string& name : unread) {
    if (korvald::host::MemoryReadsOf(name).opens != 0)
      Fail("a name beyond the series was opened", name);
  }
}

namespace {

// The last line the console shows that begins with "korvald: ", without
// its line end (a terminal's ends in CR LF).
std::string_view VerdictOf(const Bytes& console) {
  const std::size_t at = console.rfind("korvald: ");
  if (at == Bytes::npos) Fail("no verdict on the console", console);
  std::string_view line = std::string_view(console).substr(at);
  // If no line end follows, find gives npos and substr keeps all the rest. The view returned
  // points into `console`, which must outlive it.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string FilesChecked(std::size_t n) {
  return n == 1 ? std::string("1 file checked, ") : std::to_string(n) + " files checked, ";
}

}  // namespace

// The cases are tried in the order the program can meet them: a directory it cannot enter, one
// without QARBO000.DAT, then a finished check. Mostly just the beginning of the verdict is fixed;
// without QARBO000.DAT the whole line is.
void CheckVerdict(const Case& c, const std::vector<const DataFile*>& scanned, const Model& m,
                  const Bytes& console) {
  const std::string_view verdict = VerdictOf(console);
  const std::string shown = ShownDirectory();
  std::string expected;
  if (!Enters(c)) {
    expected = std::string("korvald: unchecked: cannot enter ") + c.directory + ": ";
    // A directory word such as "-255" given alone looks like a mistyped option, so its verdict
    // must end in the hint as well as begin with the failure.
    if (c.directory[0] == '-' && !verdict.ends_with(" (korvald --help shows the usage)")) {
      Fail("a directory word like an option got no usage hint", verdict);
    }
  } else if (!c.has000) {
    expected = "korvald: unchecked: no QARBO000.DAT in " + shown;
    if (c.otherCaseName) expected += " (there is qarbo000.dat: names differ in letter case)";
    if (verdict != expected) Fail("the verdict of a directory without QARBO000.DAT", verdict);
  } else {
    bool anyObservation = false;
    for (const std::vector<Observation>& seen : m.observations) {
      anyObservation = anyObservation || !seen.empty();
    }
    // Incomplete outranks findings: with a name beyond the series present, the verdict must begin
    // with "incomplete" even when numbers repeat.
    const bool incomplete = c.linkToOutput || !c.namesBeyond.empty();
    const bool findings = anyObservation || m.anyRepeat || c.backup || c.backupBeyond;
    expected = incomplete ? "korvald: incomplete: "
               : findings ? "korvald: findings: "
                          : "korvald: clean: ";
    if (verdict.find(FilesChecked(scanned.size())) == std::string_view::npos) {
      Fail("the verdict counts other files than were checked", verdict);
    }
  }
  if (!verdict.starts_with(expected)) {
    std::fprintf(stderr, "korvald_fuzz: verdict expected to begin [%s]\n", expected.c_str());
    Fail("the verdict differs from the model", verdict);
  }
}

// Presence is compared apart from the bytes, so an empty report is not taken for a missing one.
bool SameReport(const Outputs& a, const Outputs& b) {
  return a.hasReport == b.hasReport && WithoutClock(a.report) == WithoutClock(b.report);
}

void CheckSameOutputs(const Outputs& reference, const Outputs& out) {
  if (!SameReport(reference, out)) Fail("the reference walk wrote a different report");
  if (reference.hasDuplicates != out.hasDuplicates || reference.duplicates != out.duplicates) {
    Fail("the reference walk wrote a different KORVALD.DBL");
  }
}

namespace {

// With a console for them: the "Runtime error" line of `status` and, as
// the last line, `verdict`'s beginning.
void CheckFailureLines(const Case& c, const FaultedRun& run, std::string_view verdict) {
  if (!c.failureConsole) return;
  // The status is shown with three digits, so 5 is looked for as "005". The remainder keeps the
  // text within the buffer.
  char code[8];
  std::snprintf(code, sizeof code, "%03d", run.status % 1000);
  if (run.outputs.console.find(std::string("Runtime error ") + code + " at ") == Bytes::npos) {
    Fail("no Runtime error line of the failure's status", run.outputs.console);
  }
  if (!VerdictOf(run.outputs.console).starts_with(verdict)) {
    Fail("the verdict of a failure stop", run.outputs.console);
  }
}

}  // namespace

// What a failed run wrote is measured against the complete run of the same case: each output may
// stop early but may not differ in the part that is there.
void CheckFailureStop(const Case& c, const FaultedRun& run, const Outputs& complete) {
  if (!run.failed) {
    if (run.status != 0) Fail("a run that did not stop on its failure ended with a status");
    // A planned fault may never be reached, for instance when fewer operations of its kind take
    // place than faultNth; the run must then write what the complete one did. If the fault fired
    // and the run still finished, only its status is checked.
    if (!korvald::host::MemoryFaultFired()) CheckSameOutputs(complete, run.outputs);
    return;
  }
  if (run.status == 0) Fail("a failure stop ended with status 0");
  if (!korvald::host::MemoryFaultFired()) Fail("a failure stop with no fault made");
  if (korvald::host::MemoryWritesAfterFailedWrite() != 0) {
    Fail("a write reached the file whose write had failed");
  }
  CheckFailureLines(c, run, "korvald: failed: ");
  const Outputs& o = run.outputs;
  if (o.hasReport) {
    // A report the complete run does not have is accepted only when the planned fault is a failing
    // create.
    if (!complete.hasReport && c.faultKind != host::faults::Operation::kCreate) {
      Fail("a failed run wrote a report that the complete one did not");
    }
    // The clock lines are not taken out here, so the comparison needs both runs to see the same
    // time.
    if (complete.hasReport && !complete.report.starts_with(o.report)) {
      Fail("the report of a failed run is not a beginning of the complete one");
    }
    // Only a failing write may leave part of a line; after a fault of another kind, what was
    // written must end on a whole line or be empty.
    if (!o.report.empty() && !o.report.ends_with("\r\n") &&
        c.faultKind != host::faults::Operation::kWrite) {
      Fail("the report of a failed run ends inside a line");
    }
  }
  if (o.hasDuplicates && complete.hasDuplicates && !complete.duplicates.starts_with(o.duplicates)) {
    Fail("the duplicates file of a failed run is not a beginning of the complete one");
  }
}

}  // namespace korvald::fuzz

namespace korvald::fuzz {

// Three outcomes are told apart: a directory that cannot be entered, where the lock must play no
// part and the outputs match the complete run's; a lock that fails, which may give any status but
// 0; and a lock held by another run, which must give status 5.
void CheckLockedOut(const Case& c, const FaultedRun& run, const Outputs& complete) {
  if (!Enters(c)) {
    if (run.failed || run.status != 0) Fail("a run that cannot enter stopped on the lock");
    CheckSameOutputs(complete, run.outputs);
    return;
  }
  if (run.outputs.hasReport || run.outputs.hasDuplicates) Fail("a locked-out run wrote an output");
  if (c.lockFails) {
    if (!run.failed || run.status == 0) Fail("a run whose lock failed did not stop on it");
    CheckFailureLines(c, run, "korvald: failed: cannot lock " + ShownDirectory() + ": ");
    return;
  }
  constexpr int kAccessDenied = 5;
  if (!run.failed || run.status != kAccessDenied)
    Fail("a locked-out run did not stop with status 5");
  CheckFailureLines(
      c, run, std::string("korvald: unchecked: another korvald is checking ") + ShownDirectory());
}

}  // namespace korvald::fuzz
