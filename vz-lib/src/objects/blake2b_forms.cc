#include "objects/blake2b_compress.h"

namespace vz_lib::content_hash::blake2b {
namespace {

constexpr Form kForms[] = {
    {"portable", compress_portable},
#if defined(__x86_64__)
    // About 0.9 of the portable form's time per block.
    {"x86-64", compress_x86_64},
#endif
};

}  // namespace

std::span<const Form> available_forms() { return kForms; }

Compress fastest_compress() { return kForms[std::size(kForms) - 1].compress; }

}  // namespace vz_lib::content_hash::blake2b
