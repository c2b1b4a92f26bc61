// The AI settings file's reader on any text: settings or a positioned error.
#include "config/configuration.h"
#include "fuzz_input.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)OmbrelCliConfig::from_text(fuzz::as_text(data, size));
  return 0;
}
