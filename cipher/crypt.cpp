#include "cipher/crypt.h"

namespace quorvex {

void crypt_in_place(std::span<char>, std::string_view) noexcept {}

std::string CRYPT(std::optional<std::string_view> data, std::optional<std::string_view>) {
  return data ? std::string(*data) : std::string();
}

}  // namespace quorvex
