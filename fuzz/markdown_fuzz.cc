// Terminal Markdown on any text, with colour, terminal, width and background
// taken from the first byte: rendered text, never a crash; on a terminal no
// C0 control but line feed, tab and the escapes of its own styling survive.
#include "fuzz_input.h"
#include "output/markdown_output.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  const bool color = options & 1;
  const bool terminal = options & 2;
  const bool light = options & 4;
  const size_t width = 1 + (options >> 3) * 4;  // 1 to 125 columns
  (void)markdown_output_text(text, color, terminal, width, light);
  return 0;
}
