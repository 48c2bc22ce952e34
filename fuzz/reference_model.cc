/*
 * Works out from whole files in memory what a run must report and copy. BuildModel first scans the
 * files in order, and the counts, marks, range and last number it gathers in one Model carry over
 * from file to file. Harvesting has to wait for a second pass, because a number may turn out to
 * repeat only in the last file.
 */
#include "reference_model.h"

namespace korvald::fuzz {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kFieldEnd = 0xFA;
constexpr unsigned char kOpen = 0xAE;
constexpr unsigned char kClose = 0xAF;
constexpr int kMaxCount = 127;
constexpr long long kGap = 18;

const std::string_view kPg =
    "\xAE"
    "PG\xAF";
const std::string_view kRecordEndBytes =
    "\xAE"
    "PG\xAF\r\n";

// The size test comes first, so an offset past the end gives false instead of wrapping in the
// unsigned subtraction. For the same reason callers that look back check `i` before subtracting
// from it.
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
    // Holding the value at 32768 keeps a long digit run from overflowing, and a further digit
    // gives at least 327680, so too large stays too large.
    if (value > kHighest) value = kHighest + 1;
    digits = true;
    ++i;
  }
  if (!digits || i >= f.size() || static_cast<unsigned char>(f[i]) != kFieldEnd) return 0;
  return value > kHighest ? 0 : static_cast<int>(value);
}

bool IsFieldStart(const Bytes& f, std::size_t i) { return f[i] == 'R' && Has(f, i + 1, "#:"); }

void ScanModel(Model& m, const Bytes& f, bool skipAscii255) {
  // Added even when the file yields no observation, so that the sections stay in step with the
  // scanned files.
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
      // The distance runs from the field's "R" to this CR. With "R#:5", the field end, CR LF and
      // the page code it is 11, so 5 is marked; seven more bytes make it 18 and leave it unmarked.
      // The flag keeps a number carried over from an earlier file, or the initial -1, from being
      // used as the index.
      if (recordEnd && countedInThisFile &&
          static_cast<long long>(i) - static_cast<long long>(lastField) < kGap) {
        m.marked[static_cast<std::size_t>(m.last)] = true;
      }
      if (i + 1 >= f.size() || static_cast<unsigned char>(f[i + 1]) != kLf) observe(kOddCr, i);
    } else if (b == '~') {
      observe(kTilde, i);
    } else if (b == 'R') {
      if (!IsFieldStart(f, i)) continue;
      // A field in an odd spot is observed once, whatever its digits, and changes neither the
      // counts nor the last number.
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
    // The run provisionally reaches the file's end. With 5, 5 and 7 at offsets 0, 20 and 40, and 5
    // alone repeating, it is cut to 0 up to 40.
    if (repeated && !harvesting) m.harvest.push_back({index, i, f.size()});
    if (!repeated && harvesting) m.harvest.back().end = i;
    harvesting = repeated;
  }
}

}  // namespace

std::vector<const DataFile*> ScannedFiles(const Case& c) {
  std::vector<const DataFile*> scanned;
  if (!c.has000 || !Enters(c)) return scanned;
  for (const DataFile& f : c.files) scanned.push_back(&f);
  return scanned;
}

Model BuildModel(const std::vector<const DataFile*>& scanned, bool skipAscii255,
                 const std::vector<const Bytes*>& harvested) {
  Model m;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    ScanModel(m, scanned[i]->bytes, skipAscii255);
    // Only pointers are kept, so the bytes must outlive the Model.
    m.source.push_back(i < harvested.size() ? harvested[i] : &scanned[i]->bytes);
  }
  for (int n = m.lowest; n <= m.highest; ++n) {
    if (m.count[static_cast<std::size_t>(n)] > 1) m.anyRepeat = true;
  }
  if (m.anyRepeat) {
    for (std::size_t i = 0; i < scanned.size(); ++i) HarvestModel(m, i, *m.source[i]);
  }
  return m;
}

bool ReportExpected(const Case& c, const std::vector<const DataFile*>& scanned) {
  // A backup alone is enough, hence the separate test that the directory can be entered.
  return Enters(c) && (!scanned.empty() || c.backup);
}

}  // namespace korvald::fuzz
