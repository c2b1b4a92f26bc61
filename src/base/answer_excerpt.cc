/*
 * Quotes an answer whole, or its first 4096 bytes plus a count of the rest.
 */
#include "base/answer_excerpt.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace ombrel_cli {

std::string answer_excerpt(std::string_view answer) {
  if (answer.size() <= kAnswerExcerptBytes) return to_utf8_lossy(answer);
  // Steps back over UTF-8 continuation bytes, so no character is split.
  size_t cut = kAnswerExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(answer[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}\u2026 ({} more bytes)", to_utf8_lossy(answer.substr(0, cut)), answer.size() - cut);
}

}  // namespace ombrel_cli
