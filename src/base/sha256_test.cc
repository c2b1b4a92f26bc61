#include "base/sha256.h"

#include <string>

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// Digests from the standard's examples and around the padding edges
// (55, 56 and 64 bytes), as sha256sum gives them.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"README.md", "b335630551682c19a781afebcf4d07bf978fb1f8ac04c6bf87428ed5106870f5"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size();
}

}  // namespace
}  // namespace ombrel_cli
