/*
 * Builds the log one file at a time in shared arrays: BeginFileLog fills the entry at log.files,
 * LogField appends fields and raises that entry's count, and EndFileLog makes it visible by
 * advancing log.files. InitFieldLog must run first. FindLoggedFile searches finished entries only.
 */
#include "check/field_log.h"

#include <cstring>

namespace korvald::check {

void InitFieldLog(FieldLog& log) {
  log.limit = kLoggedFieldCapacity;
  log.fields = 0;
  log.files = 0;
  log.full = false;
  log.inFile = false;
}

void BeginFileLog(FieldLog& log, std::string_view name, host::FileHandle file) {
  // Unlike a full log, an overlong name leaves `full` alone, so later files can still be logged.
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
    // Clearing inFile makes EndFileLog return early, so the partly filled entry is never counted
    // in log.files.
    log.inFile = false;
    return;
  }
  // Turns the 1-based position into a 0-based one: an "R" at 1 is stored as 0.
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

const LoggedFile* FindLoggedFile(const FieldLog& log, std::string_view name, host::FileHandle file) {
  for (std::size_t i = 0; i < log.files; ++i) {
    const LoggedFile& f = log.file[i];
    if (std::string_view(f.name.data(), f.nameLength) != name) continue;
    host::FileIdentity now;
    // The first entry with this name decides; a mismatch ends the search.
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
