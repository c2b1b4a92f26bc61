// config.json's reader on any text: settings or an error; settings written
// back in their saved form read back the same.
#include "fuzz_input.h"
#include "user_config/config.h"

using namespace ombrel_cli;
using namespace ombrel_cli::user_config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto config = parse_config_text(fuzz::as_text(data, size));
  if (!config) return 0;
  auto again = parse_config_text(config_text(*config));
  if (!again || *again != *config) fuzz::property_failed();
  return 0;
}
