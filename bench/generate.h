// The whole database: planned, its files written on threads, and a summary
// of it printed.
#pragma once

#include "database_plan.h"

namespace korvald::bench {

// Writes the database `options` describe into options.dir (made ready by
// PrepareDirectory) on up to `jobs` threads (at least 1), and prints its
// summary on standard output: sizes and counts, then each kind of damage
// written. The files do not depend on `jobs`. False, with a message on
// standard error, when planning, a file or the summary fails; files
// written by then stay.
bool GenerateDatabase(const Options& options, unsigned jobs);

}  // namespace korvald::bench
