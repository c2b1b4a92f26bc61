// SHA-1 of a byte string, written here for the one digest the client checks
// itself (the trailing checksum of git's commit-graph file) rather than
// loading a cryptography library for it. Where the processor has the SHA
// instructions they do the work, about twice as fast as the portable
// form; the two give the same digest, which the tests hold them to.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ombrel_cli {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(std::string_view bytes);

// The portable form, which sha1 uses where the processor has no SHA
// instructions.
Sha1Digest sha1_portable(std::string_view bytes);

}  // namespace ombrel_cli
