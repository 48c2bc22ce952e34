#include "host/console.h"

#include "host/memory/memory_state.h"
#include "host/terminal_printer.h"

namespace korvald::host {

void WriteConsoleBytes(const Console&, std::string_view bytes) {
  memory::TheState().console.append(bytes);
}

void ClearToEndOfLine(const Console& c) { WriteConsoleBytes(c, "\x1b[K"); }

// Unknown, so a terminal console takes the printer's fallback width.
int TerminalWidth(const Console&) { return 0; }

// No time passes in memory unless a test gives the clock a step: a run's
// output does not depend on how fast it went, so progress, drawn at most
// every so many milliseconds, is then never drawn.
std::int64_t MonotonicMilliseconds() {
  memory::State& s = memory::TheState();
  s.monotonicMs += s.monotonicStep;
  return s.monotonicMs;
}

// Standard error is no terminal here.
void OpenConsole(Console& c) { AttachConsole(c, kNoFile, false); }

void AttachConsole(Console& c, FileHandle handle, bool terminal) {
  printer::Attach(c, handle, terminal);
}

void ShowStatus(Console& c, std::string_view text, FilePlace place) {
  printer::ShowStatus(c, text, place);
}

void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize) {
  printer::ShowProgress(c, fileDone, fileSize);
}

void ConsoleLine(Console& c, std::string_view text) { printer::ConsoleLine(c, text); }

void EndConsole(Console& c) { printer::EndConsole(c); }

// A terminal here outlives the run.
void HoldOwnWindow(Console&) {}

}  // namespace korvald::host
