// A buffered, write-only output file with a fixed buffer.
//
// Bytes collect in the buffer and go to the file in one write each time the
// buffer is full, and whatever is left at Flush. A failed or short write, a
// failed create and a failed close are IoFailures at the sites given to
// CreateOutputFile, so an output error can never pass unnoticed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/io_failure.h"
#include "host/files.h"

namespace korvald::common {

template <std::size_t Capacity>
struct OutputFile {
  host::FileHandle file = host::kNoFile;
  std::size_t used = 0;
  OutputSites sites{};
  std::array<std::uint8_t, Capacity> buffer{};
};

// Makes `name` in the current directory a new, empty file (see
// host::CreateNewFile), giving others no more access than `like`.
template <std::size_t Capacity>
void CreateOutputFile(OutputFile<Capacity>& out, const char* name, OutputSites sites,
                      host::AccessBits like = host::kNoAccessLimit) {
  out.sites = sites;
  out.used = 0;
  const host::Opened opened = host::CreateNewFile(name, like);
  if (opened.file == host::kNoFile) IoFailure(host::CreateErrorCode(opened.error), sites.create, opened.error);
  out.file = opened.file;
}

template <std::size_t Capacity>
void WriteBuffered(OutputFile<Capacity>& out) {
  if (out.used == 0) return;
  const host::Transfer stored = host::WriteSome(out.file, out.buffer.data(), out.used);
  if (stored.count < 0 || static_cast<std::size_t>(stored.count) != out.used) {
    IoFailure(host::kCodeDiskWrite, out.sites.write, stored.count < 0 ? stored.error : 0);
  }
  out.used = 0;
}

template <std::size_t Capacity>
void PutByte(OutputFile<Capacity>& out, std::uint8_t b) {
  out.buffer[out.used++] = b;
  if (out.used == Capacity) WriteBuffered(out);
}

// Appends a run of bytes; the writes that reach the file are the same as
// for the same bytes put one at a time.
template <std::size_t Capacity>
void PutBytes(OutputFile<Capacity>& out, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t room = Capacity - out.used;
    const std::size_t take = count < room ? count : room;
    std::memcpy(out.buffer.data() + out.used, bytes, take);
    out.used += take;
    bytes += take;
    count -= take;
    if (out.used == Capacity) WriteBuffered(out);
  }
}

// Where up to `bound` bytes can be built in place at the end of what is
// buffered, or nullptr when less room is left (the caller then builds
// them elsewhere and puts them with PutBytes). CommitBytes takes the
// `count` bytes built there; the writes that reach the file are the same
// as with PutBytes.
template <std::size_t Capacity>
std::uint8_t* RoomFor(OutputFile<Capacity>& out, std::size_t bound) {
  return Capacity - out.used >= bound ? out.buffer.data() + out.used : nullptr;
}

template <std::size_t Capacity>
void CommitBytes(OutputFile<Capacity>& out, std::size_t count) {
  out.used += count;
  if (out.used == Capacity) WriteBuffered(out);
}

template <std::size_t Capacity>
void PutText(OutputFile<Capacity>& out, std::string_view text) {
  PutBytes(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Writes what is buffered as far as the file takes it, without failing:
// for a run that is stopping for another reason.
template <std::size_t Capacity>
void WriteOutQuietly(OutputFile<Capacity>& out) {
  std::size_t done = 0;
  while (done < out.used) {
    const host::Transfer stored = host::WriteSome(out.file, out.buffer.data() + done, out.used - done);
    if (stored.count <= 0) break;
    done += static_cast<std::size_t>(stored.count);
  }
  out.used = 0;
}

template <std::size_t Capacity>
void FlushAndClose(OutputFile<Capacity>& out) {
  WriteBuffered(out);
  if (const host::HostError error = host::CloseFile(out.file); error != 0) {
    IoFailure(host::kCodeDiskWrite, out.sites.close, error);
  }
  out.file = host::kNoFile;
}

}  // namespace korvald::common
