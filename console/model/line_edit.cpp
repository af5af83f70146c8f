#include "console/model/line_edit.h"

namespace quorvex {

LineEditor::Echo LineEditor::apply(const Key& key) {
  Echo echo;
  switch (key.code) {
    case KeyCode::kChar:
      if (starts_.size() < max_chars_) {
        starts_.push_back(answer_.size());
        answer_ += key.text;
        echo.text = masked_ ? std::string("*") : key.text;
      }
      break;
    case KeyCode::kBackspace:
    case KeyCode::kLeft:
      if (!starts_.empty()) {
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

std::string LineEditor::shown() const {
  return masked_ ? std::string(starts_.size(), '*') : answer_;
}

}  // namespace quorvex
