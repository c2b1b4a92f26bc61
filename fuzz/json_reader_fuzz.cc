// The JSON reader on any bytes: a value or a positioned error, never a crash;
// a value read back from its own compact text is the same value, and an
// accepted text written pretty from the text itself gives the value's bytes.
// The reader that keeps a part of the value finds the same errors, and keeps
// it all under a plan of the whole value.
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "fuzz_input.h"

using namespace ombrel_cli;

namespace {

constexpr JsonKeep kWhole{.whole = true};
// The first two elements of every list, by way of every member, the
// containers that end up empty left out.
constexpr JsonKeep kSome{.drop_empty = true, .other_members = &kSome, .elements = &kSome, .max_elements = 2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  (void)read_json_outline(text, 3);
  auto value = parse_json(text);
  auto whole = parse_json_kept(std::string(text), kWhole);
  auto some = parse_json_kept(std::string(text), kSome);
  if (whole.has_value() != value.has_value() || some.has_value() != value.has_value()) fuzz::property_failed();
  if (!value) {
    if (whole.error() != value.error() || some.error() != value.error()) fuzz::property_failed();
    return 0;
  }
  if (*whole != *value) fuzz::property_failed();
  const std::string compact = json_compact(*value);
  auto again = parse_json(compact);
  if (!again || *again != *value) fuzz::property_failed();
  std::string pretty;
  json_text_pretty_to(text, [&pretty](std::string_view piece) { return pretty.append(piece), true; });
  if (pretty != json_pretty(*value)) fuzz::property_failed();
  return 0;
}
