// Glob and string-pattern compiling on any text, each compiled pattern then
// matched against a few paths: a pattern or an error, never a crash.
#include "fuzz_input.h"
#include "vz_lib/glob.h"
#include "vz_lib/string_pattern.h"

using vz_lib::string_pattern::StringPattern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = ombrel_cli::fuzz::as_text(data, size);
  (void)vz_lib::glob::Glob::parse(text);
  constexpr std::string_view kSubjects[] = {"", "a", "src/main.cc", "dir/.hidden", "\xff\xfe"};
  for (auto compile : {&StringPattern::glob, &StringPattern::glob_i, &StringPattern::regex, &StringPattern::regex_i}) {
    auto pattern = compile(text);
    if (!pattern) continue;
    const auto matches = pattern->to_match_fn();
    for (std::string_view subject : kSubjects) (void)matches(subject);
  }
  return 0;
}
