// A recording's file open for writing behind a buffer of 8192 bytes. It remembers the first
// failure (the system's error number) and how many bytes really reached the file, so that a disk
// that fills up leaves a file whose content is known: whole records only, sizes that match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv {

inline constexpr std::size_t kRecBufferBytes = 8192;

class RecFile {
 public:
  RecFile() = default;
  RecFile(RecFile&& other) noexcept;
  RecFile& operator=(RecFile&& other) noexcept;
  RecFile(const RecFile&) = delete;
  RecFile& operator=(const RecFile&) = delete;
  ~RecFile();

  // Creates a new file, exclusively: a name already in use (a file, a link, a FIFO) fails with the
  // system's "File exists" and is left alone. The failure text is the system's error text alone.
  static Result<RecFile> create(const std::filesystem::path& path);

  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  // Through the buffer; false once the file has failed (nothing more is written then).
  bool write(std::string_view bytes);
  bool write(const void* data, std::size_t n) { return write(std::string_view(static_cast<const char*>(data), n)); }
  bool flush();
  // Writes at a place inside the file (a header), past the buffer. False on failure.
  bool write_at(uint64_t offset, const void* data, std::size_t n);
  // Cuts the file to `size` bytes (after a failed write left part of a record at its end).
  bool truncate(uint64_t size);
  // Flushes the buffer and the file's data to the disk.
  bool sync();
  void close();

  // The first failure's error number, 0 while none; and its text.
  int error() const { return error_; }
  std::string error_text() const;
  // Bytes the file holds: what was written through successfully.
  uint64_t on_disk() const { return on_disk_; }
  int fd() const { return fd_; }

 private:
  bool fail(int err);
  int fd_ = -1;
  std::filesystem::path path_;
  std::vector<char> buf_;
  uint64_t on_disk_ = 0;
  int error_ = 0;
};

// Creates "{stem}.{suffix}" in the folder (see RecFile::create).
Result<RecFile> recorder_file_name(const std::filesystem::path& folder, std::string_view stem,
                                   std::string_view suffix);

// Appends to an existing regular file (never creates it, never follows a link), then flushes it to
// the disk. False when the file cannot be opened or written.
bool append_existing_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zuv
