// Status words as people read them: "IN_PROGRESS" shows as "🔵 In Progress".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// The colour class of a status word.
enum class StatusTone { Success, Failure, Pending, Active, Muted };

// The marker (one emoji, 2 columns) and tone of a known status word.
struct StatusDecoration {
  std::string_view marker;
  StatusTone tone;
};

// `text` split at "_", "-" and " " into words, each with its first character
// in full upper case and the rest in ASCII lower case, joined by one space:
// IN_PROGRESS and in-progress both give "In Progress".
std::string format_status(std::string_view text);

// The decoration of a known status word (matched after normalize_key, so
// timed_out, TIMED_OUT and timedOut all match), or none.
std::optional<StatusDecoration> status_decoration(std::string_view text);

// "{marker} {words}" for a known status, else the words alone.
std::string decorated_status(std::string_view text);

}  // namespace ombrel_cli
