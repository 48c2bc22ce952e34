#include "check/field_log.h"

#include <cstring>

#include "check/usage_table.h"
#include "common/bytes.h"

namespace korvald::check {
namespace {

// Digits after "R#:" start three places after the "R".
constexpr std::int64_t kFirstDigitOffset = 3;
// As in the field reader: any value above the highest record number is as
// bad as any other, so the value stops growing here.
constexpr std::int32_t kValueCeiling = kHighestRecordNumber + 1;

// What an odd-spot field gives the harvest once its digits end.
void LogOddSpotField(FieldLog& log, const OddSpotReading& f, int end) {
  if (end != common::kFieldEnd || !f.anyDigit || f.value == 0) return;
  LogField(log, f.fieldOffset,
           f.value > kHighestRecordNumber ? kTooLargeField : static_cast<std::int16_t>(f.value));
}

}  // namespace

void InitFieldLog(FieldLog& log) {
  log.limit = kLoggedFieldCapacity;
  log.fields = 0;
  log.files = 0;
  log.full = false;
  log.inFile = false;
  log.odd = {};
}

void BeginFileLog(FieldLog& log, std::string_view name, host::FileHandle file) {
  log.odd.pending = false;
  if (name.size() > kLoggedNameBound) return;
  if (log.full || log.files == log.file.size()) {
    log.full = true;
    return;
  }
  LoggedFile& f = log.file[log.files];
  std::memcpy(f.name.data(), name.data(), name.size());
  f.nameLength = name.size();
  f.identityKnown = host::IdentityOf(file, f.identity);
  f.versionKnown = host::VersionOf(file, f.version);
  f.size = 0;
  f.first = log.fields;
  f.count = 0;
  log.inFile = true;
}

void LogField(FieldLog& log, std::int64_t offset, std::int16_t number) {
  if (!log.inFile) return;
  if (log.fields == log.limit) {
    log.full = true;
    log.inFile = false;
    return;
  }
  log.offset[log.fields] = offset - 1;
  log.number[log.fields] = number;
  ++log.fields;
  ++log.file[log.files].count;
}

void EndFileLog(FieldLog& log, std::int64_t size) {
  if (!log.inFile) return;
  log.inFile = false;
  log.file[log.files].size = size;
  ++log.files;
}

void ReadOddSpotField(FieldLog& log, window::Window& w) {
  if (!log.inFile) return;
  OddSpotReading& f = log.odd;
  f.fieldOffset = window::CurrentOffset(w);
  f.nextOffset = f.fieldOffset + kFirstDigitOffset;
  f.value = 0;
  f.anyDigit = false;
  f.pending = true;
  ContinueOddSpotField(log, w);
}

void ContinueOddSpotField(FieldLog& log, window::Window& w) {
  OddSpotReading& f = log.odd;
  if (!f.pending) return;
  // Positions in the window's coordinates count from the current block.
  const std::int64_t blockStart = (w.blockNumber - 1) * window::kBlockSize;
  for (;; ++f.nextOffset) {
    const int b = window::ByteAt(w, f.nextOffset - blockStart);
    if (b == window::kNotHeld) return;
    if (!common::IsDigit(b)) {
      f.pending = false;
      LogOddSpotField(log, f, b);
      return;
    }
    f.anyDigit = true;
    f.value = f.value * 10 + (b - '0');
    if (f.value > kValueCeiling) f.value = kValueCeiling;
  }
}

const LoggedFile* FindLoggedFile(const FieldLog& log, std::string_view name, host::FileHandle file) {
  for (std::size_t i = 0; i < log.files; ++i) {
    const LoggedFile& f = log.file[i];
    if (std::string_view(f.name.data(), f.nameLength) != name) continue;
    host::FileIdentity now;
    if (!f.identityKnown || !host::IdentityOf(file, now) || !(now == f.identity)) return nullptr;
    if (host::SizeOf(file) != f.size) return nullptr;
    // Changed in place since the scan began, perhaps at the same size.
    host::FileVersion version;
    if (!f.versionKnown || !host::VersionOf(file, version) || !(version == f.version)) return nullptr;
    return &f;
  }
  return nullptr;
}

}  // namespace korvald::check
