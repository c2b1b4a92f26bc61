// Local diffs of two file texts (the input cut at a "\n=====\n" line): the
// side-by-side rows with word emphasis and the unified text, never a crash,
// also for sides and a path in bytes that are not UTF-8.
#include "base/utf8.h"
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
  // The sides as bytes that may not be UTF-8, shown decoded.
  file.old_bytes = std::string(old_text);
  file.new_bytes = std::string(new_text);
  file.old_content = to_utf8_lossy(old_text);
  file.new_content = to_utf8_lossy(new_text);
  file.path_bytes = std::string(old_text.substr(0, 16));
  (void)compute_file_rows(file, 4);
  (void)render_unified(std::span<const FileDiff>(&file, 1));
  return 0;
}
