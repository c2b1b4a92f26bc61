/*
 * Maps each ProcessRefusal to a fixed text and serves that text two ways: as an IoError::custom
 * message, and as the message of an error code in a category of its own. process_error_code goes
 * back from an IoError: an operating-system error keeps its number, and a message equal to one of
 * the texts becomes that refusal's code. Since the text alone identifies the refusal, the four
 * texts must stay distinct.
 */
#include "common/process_refusal.h"

#include <array>
#include <string>
#include <string_view>

namespace common {

namespace {

// By ProcessRefusal, from 1.
constexpr std::array<std::string_view, 4> kTexts = {
    "no program to run",
    "a program argument, path or environment entry holds a NUL byte",
    "an environment variable name is empty or holds '='",
    "the child has already been waited for",
};

// message() indexes kTexts with code minus one, so codes 1 to 4 give the refusal texts and any
// other code gives the fallback text.
class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "process runner"; }
  std::string message(int code) const override {
    if (code < 1 || code > static_cast<int>(kTexts.size())) return "unknown refusal of the process runner";
    return std::string(kTexts[static_cast<size_t>(code - 1)]);
  }
  // Every code maps to invalid_argument, so `code == std::errc::invalid_argument` holds for each
  // refusal.
  std::error_condition default_error_condition(int) const noexcept override {
    return std::make_error_condition(std::errc::invalid_argument);
  }
};

}  // namespace

IoError process_refusal(ProcessRefusal refusal) {
  return IoError::custom(std::string(kTexts[static_cast<size_t>(refusal) - 1]));
}

const std::error_category& process_refusal_category() {
  // The single instance's address is the category's identity, and categories compare by address.
  static const RefusalCategory category;
  return category;
}

std::error_code process_error_code(const IoError& error) {
  if (const auto os = error.raw_os_error()) return {*os, std::generic_category()};
  const std::string text = error.message();
  // Matches the whole message: "no program to run" at index 0 gives code 1.
  for (size_t i = 0; i < kTexts.size(); ++i) {
    if (kTexts[i] == text) return {static_cast<int>(i + 1), process_refusal_category()};
  }
  return std::make_error_code(std::errc::invalid_argument);
}

}  // namespace common
