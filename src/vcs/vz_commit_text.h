// The texts the engine adapter makes of a commit's fields: ids, summaries,
// picker labels, authors and dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel_cli {

// Short ids are the first 12 hexadecimal digits (all of a shorter id).
inline constexpr std::size_t kVzShortIdLength = 12;

std::string vz_short_id(std::string_view hex);

// The first line of a description: the text before the first "\n", without
// one "\r" directly before it; the whole text when it has no "\n".
std::string vz_summary(std::string_view description);

// A commit picker's label: "{short change id} {short commit id} {summary}",
// the ids in plain hexadecimal.
std::string vz_commit_label(std::string_view change_hex, std::string_view commit_hex,
                            std::string_view description);

// "{name} <{email}>", both as stored, also when empty.
std::string vz_author_text(std::string_view name, std::string_view email);

// The instant `millis` (milliseconds since the Unix epoch) in UTC as
// "YYYY-MM-DD HH:MM:SS"; the empty text outside the years 0000 to 9999.
std::string vz_date_text(std::int64_t millis);

}  // namespace ombrel_cli
