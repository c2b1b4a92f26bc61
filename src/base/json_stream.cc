/*
 * Keeps the document as a list of parts, with adjacent raw text merged and each string value held
 * unescaped, and escapes a string only when read() reaches it. Each read() call resumes from
 * part_, offset_ and the escaped bytes still waiting in slice_, until restart() rewinds all of
 * them. text() reads the whole document once, into a buffer sized by size().
 */
#include "base/json_stream.h"

#include <algorithm>
#include <cstring>

#include "base/json_writer.h"

namespace ombrel_cli {
namespace {

// How much of a string's text is escaped at a time.
constexpr size_t kSlice = 64 * 1024;

}  // namespace

void JsonStream::raw(std::string_view text) {
  if (text.empty()) return;
  // Consecutive raw pieces share one part, and a new part starts only after a string part, so two
  // string parts are never adjacent.
  if (parts_.empty() || parts_.back().escaped) parts_.push_back(Part{});
  parts_.back().text += text;
}

void JsonStream::string(std::string text) {
  raw("\"");
  // An empty value adds no part, so its two quotes merge into the raw text as "".
  if (!text.empty()) parts_.push_back(Part{true, std::move(text)});
  raw("\"");
}

size_t JsonStream::size() const {
  size_t size = 0;
  // The quotes are counted in the raw parts, so a string part drops the two bytes that
  // json_string_size includes for them.
  for (const Part& p : parts_) size += p.escaped ? json_string_size(p.text) - 2 : p.text.size();
  return size;
}

size_t JsonStream::read(std::span<char> room) {
  size_t written = 0;
  while (written < room.size()) {
    if (slice_at_ < slice_.size()) {
      const size_t n = std::min(room.size() - written, slice_.size() - slice_at_);
      std::memcpy(room.data() + written, slice_.data() + slice_at_, n);
      slice_at_ += n;
      written += n;
      continue;
    }
    if (part_ == parts_.size()) break;
    const Part& p = parts_[part_];
    const std::string_view rest = std::string_view(p.text).substr(offset_);
    if (rest.empty()) {
      ++part_;
      offset_ = 0;
      continue;
    }
    if (p.escaped) {
      // Escapes at most kSlice input bytes at once, cut before a character start so that the
      // slices join into the full escape; the result waits in slice_ for the next loop turn.
      const size_t cut = json_piece_end(rest, kSlice);
      slice_.clear();
      slice_at_ = 0;
      append_json_string_content(slice_, rest.substr(0, cut));
      offset_ += cut;
    } else {
      const size_t n = std::min(room.size() - written, rest.size());
      std::memcpy(room.data() + written, rest.data(), n);
      offset_ += n;
      written += n;
    }
  }
  return written;
}

void JsonStream::restart() {
  part_ = 0;
  offset_ = 0;
  slice_.clear();
  slice_at_ = 0;
}

std::string JsonStream::text() {
  restart();
  std::string out(size(), '\0');
  out.resize(read(out));
  restart();
  return out;
}

}  // namespace ombrel_cli
