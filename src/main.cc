// korvald [directory [-255]]: checks a record database and writes
// KORVALD.REP (and KORVALD.DBL when record numbers repeat) into it.
#include "run/console.h"
#include "run/driver.h"
#include "run/user_break.h"

namespace {
korvald::run::Program g_program;
}  // namespace

int main(int argc, char** argv) {
  korvald::run::ReserveStandardDescriptors();
  korvald::run::InstallUserBreak();
  korvald::run::IgnoreWriteSignals();
  korvald::run::InitProgram(g_program);
  korvald::run::OpenConsole(g_program.console);
  korvald::run::RouteFailuresTo(g_program.console);
  return korvald::run::RunProgram(g_program, argc, argv);
}
