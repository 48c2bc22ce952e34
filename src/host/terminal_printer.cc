#include "host/terminal_printer.h"

#include <array>
#include <cstring>

#include "host/decimal.h"

namespace korvald::host::printer {
namespace {

constexpr std::string_view kReturn = "\r";
constexpr std::string_view kTerminalLineEnd = "\r\n";
constexpr std::string_view kPlainLineEnd = "\n";
// EndStatus's bytes on an escape-sequence terminal, in one piece for a
// handler that may make only one write.
constexpr std::string_view kEndStatus = "\r\x1b[K";
constexpr char kControlStandIn = '?';
// Fewer updates than this apart are not drawn.
constexpr std::int64_t kProgressIntervalMs = 100;
// A width the terminal does not tell.
constexpr int kFallbackWidth = 80;

bool IsControl(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u < 0x20 || u == 0x7F;
}

// The C1 controls (0x80-0x9F) act like ESC on many terminals: raw on an
// 8-bit one, encoded as C2 80-C2 9F on a UTF-8 one. Where shown bytes may
// be a name's own bytes, both forms are stood in for; a byte 0x80-0x9F
// that continues another UTF-8 character is a letter's part and kept.
// Where the host shows code page 437 those bytes are letters (Ç ü é ...).
struct C1Filter {
  int continuations = 0;  // bytes still due to the UTF-8 character begun
};

// How many bytes at `text` stand in as "?" (0: keep the byte).
std::size_t ControlBytesAt(C1Filter& f, std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  if (IsControl(text[0])) {
    f.continuations = 0;
    return 1;
  }
  if (!kShownBytesMayBeUtf8) return 0;
  if (b == 0xC2 && text.size() > 1) {
    const auto next = static_cast<unsigned char>(text[1]);
    if (next >= 0x80 && next <= 0x9F) {
      f.continuations = 0;
      return 2;
    }
  }
  if (b >= 0x80 && b <= 0xBF) {
    if (f.continuations > 0) {
      --f.continuations;
      return 0;
    }
    return b <= 0x9F ? 1 : 0;
  }
  f.continuations = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  return 0;
}

// Writes `text` with every control byte as "?", in pieces through a small
// buffer (no allocation).
void WriteShown(const Console& c, std::string_view text) {
  std::array<char, 256> piece;
  std::size_t used = 0;
  C1Filter filter;
  while (!text.empty()) {
    if (used + 2 > piece.size()) {
      WriteConsoleBytes(c, {piece.data(), used});
      used = 0;
    }
    const std::size_t control = ControlBytesAt(filter, text);
    if (control == 0) {
      piece[used++] = text[0];
      text.remove_prefix(1);
      continue;
    }
    for (std::size_t i = 0; i < control; ++i) piece[used++] = kControlStandIn;
    text.remove_prefix(control);
  }
  WriteConsoleBytes(c, {piece.data(), used});
}

// At most `columns` bytes of `text`, never ending inside a UTF-8 sequence
// (names may be UTF-8 on a UTF-8 terminal).
std::string_view CutToColumns(std::string_view text, std::size_t columns) {
  if (text.size() <= columns) return text;
  std::size_t n = columns;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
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
  std::size_t columns = static_cast<std::size_t>((width > 1 ? width : kFallbackWidth) - 1);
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
void WritePlainLine(const Console& c, std::string_view text) {
  WriteShown(c, text);
  WriteConsoleBytes(c, kPlainLineEnd);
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
  WriteShown(c, text);
  WriteConsoleBytes(c, kTerminalLineEnd);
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
