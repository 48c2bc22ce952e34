// The reference the run is checked against: what the scan must observe,
// how the record numbers must count up, and which bytes the harvest must
// copy, worked out from the data files' bytes alone. Kept deliberately
// plain, byte by byte over whole files in memory, and apart from the
// program's own code, so a fault there cannot hide in a helper both share.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "fuzz_input.h"

namespace korvald::fuzz {

inline constexpr int kHighest = 32767;

// The nine observation texts, byte for byte as the report has them.
inline constexpr std::string_view kOddLineFeed = "Odd LineFeed";
inline constexpr std::string_view kOddLineEnd = "Odd field/record end";
inline constexpr std::string_view kOddCr = "Odd Carriage Return";
inline constexpr std::string_view kTilde = "Tilde";
inline constexpr std::string_view kIrregular = "Irregular `R#:' field?";
inline constexpr std::string_view kOddSpot = "`R#:' in odd spot";
inline constexpr std::string_view kColonOpen =
    "a `:\xFF"
    "AE' sequence";
inline constexpr std::string_view kCloseFieldEnd =
    "a `\xFF"
    "AF\xFA' sequence";
inline constexpr std::string_view kAscii255 = "ASCII 255";
inline constexpr std::array<std::string_view, 9> kObservationTexts = {
    kOddLineFeed, kOddLineEnd, kOddCr,         kTilde,   kIrregular,
    kOddSpot,     kColonOpen,  kCloseFieldEnd, kAscii255};

// One line of a file's section: its text, the 0-based offset in that file
// and the last record number counted before it (-1 before the first).
struct Observation {
  std::string_view text;
  long long offset;
  int number;
};

// What the whole run must find. Counts stop at 127, as the program's table
// of record numbers does; with no number counted, lowest and highest stay
// 32767 and 0, the range the report then shows.
struct Model {
  std::array<int, kHighest + 1> count{};
  std::array<bool, kHighest + 1> marked{};
  int lowest = kHighest;
  int highest = 0;
  int last = -1;
  std::vector<std::vector<Observation>> observations;  // per scanned file
  // Harvested runs: file index, first byte, one past the last byte.
  struct Run {
    std::size_t file;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Run> harvest;
  // The bytes the harvest reads of each scanned file: the scanned ones,
  // or what a file changed into between the passes.
  std::vector<const Bytes*> source;
  bool anyRepeat = false;
};

// The files the run reads: QARBO000.DAT, QARBO001.DAT, then QARBO.DAT, as
// far as they are present; nothing at all without QARBO000.DAT or when the
// directory cannot be entered. With only these three names, that is every
// file of `c` once QARBO000.DAT is there (a QARBO.DAT that leads to an
// output is none of them). The pointers lead into `c`.
std::vector<const DataFile*> ScannedFiles(const Case& c);

// The whole run over `scanned`, in that order: each file's observations,
// the count of every record number with the deletion marks, and, when some
// number repeats, the runs the harvest copies (their file is an index into
// `scanned`) from `harvested`, the bytes it reads of each file (by default
// the scanned ones), with the numbers counted in the scan.
Model BuildModel(const std::vector<const DataFile*>& scanned, bool skipAscii255,
                 const std::vector<const Bytes*>& harvested = {});

// The run writes KORVALD.REP when it enters the directory and has a data
// file or a backup to report on.
bool ReportExpected(const Case& c, const std::vector<const DataFile*>& scanned);

}  // namespace korvald::fuzz
