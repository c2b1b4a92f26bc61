// The JSON reader on any bytes: a value or a positioned error, never a crash;
// a value read back from its own compact text is the same value, and an
// accepted text written pretty from the text itself gives the value's bytes.
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "fuzz_input.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  (void)read_json_outline(text, 3);
  auto value = parse_json(text);
  if (!value) return 0;
  const std::string compact = json_compact(*value);
  auto again = parse_json(compact);
  if (!again || *again != *value) fuzz::property_failed();
  std::string pretty;
  json_text_pretty_to(text, [&pretty](std::string_view piece) { return pretty.append(piece), true; });
  if (pretty != json_pretty(*value)) fuzz::property_failed();
  return 0;
}
