// Line-ending conversion between the store (LF) and the working copy: which
// direction converts under each mode, and the probe that tells text from
// binary content by its first bytes.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "vz_lib/eol.h"
#include "vz_lib/file_util.h"

namespace vz_lib::eol {

enum class TargetEol { kLf, kCrlf };

// How many leading bytes the probe reads.
inline constexpr size_t kProbeSize = 8192;

using ReaderPtr = std::unique_ptr<file_util::ByteReader>;

// Whether content whose first bytes are `probed` (at most kProbeSize, fewer
// only when the content ends first) is binary: a NUL, or a CR not followed
// by LF. A CR that is the last of exactly kProbeSize bytes is not judged.
bool probe_is_binary(std::string_view probed);

// Every line ending (LF or CRLF) as `target`; a lone CR stays, a last line
// without ending gets none.
std::string convert_eol_bytes(std::string_view input, TargetEol target);

// The whole reader converted, as an in-memory reader.
std::expected<ReaderPtr, std::error_code> convert_eol(ReaderPtr input, TargetEol target);

class TargetEolStrategy {
 public:
  explicit TargetEolStrategy(EolConversionMode mode) : mode_(mode) {}

  // Disk to store: text to LF under kInput and kInputOutput.
  std::expected<ReaderPtr, std::error_code> convert_eol_for_snapshot(ReaderPtr input) const;
  // Store to disk: text to CRLF under kInputOutput.
  std::expected<ReaderPtr, std::error_code> convert_eol_for_update(ReaderPtr input) const;

 private:
  std::expected<ReaderPtr, std::error_code> convert_text(ReaderPtr input, TargetEol target) const;

  EolConversionMode mode_;
};

}  // namespace vz_lib::eol
