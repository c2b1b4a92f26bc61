// Text quoted from an answer in an error line: a platform or provider
// answer with an error status, a registry's version text, an AI's branch
// name, the desktop app's refusal. An answer can be megabytes long, and the
// error line goes whole to standard error, so the quote keeps its first
// kAnswerExcerptBytes and says how many bytes it leaves out:
//
//   answer_excerpt("oops")      -> "oops"
//   answer_excerpt(5 MiB of x)  -> "xxx...x… (5238784 more bytes)"  (4096 x)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel_cli {

inline constexpr size_t kAnswerExcerptBytes = 4096;

// `answer` decoded as UTF-8 (invalid sequences become U+FFFD); beyond
// kAnswerExcerptBytes it is cut at the character boundary at or before that
// many bytes, and "… ({n} more bytes)" follows with the count of the bytes
// left out.
std::string answer_excerpt(std::string_view answer);

}  // namespace ombrel_cli
