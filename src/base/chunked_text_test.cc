/*
 * Tests ChunkedText by appending slices of one long patterned text in uneven steps. After each
 * step every query is compared against plain string results, and then again after a single flipped
 * bit.
 */
#include "base/chunked_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel_cli {
namespace {

// A text of `size` bytes that differs from place to place.
std::string sample(size_t size) {
  std::string text(size, ' ');
  // Each byte depends on its position, so a piece copied to the wrong place would differ from the
  // whole.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return text;
}

TEST(ChunkedText, GrowsAcrossPiecesAndComparesPrefixes) {
  const std::string whole = sample(3 * kTextChunkSize + 12345);
  ChunkedText text;
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(text.is_prefix_of(""));
  EXPECT_TRUE(text.starts_with(""));

  // Appends of many sizes, one of them landing exactly on a piece's end.
  size_t at = 0;
  // The first three steps sum to exactly kTextChunkSize, filling the first piece. kTextChunkSize +
  // 7 spans a whole new piece, 0 appends nothing, and the last step is clamped by n to what
  // remains.
  for (size_t step : {size_t{1}, size_t{1000}, kTextChunkSize - 1001, kTextChunkSize + 7, size_t{0},
                      whole.size()}) {
    const size_t n = std::min(step, whole.size() - at);
    text.append(std::string_view(whole).substr(at, n));
    at += n;
    ASSERT_EQ(text.size(), at);
    EXPECT_EQ(text.str(), whole.substr(0, at));
    EXPECT_TRUE(text.is_prefix_of(whole));
    EXPECT_TRUE(text.starts_with(whole.substr(0, at / 2)));
  }
  EXPECT_TRUE(text == whole);

  std::string changed = whole;
  // One bit is flipped five bytes into the third piece, so a comparison must pass two full pieces
  // before it finds the change.
  changed[2 * kTextChunkSize + 5] ^= 1;
  EXPECT_FALSE(text.is_prefix_of(changed));
  EXPECT_FALSE(text.starts_with(changed.substr(0, 2 * kTextChunkSize + 6)));
  // A prefix ending just before the flipped byte still matches.
  EXPECT_TRUE(text.starts_with(changed.substr(0, 2 * kTextChunkSize + 5)));
  EXPECT_FALSE(text.is_prefix_of(whole.substr(0, whole.size() - 1)));
  EXPECT_FALSE(text.starts_with(whole + "x"));

  for (size_t offset : {size_t{0}, size_t{5}, kTextChunkSize - 3, 2 * kTextChunkSize, whole.size() - 4}) {
    EXPECT_TRUE(text.matches_at(offset, std::string_view(whole).substr(offset, 4000)));
  }
  // A difference is found wherever the compared bytes start.
  const size_t differs = 2 * kTextChunkSize + 5;
  // Each range ends one past the changed byte, so it always includes that byte, from starts in
  // several pieces.
  for (size_t offset : {size_t{0}, kTextChunkSize - 3, differs - 1, differs}) {
    EXPECT_FALSE(text.matches_at(offset, std::string_view(changed).substr(offset, differs + 1 - offset)));
  }
  EXPECT_TRUE(text.matches_at(whole.size(), ""));
  EXPECT_FALSE(text.matches_at(whole.size() - 2, "xyz"));
  // Exactly at the end an empty text matches; one past the end fails even for an empty one.
  EXPECT_FALSE(text.matches_at(whole.size() + 1, ""));

  // assign drops every piece, so the short text then sits alone in a single partial piece.
  text.assign("short");
  EXPECT_EQ(text.size(), 5u);
  EXPECT_TRUE(text == "short");
  EXPECT_TRUE(text.is_prefix_of("shorter"));
  EXPECT_FALSE(text.is_prefix_of("shirt and more"));
}

}  // namespace
}  // namespace ombrel_cli
