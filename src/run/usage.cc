#include "run/usage.h"

#include <array>
#include <cstddef>

#include "host_constants.h"
#include "korvald_version.h"

namespace korvald::run {
namespace {

// The usage text: what every host shares, with the host's own lines (its
// help words, what a directory argument may be, its exit codes) in place.
constexpr std::string_view kHelpParts[] = {
    "Usage: korvald [DIRECTORY [-255]]\n",
    host::kHelpWordsLine,
    "\n"
    "Checks the record database in DIRECTORY (the current directory when it is\n"
    "not given): reads QARBO000.DAT, QARBO001.DAT, ... up to the first missing\n"
    "number, then QARBO.DAT, and writes what it finds into KORVALD.REP in that\n"
    "directory; records whose number is used more than once are copied into\n"
    "KORVALD.DBL. The data files are never changed.\n"
    "\n"
    "  -255       as the second word: do not report 0xFF bytes\n",
    host::kHelpOptionLine,
    "  --version  show the version and exit\n"
    "\n",
    host::kHelpDirectoryNote,
    "\n"
    "The last line on standard error is the verdict: \"korvald: \", one word and a\n"
    "colon, then the facts. The word is all a script needs:\n"
    "  clean:        every file was read; nothing to act on\n"
    "  findings:     every file was read; backups, repeated numbers or damage\n"
    "  incomplete:   some file was not read (each is named with why)\n"
    "  unchecked:    nothing was checked (no directory, no QARBO000.DAT, in use)\n"
    "  failed:       a file operation failed (after \"Runtime error ...\")\n"
    "  interrupted:  the run was broken off\n"
    "\n",
    host::kHelpExitStatus,
};

constexpr std::size_t kHelpSize = [] {
  std::size_t size = 0;
  for (const std::string_view part : kHelpParts) size += part.size();
  return size;
}();

// Joined at compile time: the text is one constant, as if written whole.
constexpr std::array<char, kHelpSize> kHelp = [] {
  std::array<char, kHelpSize> text{};
  std::size_t at = 0;
  for (const std::string_view part : kHelpParts) {
    for (const char byte : part) text[at++] = byte;
  }
  return text;
}();

}  // namespace

std::string_view HelpText() { return {kHelp.data(), kHelp.size()}; }

std::string_view VersionText() { return kVersionText; }

}  // namespace korvald::run
