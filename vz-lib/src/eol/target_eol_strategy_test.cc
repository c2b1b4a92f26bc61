/*
 * Drives the strategy through in-memory readers and reads the result back whole. A table checks
 * both directions for each mode. Another test checks that only the first kProbeSize bytes decide
 * between text and binary, including a CRLF that straddles the probe boundary.
 */
#include "eol/target_eol_strategy.h"

#include <gtest/gtest.h>

#include "files/memory_reader.h"

namespace vz_lib::eol {
namespace {

// Reads the converted reader to its end; a failed conversion is flagged by EXPECT_TRUE.
std::string through(std::expected<ReaderPtr, std::error_code> reader) {
  EXPECT_TRUE(reader);
  return *file_util::read_all(**reader);
}

std::string snapshot(EolConversionMode mode, std::string input) {
  // Small reads, so that the probe has to gather its bytes.
  return through(TargetEolStrategy(mode).convert_eol_for_snapshot(std::make_unique<MemoryReader>(input, 1000)));
}

std::string update(EolConversionMode mode, std::string input) {
  return through(TargetEolStrategy(mode).convert_eol_for_update(std::make_unique<MemoryReader>(input, 1000)));
}

using M = EolConversionMode;

TEST(TargetEolStrategy, ConvertsTextInTheDirectionsOfItsMode) {
  struct Case {
    M mode;
    std::string input;
    std::string stored;
    std::string written;
  };
  // Each row gives the raw input, what snapshot stores and what update writes. Update always
  // starts from the raw input, not from the stored form.
  const Case cases[] = {
      {M::kInput, "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
      {M::kInputOutput, "a\nb", "a\nb", "a\r\nb"},
      {M::kInputOutput, "a\r\nb", "a\nb", "a\r\nb"},
      {M::kInputOutput, "\r\n\r\n", "\n\n", "\r\n\r\n"},
      {M::kInputOutput, "", "", ""},
      {M::kInputOutput, "a\rb\n", "a\rb\n", "a\rb\n"},
      {M::kInputOutput, "a\r", "a\r", "a\r"},
      {M::kNone, "a\r\nb\n", "a\r\nb\n", "a\r\nb\n"},
      {M::kInput, "a\nb\n", "a\nb\n", "a\nb\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snapshot(c.mode, c.input), c.stored) << c.input;
    EXPECT_EQ(update(c.mode, c.input), c.written) << c.input;
  }
}

TEST(TargetEolStrategy, OnlyTheProbedWindowDecides) {
  std::string nul_early(200, 'x');
  nul_early[100] = '\0';
  nul_early += "\r\n";
  // The NUL at byte 100 lies inside the window, so the whole input passes through untouched, CRLF
  // included.
  EXPECT_EQ(snapshot(M::kInput, nul_early), nul_early);

  std::string nul_late(9000, 'x');
  nul_late += std::string("\0\r\n", 3);
  // The NUL at byte 9000 lies past the 8192-byte window, so the content counts as text and its
  // CRLF still becomes LF.
  EXPECT_EQ(snapshot(M::kInput, nul_late), std::string(9000, 'x') + std::string("\0\n", 2));

  std::string cr_late = std::string(9000, 'x') + "\ry\r\n";
  EXPECT_EQ(snapshot(M::kInput, cr_late), std::string(9000, 'x') + "\ry\n");

  // Byte 8191 is CR and byte 8192 LF: the window stops before the CR.
  std::string split = std::string(8191, 'x') + "\r\n";
  // The probe ends on the CR as its 8192nd byte. That CR is dropped from the window, so the probe
  // counts as text.
  EXPECT_FALSE(probe_is_binary(split.substr(0, kProbeSize)));
  EXPECT_EQ(snapshot(M::kInput, split), std::string(8191, 'x') + "\n");

  // Bytes 8190 and 8191 both CR: the window ends in a lone CR.
  std::string two_cr = std::string(8190, 'x') + "\r\r\n";
  // Byte 8190 is a CR followed by another CR, which is a lone CR inside the window, so the input
  // is binary and is left as is.
  EXPECT_TRUE(probe_is_binary(two_cr.substr(0, kProbeSize)));
  EXPECT_EQ(snapshot(M::kInput, two_cr), two_cr);
}

TEST(TargetEolStrategy, ConversionIsIdempotent) {
  const std::string once = convert_eol_bytes("a\nb\r\nc", TargetEol::kCrlf);
  EXPECT_EQ(once, "a\r\nb\r\nc");
  // An existing CRLF is not doubled, because the CR before each LF is stripped before the ending
  // is appended.
  EXPECT_EQ(convert_eol_bytes(once, TargetEol::kCrlf), once);
}

}  // namespace
}  // namespace vz_lib::eol
