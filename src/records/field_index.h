// Where the number fields that can switch harvesting stand in each data
// file, gathered during the scan, so the harvest can copy the records with
// a repeated number by positioned reads instead of walking every file
// again.
//
// The harvest reads every "R#:" field wherever it stands, so the index
// holds each field closed by the field end that is either
//
// - a record number 1..32767: it switches harvesting on or off, by how
//   often the number is used in the whole run (known only after the scan);
// - kTooLargeEntry: a value above 32767; the harvest says so there, with
//   the field's digits as the scan kept them, and leaves harvesting as it
//   was.
//
// Irregular fields do nothing in the harvest and are not kept. The index
// has a fixed size; a file whose fields do not all fit, and every file
// after it, is not indexed, and the harvest walks it instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/files.h"

namespace korvald::records {

// The generated benchmark databases (at most 32767 records, about one
// damage per 100 KiB) index about one field per record, 26214 in 64 MiB
// and a little over 32767 from 128 MiB up; 262144 fields, eight per
// record number, is room for such a database with every number used
// eight times. Dense damage indexes more but never repeats a number. 10
// bytes a field: 2.5 MiB of static storage, of which only the part used is
// ever touched.
inline constexpr std::size_t kIndexedFieldCapacity = 256 * 1024;
// QARBO000.DAT to QARBO999.DAT and QARBO.DAT.
inline constexpr std::size_t kIndexedFileCapacity = 1001;

// The entry of a field whose value is above the highest record number. No
// record number is 0, so it cannot be taken for one.
inline constexpr std::int16_t kTooLargeEntry = 0;

// Fields too large, with their digits as shown. A database has few: each
// is an error said on the console twice.
inline constexpr std::size_t kIndexedTooLargeCapacity = 4096;
// The digits of a field too large as a person sees them (at most 12 and
// "...").
inline constexpr std::size_t kTooLargeDigitsBound = 16;
struct TooLargeDigits {
  std::array<char, kTooLargeDigitsBound> text;
  std::size_t length;
  std::string_view View() const { return {text.data(), length}; }
};

// Data file names are 12 bytes; a longer name is not indexed.
inline constexpr std::size_t kIndexedNameBound = 16;

// Trivial types only, with no member initializers: the index lives in the
// program's static storage, and any initializer would have the start of
// the run write over all of it.
struct IndexedFile {
  std::array<char, kIndexedNameBound> name;
  std::size_t nameLength;
  host::FileIdentity identity;
  bool identityKnown;
  host::FileVersion version;  // as the scan began
  bool versionKnown;
  std::int64_t size;          // bytes the scan walked
  std::size_t first;          // index of its first field in FieldIndex
  std::size_t count;          // its fields
  std::size_t firstTooLarge;  // index of its first in FieldIndex::tooLarge
};

struct FieldIndex {
  // Fields the index takes in all; InitFieldIndex sets
  // kIndexedFieldCapacity, a test may lower it to see the harvest walk the
  // files that overflow.
  std::size_t limit;
  std::size_t fields;  // indexed so far
  std::size_t files;   // complete files indexed
  // A field did not fit: the file being scanned and the later ones are
  // not indexed.
  bool full;
  bool inFile;  // BeginFileIndex was called and EndFileIndex not yet
  std::array<IndexedFile, kIndexedFileCapacity> file;
  std::array<std::int64_t, kIndexedFieldCapacity> offset;  // 0-based, of the "R"
  std::array<std::int16_t, kIndexedFieldCapacity> number;  // 1..32767 or kTooLargeEntry
  // The digits of each kTooLargeEntry, in the same order.
  std::size_t tooLargeFields;
  std::array<TooLargeDigits, kIndexedTooLargeCapacity> tooLarge;
};

void InitFieldIndex(FieldIndex& index);

// The scan of the open data file named `name` begins; `facts` are the
// file's as it was opened (host::OpenForReading).
void BeginFileIndex(FieldIndex& index, std::string_view name, const host::FileFacts& facts);

// A field the harvest must know of: `offset` is the 1-based position of
// its "R", `number` 1..32767.
void IndexField(FieldIndex& index, std::int64_t offset, std::int16_t number);
// A field too large, holding `digits`.
void IndexTooLargeField(FieldIndex& index, std::int64_t offset, std::string_view digits);

// The scan of the file ends after `size` bytes; the file is indexed if all
// its fields fit.
void EndFileIndex(FieldIndex& index, std::int64_t size);

// The entries of the data file `name`, now open again as `file`, or
// nullptr when it was not indexed or is no longer the file the scan saw:
// another file, another size, or written since the scan began
// (host::VersionOf).
const IndexedFile* FindIndexedFile(const FieldIndex& index, std::string_view name,
                                   host::FileHandle file);

}  // namespace korvald::records
