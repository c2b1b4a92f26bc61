// The engine's layered configuration on any TOML text: a layer or a parse
// error, never a crash.
#include "fuzz_input.h"
#include "vz_lib/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vz_lib::config::ConfigLayer::parse(vz_lib::config::ConfigSource::kDefault,
                                           ombrel_cli::fuzz::as_text(data, size));
  return 0;
}
