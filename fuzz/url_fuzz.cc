// The URL parser and the encoders on any text: a URL whose text parses back
// to itself, or a reason; encoded segments and form components never hold a
// byte outside their unreserved sets or a lone "%".
#include "fuzz_input.h"
#include "http/encode.h"
#include "http/url.h"
#include "ombrel/api/api_path.h"

using namespace ombrel_cli;
using namespace ombrel_cli::http;
using namespace ombrel_cli::ombrel::api;

namespace {

bool upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Only ASCII letters and digits, the bytes of `also`, and "%XX" escapes.
bool only_unreserved_or_escapes(std::string_view text, std::string_view also) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       also.find(c) != std::string_view::npos;
    if (plain) continue;
    if (c != '%' || i + 2 >= text.size() || !upper_hex(text[i + 1]) || !upper_hex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (auto url = parse_absolute_url(text)) {
    const std::string serialized = url->serialize();
    auto again = parse_absolute_url(serialized);
    if (!again || again->serialize() != serialized) fuzz::property_failed();
  }
  if (!only_unreserved_or_escapes(encode_segment(text), "-._~")) fuzz::property_failed();
  std::string form;
  append_form_component(form, text);
  if (!only_unreserved_or_escapes(form, "*-._+")) fuzz::property_failed();
  (void)checked_segment(text);
  return 0;
}
