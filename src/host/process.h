// The process around the run: its arguments, its standard handles, how it
// ends.
#pragma once

#include <string_view>

#include "host_constants.h"

namespace korvald::host {

// kHostHelpWord (host_constants.h): a word that asks for the help text as
// --help does, as the host's users expect; empty where there is none (on
// POSIX "/?" names a directory). kBackslashQuotesInArguments: the words
// were split from one command line by rules under which `\"` is a quote
// inside the word, not the word's end.

// Sets the process up before anything else runs. On POSIX: descriptors
// 0-2 are taken by /dev/null when closed (so no output file can become
// standard error and receive console text), and neither a console whose
// reader has gone nor a file-size limit can end the run by a signal (the
// write fails instead). On Windows: no dialog ever asks to retry a drive
// that is not ready.
void PrepareProcess();

// The command-line words, argument 0 first, in the host's bytes (UTF-8 on
// Windows, read by the standard Windows rules). Valid until exit.
struct Arguments {
  int count;
  const char* const* words;
};
Arguments ReadArguments(int argc, char** argv);

// Best effort, for the time before the console is open.
void WriteStandardError(std::string_view bytes);

// For --help and --version; false when not all of it could be written.
bool WriteStandardOutput(std::string_view bytes);

// Ends the process at once with `status`: nothing is flushed or closed.
[[noreturn]] void ExitNow(int status);

}  // namespace korvald::host
