// A downloaded skills archive: extracted into a scratch directory (or
// refused with its error), and any text as a SKILL.md front matter; never a
// crash, and nothing written outside the scratch directory.
#include <filesystem>

#include "command/skill/skill_download.h"
#include "config/skill_locations.h"
#include "fuzz_input.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path scratch = [] {
    char pattern[] = "/tmp/omb-fuzz-skill-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern));
  }();
  const std::string_view bytes = fuzz::as_text(data, size);
  (void)skill::skill_version_from_text(bytes);
  (void)skill::extract_latest_skill(bytes, scratch / "staged");
  std::error_code ec;
  std::filesystem::remove_all(scratch / "staged", ec);
  return 0;
}
