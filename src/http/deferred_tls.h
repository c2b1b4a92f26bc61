// libcurl's start of its TLS library (loading OpenSSL and reading its
// configuration: some 10 ms), put off from curl_global_init until a
// transfer may use TLS, so that a plain http request loads no TLS library.
//
// Where libcurl is linked in (x86-64 Linux, cmake/dependencies.cmake, which
// defines OMB_CURL_TLS_DEFERRED), the linker's --wrap sends
// curl_global_init's call of libcurl's own TLS start here, where it is
// answered with success and not made; start_tls makes it, once per process,
// and the HTTP client calls it before the first transfer that may use TLS.
// Every TLS connection is then set up exactly as it was. Elsewhere libcurl
// is a shared library that starts TLS in curl_global_init, and start_tls
// does nothing.
#pragma once

#include "http/http_client.h"

namespace ombrel_cli::http {

// Whether `request` may need TLS: an https URL (or one that is not plainly
// http), one that may follow a redirect (to https), or any request while
// `proxy_named` (the proxy may be an https one).
bool may_use_tls(const HttpRequest& request, bool proxy_named);

// Whether the environment names a proxy that libcurl reads (http_proxy,
// https_proxy, all_proxy, in either case), even an empty one.
bool proxy_named_in_environment();

// Makes libcurl's TLS start once per process; false when it failed.
bool start_tls();

}  // namespace ombrel_cli::http
