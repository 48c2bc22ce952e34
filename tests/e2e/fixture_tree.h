// Directory trees for the end-to-end runs: built from a list of entries,
// and snapshotted before and after a run to prove what the run touched.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace korvald::e2e {

enum class Kind { kFile, kDirectory, kFifo, kSymlink };

struct Entry {
  std::string path;  // relative to the tree's root
  Kind kind;
  std::string content;  // file bytes, or the target of a symbolic link
};

Entry File(std::string path, std::string bytes);
Entry Directory(std::string path);
Entry Fifo(std::string path);
Entry Symlink(std::string path, std::string target);

// Creates the entries under `root`, parents first. Every entry gets the
// same modification time, well in the past, so that any write shows.
void BuildTree(const std::string& root, const std::vector<Entry>& entries);

struct Node {
  Kind kind;
  std::string content;  // file bytes or link target; empty otherwise
  timespec modified;    // of the entry itself, links not followed

  bool SameAs(const Node& other) const;
};

// Every entry below `root` (links not followed, FIFOs not opened), keyed
// by its path relative to `root`.
using Snapshot = std::map<std::string, Node>;
Snapshot TakeSnapshot(const std::string& root);

std::string Describe(const Node& n);

// `text` with "{root}" standing for the full path of the tree's `root`,
// as the verdict names the directories below it.
std::string WithRoot(std::string text, const std::string& root);

}  // namespace korvald::e2e
