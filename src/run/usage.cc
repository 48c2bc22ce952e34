#include "run/usage.h"

#include "korvald_version.h"

namespace korvald::run {

std::string_view HelpText() {
  return "Usage: korvald [DIRECTORY [-255]]\n"
         "       korvald --help | --version\n"
         "\n"
         "Checks the record database in DIRECTORY (the current directory when it is\n"
         "not given): reads QARBO000.DAT, QARBO001.DAT, ... up to the first missing\n"
         "number, then QARBO.DAT, and writes what it finds into KORVALD.REP in that\n"
         "directory; records whose number is used more than once are copied into\n"
         "KORVALD.DBL. The data files are never changed.\n"
         "\n"
         "  -255       as the second word: do not report 0xFF bytes\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "A directory named --help or --version is reached as ./--help.\n"
         "\n"
         "The last line on standard error is the verdict: \"korvald: \", one word and a\n"
         "colon, then the facts. The word is all a script needs:\n"
         "  clean:        every file was read; nothing to act on\n"
         "  findings:     every file was read; backups, repeated numbers or damage\n"
         "  incomplete:   some file was not read (each is named with why)\n"
         "  unchecked:    nothing was checked (no directory, no QARBO000.DAT, in use)\n"
         "  failed:       a file operation failed (after \"Runtime error ...\")\n"
         "  interrupted:  the run was broken off\n"
         "\n"
         "Exit status: 0 after every orderly end (also \"Cannot find directory\" and\n"
         "\"No QARBO000.DAT found\"); 255 when interrupted with Ctrl-C; otherwise the\n"
         "code of the file operation that failed (2, 3, 4, 5, 100, 101, 150, and 152\n"
         "on Windows), shown as \"Runtime error NNN at XXXX:XXXX.\" on standard error.\n";
}

std::string_view VersionText() { return kVersionText; }

}  // namespace korvald::run
