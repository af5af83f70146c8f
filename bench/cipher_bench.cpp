// Throughput of the block scrambler: one file block per call, and a long buffer in place.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/crypt.h"

namespace {

constexpr std::string_view kKey = "Quiet#42";  // a typical typed key of 8 bytes

std::string sample(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
  return data;
}

// What the file transform does per block: one CRYPT call on 512 bytes, result freshly allocated.
void BM_CryptBlock(benchmark::State& state) {
  const std::string block = sample(512);
  for (auto _ : state) {
    std::string result = quorvex::CRYPT(block, kKey);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_CryptBlock);

// The generator alone, without allocation or copying, over 64 KiB.
void BM_CryptInPlace64K(benchmark::State& state) {
  std::string buffer = sample(64 * 1024);
  for (auto _ : state) {
    quorvex::crypt_in_place(buffer, kKey);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}
BENCHMARK(BM_CryptInPlace64K);

}  // namespace
