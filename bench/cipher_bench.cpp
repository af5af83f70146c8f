// The scrambler alone: the plain function per 512-byte block, the keystream applied to a block,
// and the keystream built for a key; and the progress meter's cost per block.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/scramble.h"
#include "console/console.h"
#include "main/progress.h"

namespace {

constexpr std::string_view kKey = "Quiet#42";  // a typical typed key of 8 bytes
constexpr std::size_t kBlock = 512;

std::string sample(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
  return data;
}

// scramble() called afresh for every block: the generator runs and the result is allocated each
// time.
void BM_CryptBlock(benchmark::State& state) {
  const std::string block = sample(kBlock);
  for (auto _ : state) {
    std::string result = quorvex::scramble(block, kKey);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_CryptBlock);

// What the file transform does per block: the key's stream, built once, XORed from the read
// buffer into the write buffer.
void BM_KeystreamApplyBlock(benchmark::State& state) {
  quorvex::Keystream stream(kKey);
  const std::string in = sample(kBlock);
  std::array<char, kBlock> out{};
  for (auto _ : state) {
    stream.apply(in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_KeystreamApplyBlock);

// The same on a 64 KiB buffer in place (the stream is extended once, before the timing).
void BM_KeystreamApplyInPlace64K(benchmark::State& state) {
  constexpr std::size_t kSize = 64 * 1024;
  quorvex::Keystream stream(kKey, kSize);
  std::string buffer = sample(kSize);
  for (auto _ : state) {
    stream.apply(buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_KeystreamApplyInPlace64K);

// Building the 512-byte stream for a key: the cost paid once per file.
void BM_KeystreamBuild(benchmark::State& state) {
  for (auto _ : state) {
    quorvex::Keystream stream(kKey);
    benchmark::DoNotOptimize(&stream);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_KeystreamBuild);

// A console that only counts the progress notes it is given.
class CountingConsole final : public quorvex::Console {
 public:
  void line_output(std::initializer_list<quorvex::LineValue>) override {}
  std::string prompted_input(std::string_view) override { return {}; }
  std::size_t prompted_key(std::string_view, std::span<char>) override { return 0; }
  void clear_screen() override {}
  void set_cursor(int, int) override {}
  void show_note(std::string_view) override { ++notes; }
  long notes = 0;
};

// The progress meter's cost per 512-byte block, with the real clock: what the file transform
// pays on top of its read, XOR and write.
void BM_ProgressPerBlock(benchmark::State& state) {
  CountingConsole console;
  quorvex::ProgressMeter meter(console, std::uint64_t{1} << 40);
  for (auto _ : state) {
    meter.advance(kBlock);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
  state.counters["notes"] = static_cast<double>(console.notes);
}
BENCHMARK(BM_ProgressPerBlock);

}  // namespace
