#include <gtest/gtest.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/scramble.h"
#include "pseudo_random.h"

namespace quorvex {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Test data of every byte value, from the one generator the tests share.
std::string sample(std::size_t size, unsigned seed = 1) {
  return testing::pseudo_random(size, seed);
}

unsigned char u8(char c) {
  return static_cast<unsigned char>(c);
}

// The generator written out operation by operation, without the fused pad step that Keystream
// (cipher/scramble.cpp) takes.
// Also records which step counts it went through, so the comparison below can show its reach.
std::string reference_scramble(std::string data, std::string_view key,
                               std::bitset<32>* step_counts = nullptr) {
  if (key.size() < 2) return data;
  auto rotr = [](std::uint16_t w, unsigned r) {
    r %= 16;
    return static_cast<std::uint16_t>(r == 0 ? w : (w >> r) | (w << (16 - r)));
  };
  auto rotl = [&](std::uint16_t w, unsigned r) { return rotr(w, 16 - r % 16); };
  std::uint16_t driver = static_cast<std::uint16_t>((u8(key[0]) | u8(key[1]) << 8) ^ key.size());
  std::uint16_t pad = kPadConstant;
  std::size_t position = 0;
  for (char& byte : data) {
    const unsigned k = u8(key[position]);
    position = (position + 1) % key.size();
    const unsigned hi = driver >> 8;
    const unsigned fold = (driver & 0xFF) ^ hi;
    const auto word = static_cast<std::uint16_t>(hi << 8 | fold);
    driver = static_cast<std::uint16_t>((rotr(word, fold) ^ pad) + 16);
    const unsigned s = (driver & 0x1E) + 1;
    if (step_counts) step_counts->set(s);
    for (int r = static_cast<int>(s); r >= 1; r -= 2) {
      pad = rotr(pad, static_cast<unsigned>(r));
      pad = static_cast<std::uint16_t>(pad << 8 | pad >> 8);
      pad ^= 0x00FF;
      pad = rotl(pad, 1);
      pad ^= kPadConstant;
      const unsigned low = pad & 0xFF;
      pad = static_cast<std::uint16_t>((pad & 0xFF00) | ((low << 1 | low >> 7) & 0xFF));
    }
    byte = static_cast<char>(u8(byte) ^ k ^ (pad & 0xFF));
  }
  return data;
}

struct OutcomeCase {
  const char* name;
  std::optional<std::string_view> data;
  std::optional<std::string_view> key;
  std::string expected;
};

TEST(Scramble, OutcomeTable) {
  const std::string_view text = "plain\0text"sv;
  const OutcomeCase cases[] = {
      {"absent data, absent key", std::nullopt, std::nullopt, ""},
      {"absent data, usable key", std::nullopt, "key"sv, ""},
      {"empty data, absent key", ""sv, std::nullopt, ""},
      {"empty data, usable key", ""sv, "key"sv, ""},
      {"data, absent key", text, std::nullopt, std::string(text)},
      {"data, empty key", text, ""sv, std::string(text)},
      {"data, one-byte key", text, "k"sv, std::string(text)},
      {"data, one zero byte as key", text, "\0"sv, std::string(text)},
      // Two bytes scramble; the driver starts as 0x6961 ^ 2 (derived by hand below).
      {"one byte, two-byte key", "\0"sv, "ai"sv, "\x10"s},
      {"two zero bytes as key", "\0\0\0\0"sv, "\0\0"sv, "\xee\xa5\x94\x73"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scramble(c.data, c.key), c.expected);
  }
}

TEST(Scramble, ShortKeysLeaveBufferUnchangedInPlace) {
  for (const std::string_view key : {""sv, "x"sv, "\0"sv}) {
    std::string buffer = sample(100);
    Keystream(key).apply(buffer);
    EXPECT_EQ(buffer, sample(100));
  }
}

// Fixed inputs and keys, each output computed once outside this code: by an independent
// implementation, or by hand through the pad steps (a pad step on the word: rotate right by r,
// swap bytes, invert the low byte, rotate left by one, XOR kPadConstant, rotate the low byte left
// by one; the driver starts as the key's first two bytes XOR its length). Any change to the
// algorithm or to kPadConstant breaks it, and with it every file already scrambled.
TEST(Scramble, KnownAnswers) {
  const struct {
    const char* what;
    std::string data;
    std::string key;
    std::string expected;
  } cases[] = {
      {"zero and FF bytes in the data, a zero byte in the key",
       "Scrambled block\0\xff\x01 with zero bytes."s, "Var\0key!"s,
       "\x15\x0b\x48\x99\x67\x71\x99\xdb\x94\xa9\x01\xa7\x01\xf4\xdc\x3e\xe7\xdd"
       "\x7e\x1d\x3e\x7b\xe6\xfa\xaa\xe5\xa3\xac\xfe\x68\x89\xb5\x48\x81\x49"s},
      // Zero data shows the combined key and pad bytes directly.
      {"zero data", std::string(24, '\0'), "ai",
       "\x10\x44\xbb\x96\x9b\x00\x0f\xad\xea\xf8\xb0\xd0\x4f\xfa\xb4\xfa\xa9\x3d\x57\xbb"
       "\x4d\x2f\x00\x51"s},
      // By hand: driver 0x6363, fold 0 leaves the word 0x6300 unrotated; driver 0x0E3B, 27
      // (14 pad steps), pad 0x3EEE: 0x00 ^ 0x61 ^ 0xEE.
      {"a fold of zero does not rotate", "\0"s, "ac", "\x8f"s},
      // By hand: driver 0x7163, fold 0x12 rotates by 2; driver 0xF17F, 31 (16 pad steps, the
      // first by 15), pad 0x139F: 0x00 ^ 0x61 ^ 0x9F, 'Q' ^ 0x61 ^ 0x9F.
      {"a step count of 31 takes sixteen steps", "\0"s, "aq", "\xfe"s},
      {"the first byte of 31 steps, again", "Q"s, "aq", "\xaf"s},
      // By hand: driver 0x6963, fold 0x0A; driver 0x2FC1, 1 (one pad step), pad 0x4771:
      // 0x00 ^ 0x61 ^ 0x71, 'Q' ^ 0x61 ^ 0x71.
      {"a step count of one takes one step", "\0"s, "ai", "\x10"s},
      {"the first byte of one step, again", "Q"s, "ai", "A"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scramble(c.data, c.key), c.expected);
    EXPECT_EQ(scramble(c.expected, c.key), c.data);
  }
}

// Compares with the operation-by-operation form over many keys and lengths, and checks that
// those inputs reached every one of the sixteen step counts.
TEST(Scramble, MatchesStepByStepForm) {
  std::bitset<32> step_counts;
  for (unsigned seed = 0; seed < 300; ++seed) {
    const std::string key = sample(2 + seed % 19, seed + 1000);
    const std::string data = sample(1 + seed * 7 % 600, seed);
    ASSERT_EQ(scramble(data, key), reference_scramble(data, key, &step_counts)) << "seed " << seed;
  }
  for (unsigned s = 1; s <= 31; s += 2) EXPECT_TRUE(step_counts.test(s)) << "step count " << s;
}

std::vector<std::string> scrambling_keys() {
  std::string all_bytes(256, '\0');
  for (int i = 0; i < 256; ++i) all_bytes[i] = static_cast<char>(i);
  return {"ai",          "\0\0"s,   "\xff\xff"s,          "abc",
          "Var\0key!"s,  "seven!!", "\0\0\0 trailing\0"s, all_bytes,
          sample(513, 7)};
}

TEST(Scramble, SelfInverseAndLengthPreserving) {
  for (const std::string& key : scrambling_keys()) {
    for (const std::size_t n : {1u, 2u, 3u, 7u, 8u, 9u, 255u, 257u, 511u, 512u, 513u, 1031u}) {
      SCOPED_TRACE("key length " + std::to_string(key.size()) + ", data length " +
                   std::to_string(n));
      const std::string data = sample(n, static_cast<unsigned>(n + key.size()));
      const std::string once = scramble(data, key);
      EXPECT_EQ(once.size(), n);
      if (n >= 8) {
        EXPECT_NE(once, data);
      }
      EXPECT_EQ(scramble(once, key), data);

      std::string buffer = data;
      Keystream(key).apply(buffer);
      EXPECT_EQ(buffer, once);
    }
  }
}

// Keys of one length that agree in their first two bytes drive the same generator, so the
// results differ by the XOR of the key bytes alone.
TEST(Scramble, KeysSharingFirstTwoBytesDifferByKeyXor) {
  struct Pair {
    std::string a, b;
  };
  const Pair pairs[] = {
      {"abc", "ab\0"s},
      {"Quiet#42", "Qu\xff\0t#43"s},
      {"\0\0first key.."s, "\0\0another one"s},
  };
  const std::string data = sample(600, 3);
  for (const auto& [a, b] : pairs) {
    ASSERT_EQ(a.size(), b.size());
    const std::string ra = scramble(data, a);
    const std::string rb = scramble(data, b);
    ASSERT_EQ(ra.size(), data.size());
    ASSERT_EQ(rb.size(), data.size());
    for (std::size_t j = 0; j < data.size(); ++j) {
      ASSERT_EQ(u8(ra[j]) ^ u8(rb[j]), u8(a[j % a.size()]) ^ u8(b[j % b.size()]))
          << a.size() << "-byte keys, position " << j;
    }
  }
}

// Key bytes past the data's end are unused, but the key's full length enters the generator.
TEST(Scramble, ShortDataUsesKeyLengthButNotUnusedKeyBytes) {
  const std::string data = sample(4, 9);
  EXPECT_EQ(scramble(data, "key-XYZ"sv), scramble(data, "key-123"sv));
  EXPECT_NE(scramble(data, "key-"sv), scramble(data, "key-1"sv));
}

// Byte j of the result depends only on data byte j, the key and j: no chaining between bytes.
TEST(Scramble, PositionsAreIndependent) {
  const std::string key = "Var\0key!"s;
  const std::string data = sample(512, 5);
  const std::string whole = scramble(data, key);
  for (const std::size_t m : {1u, 8u, 100u, 511u}) {
    EXPECT_EQ(scramble(data.substr(0, m), key), whole.substr(0, m));
  }
  std::string changed = data;
  changed[200] = static_cast<char>(changed[200] ^ 0x5A);
  std::string expected = whole;
  expected[200] = static_cast<char>(expected[200] ^ 0x5A);
  EXPECT_EQ(scramble(changed, key), expected);
}

// Every call starts the generator afresh and leaves its arguments alone.
TEST(Scramble, RepeatableAndArgumentsUnchanged) {
  const std::string data = sample(512, 11);
  const std::string key = "Quiet#42";
  std::string data_arg = data;
  std::string key_arg = key;
  const std::string first = scramble(data_arg, key_arg);
  const std::string second = scramble(data_arg, key_arg);
  EXPECT_EQ(first, second);
  EXPECT_EQ(data_arg, data);
  EXPECT_EQ(key_arg, key);
}

// One keystream object serves many blocks and lengths: in place and into another buffer, short,
// block-sized and longer than it was built for (which extends it), in any order, each result is
// the one scramble() gives.
TEST(Keystream, AppliesLikeScrambleAtEveryLengthAndGrowsOnDemand) {
  for (const std::string& key : scrambling_keys()) {
    Keystream stream(key);
    for (const std::size_t n : {512u, 1u, 63u, 64u, 65u, 129u, 511u, 1500u, 700u, 0u, 4099u}) {
      SCOPED_TRACE("key length " + std::to_string(key.size()) + ", data length " +
                   std::to_string(n));
      const std::string data = sample(n, static_cast<unsigned>(n * 3 + key.size()));
      const std::string expected = scramble(data, key);
      std::string out(n, '?');
      stream.apply(data, out);
      EXPECT_EQ(out, expected);
      std::string in_place = data;
      stream.apply(in_place);
      EXPECT_EQ(in_place, expected);
    }
  }
}

// A key too short to scramble gives a stream that copies; the output's extra bytes stay as they
// were, whichever key is used.
TEST(Keystream, ShortKeyCopiesAndOnlyTheShorterLengthIsWritten) {
  const std::string data = sample(100, 3);
  for (const std::string_view key : {""sv, "k"sv, "key"sv}) {
    Keystream stream(key);
    std::string out(150, '#');
    stream.apply(data, out);
    EXPECT_EQ(out.substr(0, 100), scramble(data, key));
    EXPECT_EQ(out.substr(100), std::string(50, '#'));
  }
}

// As a cycle, the stream scrambles a run of blocks each from its start when the phase is 0, and
// from any phase byte j takes the stream's byte (phase + j) mod the length: the same result in
// place, into another buffer, and shared between calls, for keys that scramble and keys that
// copy.
TEST(Keystream, AppliesAsACycleFromAnyPhase) {
  constexpr std::size_t kLength = 512;
  std::vector<std::string> keys = scrambling_keys();
  keys.emplace_back("k");
  for (const std::string& key : keys) {
    const Keystream stream(key, kLength);
    const std::string cycle = scramble(std::string(kLength, '\0'), key);
    for (const std::size_t phase : {0u, 1u, 100u, 511u, 512u, 1000u}) {
      for (const std::size_t n : {0u, 1u, 411u, 412u, 512u, 1024u, 5 * 512u + 77u}) {
        SCOPED_TRACE("key length " + std::to_string(key.size()) + ", phase " +
                     std::to_string(phase) + ", data length " + std::to_string(n));
        const std::string data = sample(n, static_cast<unsigned>(n + phase));
        std::string expected = data;
        for (std::size_t j = 0; j < n; ++j) {
          expected[j] = static_cast<char>(expected[j] ^ cycle[(phase + j) % kLength]);
        }
        std::string out(n + 3, '#');
        stream.apply_cyclic(data, out, phase);
        EXPECT_EQ(out, expected + "###");
        std::string in_place = data;
        stream.apply_cyclic(in_place, phase);
        EXPECT_EQ(in_place, expected);
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
