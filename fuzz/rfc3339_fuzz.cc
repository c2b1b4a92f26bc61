// The RFC 3339 parser on any text: an instant or nothing, never a crash.
#include "base/rfc3339.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto instant = ombrel_cli::parse_rfc3339(ombrel_cli::fuzz::as_text(data, size));
  if (instant && instant->nanos >= 1'000'000'000) ombrel_cli::fuzz::property_failed();
  return 0;
}
