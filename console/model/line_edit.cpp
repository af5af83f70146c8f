#include "console/model/line_edit.h"

#include <algorithm>

#include "text/wipe.h"

namespace quorvex {
namespace {

// How a stored character shows: Tab as one blank cell (a tab stop would move the cursor by an
// unknown number of cells, which Backspace could not take back), anything else as itself.
std::string_view shown_as(std::string_view character) {
  return character == "\t" ? std::string_view(" ") : character;
}

}  // namespace

LineEditor::~LineEditor() {
  wipe(own_);
}

LineEditor::Echo LineEditor::apply(const Key& key) {
  Echo echo;
  switch (key.code) {
    case KeyCode::kChar:
      // A character longer than any the decoder makes would not fit, and is not stored.
      if (starts_.size() < max_chars_ && key.text.size() <= room_.size() - size_) {
        starts_.push_back(size_);
        std::copy(key.text.begin(), key.text.end(), room_.begin() + static_cast<long>(size_));
        size_ += key.text.size();
        echo.text = echo_of(key.text);
      }
      break;
    case KeyCode::kBackspace:
    case KeyCode::kLeft:
      if (!starts_.empty()) {
        echo.erased = echo_of(answer().substr(starts_.back()));
        // The bytes taken back do not stay behind past the answer's end.
        wipe(room_.subspan(starts_.back(), size_ - starts_.back()));
        size_ = starts_.back();
        starts_.pop_back();
        echo.erase = true;
      }
      break;
    case KeyCode::kEnter:
    case KeyCode::kEndOfInput:
      echo.done = true;
      break;
    default:
      break;  // every other key is consumed and inserts nothing
  }
  return echo;
}

std::string LineEditor::echo_of(std::string_view character) const {
  return masked_ ? std::string("*") : std::string(shown_as(character));
}

std::string LineEditor::shown() const {
  if (masked_) return std::string(starts_.size(), '*');
  std::string out;
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : size_;
    out += shown_as(answer().substr(starts_[i], end - starts_[i]));
  }
  return out;
}

}  // namespace quorvex
