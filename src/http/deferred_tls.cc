/*
 * Decides when a request needs TLS and makes libcurl's deferred TLS start on demand. Under
 * OMB_CURL_TLS_DEFERRED the wrapped init reports success without starting anything, and start_tls
 * runs the real start.
 */
#include "http/deferred_tls.h"

#include <cstdlib>
#include <string_view>

#include "common/ascii_case.h"

#ifdef OMB_CURL_TLS_DEFERRED
extern "C" {
// libcurl's TLS start (vtls.c), 1 on success; its only caller is
// curl_global_init, whose call the --wrap sends to __wrap_Curl_ssl_init.
int __real_Curl_ssl_init(void);
int __wrap_Curl_ssl_init(void) { return 1; }
}
#endif

namespace ombrel_cli::http {

bool may_use_tls(const HttpRequest& request, bool proxy_named) {
  constexpr std::string_view kPlain = "http://";
  const std::string_view url = request.url;
  const bool plain = url.size() >= kPlain.size() && common::equals_ignoring_ascii_case(url.substr(0, kPlain.size()), kPlain);
  return !plain || request.max_redirects > 0 || proxy_named;
}

bool proxy_named_in_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

bool start_tls() {
#ifdef OMB_CURL_TLS_DEFERRED
  // A function-local static runs the real start once, even with concurrent callers, and every
  // later call returns that first result.
  static const bool started = __real_Curl_ssl_init() != 0;
  return started;
#else
  return true;
#endif
}

}  // namespace ombrel_cli::http
