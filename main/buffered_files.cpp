#include "main/buffered_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace quorvex {

BufferedFiles::BufferedFiles(FileServices& system, std::size_t buffer_size)
    : system_(system), buffer_size_(std::max<std::size_t>(buffer_size, 1)) {}

BufferedFiles::Buffer* BufferedFiles::find(Handle handle) {
  // A copy alternates between two handles, block by block, so the last two lookups are kept.
  for (const Recent& recent : recent_) {
    if (recent.buffer != nullptr && recent.handle == handle) return recent.buffer;
  }
  const auto found = buffers_.find(handle);
  if (found == buffers_.end()) return nullptr;
  recent_[1] = recent_[0];
  recent_[0] = Recent{handle, &found->second};
  return &found->second;
}

BufferedFiles::BufferNode BufferedFiles::make_buffer(bool writing) const {
  Buffer buffer;
  buffer.bytes = allocate_page_aligned(buffer_size_);
  if (!buffer.bytes) throw std::bad_alloc();
  buffer.writing = writing;
  // The map's node is allocated here too, so that taking the handle in allocates nothing.
  std::map<Handle, Buffer> holder;
  holder.emplace(kNoHandle, std::move(buffer));
  return holder.extract(holder.begin());
}

void BufferedFiles::track(Handle handle, BufferNode buffer) {
  forget(handle);
  buffers_.erase(handle);
  buffer.key() = handle;
  buffers_.insert(std::move(buffer));
}

void BufferedFiles::forget(Handle handle) {
  for (Recent& recent : recent_) {
    if (recent.handle == handle) recent = Recent{};
  }
}

// The buffer comes first, so that running out of memory leaves no file open or created.
Handle BufferedFiles::open_read(std::string_view name) {
  BufferNode ahead = make_buffer(false);
  const Handle handle = system_.open_read(name);
  error_ = system_.last_error();
  if (handle != kNoHandle) track(handle, std::move(ahead));
  return handle;
}

Handle BufferedFiles::create(std::string_view name, unsigned permissions) {
  BufferNode behind = make_buffer(true);
  const Handle handle = system_.create(name, permissions);
  error_ = system_.last_error();
  if (handle != kNoHandle) track(handle, std::move(behind));
  return handle;
}

std::size_t BufferedFiles::read(Handle handle, std::span<char> buffer) {
  Buffer* ahead = find(handle);
  if (ahead == nullptr || ahead->writing) {
    const std::size_t count = system_.read(handle, buffer);
    error_ = system_.last_error();
    return count;
  }
  error_ = 0;
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (ahead->begin == ahead->end) {
      // One large read; a failure ends this read with what it has, and the next read tries the
      // file again, as an unbuffered one would.
      ahead->begin = 0;
      ahead->end = system_.read(handle, std::span<char>(ahead->bytes.get(), buffer_size_));
      error_ = system_.last_error();
      if (ahead->end == 0) break;
    }
    const std::size_t count = std::min(buffer.size() - done, ahead->end - ahead->begin);
    std::memcpy(buffer.data() + done, ahead->bytes.get() + ahead->begin, count);
    ahead->begin += count;
    done += count;
    if (error_ != 0) break;
  }
  // A failure counts for the read that falls short by it; a read that got all it asked for
  // succeeded, and the next one meets the failure again when it reads the file.
  if (done == buffer.size()) error_ = 0;
  return done;
}

FileServices::ReadBlock BufferedFiles::read_block(Handle handle, std::span<char> own) {
  Buffer* ahead = find(handle);
  if (ahead != nullptr && !ahead->writing) {
    error_ = 0;
    if (ahead->begin == ahead->end) {
      ahead->begin = 0;
      ahead->end = system_.read(handle, std::span<char>(ahead->bytes.get(), buffer_size_));
      error_ = system_.last_error();
      if (ahead->end == 0) return {own, 0};
    }
    // A whole block in the buffer, and no failure met while filling it: hand it out in place.
    if (error_ == 0 && ahead->end - ahead->begin >= own.size()) {
      const std::span<const char> view(ahead->bytes.get() + ahead->begin, own.size());
      ahead->begin += own.size();
      return {view, own.size()};
    }
  }
  const std::size_t count = read(handle, own);
  return {own, count};
}

std::span<char> BufferedFiles::block_to_write(Handle handle, std::span<char> own) {
  Buffer* behind = find(handle);
  if (behind == nullptr || !behind->writing || buffer_size_ - behind->end < own.size()) {
    return own;
  }
  return {behind->bytes.get() + behind->end, own.size()};
}

std::size_t BufferedFiles::write_block(Handle handle, std::span<const char> block,
                                       std::size_t count) {
  Buffer* behind = find(handle);
  // Built in place at the end of the buffer, where block_to_write found room for all of it.
  if (behind != nullptr && behind->writing && block.data() == behind->bytes.get() + behind->end &&
      count <= buffer_size_ - behind->end) {
    error_ = 0;
    behind->end += count;
    return count;
  }
  return write(handle, block.first(count));
}

bool BufferedFiles::write_out(Handle handle, Buffer& behind) {
  const std::size_t waiting = behind.end;
  // Whatever the outcome, the buffer is empty afterwards: bytes that could not be stored are
  // dropped rather than tried again at close.
  behind.end = 0;
  if (waiting == 0) return true;
  const std::size_t stored =
      system_.write(handle, std::span<const char>(behind.bytes.get(), waiting));
  error_ = system_.last_error();
  return stored == waiting;
}

std::size_t BufferedFiles::write(Handle handle, std::span<const char> data) {
  Buffer* behind = find(handle);
  if (behind == nullptr || !behind->writing) {
    const std::size_t count = system_.write(handle, data);
    error_ = system_.last_error();
    return count;
  }
  error_ = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    // The buffer is written out only when more data must go in, so a write that fills it exactly
    // returns at once, and the failure of a write-out always falls on a write with data left.
    if (behind->end == buffer_size_ && !write_out(handle, *behind)) break;
    const std::size_t count = std::min(data.size() - done, buffer_size_ - behind->end);
    std::memcpy(behind->bytes.get() + behind->end, data.data() + done, count);
    behind->end += count;
    done += count;
  }
  return done;
}

void BufferedFiles::discard(Handle handle, std::string_view name) noexcept {
  if (const auto found = buffers_.find(handle); found != buffers_.end()) {
    forget(handle);
    buffers_.erase(found);
  }
  system_.discard(handle, name);
  error_ = system_.last_error();
}

bool BufferedFiles::close(Handle handle) {
  const auto found = buffers_.find(handle);
  bool stored = true;
  int code = 0;
  if (found != buffers_.end()) {
    if (found->second.writing) {
      stored = write_out(handle, found->second);
      code = error_;
    }
    forget(handle);
    buffers_.erase(found);
  }
  // The handle is closed even when the last write-out failed; that failure is the one reported.
  const bool closed = system_.close(handle);
  error_ = stored ? system_.last_error() : code;
  return stored && closed;
}

}  // namespace quorvex
