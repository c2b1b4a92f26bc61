#include "http/deferred_tls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_client.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace ombrel_cli::http {
namespace {

TEST(MayUseTls, OnlyAPlainRequestWithoutRedirectsOrProxyGoesWithout) {
  struct Case {
    const char* url;
    long max_redirects;
    bool proxy_named;
    bool tls;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/v1/repositories/a/b", 0, false, false},
      {"HTTP://h/x", 0, false, false},
      {"https://h/x", 0, false, true},
      {"HTTPS://h/x", 0, false, true},
      {"http://h/x", 3, false, true},   // a redirect may lead to https
      {"http://h/x", 0, true, true},    // the proxy may be an https one
      {"httpx://h/x", 0, false, true},  // not plainly http: libcurl decides
      {"http:/h", 0, false, true},
  };
  for (const Case& c : cases) {
    HttpRequest request{.method = "GET", .url = c.url, .max_redirects = c.max_redirects};
    EXPECT_EQ(may_use_tls(request, c.proxy_named), c.tls) << c.url;
  }
}

// TLS started late is TLS as before: a server whose certificate is not
// among the system's roots is refused.
TEST(DeferredTls, AnHttpsRequestStillVerifiesTheServer) {
  testing::TempDir dir;
  const testing::TlsServer server(testing::make_certificate(dir, "server"));
  ASSERT_FALSE(server.base_url().empty());
  auto client = HttpClient::create(std::chrono::seconds(30));
  ASSERT_TRUE(client.has_value()) << client.error();
  auto answer = client->send(HttpRequest{.method = "GET", .url = server.base_url() + "/"});
  ASSERT_FALSE(answer.has_value()) << answer->status;
  EXPECT_NE(answer.error().description.find("certificate"), std::string::npos) << answer.error().description;
}

}  // namespace
}  // namespace ombrel_cli::http
