#include "base/chunked_text.h"

#include <algorithm>
#include <cstring>

namespace ombrel_cli {

void ChunkedText::append(std::string_view text) {
  size_ += text.size();
  while (!text.empty()) {
    if (chunks_.empty() || chunks_.back().size() == kTextChunkSize) {
      // A piece that will be filled at once gets its exact size; the last
      // one grows as appends come.
      chunks_.emplace_back().reserve(std::min(text.size(), kTextChunkSize));
    }
    std::string& last = chunks_.back();
    const size_t take = std::min(text.size(), kTextChunkSize - last.size());
    if (last.capacity() < last.size() + take) {
      last.reserve(std::min(kTextChunkSize, std::max(last.size() + take, last.size() * 2)));
    }
    last.append(text.substr(0, take));
    text.remove_prefix(take);
  }
}

void ChunkedText::assign(std::string_view text) {
  chunks_.clear();
  chunks_.shrink_to_fit();
  size_ = 0;
  append(text);
}

bool ChunkedText::is_prefix_of(std::string_view text) const {
  if (size_ > text.size()) return false;
  return starts_with(text.substr(0, size_));
}

bool ChunkedText::starts_with(std::string_view text) const { return matches_at(0, text); }

bool ChunkedText::matches_at(size_t offset, std::string_view text) const {
  if (offset > size_ || text.size() > size_ - offset) return false;
  // Every piece but the last is full, so the one holding `offset` is found
  // by division.
  for (size_t i = offset / kTextChunkSize; !text.empty(); ++i) {
    const std::string& chunk = chunks_[i];
    const size_t from = offset - i * kTextChunkSize;
    const size_t n = std::min(text.size(), chunk.size() - from);
    if (std::memcmp(chunk.data() + from, text.data(), n) != 0) return false;
    text.remove_prefix(n);
    offset += n;
  }
  return true;
}

std::string ChunkedText::str() const {
  std::string out;
  out.reserve(size_);
  for (const std::string& chunk : chunks_) out += chunk;
  return out;
}

}  // namespace ombrel_cli
