// Running a built program as a user would: fork and exec, no shell.
//
// Each run is a child process in a session of its own, started with the
// signal mask empty and SIGINT and SIGPIPE at their defaults (as a shell
// starts a program), no core file, and only descriptors 0, 1 and 2 open.
// Standard output is always captured. Where the console goes is chosen:
// a captured standard error with no terminal at all (/dev/tty cannot be
// opened, standard input is /dev/null), a standard error that cannot be
// written, or a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvald::testing {

// The korvald program of this build.
const char* KorvaldBinary();

enum class ConsoleStream {
  kCaptured,    // no terminal; standard error is a pipe read into RunResult::console
  kBrokenPipe,  // no terminal; standard error is a pipe whose reading end is already closed
  kClosed,      // no terminal; no descriptor 2 at all
  // A fresh pseudo-terminal of 24 rows and `terminalColumns` columns, in
  // raw mode (no output translation), as controlling terminal, standard
  // input and standard error; RunResult::terminal holds exactly the bytes
  // the program wrote to it.
  kTerminal,
};

struct RunOptions {
  RunOptions() = default;
  RunOptions(std::string startDirectory, std::vector<std::string> words)
      : args(std::move(words)), cwd(std::move(startDirectory)) {}

  std::vector<std::string> args;  // the words after the program name
  // Start directory of the run, entered a component at a time when its
  // path is longer than the host's limit; empty keeps the test's own.
  std::string cwd;
  // Added to the test's environment, which is passed on without the
  // fault-injection variables (KORVALD_FAULT_*) of whoever runs the tests.
  std::vector<std::pair<std::string, std::string>> env;
  ConsoleStream console = ConsoleStream::kCaptured;
  int terminalColumns = 80;         // with ConsoleStream::kTerminal
  std::int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1 for none
  int openFileLimit = -1;           // RLIMIT_NOFILE; -1 for none
  bool ignoreFileSizeSignal =
      true;  // with a file size limit: SIGXFSZ ignored, as a test harness would
  // The run gets `interruptSignal` (SIGINT unless set) once its console
  // (standard error or terminal) holds this text.
  std::string interruptOnText;
  int interruptSignal = 0;
  int interruptDelayMicroseconds = 0;  // after the text appears, before the signal
  // With ConsoleStream::kTerminal: the terminal's output is stopped (as by
  // the stop character, Ctrl-S) as soon as the text appears, before the
  // delay, and stays stopped; the run's writes to it then wait, or fail
  // where they may not wait.
  bool stopOutputBeforeInterrupt = false;
  // Once the console holds `actOnText`, `act` runs once in the test
  // process while the run goes on (to change its surroundings mid-run).
  std::string actOnText;
  std::function<void()> act;
  int fileCreationMask = -1;          // the run's umask; -1 keeps the test's
  // When the tests run as root: the run is the unprivileged user
  // (kUnprivilegedId of test_support.h, no supplementary groups) from just
  // after its streams are connected, so file permissions hold for it as
  // for any user; its start directory and database must be open to that
  // user (GiveToUnprivilegedUser). Without root it changes nothing.
  bool unprivileged = false;
  bool removeStartDirectory = false;  // cwd is removed once entered, just before the exec
  int timeoutSeconds = 60;            // then the run is killed
};

struct RunResult {
  bool exited = false;    // ended through exit(), not by a signal
  int status = -1;        // the exit status when `exited`; -1 otherwise
  int signal = 0;         // the signal that ended it otherwise
  bool timedOut = false;  // killed for running past RunOptions::timeoutSeconds
  std::string out;        // everything written to standard output
  std::string err;        // standard error as DocumentLines leaves it
  std::string console;    // everything written to standard error (kCaptured only)
  std::string terminal;   // everything written to the terminal (kTerminal only)
};

// Runs `binary` with the options' arguments; 126 is the exit status of a
// child that could not set up its surroundings (enter cwd, set a limit),
// 127 of one that could not exec. Throws std::runtime_error when the
// test process cannot make a pipe, terminal or process, or wait for it.
RunResult RunChild(const std::string& binary, const RunOptions& options);

// Standard error of a run without a terminal, less the lines that only
// tell the user more than the report (the verdict line, the words
// after a "Runtime error" line, files beyond a gap in the series, names
// that cannot be read): what is left are the status texts and console
// lines of the program's own rules, byte for byte.
std::string DocumentLines(std::string_view console);

// The lines of a text ended by LF, without their line ends.
std::vector<std::string> Lines(std::string_view text);

}  // namespace korvald::testing
