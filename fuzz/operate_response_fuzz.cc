// ask's answer reader on any text: a result or an ExtractError, never a
// crash; the rewrite of a text without "gh" changes nothing.
#include "command/operate_response.h"
#include "command/operate_rewrite.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel_cli::command::operate;
  const std::string_view text = ombrel_cli::fuzz::as_text(data, size);
  (void)extract_operate_response(text);
  if (text.find("gh") == std::string_view::npos && rewrite_gh_commands(text) != text) {
    ombrel_cli::fuzz::property_failed();
  }
  return 0;
}
