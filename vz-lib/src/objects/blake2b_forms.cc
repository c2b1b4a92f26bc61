#include "objects/blake2b_compress.h"

namespace vz_lib::content_hash::blake2b {
namespace {

constexpr Form kForms[] = {
    {"portable", compress_portable},
};

}  // namespace

std::span<const Form> available_forms() { return kForms; }

Compress fastest_compress() { return kForms[std::size(kForms) - 1].compress; }

}  // namespace vz_lib::content_hash::blake2b
