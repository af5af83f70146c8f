// The file services of the scrambling run: existence test, open, create, read, write, close and
// the last error code. Every failure is a result (a handle of -1, a short count), never an
// exception; the last error code holds the system's errno of the most recent failed call.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

// A file handle; -1 marks a failed open or create.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Drops the trailing spaces of a file name; every file service looks names up this way.
std::string_view trim_name(std::string_view name) noexcept;

// True when at least one ordinary file matches `name`: a regular file after following symbolic
// links, whose own name does not start with ".". "*" and "?" are wildcards in the last
// component only; every other character is literal. An empty name matches nothing.
bool file_exists(std::string_view name);

// The operations that the file transform uses, behind one seam so that faults which cannot be
// made real (a write that makes no progress, a failing close) can be tested.
class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens an existing file for reading.
  virtual Handle open_read(std::string_view name) = 0;
  // Creates a new file; an existing file of that name is never truncated.
  virtual Handle create(std::string_view name) = 0;
  // Reads up to buffer.size() bytes into the start of buffer, stopping short only at end of
  // file or on a failure; the rest of buffer keeps its bytes. 0 at end of file and on failure.
  virtual std::size_t read(Handle handle, std::span<char> buffer) = 0;
  // Writes all of data, retrying after a short count; returns the bytes written.
  virtual std::size_t write(Handle handle, std::span<const char> data) = 0;
  // Closes the handle; false when the close failed.
  virtual bool close(Handle handle) = 0;
  // The errno of the most recent failed call of these services, 0 when it succeeded.
  virtual int last_error() const = 0;
};

// The services on the POSIX file calls.
class PosixFiles final : public FileServices {
 public:
  Handle open_read(std::string_view name) override;
  Handle create(std::string_view name) override;
  std::size_t read(Handle handle, std::span<char> buffer) override;
  std::size_t write(Handle handle, std::span<const char> data) override;
  bool close(Handle handle) override;
  int last_error() const override { return error_; }

 private:
  int error_ = 0;
};

}  // namespace quorvex
