// Test doubles of the screen console's two ends, for tests and fuzz targets: a key source that
// hands out a fixed list of keys and resizes, and a display that hands each shown screen to a
// function.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "console/model/key_source.h"
#include "console/model/keys.h"
#include "console/model/screen.h"
#include "console/screen_console.h"

namespace quorvex {

// Keys decoded from a fixed string of bytes, or events given one by one; kEndOfInput after the
// last. A resize at the head of the list is also what take_resize() hands out.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(std::string_view bytes) {
    for (Key& key : decode_keys(bytes)) events_.emplace_back(std::move(key));
  }
  explicit ScriptedKeys(std::vector<KeyEvent> events) : events_(std::move(events)) {}
  KeyEvent next() override {
    if (at_ < events_.size()) return events_[at_++];
    return Key{KeyCode::kEndOfInput, {}};
  }
  bool ended() const override { return at_ >= events_.size(); }
  std::optional<Resize> take_resize() override {
    if (at_ >= events_.size() || !std::holds_alternative<Resize>(events_[at_])) return std::nullopt;
    return std::get<Resize>(events_[at_++]);
  }

 private:
  std::vector<KeyEvent> events_;
  std::size_t at_ = 0;
};

// Calls a function with every screen shown; counts the resizes it was told of.
class ShowEach final : public Display {
 public:
  explicit ShowEach(std::function<void(const Screen&)> show) : show_(std::move(show)) {}
  void show(const Screen& screen) override {
    if (show_) show_(screen);
  }
  void resize(const Resize& resize) override {
    ++resizes;
    last_resize = resize.size;
  }

  int resizes = 0;
  ScreenSize last_resize;

 private:
  std::function<void(const Screen&)> show_;
};

}  // namespace quorvex
