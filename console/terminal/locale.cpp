/*
 * Sets the process's LC_CTYPE from the environment first, as the codeset query, mbrtowc and
 * iswprint all depend on it, then outside UTF-8 tests each high byte alone.
 */
#include "console/terminal/locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "text/controls.h"

namespace quorvex {

LocaleText locale_text() {
  std::setlocale(LC_CTYPE, "");
  LocaleText text;
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return text;
  text.encoding = Encoding::kSingleByte;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char c = static_cast<char>(byte);
    // Fresh for each byte: an incomplete multibyte lead (mbrtowc returns -2, its bit stays clear)
    // would otherwise carry into the next.
    std::mbstate_t state{};
    wchar_t wide = 0;
    if (std::mbrtowc(&wide, &c, 1, &state) == 1 && std::iswprint(static_cast<wint_t>(wide)) != 0 &&
        !is_control(static_cast<char32_t>(wide))) {
      text.high_bytes.set(static_cast<std::size_t>(byte - 0x80));
    }
  }
  return text;
}

}  // namespace quorvex
