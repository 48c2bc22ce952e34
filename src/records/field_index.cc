/*
 * Builds an index of number fields during the scan and answers lookups by file name for the
 * harvest. Each scanned file goes through BeginFileIndex, then its fields, then EndFileIndex, and
 * the entries of successive files lie end to end in shared arrays. While inFile is false, field
 * and end calls return without effect, so the scan need not know whether its file is being
 * indexed.
 */
#include "records/field_index.h"

#include <cstring>

namespace korvald::records {

void InitFieldIndex(FieldIndex& index) {
  index.limit = kIndexedFieldCapacity;
  index.fields = 0;
  index.files = 0;
  index.full = false;
  index.inFile = false;
  index.tooLargeFields = 0;
}

void BeginFileIndex(FieldIndex& index, std::string_view name, const host::FileFacts& facts) {
  // full stays as it was, so files after a long-named one can still be indexed.
  if (name.size() > kIndexedNameBound) return;
  if (index.full || index.files == index.file.size()) {
    index.full = true;
    return;
  }
  IndexedFile& f = index.file[index.files];
  std::memcpy(f.name.data(), name.data(), name.size());
  f.nameLength = name.size();
  f.identityKnown = facts.identityKnown;
  f.identity = facts.identity;
  f.versionKnown = facts.versionKnown;
  f.version = facts.version;
  f.size = 0;
  f.first = index.fields;
  f.count = 0;
  f.firstTooLarge = index.tooLargeFields;
  index.inFile = true;
}

void IndexField(FieldIndex& index, std::int64_t offset, std::int16_t number) {
  if (!index.inFile) return;
  if (index.fields == index.limit) {
    index.full = true;
    index.inFile = false;
    return;
  }
  index.offset[index.fields] = offset - 1;
  index.number[index.fields] = number;
  ++index.fields;
  ++index.file[index.files].count;
}

void IndexTooLargeField(FieldIndex& index, std::int64_t offset, std::string_view digits) {
  if (!index.inFile) return;
  if (index.tooLargeFields == index.tooLarge.size()) {
    index.full = true;
    index.inFile = false;
    return;
  }
  // The field entry goes first because it may not fit; the digits are kept only if it did, which
  // keeps tooLarge in step with the kTooLargeEntry fields.
  IndexField(index, offset, kTooLargeEntry);
  if (!index.inFile) return;
  TooLargeDigits& kept = index.tooLarge[index.tooLargeFields++];
  kept.length = digits.size() < kept.text.size() ? digits.size() : kept.text.size();
  std::memcpy(kept.text.data(), digits.data(), kept.length);
}

void EndFileIndex(FieldIndex& index, std::int64_t size) {
  if (!index.inFile) return;
  index.inFile = false;
  index.file[index.files].size = size;
  // FindIndexedFile searches below this count, so a file that overflowed midway is not found.
  ++index.files;
}

const IndexedFile* FindIndexedFile(const FieldIndex& index, std::string_view name,
                                   host::FileHandle file) {
  for (std::size_t i = 0; i < index.files; ++i) {
    const IndexedFile& f = index.file[i];
    if (std::string_view(f.name.data(), f.nameLength) != name) continue;
    host::FileFacts now;
    host::FactsOf(file, now);
    // An identity unknown at either time counts as a different file.
    if (!f.identityKnown || !now.identityKnown || !(now.identity == f.identity)) return nullptr;
    if (!now.versionKnown || now.version.size != f.size) return nullptr;
    // Changed in place since the scan began, perhaps at the same size.
    if (!f.versionKnown || !(now.version == f.version)) return nullptr;
    return &f;
  }
  return nullptr;
}

}  // namespace korvald::records
