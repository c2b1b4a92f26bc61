// What a start of omb asks of the machine, checked without timing it: the
// shared objects the loader maps before main, and an executable that still
// loads at a random address.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/omb_runner.h"

namespace ombrel_cli::testing {
namespace {

// The shared objects the loader reports mapping (LD_DEBUG=files), by the
// names it was asked for: "file=libc.so.6 [0];  needed by ...". A library
// opened again once mapped ("opening file=/lib/.../libssl.so.3", as OpenSSL
// does to keep itself loaded) is no new mapping.
std::set<std::string> objects_the_loader_maps(const std::string& loader_log) {
  std::set<std::string> names;
  std::istringstream lines(loader_log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("file=");
    if (at == std::string::npos || line.find("opening file=") != std::string::npos) continue;
    const size_t end = line.find(' ', at);
    names.insert(line.substr(at + 5, end - at - 5));
  }
  return names;
}

// Every library but the C library, the maths library too, loads on the
// first call into it, so a run that calls none (`--version`, help, a usage
// error) maps nothing else.
TEST(Startup, RunsThatCallNoLibraryMapOnlyTheCLibrary) {
#if !defined(__x86_64__) || !defined(__linux__)
  GTEST_SKIP() << "libraries load on first use on x86-64 Linux only";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime is mapped at start by design";
#else
  OmbRunner omb;
  const std::vector<std::string> command_lines[] = {{"--version"}, {"--help"}, {"pr", "--help"}, {"bogus"}};
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args.front());
    OmbRunOptions options;
    options.env = {{"LD_DEBUG", "files"}};
    const OmbResult r = omb.run(args, options);
    EXPECT_EQ(objects_the_loader_maps(r.stderr_bytes), std::set<std::string>{"libc.so.6"}) << r.stderr_bytes;
  }
#endif
}

// libcurl is linked in, and loads on first use only the libraries it calls:
// a platform request over plain HTTP maps none (its start of OpenSSL waits
// for a transfer that may use TLS), and nothing of the protocols and
// authentications it did not use (LDAP, RTMP, SSH, Kerberos, HTTP/2, the
// decoders, IDN, the suffix list).
TEST(Startup, APlainHttpRequestMapsOnlyTheCLibrary) {
#if !defined(__x86_64__) || !defined(__linux__)
  GTEST_SKIP() << "libraries load on first use on x86-64 Linux only";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime is mapped at start by design";
#else
  HttpServer server;
  server.answer("GET", "/v1/repositories/acme/widgets", HttpResponse::json(R"({"name":"widgets"})"));
  OmbRunner omb;
  omb.set_env("OMBREL_API_URL", server.base_url());
  omb.set_env("OMBREL_API_KEY", "k");
  OmbRunOptions options;
  options.env = {{"LD_DEBUG", "files"}};
  const OmbResult r = omb.run({"repo", "view", "acme/widgets", "--json"}, options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(objects_the_loader_maps(r.stderr_bytes), std::set<std::string>{"libc.so.6"}) << r.stderr_bytes;
#endif
}

// A position-dependent executable would start faster but always at the same
// address; omb stays a shared-object-typed (PIE) executable.
TEST(Startup, ExecutableIsPositionIndependent) {
  std::ifstream in(omb_binary(), std::ios::binary);
  char header[18] = {};
  ASSERT_TRUE(in.read(header, sizeof header));
  ASSERT_EQ(std::string(header, 4), "\x7f" "ELF");
  const int type = static_cast<unsigned char>(header[16]) | static_cast<unsigned char>(header[17]) << 8;
  EXPECT_EQ(type, 3) << "ET_DYN";
}

}  // namespace
}  // namespace ombrel_cli::testing
