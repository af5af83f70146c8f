#include "console/model/line_edit.h"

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
  wipe(answer_);
}

LineEditor::Echo LineEditor::apply(const Key& key) {
  Echo echo;
  switch (key.code) {
    case KeyCode::kChar:
      if (starts_.size() < max_chars_) {
        starts_.push_back(answer_.size());
        answer_ += key.text;
        echo.text = echo_of(key.text);
      }
      break;
    case KeyCode::kBackspace:
    case KeyCode::kLeft:
      if (!starts_.empty()) {
        echo.erased = echo_of(std::string_view(answer_).substr(starts_.back()));
        answer_.resize(starts_.back());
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
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : answer_.size();
    out += shown_as(std::string_view(answer_).substr(starts_[i], end - starts_[i]));
  }
  return out;
}

}  // namespace quorvex
