/*
 * Splits lines into word tokens with one reusable ICU break iterator and turns a token-level diff
 * of two lines into emphasis segments. split rebinds the iterator to each text and cuts
 * byte-offset views between its boundaries. word_emphasis splits both lines and walks the runs
 * from diff_texts. It then keeps the result only when enough unchanged bytes remain.
 */
#include "command/diff/word_diff.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>

#include "command/diff/line_diff.h"
#include "common/white_space.h"

namespace ombrel_cli {

WordSplitter::WordSplitter() {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale selects ICU's root rules; on failure the iterator stays null and split then
  // returns the whole text as one token.
  iterator_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
  if (U_FAILURE(status)) {
    if (iterator_ != nullptr) ubrk_close(iterator_);
    iterator_ = nullptr;
  }
}

WordSplitter::~WordSplitter() {
  if (iterator_ != nullptr) ubrk_close(iterator_);
}

std::vector<std::string_view> WordSplitter::split(std::string_view text) {
  std::vector<std::string_view> tokens;
  if (text.empty()) return tokens;
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  // Over UTF-8 the iterator's positions are byte offsets into `text`.
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  if (iterator_ != nullptr && U_SUCCESS(status)) ubrk_setUText(iterator_, &utext, &status);
  if (iterator_ == nullptr || U_FAILURE(status)) {
    utext_close(&utext);
    tokens.push_back(text);
    return tokens;
  }
  // ubrk_first gives 0, and each later boundary closes one token and opens the next; "a  b" has
  // boundaries 0, 1, 3, 4, giving "a", "  ", "b".
  int32_t start = ubrk_first(iterator_);
  for (int32_t end = ubrk_next(iterator_); end != UBRK_DONE; end = ubrk_next(iterator_)) {
    tokens.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    start = end;
  }
  // The iterator keeps pointing at `text`, but it is only read again after
  // the next split has pointed it elsewhere.
  utext_close(&utext);
  return tokens;
}

std::optional<WordEmphasis> word_emphasis(std::string_view old_text, std::string_view new_text,
                                          WordSplitter& splitter) {
  // Measuring trimmed lengths first means two blank lines return here, so the ratio below never
  // divides by zero.
  const size_t longest = std::max(common::trim(old_text).size(), common::trim(new_text).size());
  if (longest == 0) return std::nullopt;

  const std::vector<std::string_view> old_tokens = splitter.split(old_text);
  const std::vector<std::string_view> new_tokens = splitter.split(new_text);
  WordEmphasis out;
  size_t unchanged = 0;
  for (const DiffRun& run : diff_texts(old_tokens, new_tokens)) {
    for (size_t k = 0; k < run.length; ++k) {
      switch (run.kind) {
        case DiffOpKind::Equal: {
          const std::string_view token = old_tokens[run.old_start + k];
          out.old_segments.push_back({std::string(token), false});
          out.new_segments.push_back({std::string(token), false});
          // Only trimmed bytes count, so unchanged spacing tokens add 0 and cannot lift the ratio
          // on their own.
          unchanged += common::trim(token).size();
          break;
        }
        case DiffOpKind::Delete:
          out.old_segments.push_back({std::string(old_tokens[run.old_start + k]), true});
          break;
        case DiffOpKind::Insert:
          out.new_segments.push_back({std::string(new_tokens[run.new_start + k]), true});
          break;
      }
    }
  }
  // The check is strict less-than; "abc 012345678901" against "abc 987654321098" gives 3 / 16 =
  // 0.1875, so no emphasis.
  if (static_cast<double>(unchanged) / static_cast<double>(longest) < kMinWordSimilarity) {
    return std::nullopt;
  }
  return out;
}

}  // namespace ombrel_cli
