// Runs the built korvald binary as a user would: fork and exec, no shell.
#pragma once

#include <string>
#include <vector>

namespace korvald::e2e {

struct Outcome {
  bool exited = false;   // ended through exit(), not by a signal
  int status = -1;       // the exit status when `exited`
  int signal = 0;        // the signal that ended it otherwise
  std::string out;       // everything written to standard output
  std::string err;       // standard error, as DocumentLines leaves it
  std::string console;   // everything written to standard error
  std::string terminal;  // everything written to the terminal (terminal runs only)
};

// Runs korvald with `args` as its arguments in `cwd`, in a session of its
// own so that it has no controlling terminal: /dev/tty cannot be opened.
// Standard input is /dev/null; standard output and error are collected.
Outcome RunWithoutTerminal(const std::string& cwd, const std::vector<std::string>& args);

// Runs korvald with a fresh pseudo-terminal of 24 rows and `columns`
// columns in raw mode (no output translation) as its controlling terminal,
// standard input and standard error. Standard output still goes to a
// pipe, so Outcome::terminal holds exactly the bytes the program wrote to
// its console. With `interruptOn`, the run gets SIGINT once the terminal
// has shown that text.
Outcome RunOnTerminal(const std::string& cwd, const std::vector<std::string>& args,
                      int columns = 80, const std::string& interruptOn = {});

}  // namespace korvald::e2e
