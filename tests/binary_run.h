// The fixture of the tests that run the real binaries in plain mode: a fresh folder per test
// that is the child's current folder, the answers and the transcript as the program writes it,
// the fault-injection library, and the scrambled form of an input to compare an output with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "cipher/scramble.h"
#include "console/model/line_format.h"
#include "fixtures.h"
#include "main/dialogue.h"
#include "spawn.h"
#include "temp_folder.h"

namespace quorvex::testing {

// The binaries under test: those CMake built, or others named by QUORVEX_TEST_BINARY and
// QUORVEX_TEST_ALERT_BINARY (to see a test fail against an older build).
inline std::string binary_path(const char* variable, const char* built) {
  const char* given = std::getenv(variable);
  return given != nullptr && given[0] != '\0' ? given : built;
}
inline std::string quorvex_binary() {
  return binary_path("QUORVEX_TEST_BINARY", QUORVEX_BINARY);
}
inline std::string alert_binary() {
  return binary_path("QUORVEX_TEST_ALERT_BINARY", QUORVEX_ALERT_BINARY);
}
// Built by CMake: the fault-injection library.
inline constexpr const char* kFaultInjectLibrary = FAULTINJECT_LIBRARY;

// The ASAN_OPTIONS for a run with the fault-injection library preloaded: the test's own, and
// leave to the library its place in front of AddressSanitizer's runtime, which otherwise refuses
// to start when it is not first among the libraries loaded.
inline std::string fault_library_asan_options() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
}

// True when the binaries are built with AddressSanitizer, whose shadow memory rules out
// address-space limits and searches of the whole memory.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A key that appears in no text of the program.
inline constexpr std::string_view kKey = "Zq7#x-needle-91";

// The three answers, one a line.
inline std::string answers(std::string_view in, std::string_view key, std::string_view out) {
  return std::string(in) + "\n" + std::string(key) + "\n" + std::string(out) + "\n";
}

// One "*" per byte of an ASCII key, as the transcript shows it.
inline std::string stars(std::string_view key) {
  return std::string(key.size(), '*');
}

// The transcript up to the answers given: the banner, then each prompt with its echo.
inline std::string dialogue(std::string_view in) {
  return "\n\n" + std::string(kBanner) + "\n\n" + std::string(kInputPrompt) + std::string(in);
}
inline std::string dialogue(std::string_view in, std::string_view key_echo) {
  return dialogue(in) + "\n" + std::string(kKeyPrompt) + std::string(key_echo);
}
inline std::string dialogue(std::string_view in, std::string_view key_echo, std::string_view out) {
  return dialogue(in, key_echo) + "\n" + std::string(kOutputPrompt) + std::string(out);
}
// The transcript of a completed run.
inline std::string completed(std::string_view in, std::string_view key_echo, std::string_view out) {
  return dialogue(in, key_echo, out) + "\n" + std::string(kWorking) + "\n" +
         std::string(kCompleted) + "\n";
}

// A fault line: the text, then the code right-aligned in ten columns.
inline std::string fault_line(std::string_view text, int code) {
  return format_values({text, static_cast<long long>(code)});
}

// The transcript of the usual run, in.bin to out.bin under kKey, ending with the fault line of
// `fault` and `code`, or with the completion when `fault` is null.
inline std::string copy_transcript(const char* fault, int code) {
  const std::string last = fault != nullptr ? fault_line(fault, code) : std::string(kCompleted);
  return dialogue("in.bin", stars(kKey), "out.bin") + "\n" + std::string(kWorking) + "\n" + last +
         "\n";
}

// The scrambled form of a whole file: every 512-byte block XORed with the key's stream.
inline std::string scrambled(std::string_view input, std::string_view key) {
  std::string result(input);
  Keystream stream(key);
  for (std::size_t at = 0; at < result.size(); at += 512) {
    stream.apply(
        std::span<char>(result).subspan(at, std::min<std::size_t>(512, result.size() - at)));
  }
  return result;
}

class BinaryTest : public TempFolderTest {
 protected:
  std::string path(std::string_view name) const { return (dir_ / name).string(); }
  void put(std::string_view name, std::string_view content) const {
    write_all(dir_ / name, content);
  }

  // A run of quorvex in the test's folder with `input` piped in, in a UTF-8 locale whatever the
  // test's own is (a key's characters are counted by it).
  Spawn quorvex_run(std::string input) const {
    Spawn spawn;
    spawn.argv = {quorvex_binary()};
    spawn.env = {"LC_ALL=C.UTF-8"};
    spawn.input = std::move(input);
    spawn.folder = dir_.string();
    return spawn;
  }

  // Loads the fault-injection library into the run, with the rules for `file`; the rules that
  // fire are logged to fired.log in the test's folder.
  void inject(Spawn& spawn, std::string_view file, std::string_view rules) const {
    spawn.env.push_back(std::string("LD_PRELOAD=") + kFaultInjectLibrary);
    spawn.env.push_back("FAULTINJECT_FILE=" + std::string(file));
    spawn.env.push_back("FAULTINJECT=" + std::string(rules));
    spawn.env.push_back("FAULTINJECT_LOG=" + path("fired.log"));
    spawn.env.push_back("ASAN_OPTIONS=" + fault_library_asan_options());
  }

  // True when every rule of `rules` fired at least once.
  bool fired(std::string_view rules) const {
    std::string log(1, '\n');
    log += read_all(path("fired.log"));
    std::size_t at = 0;
    while (at < rules.size()) {
      const std::size_t end = std::min(rules.find(',', at), rules.size());
      std::string line(1, '\n');
      line += rules.substr(at, end - at);
      line += '\n';
      if (log.find(line) == std::string::npos) return false;
      at = end + 1;
    }
    return true;
  }
};

}  // namespace quorvex::testing
