/*
 * Turns the counts gathered in a RunAccount, or the reason nothing was checked, into one line of
 * text. For a checked run, WordFor ranks the counts to pick the word, then the line collects what
 * was not read, what needs action and the plain facts, in that order. These steps share one Items,
 * whose flag places the separators, so each must call StartItem before adding an item's text.
 * UncheckedLine builds its line directly, without an account.
 */
#include "run/verdict.h"

#include "common/decimal.h"

namespace korvald::run {
namespace {

constexpr std::string_view kLead = "korvald: ";
constexpr std::string_view kSeparator = "; ";
constexpr std::string_view kUsageHint = " (korvald --help shows the usage)";
// Where a "\" before a quote keeps the quote in the word, a quoted
// directory that ends in "\" swallows its closing quote and what follows.
constexpr std::string_view kQuoteHint =
    " (a \\ before a closing quote escapes it: write \"Q:\\My Data\" without the last \\)";
constexpr char kQuote = '"';
constexpr char kOptionLead = '-';

// A verdict built item by item, "; " between them.
struct Items {
  VerdictText text;
  bool first = true;
};

void Add(VerdictText& t, std::string_view s) { common::Append(t, s); }
void AddNumber(VerdictText& t, std::int64_t v) { common::Append(t, common::Decimal(v).View()); }

// The separator goes before every item but the first, so the line never ends in one and skipped
// items leave no gap.
void StartItem(Items& items) {
  if (!items.first) Add(items.text, kSeparator);
  items.first = false;
}

// "1 file" or "2 files".
void AddCount(VerdictText& t, std::int64_t n, std::string_view one, std::string_view many) {
  AddNumber(t, n);
  Add(t, " ");
  Add(t, n == 1 ? one : many);
}

std::string_view WordText(VerdictWord word) {
  switch (word) {
    case VerdictWord::kClean: return "clean: ";
    case VerdictWord::kFindings: return "findings: ";
    case VerdictWord::kIncomplete: return "incomplete: ";
  }
  // Reached only by a value outside the enum; with no default case, compilers can warn when a new
  // word is not handled here.
  return {};
}

void AddPath(VerdictText& t, std::string_view directory, std::string_view name) {
  Add(t, directory);
  // A directory that already ends in the separator, such as the root, gets no second one. The
  // empty test must come first, since back() on an empty view is undefined.
  if (directory.empty() || directory.back() != host::kPathSeparator) {
    Add(t, std::string_view(&host::kPathSeparator, 1));
  }
  Add(t, name);
}

void AddNotChecked(Items& items, const RunAccount& a) {
  for (int i = 0; i < a.unreadCount; ++i) {
    const UnreadFile& u = a.unread[static_cast<std::size_t>(i)];
    StartItem(items);
    Add(items.text, u.name.View());
    Add(items.text, " not read: ");
    Add(items.text, u.why.View());
  }
  const NamesPastGap& gap = a.dataPastGap;
  if (gap.count == 0) return;
  StartItem(items);
  VerdictText& t = items.text;
  const auto name = [](int n) { return common::MakeDataFileName(n, common::kDataExtension); };
  if (gap.count == 1) {
    Add(t, name(gap.first).View());
  } else {
    // A range without holes needs no count: first 5, last 7, count 3 gives 7 - 5 + 1 = 3, so only
    // the two names are shown. With last 9 the span is 5, not 3, and "3 files from" warns that
    // some numbers between are absent.
    if (gap.last - gap.first + 1 != gap.count) {
      AddNumber(t, gap.count);
      Add(t, " files from ");
    }
    Add(t, name(gap.first).View());
    Add(t, " to ");
    Add(t, name(gap.last).View());
  }
  Add(t, " not checked: ");
  Add(t, name(gap.missing).View());
  Add(t, gap.missingUnread ? " was not read" : " is missing");
}

void AddFindings(Items& items, const RunAccount& a, std::string_view directory) {
  VerdictText& t = items.text;
  if (a.backupFiles > 0) {
    StartItem(items);
    AddCount(t, a.backupFiles, "backup file", "backup files");
    Add(t, " (QARBO*.DBK) to rename or move before Maintain");
  }
  if (a.duplicates > 0) {
    StartItem(items);
    AddCount(t, a.duplicates, "number", "numbers");
    Add(t, " used more than once, ");
    AddCount(t, a.recordsHarvested, "record", "records");
    Add(t, " copied to ");
    AddPath(t, directory, common::kDuplicatesFileName);
  }
  if (a.observations > 0) {
    StartItem(items);
    AddCount(t, a.observations, "observation", "observations");
  }
  if (a.tooLargeFields > 0) {
    StartItem(items);
    AddCount(t, a.tooLargeFields, "record number", "record numbers");
    Add(t, " above 32767");
  }
}

void AddFacts(Items& items, const RunAccount& a, std::string_view directory) {
  VerdictText& t = items.text;
  StartItem(items);
  AddCount(t, a.filesScanned, "file", "files");
  Add(t, " checked, ");
  // The lowest and highest numbers are used only when the flag is set; otherwise their zeros would
  // read as a real range.
  if (!a.anyRecordNumber) {
    Add(t, "no record numbers");
  } else {
    Add(t, "record numbers ");
    AddNumber(t, a.lowestRecord);
    Add(t, "-");
    AddNumber(t, a.highestRecord);
    Add(t, " (");
    AddNumber(t, a.unused);
    Add(t, " unused, ");
    AddNumber(t, a.deleted);
    Add(t, " marked for deletion)");
  }
  StartItem(items);
  Add(t, "report ");
  AddPath(t, directory, common::kReportFileName);
  // With duplicates, AddFindings has already named this file as holding the copied records. The
  // note does not affect the word, so even a clean verdict can carry it.
  if (a.duplicates == 0 && a.oldDuplicatesFile) {
    StartItem(items);
    Add(t, common::kDuplicatesFileName);
    Add(t, " is from an earlier run");
  }
}

}  // namespace

// The counts have no initialisers of their own, so a local RunAccount holds indeterminate values
// until this zeroes them.
void InitRunAccount(RunAccount& a) { a = RunAccount{}; }

VerdictWord WordFor(const RunAccount& a) {
  // Tested first because unread files outrank findings; VerdictLine still lists the findings after
  // them, so nothing is hidden by the word.
  if (a.unreadCount > 0 || a.dataPastGap.count > 0) return VerdictWord::kIncomplete;
  if (a.backupFiles > 0 || a.duplicates > 0 || a.observations > 0 || a.tooLargeFields > 0) {
    return VerdictWord::kFindings;
  }
  return VerdictWord::kClean;
}

VerdictText VerdictLine(const RunAccount& a, std::string_view directory) {
  Items items;
  Add(items.text, kLead);
  const VerdictWord word = WordFor(a);
  Add(items.text, WordText(word));
  if (word == VerdictWord::kIncomplete) AddNotChecked(items, a);
  AddFindings(items, a, directory);
  AddFacts(items, a, directory);
  return items.text;
}

VerdictText UncheckedLine(Unchecked reason, std::string_view directory, std::string_view why,
                          std::string_view word) {
  VerdictText t;
  Add(t, kLead);
  Add(t, "unchecked: ");
  switch (reason) {
    case Unchecked::kCannotEnter:
      Add(t, "cannot enter ");
      Add(t, directory);
      Add(t, ": ");
      Add(t, why);
      break;
    case Unchecked::kNoFirstDataFile:
      Add(t, "no QARBO000.DAT in ");
      Add(t, directory);
      if (!why.empty()) {
        Add(t, " (there is ");
        Add(t, why);
        Add(t, ": names differ in letter case)");
      }
      break;
    case Unchecked::kFirstDataFileUnread:
      Add(t, "QARBO000.DAT not read: ");
      Add(t, why);
      Add(t, "; ");
      Add(t, directory);
      break;
  }
  // Tests the argument as typed, not the directory shown: "-255" given alone is taken for a
  // directory and gets this hint. Both hints can follow one another.
  if (!word.empty() && word.front() == kOptionLead) Add(t, kUsageHint);
  if (host::kBackslashQuotesInArguments && word.find(kQuote) != std::string_view::npos) {
    Add(t, kQuoteHint);
  }
  return t;
}

}  // namespace korvald::run
