// A long text that grows by small appends, held in pieces of at most
// kTextChunkSize bytes: growing never copies what is held, so a text of
// many megabytes that gains a kilobyte at a time needs its own size and a
// little more, never twice that while a larger buffer is filled.
//
//   ChunkedText log;
//   log.assign(first_answer);          // 20 MB: twenty pieces
//   if (log.is_prefix_of(next)) log.append(next.substr(log.size()));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli {

inline constexpr size_t kTextChunkSize = size_t{1} << 20;

class ChunkedText {
 public:
  ChunkedText() = default;
  explicit ChunkedText(std::string_view text) { append(text); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void append(std::string_view text);
  // Replaces the text; what was held is released first.
  void assign(std::string_view text);

  // True when this text is a prefix of `text` (equal texts included).
  bool is_prefix_of(std::string_view text) const;
  // True when `text` is a prefix of this text.
  bool starts_with(std::string_view text) const;
  // True when the bytes from `offset` on begin with `text`.
  bool matches_at(size_t offset, std::string_view text) const;

  // The whole text in one string.
  std::string str() const;

  friend bool operator==(const ChunkedText& a, std::string_view b) { return a.size() == b.size() && a.is_prefix_of(b); }

 private:
  // Every piece but the last holds exactly kTextChunkSize bytes.
  std::vector<std::string> chunks_;
  size_t size_ = 0;
};

}  // namespace ombrel_cli
