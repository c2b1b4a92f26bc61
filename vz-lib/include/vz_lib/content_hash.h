// The byte stream from which the engine names records: values are fed, depth
// first and in field order, into a running BLAKE2b-512 state (RFC 7693,
// unkeyed, 64-byte output), with nothing between them. The stream is part of
// every stored id, so these rules never change:
//
//   byte string, text, id   u64 length, then the bytes   "abc" -> 03 00.. 00 61 62 63
//   64/32-bit integer       8/4 bytes, little-endian
//   boolean                 one byte, 0 or 1
//   optional                u32 0 when absent; u32 1, then the value
//   list, Merge             u64 count, then each element
//   ordered map             u64 count, then key and value per entry in key order
//   enumeration             u32 index of the alternative, then its fields
//   record                  each field in declaration order
//
// A type joins by specialising ContentHash<T> or by a member
// `void hash_content(content_hash::Blake2b512&) const`.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vz_lib/object_id.h"

namespace vz_lib::content_hash {

inline constexpr size_t kDigestLength = 64;
using Digest = std::array<uint8_t, kDigestLength>;

// A running BLAKE2b-512 state. Bytes wait in a block buffer until the
// block is known not to be the last, which the final compression marks.
// Not copyable; one owner.
class Blake2b512 {
 public:
  Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::span<const uint8_t> bytes);
  void update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  // The digest of everything fed so far; the state is spent afterwards.
  Digest finalize();

  // BLAKE2b-512 of one byte string.
  static Digest digest(std::span<const uint8_t> bytes);
  static Digest digest(std::string_view bytes) {
    return digest(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

 private:
  // The compression function over whole 128-byte blocks (the private
  // objects/blake2b_compress.h), which tests choose to run each of its forms.
  using Compress = void (*)(std::array<uint64_t, 8>& h, const uint8_t* blocks, size_t count,
                            uint64_t length, bool last);
  friend struct Blake2b512Forms;
  explicit Blake2b512(Compress compress);

  Compress compress_;
  std::array<uint64_t, 8> h_;
  uint64_t compressed_ = 0;  // bytes of the stream compressed so far
  std::array<uint8_t, 128> block_;
  size_t buffered_ = 0;
};

// Initialises the digest library that names git objects on the calling
// thread, once per process. The library keeps state for the thread that
// initialises it and frees it when that thread ends; a pool worker ends
// after the library's own clean-up at exit, when that state can no longer
// be freed. Code that hashes on pool workers calls this first, on the
// thread that starts them.
void init_digests();

template <typename T, typename Enable = void>
struct ContentHash;

template <typename T>
void hash(const T& value, Blake2b512& state) {
  ContentHash<T>::hash(value, state);
}

// The digest of one value hashed from a fresh state.
template <typename T>
Digest content_digest(const T& value) {
  Blake2b512 state;
  hash(value, state);
  return state.finalize();
}

template <typename T>
concept HasContentHashMember = requires(const T& v, Blake2b512& s) { v.hash_content(s); };

template <HasContentHashMember T>
struct ContentHash<T> {
  static void hash(const T& value, Blake2b512& state) { value.hash_content(state); }
};

template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool> && (sizeof(T) == 8 || sizeof(T) == 4))
struct ContentHash<T> {
  static void hash(T value, Blake2b512& state) {
    std::array<uint8_t, sizeof(T)> bytes;
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    state.update(bytes);
  }
};

template <>
struct ContentHash<bool> {
  static void hash(bool value, Blake2b512& state) {
    const uint8_t byte = value ? 1 : 0;
    state.update(std::span(&byte, 1));
  }
};

// Byte strings and texts.
inline void hash_bytes(std::string_view bytes, Blake2b512& state) {
  ContentHash<uint64_t>::hash(bytes.size(), state);
  state.update(bytes);
}

template <>
struct ContentHash<std::string> {
  static void hash(const std::string& value, Blake2b512& state) { hash_bytes(value, state); }
};

template <>
struct ContentHash<std::vector<uint8_t>> {
  static void hash(const std::vector<uint8_t>& value, Blake2b512& state) {
    hash_bytes({reinterpret_cast<const char*>(value.data()), value.size()}, state);
  }
};

template <typename Tag>
struct ContentHash<object_id::Id<Tag>> {
  static void hash(const object_id::Id<Tag>& id, Blake2b512& state) {
    hash_bytes(id.as_byte_view(), state);
  }
};

template <typename T>
struct ContentHash<std::optional<T>> {
  static void hash(const std::optional<T>& value, Blake2b512& state) {
    if (!value) {
      ContentHash<uint32_t>::hash(0, state);
      return;
    }
    ContentHash<uint32_t>::hash(1, state);
    content_hash::hash(*value, state);
  }
};

// A list of any elements: the count, then each element.
template <typename Range>
void hash_list(const Range& elements, Blake2b512& state) {
  ContentHash<uint64_t>::hash(static_cast<uint64_t>(std::size(elements)), state);
  for (const auto& element : elements) content_hash::hash(element, state);
}

template <typename T>
  requires(!std::same_as<T, uint8_t>)
struct ContentHash<std::vector<T>> {
  static void hash(const std::vector<T>& value, Blake2b512& state) { hash_list(value, state); }
};

template <typename K, typename V, typename C>
struct ContentHash<std::map<K, V, C>> {
  static void hash(const std::map<K, V, C>& value, Blake2b512& state) {
    ContentHash<uint64_t>::hash(value.size(), state);
    for (const auto& [k, v] : value) {
      content_hash::hash(k, state);
      content_hash::hash(v, state);
    }
  }
};

}  // namespace vz_lib::content_hash
