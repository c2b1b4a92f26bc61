/*
 * Tests parse_absolute_url against tables of inputs. Each accepted text must serialise to exactly
 * the expected string, and each rejected text must give exactly the expected reason. The accepted
 * cases cover case folding, dropped default ports, stripped whitespace, percent-escaping,
 * backslashes read as slashes, IPv4 and IPv6 host forms, international hosts, and schemes other
 * than http, https and file, whose host case is kept.
 */
#include "http/url.h"

#include <gtest/gtest.h>

namespace ombrel_cli::http {
namespace {

TEST(ParseAbsoluteUrl, SerialisesInTheStandardForm) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"https://api.example.com/v1/viewer", "https://api.example.com/v1/viewer"},
      {"HTTPS://API.Example.COM:443/v1", "https://api.example.com/v1"},
      {"http://127.0.0.1:8080/v1?x=1#top", "http://127.0.0.1:8080/v1?x=1#top"},
      {"http://example.com", "http://example.com/"},
      {"  http://example.com/a\tb\n ", "http://example.com/ab"},
      {"http:example.com/x", "http://example.com/x"},
      {"http://h/a b/\"c\"/{d}/é", "http://h/a%20b/%22c%22/%7Bd%7D/%C3%A9"},
      {"http://h/p?q=a b&c='d'", "http://h/p?q=a%20b&c=%27d%27"},
      {"http://h\\a\\b", "http://h/a/b"},
      {"http://user:p@ss@h/", "http://user:p%40ss@h/"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "http://[::1]/"},
      {"http://[2001:db8::1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://%41pi.example.com/", "http://api.example.com/"},
      {"http://bücher.example/", "http://xn--bcher-kva.example/"},
      {"mailto:someone", "mailto:someone"},
      {"custom://Host/P", "custom://Host/P"},
      {"file://localhost/a", "file:///a"},
      {"file://[::1]/a", "file://[::1]/a"},
  };
  for (const auto& c : cases) {
    auto url = parse_absolute_url(c.in);
    // ASSERT rather than EXPECT, because the next line dereferences url; a rejection stops the
    // test and prints its reason.
    ASSERT_TRUE(url) << c.in << ": " << url.error();
    EXPECT_EQ(url->serialize(), c.out) << c.in;
  }
}

// By the Standard's rules this path would collapse to "/admin/x"; here both "." and ".." must
// survive.
TEST(ParseAbsoluteUrl, KeepsDotSegmentsAsWritten) {
  EXPECT_EQ(parse_absolute_url("http://h/v1/../admin/./x").value().serialize(),
            "http://h/v1/../admin/./x");
}

// Reasons are compared as exact strings, so rewording a message in the parser breaks these cases.
TEST(ParseAbsoluteUrl, GivesAReasonForWhatIsNotAnAbsoluteUrl) {
  const struct {
    std::string_view in;
    std::string_view reason;
  } cases[] = {
      {"/v1/viewer", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"api.example.com/v1", "relative URL without a base"},
      {"1http://h/", "relative URL without a base"},
      {"http://?x=1", "empty host"},
      {"http://user@/v1", "empty host"},
      {"http://:80/", "empty host"},
      {"http://h:99999/", "invalid port number"},
      {"http://h:8x/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://a<b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"file://\x01@localhost/", "invalid domain character"},
      {"file://u@h/", "invalid domain character"},
      {"file://h:80/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto url = parse_absolute_url(c.in);
    // The message after << is built only when the assertion fails, so url-> is read only when a
    // value exists.
    ASSERT_FALSE(url) << c.in << " gave " << url->serialize();
    EXPECT_EQ(url.error(), c.reason) << c.in;
  }
}

}  // namespace
}  // namespace ombrel_cli::http
