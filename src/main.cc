// korvald [directory [-255]]: checks a record database and writes
// KORVALD.REP (and KORVALD.DBL when record numbers repeat) into it.
#include "common/io_failure.h"
#include "host/console.h"
#include "host/process.h"
#include "host/user_break.h"
#include "run/driver.h"

namespace {
korvald::run::Program g_program;
}  // namespace

int main(int argc, char** argv) {
  korvald::host::PrepareProcess();
  korvald::host::InstallUserBreak();
  const korvald::host::Arguments arguments = korvald::host::ReadArguments(argc, argv);
  korvald::run::InitProgram(g_program);
  korvald::host::OpenConsole(g_program.console);
  korvald::common::SetFailureConsole(&g_program.console);
  return korvald::run::RunProgram(g_program, arguments.count, arguments.words);
}
