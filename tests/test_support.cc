/*
 * Converts between readable text and code page 437 bytes through one table, manages temporary and
 * current directories by object lifetime, reads and writes whole files, and filters a run's
 * console text. The constructors and file helpers throw when they fail, while the destructors pass
 * an error code to the calls they make and ignore what it reports. DocumentLines stands apart: it
 * takes the console line by line and carries one flag from each line to the next.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace korvald::testing {
namespace {

struct Mapping {
  std::string_view utf8;
  char byte;
};

// Each character maps to one byte and back, so an entry added here changes both Cp437() and
// Readable().
constexpr Mapping kMappings[] = {
    {"\u00AB", '\xAE'}, {"\u00BB", '\xAF'}, {"\u00B7", '\xFA'},
    {"\u2500", '\xC4'}, {"\u00FF", '\xFF'},
};

}  // namespace

std::string Cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const Mapping& m : kMappings) {
      if (utf8.substr(i, m.utf8.size()) == m.utf8) {
        out.push_back(m.byte);
        // Skips the whole UTF-8 sequence, which is longer than the single byte written for it.
        i += m.utf8.size();
        mapped = true;
        break;
      }
    }
    if (!mapped) out.push_back(utf8[i++]);
  }
  return out;
}

std::string Readable(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    bool mapped = false;
    for (const Mapping& m : kMappings) {
      if (c == m.byte) {
        out += m.utf8;
        mapped = true;
      }
    }
    // CR and TAB are spelled out because they would not show in a failure message; LF is copied as
    // it is.
    if (mapped) continue;
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\t') {
      out += "<TAB>";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvald-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only entries behind; give them back first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Directories need this as much as files: without write and search permission on a directory,
    // an ordinary user cannot delete its entries.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

InDirectory::InDirectory(const std::string& path) {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string DocumentLines(std::string_view console) {
  std::string kept;
  bool afterFailureLine = false;
  while (!console.empty()) {
    const std::size_t end = console.find('\n');
    // The LF belongs to the line, so kept lines are copied byte for byte; a last line without LF
    // is handled too.
    const std::size_t length = end == std::string_view::npos ? console.size() : end + 1;
    const std::string_view line = console.substr(0, length);
    console.remove_prefix(length);
    // Judged with the flag from the line before, so the line after a "Runtime error " line is
    // dropped whatever it says.
    const bool added = afterFailureLine || line.starts_with("KORVALD.REP: ") ||
                       line.find(" beyond the missing QARBO") != std::string_view::npos ||
                       (line.starts_with("QARBO") &&
                        line.find(" cannot be read (") != std::string_view::npos);
    // Set anew for each line, so just one following line is affected: of "Runtime error 5", "more"
    // and "done", the first and third are kept.
    afterFailureLine = line.starts_with("Runtime error ");
    if (!added) kept.append(line);
  }
  return kept;
}

}  // namespace korvald::testing
