#include "database/store_io.h"

namespace q7::core {

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.file == b.file && (a.device == b.device || a.device == 0 || b.device == 0);
}

long long ReadFully(IStoreIo& io, int handle, std::uint8_t* buffer, std::size_t size,
                    std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const long long n = io.ReadAt(handle, buffer + done, size - done, offset + done);
    if (n < 0 || static_cast<unsigned long long>(n) > size - done) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

bool WriteFully(IStoreIo& io, int handle, const std::uint8_t* data, std::size_t size,
                std::uint64_t offset, std::size_t* done) {
  std::size_t written = 0;
  bool ok = true;
  while (written < size) {
    const long long n = io.WriteAt(handle, data + written, size - written, offset + written);
    if (n <= 0 || static_cast<unsigned long long>(n) > size - written) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (done) *done = written;
  return ok;
}

std::optional<FileStart> ReadStartAndClose(IStoreIo& io, int handle, std::size_t limit) {
  FileStart start;
  start.bytes.resize(limit);
  const long long got = io.FileSize(handle, &start.size)
                            ? ReadFully(io, handle, start.bytes.data(), start.bytes.size())
                            : -1;
  io.Close(handle);
  if (got < 0) return std::nullopt;
  start.bytes.resize(static_cast<std::size_t>(got));
  return start;
}

}  // namespace q7::core
