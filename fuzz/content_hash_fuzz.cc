// The engine's BLAKE2b-512, in every form this processor runs, against the
// digest library's over any bytes cut at any points: the first byte says
// how many piece lengths follow (1 to 4), each one byte (0 stands for 256),
// and the rest is hashed, fed in those pieces in turn.
#include <openssl/evp.h>

#include <algorithm>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "objects/blake2b_compress.h"

using namespace vz_lib::content_hash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = data[0] % 4 + 1;
  if (size < 1 + count) return 0;
  std::vector<size_t> pieces;
  for (size_t i = 0; i < count; ++i) pieces.push_back(data[1 + i] == 0 ? 256 : data[1 + i]);
  const std::span<const uint8_t> bytes(data + 1 + count, size - 1 - count);

  Digest expected{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), expected.data(), &length, EVP_blake2b512(), nullptr) != 1) {
    ombrel_cli::fuzz::property_failed();
  }
  for (const auto& form : blake2b::available_forms()) {
    auto state = Blake2b512Forms::state_on(form.compress);
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
      const size_t piece = std::min(pieces[i % count], bytes.size() - at);
      state.update(bytes.subspan(at, piece));
      at += piece;
    }
    if (state.finalize() != expected) ombrel_cli::fuzz::property_failed();
  }
  return 0;
}
