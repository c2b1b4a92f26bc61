#include "vz_lib/content_hash.h"

#include "objects/blake2b_compress.h"

namespace vz_lib::content_hash {
namespace {

// Unkeyed, with a 64-byte digest (RFC 7693, section 3.3): the parameter
// block's first word is depth 1, fanout 1, no key and the digest length.
blake2b::Words initial_chain_value() {
  blake2b::Words h = blake2b::kIv;
  h[0] ^= 0x01010000 | kDigestLength;
  return h;
}

}  // namespace

Blake2b512::Blake2b512() : Blake2b512(blake2b::fastest_compress()) {}

Blake2b512::Blake2b512(Compress compress) : compress_(compress), h_(initial_chain_value()) {}

void Blake2b512::update(std::span<const uint8_t> bytes) {
  // An empty span may hold no pointer at all, which memcpy must never see.
  if (bytes.empty()) return;
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  // The buffer holds back a full block until more bytes come: only the
  // stream's last block is compressed as the last.
  if (buffered_ + size <= block_.size()) {
    std::memcpy(block_.data() + buffered_, data, size);
    buffered_ += size;
    return;
  }
  if (buffered_ > 0) {
    const size_t fill = block_.size() - buffered_;
    std::memcpy(block_.data() + buffered_, data, fill);
    data += fill;
    size -= fill;
    compressed_ += block_.size();
    compress_(h_, block_.data(), 1, compressed_, false);
    buffered_ = 0;
  }
  // Whole blocks straight from the caller's bytes, all but the last of them
  // when the bytes end on a block's end.
  const size_t blocks = (size - 1) / block_.size();
  if (blocks > 0) {
    compress_(h_, data, blocks, compressed_ + block_.size(), false);
    compressed_ += blocks * block_.size();
    data += blocks * block_.size();
    size -= blocks * block_.size();
  }
  std::memcpy(block_.data(), data, size);
  buffered_ = size;
}

Digest Blake2b512::finalize() {
  std::memset(block_.data() + buffered_, 0, block_.size() - buffered_);
  compressed_ += buffered_;
  compress_(h_, block_.data(), 1, compressed_, true);
  Digest out;
  for (size_t i = 0; i < h_.size(); ++i) {
    for (size_t byte = 0; byte < 8; ++byte) out[8 * i + byte] = static_cast<uint8_t>(h_[i] >> (8 * byte));
  }
  return out;
}

Digest Blake2b512::digest(std::span<const uint8_t> bytes) {
  Blake2b512 state;
  state.update(bytes);
  return state.finalize();
}

}  // namespace vz_lib::content_hash
