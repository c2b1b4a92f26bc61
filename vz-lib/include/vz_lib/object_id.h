// Engine object ids: distinct byte-string types for commits, changes, trees,
// file contents, symlink targets and copy histories, their text forms, id
// prefixes typed by a user, and the outcome of resolving such a prefix.
//
// Ids are ordered by their bytes (a proper prefix first), hash by their
// bytes, and print through {fmt} in their user form: forward hex, except
// change ids, which use the reverse alphabet ("z".."k"). Width and precision
// apply, so fmt::format("{:.12}", id) is the short form.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz_lib::object_id {

// What distinguishes one id type from another: its diagnostic type name,
// the object type named in store errors, and whether its user form is the
// reverse hex.
struct CommitIdTag {
  static constexpr std::string_view kTypeName = "CommitId";
  static constexpr std::string_view kObjectType = "commit";
  static constexpr bool kReverseHex = false;
};
struct ChangeIdTag {
  static constexpr std::string_view kTypeName = "ChangeId";
  static constexpr std::string_view kObjectType = "change";
  static constexpr bool kReverseHex = true;
};
struct TreeIdTag {
  static constexpr std::string_view kTypeName = "TreeId";
  static constexpr std::string_view kObjectType = "tree";
  static constexpr bool kReverseHex = false;
};
struct FileIdTag {
  static constexpr std::string_view kTypeName = "FileId";
  static constexpr std::string_view kObjectType = "file";
  static constexpr bool kReverseHex = false;
};
struct SymlinkIdTag {
  static constexpr std::string_view kTypeName = "SymlinkId";
  static constexpr std::string_view kObjectType = "symlink";
  static constexpr bool kReverseHex = false;
};
struct CopyIdTag {
  static constexpr std::string_view kTypeName = "CopyId";
  static constexpr std::string_view kObjectType = "copy";
  static constexpr bool kReverseHex = false;
};

// Id bytes as forward and as reverse hex, and the bytes of a whole id in
// forward hex (none for an odd length or a non-digit).
std::string hex_of(std::span<const uint8_t> bytes);
std::string reverse_hex_of(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> bytes_of_hex(std::string_view hex);

// The bytes of an id as `as_bytes()` hands them out: a view that compares
// equal to any byte range with the same bytes.
class IdBytes : public std::span<const uint8_t> {
 public:
  explicit IdBytes(std::span<const uint8_t> bytes) : std::span<const uint8_t>(bytes) {}

  friend bool operator==(IdBytes a, IdBytes b) { return std::ranges::equal(a, b); }
  friend bool operator==(IdBytes a, std::span<const uint8_t> b) { return std::ranges::equal(a, b); }
};

namespace detail {

// An id's own copy of its bytes. Ids of up to kInlineCapacity bytes (the
// 64-byte hashes of the native store, git's 20-byte hashes, 16-byte change
// ids) are kept in the object, so making, copying and dropping one never
// touches the heap; a longer one keeps its bytes in an array of its own.
class IdStorage {
 public:
  static constexpr size_t kInlineCapacity = 64;

  IdStorage() = default;
  explicit IdStorage(std::span<const uint8_t> bytes) { assign(bytes); }
  IdStorage(const IdStorage& other) { assign(other.bytes()); }
  // The source is left empty, as a moved-from byte vector is.
  IdStorage(IdStorage&& other) noexcept { steal(other); }
  IdStorage& operator=(const IdStorage& other) {
    if (this != &other) {
      release();
      assign(other.bytes());
    }
    return *this;
  }
  IdStorage& operator=(IdStorage&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  ~IdStorage() { release(); }

  std::span<const uint8_t> bytes() const { return {is_inline() ? inline_ : heap_, size_}; }

 private:
  bool is_inline() const { return size_ <= kInlineCapacity; }
  void assign(std::span<const uint8_t> bytes) {
    size_ = bytes.size();
    uint8_t* to = inline_;
    if (!is_inline()) to = heap_ = new uint8_t[size_];
    if (size_ != 0) std::memcpy(to, bytes.data(), size_);
  }
  void steal(IdStorage& other) {
    size_ = other.size_;
    if (is_inline()) {
      std::memcpy(inline_, other.inline_, size_);
    } else {
      heap_ = other.heap_;
    }
    other.size_ = 0;
  }
  void release() {
    if (!is_inline()) delete[] heap_;
    size_ = 0;
  }

  union {
    uint8_t inline_[kInlineCapacity];
    uint8_t* heap_;
  };
  size_t size_ = 0;
};

}  // namespace detail

// An id: the bytes the object store named an object by. Its length is the
// store's choice, not the type's.
template <typename Tag>
class Id {
 public:
  Id() = default;
  // Copies the bytes.
  explicit Id(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Copies the bytes.
  static Id from_bytes(std::span<const uint8_t> bytes) { return Id(bytes); }
  static Id from_bytes(std::string_view bytes) {
    return Id(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  // A whole id in forward hex; none for an odd length or a non-digit.
  static std::optional<Id> try_from_hex(std::string_view hex) {
    auto bytes = bytes_of_hex(hex);
    if (!bytes) return std::nullopt;
    return Id(*bytes);
  }

  // "commit", "tree", "file", "symlink" ("change", "copy" for the others).
  static constexpr std::string_view object_type() { return Tag::kObjectType; }

  IdBytes as_bytes() const { return IdBytes(bytes_.bytes()); }
  // The same bytes as a string view, for writers of byte strings.
  std::string_view as_byte_view() const {
    const std::span<const uint8_t> bytes = bytes_.bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  size_t size() const { return bytes_.bytes().size(); }
  std::vector<uint8_t> into_bytes() && {
    const std::span<const uint8_t> bytes = bytes_.bytes();
    return {bytes.begin(), bytes.end()};
  }

  // Forward hex.
  std::string hex() const { return hex_of(bytes_.bytes()); }
  // Reverse hex (the user form of change ids).
  std::string reverse_hex() const { return reverse_hex_of(bytes_.bytes()); }
  // The form shown to users: reverse hex for change ids, forward otherwise.
  std::string user_form() const { return Tag::kReverseHex ? reverse_hex() : hex(); }
  // The diagnostic form, e.g. CommitId("0a1b2c"); always forward hex.
  std::string debug_string() const {
    std::string out(Tag::kTypeName);
    out += "(\"";
    out += hex();
    out += "\")";
    return out;
  }

  friend bool operator==(const Id& a, const Id& b) { return a.as_byte_view() == b.as_byte_view(); }
  friend std::strong_ordering operator<=>(const Id& a, const Id& b) {
    // string_view compares bytes as unsigned values, a proper prefix first.
    return a.as_byte_view().compare(b.as_byte_view()) <=> 0;
  }

 private:
  explicit Id(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  detail::IdStorage bytes_;
};

// An id prefix as typed: every complete pair of digits gives one byte; an
// odd last digit fills the high half of a last byte ("abc" is ab c0).
class HexPrefix {
 public:
  // From forward hex (commit and operation ids); none when a character is
  // not a digit.
  static std::optional<HexPrefix> try_from_hex(std::string_view text);
  // From reverse hex (change ids).
  static std::optional<HexPrefix> try_from_reverse_hex(std::string_view text);
  // The whole of an id.
  template <typename Tag>
  static HexPrefix from_id(const Id<Tag>& id) {
    const IdBytes bytes = id.as_bytes();
    return HexPrefix({bytes.begin(), bytes.end()}, false);
  }

  // All bytes, the half-filled last one included.
  const std::vector<uint8_t>& prefix_bytes() const { return bytes_; }
  bool odd() const { return odd_; }
  // The complete bytes only (all but the last when odd).
  std::span<const uint8_t> whole_bytes() const {
    return std::span(bytes_).first(odd_ ? bytes_.size() - 1 : bytes_.size());
  }
  // Exactly as many digits as were typed ("abc", never "abc0").
  std::string hex() const;
  std::string reverse_hex() const;

  // Whether the id begins with the whole bytes and, for an odd prefix, has a
  // further byte whose high half is the last digit.
  bool matches(std::span<const uint8_t> id) const;
  template <typename Tag>
  bool matches(const Id<Tag>& id) const {
    return matches(std::span<const uint8_t>(id.as_bytes()));
  }

  friend bool operator==(const HexPrefix&, const HexPrefix&) = default;

 private:
  HexPrefix(std::vector<uint8_t> bytes, bool odd) : bytes_(std::move(bytes)), odd_(odd) {}
  std::vector<uint8_t> bytes_;
  bool odd_ = false;
};

// The outcome of resolving a prefix against a set of ids.
template <typename T>
class PrefixResolution {
 public:
  enum class Kind { kNoMatch, kSingleMatch, kAmbiguousMatch };

  static PrefixResolution no_match() { return PrefixResolution(Kind::kNoMatch, std::nullopt); }
  static PrefixResolution single_match(T value) {
    return PrefixResolution(Kind::kSingleMatch, std::move(value));
  }
  static PrefixResolution ambiguous_match() {
    return PrefixResolution(Kind::kAmbiguousMatch, std::nullopt);
  }

  Kind kind() const { return kind_; }
  // The matched value; only for kSingleMatch.
  const T& value() const& { return *value_; }
  T value() && { return std::move(*value_); }

  // Applies `f` to a single match's value; the other outcomes stay.
  template <typename F>
  auto map(F&& f) && -> PrefixResolution<std::invoke_result_t<F, T>> {
    using U = std::invoke_result_t<F, T>;
    switch (kind_) {
      case Kind::kSingleMatch:
        return PrefixResolution<U>::single_match(std::invoke(f, std::move(*value_)));
      case Kind::kAmbiguousMatch:
        return PrefixResolution<U>::ambiguous_match();
      case Kind::kNoMatch:
        break;
    }
    return PrefixResolution<U>::no_match();
  }

  friend bool operator==(const PrefixResolution&, const PrefixResolution&) = default;

 private:
  PrefixResolution(Kind kind, std::optional<T> value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  std::optional<T> value_;
};

}  // namespace vz_lib::object_id

namespace vz_lib::backend {

using CommitId = object_id::Id<object_id::CommitIdTag>;
using ChangeId = object_id::Id<object_id::ChangeIdTag>;
using TreeId = object_id::Id<object_id::TreeIdTag>;
using FileId = object_id::Id<object_id::FileIdTag>;
using SymlinkId = object_id::Id<object_id::SymlinkIdTag>;
using CopyId = object_id::Id<object_id::CopyIdTag>;

}  // namespace vz_lib::backend

template <typename Tag>
struct std::hash<vz_lib::object_id::Id<Tag>> {
  size_t operator()(const vz_lib::object_id::Id<Tag>& id) const {
    return std::hash<std::string_view>{}(id.as_byte_view());
  }
};

// The user form, honouring width and precision.
template <typename Tag>
struct fmt::formatter<vz_lib::object_id::Id<Tag>> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vz_lib::object_id::Id<Tag>& id, FormatContext& ctx) const {
    const std::string text = id.user_form();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
