// The skipping walk against the per-byte walk: whole runs over the same
// databases must give the same KORVALD.REP, KORVALD.DBL and console text,
// with every stop-byte kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/stop_bytes.h"
#include "host/console.h"
#include "run/driver.h"
#include "report_reading.h"
#include "test_support.h"
#include "window/window.h"

namespace korvald::check {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::Readable;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

struct Database {
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  bool skipAscii255 = false;
};

struct Outcome {
  std::string report;  // Date and Time lines masked: they differ from run to run
  std::string duplicates;
  bool harvested = false;
  std::string console;
  bool operator==(const Outcome&) const = default;
};

using korvald::testing::WithoutClock;

// One whole run of the program over the database in `directory`, with the
// walk and kernel chosen.
Outcome Run(const std::string& directory, bool skipAscii255, bool reference, StopKernel kernel) {
  for (const char* output : {"KORVALD.REP", "KORVALD.DBL"}) {
    unlink((directory + "/" + output).c_str());
  }
  const StopKernel previousKernel = StopKernelInUse();
  UseStopKernel(kernel);

  static run::Program program;  // too large for the stack
  run::InitProgram(program);
  program.window.walkKind = reference ? window::WalkKind::kEveryByte : window::WalkKind::kSkipping;
  const std::string consolePath = directory + "/CONSOLE.TXT";
  const int consoleFd = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  host::AttachConsole(program.console, consoleFd, false);
  const char* argv[] = {"korvald", directory.c_str(), "-255"};
  EXPECT_EQ(run::RunProgram(program, skipAscii255 ? 3 : 2, argv), 0);
  close(consoleFd);

  UseStopKernel(previousKernel);
  Outcome out;
  out.report = WithoutClock(ReadFile(directory + "/KORVALD.REP"));
  out.harvested = FileExists(directory + "/KORVALD.DBL");
  if (out.harvested) out.duplicates = ReadFile(directory + "/KORVALD.DBL");
  out.console = ReadFile(consolePath);
  return out;
}

std::vector<StopKernel> AvailableKernels() {
  std::vector<StopKernel> kernels;
  for (StopKernel k :
       {StopKernel::kPortable, StopKernel::kSse2, StopKernel::kAvx2, StopKernel::kAvx512}) {
    if (StopKernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

// Runs `db` the reference way and with every kernel; gives the reference
// outcome after checking that the others equal it.
Outcome ExpectSameOutcome(const Database& db, const std::string& what) {
  TempDir dir;
  for (const auto& [name, bytes] : db.files) WriteFile(dir / name, bytes);
  const Outcome expected =
      Run(dir.path(), db.skipAscii255, /*reference=*/true, StopKernel::kPortable);
  for (StopKernel k : AvailableKernels()) {
    const Outcome fast = Run(dir.path(), db.skipAscii255, /*reference=*/false, k);
    const std::string how = what + ", kernel " + std::to_string(static_cast<int>(k));
    EXPECT_EQ(Readable(fast.report), Readable(expected.report)) << how;
    EXPECT_EQ(fast.harvested, expected.harvested) << how;
    EXPECT_TRUE(fast.duplicates == expected.duplicates) << how << ": duplicates file differs";
    EXPECT_EQ(fast.console, expected.console) << how;
  }
  return expected;
}

// `size` filler bytes with each text written over them, starting at its
// 1-based file position.
std::string Placed(std::size_t size,
                   const std::vector<std::pair<std::size_t, std::string>>& texts) {
  std::string bytes(size, 'x');
  for (const auto& [at, text] : texts) {
    const std::string raw = Cp437(text);
    bytes.replace(at - 1, raw.size(), raw);
  }
  return bytes.substr(0, size);
}

struct EdgeCase {
  const char* name;
  std::string bytes;     // QARBO000.DAT
  std::string reported;  // a text the report must hold, TAB as \t
  bool skipAscii255 = false;
};

TEST(FastPathEquivalenceTest, FindingsAtBlockAndHalfBlockEdgesAreTheSame) {
  // The stop finder cannot see past a block, and the walk reads the next
  // block between the halves of a full one: each finding below sits on one
  // of those edges. 4096 is a block's last byte, 2048 the middle.
  const std::string rec = "R#:1·\r\n«PG»\r\n";  // 13 bytes, ends a record
  const std::vector<EdgeCase> cases = {
      {"stray LF first in a block", Placed(5000, {{1, rec}, {4097, "\n"}}), "Odd LineFeed\t4096\t"},
      {"CR LF across blocks after a field end", Placed(5000, {{1, rec}, {4095, "·\r\n"}}),
       "Nothing to report"},
      {"CR LF across blocks after text", Placed(5000, {{1, rec}, {4096, "\r\n"}}),
       "Odd field/record end\t4095\t"},
      {"CR last in a block without LF", Placed(5000, {{1, rec}, {4095, "·\ry"}}),
       "Odd Carriage Return\t4095\t"},
      {"CR as the last byte of a full block and of the file",
       Placed(4096, {{1, rec}, {4095, "·\r"}}), "Odd Carriage Return\t4095\t"},
      {"R last in a block, #: in the next", Placed(5000, {{1, rec}, {4096, "R#:7·\r\n"}}),
       "`R#:' in odd spot\t4095\t"},
      {"field after a record end that straddles blocks",
       Placed(5000, {{1, rec}, {4088, "«PG»\r\nR#:12x"}}), "Irregular `R#:' field?\t4093\t"},
      {"colon ends a block, « begins the next", Placed(5000, {{1, rec}, {4096, ":«"}}),
       "a `:ÿAE' sequence\t4096\t"},
      {"» ends a block, · begins the next", Placed(5000, {{1, rec}, {4096, "»·"}}),
       "a `ÿAF·' sequence\t4095\t"},
      {"record end across blocks marks a short record",
       Placed(5000, {{1, rec}, {4080, "«PG»\r\nR#:9·\r\n«PG»\r\n"}}), "Marked for deletion:"},
      {"stray LF after the middle", Placed(5000, {{1, rec}, {2049, "\n"}}), "Odd LineFeed\t2048\t"},
      {"CR at the middle without LF", Placed(5000, {{1, rec}, {2047, "·\ry"}}),
       "Odd Carriage Return\t2047\t"},
      {"colon at the middle, « after it", Placed(5000, {{1, rec}, {2048, ":«"}}),
       "a `:ÿAE' sequence\t2048\t"},
      {"» at the middle, · after it", Placed(5000, {{1, rec}, {2048, "»·"}}),
       "a `ÿAF·' sequence\t2047\t"},
      {"R at the middle, #: after it", Placed(5000, {{1, rec}, {2048, "R#:7·"}}),
       "`R#:' in odd spot\t2047\t"},
      {"digits from the first half past the block read it early",
       Placed(9000, {{100, "R#:" + std::string(5000, '3') + "·\r\n"}}),
       "Irregular `R#:' field?\t99\t"},
      {"first line runs past the middle: its field still counts",
       Placed(6000, {{3001, "R#:5·\r\nsee R#:6·\r\n"}}), "`R#:' in odd spot\t3011\t"},
      {"first line ends normally in the second block", Placed(6000, {{4500, "·\r\nsee R#:6·\r\n"}}),
       "`R#:' in odd spot\t4506\t"},
      {"0xFF on both sides of a block edge", Placed(5000, {{1, rec}, {4096, "ÿÿ"}}),
       "ASCII 255\t4096\t"},
      {"0xFF switched off still breaks a field", Placed(5000, {{1, rec}, {4087, "«PG»\r\nR#:4ÿ·"}}),
       "Irregular `R#:' field?\t4092\t", true},
      {"tilde first and last", Placed(4096, {{1, "~"}, {4096, "~"}}), "Tilde\t4095\t"},
      {"LF as the file's first byte", Placed(10, {{1, "\n"}}), "Odd LineFeed\t0\t"},
      {"empty file", "", "Nothing to report"},
  };
  for (const EdgeCase& c : cases) {
    Database db{{{"QARBO000.DAT", c.bytes}}, c.skipAscii255};
    const Outcome reference = ExpectSameOutcome(db, c.name);
    EXPECT_NE(reference.report.find(Cp437(c.reported)), std::string::npos)
        << c.name << ": the fixture does not show what it is meant to";
  }
}

TEST(FastPathEquivalenceTest, HarvestedRunsCrossingBlockEdgesAreTheSame) {
  const std::string r7 = Cp437("R#:7·\r\nSeven·\r\n«PG»\r\n");
  const std::string r8 = Cp437("R#:8·\r\nEight·\r\n«PG»\r\n");
  // A filler record long enough to push the next one onto an edge.
  const auto filler = [](std::size_t size) {
    return Cp437("R#:9·\r\n") + std::string(size - 16, 'y') + Cp437("·\r\n«PG»\r\n");
  };
  struct HarvestCase {
    const char* name;
    Database db;
  };
  const std::vector<HarvestCase> cases = {
      {"repeated record starting at the middle", {{{"QARBO000.DAT", filler(2047) + r7 + r8 + r7}}}},
      {"repeated record starting at a block's last byte",
       {{{"QARBO000.DAT", filler(4095) + r7 + filler(4000) + r7}}}},
      {"a harvested run longer than the output buffer, over several blocks",
       {{{"QARBO000.DAT", r7 + std::string(9000, 'z') + r8}, {"QARBO.DAT", r7}}}},
  };
  for (const HarvestCase& c : cases) {
    const Outcome reference = ExpectSameOutcome(c.db, c.name);
    EXPECT_TRUE(reference.harvested) << c.name;
  }
}

// Random databases: bytes biased toward the ones the checks look at, and
// pieces of records, in files whose sizes sit around block edges.
class RandomDatabase {
 public:
  explicit RandomDatabase(std::uint32_t seed) : rng_(seed) {}

  Database Next() {
    Database db;
    db.skipAscii255 = Below(4) == 0;
    const std::uint32_t numbered = 1 + Below(3);
    for (std::uint32_t i = 0; i < numbered; ++i) {
      db.files.push_back({"QARBO00" + std::to_string(i) + ".DAT", File(Size())});
    }
    if (Below(3) != 0) db.files.push_back({"QARBO.DAT", File(Size())});
    return db;
  }

 private:
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  std::size_t Size() {
    static constexpr std::size_t kEdges[] = {0, 1, 2048, 4096, 8192, 12288};
    if (Below(3) == 0) return Below(3 * 4096 + 8);
    const std::size_t edge = kEdges[Below(std::size(kEdges))];
    const std::size_t shift = Below(7);
    return edge + shift >= 3 ? edge + shift - 3 : edge;
  }

  std::string File(std::size_t size) {
    static const std::string kPieces[] = {
        Cp437("R#:"),
        Cp437("«PG»\r\n"),
        Cp437("·\r\n"),
        Cp437(":«"),
        Cp437("»·"),
        Cp437("«PG»"),
        "~",
        "\xFF",
        "\r",
        "\n",
        "#:",
        "00042",
        "R",
        Cp437("«MDNM»"),
        "Name: ",
    };
    static constexpr char kBytes[] = "\n\r~R#:0123\xAE\xAF\xFA\xFF\x7F\xFE x";
    std::string bytes;
    while (bytes.size() < size) {
      const std::uint32_t r = Below(10);
      if (r < 3) {
        bytes.push_back(kBytes[Below(sizeof kBytes - 1)]);
      } else if (r < 4) {
        bytes.push_back(static_cast<char>(Below(256)));
      } else if (r < 7) {
        // Few numbers, so some repeat and the harvest runs.
        bytes += Cp437("R#:" + std::to_string(1 + Below(12)) + "·\r\nField·\r\n");
        if (Below(4) != 0) bytes += Cp437("«PG»\r\n");
      } else {
        bytes += kPieces[Below(std::size(kPieces))];
      }
    }
    bytes.resize(size);
    return bytes;
  }

  std::mt19937 rng_;
};

TEST(FastPathEquivalenceTest, RandomDatabasesGiveTheSameOutputs) {
  RandomDatabase random(4242);
  int harvested = 0;
  for (int i = 0; i < 150; ++i) {
    const Database db = random.Next();
    if (ExpectSameOutcome(db, "database " + std::to_string(i)).harvested) ++harvested;
    if (::testing::Test::HasFailure()) break;  // one database's report is enough to read
  }
  // The generator is meant to exercise the harvest as well as the scan.
  EXPECT_GT(harvested, 0);
}

}  // namespace
}  // namespace korvald::check
