#include <gtest/gtest.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/scramble.h"

namespace quorvex {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Deterministic test data with plenty of zero and 0xFF bytes.
std::string sample(std::size_t size, unsigned seed = 1) {
  std::string data(size, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    const unsigned byte = x >> 24;
    data[i] = static_cast<char>(byte < 32 ? 0x00 : byte > 224 ? 0xFF : byte);
  }
  return data;
}

unsigned char u8(char c) {
  return static_cast<unsigned char>(c);
}

// The generator written out operation by operation, without the fused pad step of crypt.cpp.
// Also records which step counts it went through, so the comparison below can show its reach.
std::string reference_crypt(std::string data, std::string_view key,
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

TEST(Crypt, OutcomeTable) {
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

TEST(Crypt, ShortKeysLeaveBufferUnchangedInPlace) {
  for (const std::string_view key : {""sv, "x"sv, "\0"sv}) {
    std::string buffer = sample(100);
    Keystream(key).apply(buffer);
    EXPECT_EQ(buffer, sample(100));
  }
}

// Fixed input and key, output computed once with an independent implementation. Any change to
// the algorithm or to kPadConstant breaks it, and with it every file already scrambled.
TEST(Crypt, KnownAnswer) {
  const std::string data = "Scrambled block\0\xff\x01 with zero bytes."s;
  const std::string key = "Var\0key!"s;
  const std::string expected =
      "\x15\x0b\x48\x99\x67\x71\x99\xdb\x94\xa9\x01\xa7\x01\xf4\xdc\x3e\xe7\xdd"
      "\x7e\x1d\x3e\x7b\xe6\xfa\xaa\xe5\xa3\xac\xfe\x68\x89\xb5\x48\x81\x49"s;
  ASSERT_EQ(data.size(), 35u);
  EXPECT_EQ(scramble(data, key), expected);
  EXPECT_EQ(scramble(expected, key), data);
  // Zero data shows the combined key and pad bytes directly.
  EXPECT_EQ(scramble(std::string(24, '\0'), "ai"sv),
            "\x10\x44\xbb\x96\x9b\x00\x0f\xad\xea\xf8\xb0\xd0\x4f\xfa\xb4\xfa\xa9\x3d\x57\xbb"
            "\x4d\x2f\x00\x51"s);
}

// The three generator corner cases below are worked through by hand. Pad columns: the word after
// each operation of one pad step: rotate right by r, swap bytes, invert low byte, rotate left by
// one, XOR 0x6D2B, rotate low byte left by one. The last column is the pad word after the step.

// Key "ac" (0x61 0x63), L = 2: driver = 0x6361 ^ 2 = 0x6363, so hi = 0x63 and fold = 0.
// The word 0x6300 is not rotated: 0x6300 ^ pad 0x6D2B = 0x0E2B, + 16 = driver 0x0E3B.
// s = (0x3B & 0x1E) + 1 = 27, 14 pad steps:
//    r  rotr swap ~low rotl ^C   low
//   27  A56D 6DA5 6D5A DAB4 B79F B73F
//   25  9FDB DB9F DB60 B6C1 DBEA DBD5
//   23  ABB7 B7AB B754 6EA9 0382 0305
//   21  2818 1828 18D7 31AE 5C85 5C0B
//   19  6B81 816B 8194 0329 6E02 6E04
//   17  3702 0237 02C8 0590 68BB 6877
//   15  D0EE EED0 EE2F DC5F B174 B1E8
//   13  8F45 458F 4570 8AE0 E7CB E797
//   11  F2FC FCF2 FC0D F81B 9530 9560
//    9  B04A 4AB0 4A4F 949E F9B5 F96B
//    7  D7F2 F2D7 F228 E451 897A 89F4
//    5  A44F 4FA4 4F5B 9EB6 F39D F33B
//    3  7E67 677E 6781 CF02 A229 A252
//    1  5129 2951 29AE 535C 3E77 3EEE
// Byte 0 = data ^ 0x61 ^ 0xEE = data ^ 0x8F.
TEST(Crypt, FoldOfZeroDoesNotRotate) {
  EXPECT_EQ(scramble("\0"sv, "ac"sv), "\x8f"s);
  EXPECT_EQ(scramble("\x8f"sv, "ac"sv), "\0"s);
}

// Key "aq" (0x61 0x71), L = 2: driver = 0x7161 ^ 2 = 0x7163, hi = 0x71, fold = 0x12.
// 0x7112 rotated right by 0x12 mod 16 = 2 is 0x9C44; ^ pad 0x6D2B = 0xF16F, + 16 = 0xF17F.
// s = (0x7F & 0x1E) + 1 = 31, 16 pad steps, the first rotating by 15:
//    r  rotr swap ~low rotl ^C   low
//   31  DA56 56DA 5625 AC4A C161 C1C2
//   29  0E16 160E 16F1 2DE2 40C9 4093
//   27  1268 6812 68ED D1DA BCF1 BCE3
//   25  71DE DE71 DE8E BD1D D036 D06C
//   23  D9A0 A0D9 A026 404D 2D66 2DCC
//   21  616E 6E61 6E9E DD3C B017 B02E
//   19  D605 05D6 0529 0A52 6779 67F2
//   17  33F9 F933 F9CC F399 9EB2 9E65
//   15  3CCB CB3C CBC3 9787 FAAC FA59
//   13  D2CF CFD2 CF2D 9E5B F370 F3E0
//   11  7C1E 1E7C 1E83 3D06 502D 505A
//    9  2D28 282D 28D2 51A4 3C8F 3C1F
//    7  3E78 783E 78C1 F182 9CA9 9C53
//    5  9CE2 E29C E263 C4C7 A9EC A9D9
//    3  353B 3B35 3BCA 7794 1ABF 1A7F
//    1  8D3F 3F8D 3F72 7EE4 13CF 139F
// Byte 0 = data ^ 0x61 ^ 0x9F = data ^ 0xFE.
TEST(Crypt, StepCountOf31TakesSixteenSteps) {
  EXPECT_EQ(scramble("\0"sv, "aq"sv), "\xfe"s);
  EXPECT_EQ(scramble("Q"sv, "aq"sv), "\xaf"s);
}

// Key "ai" (0x61 0x69), L = 2: driver = 0x6961 ^ 2 = 0x6963, hi = 0x69, fold = 0x0A.
// 0x690A rotated right by 10 is 0x429A; ^ pad 0x6D2B = 0x2FB1, + 16 = 0x2FC1.
// s = (0xC1 & 0x1E) + 1 = 1, a single pad step rotating by 1:
//    r  rotr swap ~low rotl ^C   low
//    1  B695 95B6 9549 2A93 47B8 4771
// Byte 0 = data ^ 0x61 ^ 0x71 = data ^ 0x10.
TEST(Crypt, StepCountOfOneTakesOneStep) {
  EXPECT_EQ(scramble("\0"sv, "ai"sv), "\x10"s);
  EXPECT_EQ(scramble("Q"sv, "ai"sv), "A"s);
}

// Compares with the operation-by-operation form over many keys and lengths, and checks that
// those inputs reached every one of the sixteen step counts.
TEST(Crypt, MatchesStepByStepForm) {
  std::bitset<32> step_counts;
  for (unsigned seed = 0; seed < 300; ++seed) {
    const std::string key = sample(2 + seed % 19, seed + 1000);
    const std::string data = sample(1 + seed * 7 % 600, seed);
    ASSERT_EQ(scramble(data, key), reference_crypt(data, key, &step_counts)) << "seed " << seed;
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

TEST(Crypt, SelfInverseAndLengthPreserving) {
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
TEST(Crypt, KeysSharingFirstTwoBytesDifferByKeyXor) {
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
TEST(Crypt, ShortDataUsesKeyLengthButNotUnusedKeyBytes) {
  const std::string data = sample(4, 9);
  EXPECT_EQ(scramble(data, "key-XYZ"sv), scramble(data, "key-123"sv));
  EXPECT_NE(scramble(data, "key-"sv), scramble(data, "key-1"sv));
}

// Byte j of the result depends only on data byte j, the key and j: no chaining between bytes.
TEST(Crypt, PositionsAreIndependent) {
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
TEST(Crypt, RepeatableAndArgumentsUnchanged) {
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
TEST(Keystream, AppliesLikeCryptAtEveryLengthAndGrowsOnDemand) {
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
