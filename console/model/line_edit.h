// The editing rules of prompted line input, apart from any terminal: which keys store, take
// back or end the answer, and what each echoes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/keys.h"

namespace quorvex {

// The most characters an answer holds.
inline constexpr std::size_t kMaxAnswer = 255;
// The most bytes one character of an answer takes (UTF-8), and so the most an answer takes.
inline constexpr std::size_t kMaxCharBytes = 4;
inline constexpr std::size_t kMaxAnswerBytes = kMaxAnswer * kMaxCharBytes;

class LineEditor {
 public:
  // What one key asks of the screen.
  struct Echo {
    std::string text;    // to write at the cursor
    bool erase = false;  // take back the last echoed character
    std::string erased;  // ... which was this echo
    bool done = false;   // the answer is complete
  };

  // The answer's room is taken at once, so that it never moves and leaves a copy behind.
  explicit LineEditor(bool masked, std::size_t max_chars = kMaxAnswer)
      : masked_(masked),
        max_chars_(max_chars),
        own_(max_chars * kMaxCharBytes, '\0'),
        room_(own_) {}
  // The answer kept in `room` (the caller's memory, for a key: the caller wipes it), which holds
  // max_chars characters of kMaxCharBytes bytes or fewer.
  LineEditor(bool masked, std::span<char> room, std::size_t max_chars = kMaxAnswer)
      : masked_(masked), max_chars_(max_chars), room_(room) {}
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  // Wipes the answer in the editor's own room, which may be the key.
  ~LineEditor();

  // Applies one key to the answer.
  Echo apply(const Key& key);
  // The answer so far, as typed.
  std::string_view answer() const noexcept { return {room_.data(), size_}; }
  // The number of characters stored.
  std::size_t size() const noexcept { return starts_.size(); }
  // What the answer shows as: itself with each Tab a blank, or one "*" per character when
  // masked.
  std::string shown() const;

 private:
  // What a stored character echoes as.
  std::string echo_of(std::string_view character) const;

  bool masked_;
  std::size_t max_chars_;
  std::string own_;                  // the room, unless the caller gave one
  std::span<char> room_;             // where the answer is kept
  std::size_t size_ = 0;             // its bytes
  std::vector<std::size_t> starts_;  // byte offset of each stored character
};

}  // namespace quorvex
