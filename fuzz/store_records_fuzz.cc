// The native store's commit and tree records decoded from any bytes: a value
// or the store's read error, never a crash.
#include "fuzz_input.h"
#include "store/simple_records.h"

using namespace vz_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = ombrel_cli::fuzz::as_text(data, size);
  static const backend::CommitId commit_id(std::vector<uint8_t>(64, 1));
  static const backend::TreeId tree_id(std::vector<uint8_t>(64, 2));
  (void)simple_backend::decode_commit_record(bytes, commit_id);
  (void)simple_backend::decode_tree_record(bytes, tree_id);
  return 0;
}
