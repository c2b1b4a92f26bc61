// The hex text of a million 20-byte ids: the engine's `hex_of`, which every
// printed commit, change and tree id goes through, against the plainest
// encoder there is, a digit table written into a string sized up front. The
// engine's form should cost about what that floor does; digits appended one
// at a time cost three times as much. The two run in turns, their order
// swapped every other round, and the figure is the median of the rounds'
// ratios (ours / floor); the times go to standard error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine_bench_util.h"
#include "vz_lib/object_id.h"

namespace {

constexpr size_t kIdCount = 1'000'000;
constexpr size_t kIdSize = 20;
constexpr int kRounds = 21;

std::string floor_hex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * size, '\0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Seconds to encode every id once; a digit of each is summed into `sum` so
// that nothing is optimised away.
template <typename Encode>
double encode_all(const std::vector<uint8_t>& bytes, Encode encode, size_t& sum) {
  const auto start = engine_bench::Clock::now();
  for (size_t i = 0; i < kIdCount; ++i) {
    const std::string hex = encode(bytes.data() + i * kIdSize);
    sum += static_cast<unsigned char>(hex[i % (2 * kIdSize)]);
  }
  return engine_bench::seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::mt19937_64 rng(20261216);
  std::vector<uint8_t> bytes(kIdCount * kIdSize);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(rng());
  const auto ours = [](const uint8_t* id) { return vz_lib::object_id::hex_of({id, kIdSize}); };
  const auto floor = [](const uint8_t* id) { return floor_hex(id, kIdSize); };

  size_t sum = 0;
  std::vector<double> ratios, our_times, floor_times;
  for (int round = 0; round < kRounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = encode_all(bytes, ours, sum);
      b = encode_all(bytes, floor, sum);
    } else {
      b = encode_all(bytes, floor, sum);
      a = encode_all(bytes, ours, sum);
    }
    our_times.push_back(a);
    floor_times.push_back(b);
    ratios.push_back(a / b);
  }
  std::fprintf(stderr, "engine hex %.1f ns per id, floor %.1f ns per id (digit sum %zu)\n",
               median(our_times) * 1e9 / kIdCount, median(floor_times) * 1e9 / kIdCount, sum);
  std::printf("engine-ids-hex ratio: %.2f (target <= 1.3)\n", median(ratios));
  return 0;
}
