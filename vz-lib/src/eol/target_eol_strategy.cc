/*
 * Converts line endings of a byte stream only when its first bytes look like text. convert_text
 * reads up to kProbeSize bytes with read_probe and judges them with probe_is_binary. It then puts
 * the probe back in front of the unread rest with PrefixedReader, so no byte is lost. Binary
 * content passes through that reader unchanged; text is read whole into memory and rewritten by
 * convert_eol_bytes. The two strategy methods pick the target ending by mode and return the input
 * untouched when their direction does not convert.
 */
#include "eol/target_eol_strategy.h"

#include <algorithm>
#include <cstring>

#include "files/memory_reader.h"

namespace vz_lib::eol {

namespace {

// The probed bytes, then the rest of the input.
class PrefixedReader final : public file_util::ByteReader {
 public:
  PrefixedReader(std::string prefix, ReaderPtr rest) : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
  std::expected<size_t, std::error_code> read(std::span<std::byte> buf) override {
    // The prefix is served first, over as many calls as the caller's buffer sizes need, and only
    // then does reading move on to rest_. For example, an 8192-byte prefix read through 1000-byte
    // buffers takes nine calls, and the last one returns 192.
    if (pos_ < prefix_.size()) {
      const size_t n = std::min(buf.size(), prefix_.size() - pos_);
      std::memcpy(buf.data(), prefix_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    return rest_->read(buf);
  }

 private:
  std::string prefix_;
  size_t pos_ = 0;
  ReaderPtr rest_;
};

// Up to kProbeSize bytes, fewer only at the end of the input.
std::expected<std::string, std::error_code> read_probe(file_util::ByteReader& input) {
  std::string probe(kProbeSize, '\0');
  size_t filled = 0;
  // A reader may return fewer bytes than asked, so reading repeats until the probe is full or a
  // read of 0 marks the end.
  while (filled < kProbeSize) {
    auto n = input.read(std::as_writable_bytes(std::span(probe.data() + filled, kProbeSize - filled)));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    filled += *n;
  }
  probe.resize(filled);
  return probe;
}

}  // namespace

bool probe_is_binary(std::string_view probed) {
  std::string_view window = probed;
  // A CR that is the last byte of a full probe may be followed by an LF the probe never read, so
  // it is left out of the window. A shorter probe means the input really ended there, so its final
  // CR is a lone CR and counts as binary.
  if (window.size() == kProbeSize && window.back() == '\r') window.remove_suffix(1);
  for (size_t i = 0; i < window.size(); ++i) {
    const char c = window[i];
    if (c == '\0') return true;
    if (c == '\r') {
      if (i + 1 == window.size() || window[i + 1] != '\n') return true;
      // Steps over the LF of a CRLF pair so it is not looked at again.
      ++i;
    }
  }
  return false;
}

std::string convert_eol_bytes(std::string_view input, TargetEol target) {
  const std::string_view ending = target == TargetEol::kLf ? "\n" : "\r\n";
  std::string out;
  out.reserve(input.size());
  while (!input.empty()) {
    const size_t lf = input.find('\n');
    if (lf == std::string_view::npos) {
      out.append(input);
      break;
    }
    std::string_view line = input.substr(0, lf);
    // Only one CR right before the LF is removed, so LF and CRLF both become the target. For
    // example, "a\r\r\n" keeps one CR and becomes "a\r" followed by the ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out.append(ending);
    input.remove_prefix(lf + 1);
  }
  return out;
}

std::expected<ReaderPtr, std::error_code> convert_eol(ReaderPtr input, TargetEol target) {
  auto bytes = file_util::read_all(*input);
  // The source reader is released as soon as its bytes are in memory, whether or not the read
  // succeeded.
  input.reset();
  if (!bytes) return std::unexpected(bytes.error());
  return std::make_unique<MemoryReader>(convert_eol_bytes(*bytes, target));
}

std::expected<ReaderPtr, std::error_code> TargetEolStrategy::convert_text(ReaderPtr input, TargetEol target) const {
  auto probe = read_probe(*input);
  if (!probe) return std::unexpected(probe.error());
  const bool binary = probe_is_binary(*probe);
  // whole yields exactly the original bytes: the probe, then the rest.
  ReaderPtr whole = std::make_unique<PrefixedReader>(std::move(*probe), std::move(input));
  if (binary) return whole;
  return convert_eol(std::move(whole), target);
}

std::expected<ReaderPtr, std::error_code> TargetEolStrategy::convert_eol_for_snapshot(ReaderPtr input) const {
  // Under kNone nothing is converted in either direction.
  if (mode_ == EolConversionMode::kNone) return input;
  return convert_text(std::move(input), TargetEol::kLf);
}

std::expected<ReaderPtr, std::error_code> TargetEolStrategy::convert_eol_for_update(ReaderPtr input) const {
  // Only kInputOutput writes CRLF; kInput and kNone hand the input back unchanged.
  if (mode_ != EolConversionMode::kInputOutput) return input;
  return convert_text(std::move(input), TargetEol::kCrlf);
}

}  // namespace vz_lib::eol
