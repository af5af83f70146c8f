// A key source that hands out a fixed list of keys, for tests and fuzz targets.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "console/model/key_source.h"
#include "console/model/keys.h"

namespace quorvex {

// Keys decoded from a fixed string of bytes, or given one by one; kEndOfInput after the last.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(std::string_view bytes) : keys_(decode_keys(bytes)) {}
  explicit ScriptedKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
  Key next() override {
    if (at_ < keys_.size()) return keys_[at_++];
    return Key{KeyCode::kEndOfInput, {}};
  }
  bool ended() const override { return at_ >= keys_.size(); }

 private:
  std::vector<Key> keys_;
  std::size_t at_ = 0;
};

}  // namespace quorvex
