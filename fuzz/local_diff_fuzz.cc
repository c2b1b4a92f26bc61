// Local diffs of two file texts (the input cut at a "\n=====\n" line): the
// side-by-side rows with word emphasis and the unified text, never a crash.
#include "command/diff/file_diff.h"
#include "command/diff/side_by_side.h"
#include "command/diff/unified.h"
#include "fuzz_input.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [old_text, new_text] = fuzz::split_pair(fuzz::as_text(data, size));
  (void)compute_side_by_side(old_text, new_text, 4);
  (void)count_added_removed(old_text, new_text);
  FileDiff file;
  file.path = "f.txt";
  file.old_content = old_text;
  file.new_content = new_text;
  file.is_binary = looks_binary(old_text, new_text);
  (void)render_unified(std::span<const FileDiff>(&file, 1));
  return 0;
}
