#include "host/terminal_printer.h"

#include <array>
#include <cstring>

#include "host/decimal.h"
#include "host/utf8.h"

namespace korvald::host::printer {
namespace {

constexpr std::string_view kReturn = "\r";
constexpr std::string_view kTerminalLineEnd = "\r\n";
// EndStatus's bytes on an escape-sequence terminal, in one piece for a
// handler that may make only one write.
constexpr std::string_view kEndStatus = "\r\x1b[K";
constexpr char kControlStandIn = '?';
// Fewer updates than this apart are not drawn.
constexpr std::int64_t kProgressIntervalMs = 100;
// A width the terminal does not tell (0, or below on a console that gives
// no sensible window).
constexpr int kFallbackWidth = 80;

bool IsControl(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u < 0x20 || u == 0x7F;
}

// A run of a text's bytes as the console shows it: as they are, or each
// as "?".
struct ShownRun {
  std::size_t length;  // at least 1
  bool standIn;
};

// The run at the start of `text` (not empty). Where the host shows code
// page 437, a byte of 0x80 or above is a letter (Ç ü é ...). Where shown
// bytes may be a name's own, perhaps UTF-8: the C1 controls (0x80-0x9F)
// act like ESC on many terminals, raw on an 8-bit one, encoded (C2 80-C2
// 9F) on a UTF-8 one, so both forms stand in. Only a well-formed
// character other than those is kept: every other byte of 0x80 or above (a
// lone or stray continuation, a lead byte of an ill-formed or cut-off
// sequence, and then each byte after it) is one "?" of its own, so no
// terminal's decoder can make a control of it, and a text keeps its
// length.
ShownRun NextShown(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80 || !kShownBytesMayBeUtf8) return {1, IsControl(text[0])};
  const std::size_t length = Utf8CharacterLength(text);
  if (length == 0) return {1, true};
  const bool c1 = lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
  return {length, c1};
}

// Writes `text` with every byte NextShown stands in for as "?", in pieces
// through a small buffer (no allocation).
// `end` (a line end, say) goes out with the text's last piece: a line of
// up to a few hundred bytes is one write.
void WriteShown(const Console& c, std::string_view text, std::string_view end = {}) {
  constexpr std::size_t kLongestRun = 4;
  constexpr std::size_t kLongestEnd = 2;
  std::array<char, 256> piece;
  std::size_t used = 0;
  while (!text.empty()) {
    if (used + kLongestRun + kLongestEnd > piece.size()) {
      WriteConsoleBytes(c, {piece.data(), used});
      used = 0;
    }
    const ShownRun run = NextShown(text);
    for (std::size_t i = 0; i < run.length; ++i) {
      piece[used++] = run.standIn ? kControlStandIn : text[i];
    }
    text.remove_prefix(run.length);
  }
  for (std::size_t i = 0; i < end.size() && i < kLongestEnd; ++i) piece[used++] = end[i];
  WriteConsoleBytes(c, {piece.data(), used});
}

// At most `columns` bytes of `text`, ending between two runs as
// WriteShown shows them (so never inside a UTF-8 character). Each byte
// counts as a column: a character of several bytes takes fewer, so the
// line can fall short, but never wraps.
std::string_view CutToColumns(std::string_view text, std::size_t columns) {
  if (text.size() <= columns) return text;
  std::size_t n = 0;
  for (;;) {
    const std::size_t next = n + NextShown({text.data() + n, text.size() - n}).length;
    if (next > columns) break;
    n = next;
  }
  return {text.data(), n};
}

void Keep(std::array<char, kStatusCapacity>& into, std::size_t& length, std::string_view text) {
  length = text.size() < into.size() ? text.size() : into.size();
  std::memcpy(into.data(), text.data(), length);
}

// A status too long for `columns` gives way in the middle: the start, then
// "...", then the name after the last separator, which is what the status
// is about. Without a separator, or with too little room even for the
// name, the end gives way.
void WriteStatusText(const Console& c, std::string_view text, std::size_t columns) {
  constexpr std::string_view kElided = "...";
  const std::size_t lastSeparator = text.rfind(kPathSeparator);
  if (text.size() <= columns || lastSeparator == std::string_view::npos) {
    WriteShown(c, CutToColumns(text, columns));
    return;
  }
  // Built by hand: substr may throw, and the program needs no C++ runtime.
  const std::string_view name(text.data() + lastSeparator, text.size() - lastSeparator);
  if (name.size() + kElided.size() + 1 > columns) {
    WriteShown(c, CutToColumns(text, columns));
    return;
  }
  WriteShown(c, CutToColumns(text, columns - kElided.size() - name.size()));
  WriteShown(c, kElided);
  WriteShown(c, name);
}

void DrawStatus(Console& c) {
  c.statusShown = 1;  // before any byte: see Console::statusShown
  const int width = TerminalWidth(c);
  // One column spare: some terminals wrap as soon as the last one is used.
  // A terminal of one column thus gets no text, only the line's clearing.
  std::size_t columns = static_cast<std::size_t>((width > 0 ? width : kFallbackWidth) - 1);
  WriteConsoleBytes(c, kReturn);
  const std::string_view progress = CutToColumns({c.progress.data(), c.progressLength}, columns);
  WriteShown(c, progress);
  columns -= progress.size();
  WriteStatusText(c, {c.status.data(), c.statusLength}, columns);
  ClearToEndOfLine(c);
}

// "[3/13  42%] ": the file's place in the series and how far it is (a
// percent below 0: not known yet); "[3/13] " without it; nothing without a
// place.
std::size_t FormatProgress(char* out, std::size_t capacity, FilePlace place, int percent) {
  if (place.count <= 0) return 0;
  // Room for the longest numbers there are, so nothing needs checking here.
  char text[2 * kLongestDecimal + 16];
  std::size_t n = 0;
  text[n++] = '[';
  n += PutDecimal(text + n, place.number);
  text[n++] = '/';
  n += PutDecimal(text + n, place.count);
  if (percent >= 0) {
    text[n++] = ' ';
    n += PutDecimal(text + n, percent, 3, ' ');
    text[n++] = '%';
  }
  text[n++] = ']';
  text[n++] = ' ';
  const std::size_t kept = n < capacity ? n : capacity;
  std::memcpy(out, text, kept);
  return kept;
}

// Without a terminal every text is a line of its own.
void WritePlainLine(Console& c, std::string_view text) {
  c.plainLineOpen = 1;
  WriteShown(c, text, kPlainLineEnd);
  c.plainLineOpen = 0;
}

// Takes the status line away: the cursor at the start of a blank row.
void EndStatus(const Console& c) {
  WriteConsoleBytes(c, kReturn);
  ClearToEndOfLine(c);
}

// The break text, twice: SetBreakText fills the one not in use and then
// switches, so a handler that reads between two sets reads a whole text.
struct BreakTexts {
  std::array<std::array<char, kBreakTextCapacity>, 2> text;
  std::array<std::size_t, 2> length;
};
BreakTexts g_breakTexts;
volatile std::sig_atomic_t g_breakTextInUse = 0;

std::string_view CurrentBreakText() {
  const std::size_t i = g_breakTextInUse != 0 ? 1 : 0;
  return {g_breakTexts.text[i].data(), g_breakTexts.length[i]};
}

}  // namespace

void Attach(Console& c, FileHandle handle, bool terminal) {
  c.handle = handle;
  c.terminal = terminal;
  c.statusShown = 0;
  c.plainLineOpen = 0;
  c.statusLength = 0;
  c.progressLength = 0;
  c.lastProgressMs = 0;
  c.place = {0, 0};
}

void ShowStatus(Console& c, std::string_view text, FilePlace place) {
  if (!c.terminal) {
    WritePlainLine(c, text);
    return;
  }
  Keep(c.status, c.statusLength, text);
  c.place = place;
  c.progressLength = FormatProgress(c.progress.data(), c.progress.size(), place, -1);
  c.lastProgressMs = MonotonicMilliseconds();
  DrawStatus(c);
}

void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize) {
  if (!c.terminal || !c.statusShown) return;
  const std::int64_t now = MonotonicMilliseconds();
  if (now - c.lastProgressMs < kProgressIntervalMs) return;
  c.lastProgressMs = now;
  const int percent =
      fileSize > 0 ? static_cast<int>((fileDone > fileSize ? fileSize : fileDone) * 100 / fileSize)
                   : 100;
  c.progressLength = FormatProgress(c.progress.data(), c.progress.size(), c.place, percent);
  DrawStatus(c);
}

void ConsoleLine(Console& c, std::string_view text) {
  if (!c.terminal) {
    WritePlainLine(c, text);
    return;
  }
  if (c.statusShown) EndStatus(c);
  WriteShown(c, text, kTerminalLineEnd);
  if (c.statusShown) DrawStatus(c);
}

void EndConsole(Console& c) {
  if (!c.terminal || !c.statusShown) return;
  EndStatus(c);
  c.statusShown = 0;
}

std::string_view StatusLineEnd(const Console& c) {
  return c.terminal && c.statusShown != 0 ? kEndStatus : std::string_view();
}

std::string_view BreakBytes(const Console& c, bool withStatusEnd,
                            std::array<char, kBreakBytesCapacity>& out) {
  std::size_t n = 0;
  const auto put = [&](std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && n < out.size(); ++i) out[n++] = bytes[i];
  };
  if (withStatusEnd) put(StatusLineEnd(c));
  // The end of a plain line cut short; at worst one empty line more.
  if (!c.terminal && c.plainLineOpen != 0) put(kPlainLineEnd);
  const std::string_view text = CurrentBreakText();
  if (!text.empty()) {
    put(text);
    put(c.terminal ? kTerminalLineEnd : kPlainLineEnd);
  }
  return {out.data(), n};
}

}  // namespace korvald::host::printer

namespace korvald::host {

void SetBreakText(std::string_view text) {
  using printer::g_breakTexts;
  const std::size_t next = printer::g_breakTextInUse != 0 ? 0 : 1;
  const std::size_t n = text.size() < kBreakTextCapacity ? text.size() : kBreakTextCapacity;
  std::memcpy(g_breakTexts.text[next].data(), text.data(), n);
  g_breakTexts.length[next] = n;
  printer::g_breakTextInUse = static_cast<std::sig_atomic_t>(next);
}

}  // namespace korvald::host
