# Every outside library, found once for the whole tree. scripts/bootstrap
# installs the Debian packages named in the comments.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)                         # libfmt-dev (its headers)
find_package(nlohmann_json REQUIRED)               # nlohmann-json3-dev
find_package(CURL REQUIRED)                        # libcurl4-openssl-dev
find_package(OpenSSL REQUIRED)                     # libssl-dev
find_package(ZLIB REQUIRED)                        # zlib1g-dev
find_package(GTest REQUIRED)                       # libgtest-dev, libgmock-dev
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)   # libgit2-dev
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)           # libre2-dev
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)     # libicu-dev
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)  # libutf8proc-dev
find_package(tomlplusplus REQUIRED)                # libtomlplusplus-dev
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)  # libcmark-gfm-dev
find_library(CMARK_GFM_EXTENSIONS_LIB cmark-gfm-extensions REQUIRED)  # libcmark-gfm-extensions-dev
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)     # libzip-dev

# Linked statically: the generated records refer to the library's type
# information, which load-on-first-use stubs cannot stand in for, and the
# shared library would bring libstdc++.so into every start of omb.
set(Protobuf_USE_STATIC_LIBS ON)
if(Protobuf_LIBRARY_RELEASE AND NOT Protobuf_LIBRARY_RELEASE MATCHES "\\.a$")
  # A build directory configured before still holds the shared library.
  unset(Protobuf_LIBRARY_RELEASE CACHE)
  unset(Protobuf_LIBRARY_DEBUG CACHE)
endif()
find_package(Protobuf REQUIRED)                    # libprotobuf-dev, protobuf-compiler
include(${CMAKE_CURRENT_LIST_DIR}/protobuf_archive.cmake)

# The shared libraries of the client would cost every start of omb several
# times what a command needs (libgit2 and libcurl alone bring some forty
# shared objects). They are linked through generated stubs that load each
# on first use (cmake/lazy_library.py); the OMB_* targets stand for them.
# {fmt} stays linked as usual: its headers refer to the library's type
# information, which stubs cannot stand in for.
include(${CMAKE_CURRENT_LIST_DIR}/lazy_library.cmake)
add_library(omb_cmark_gfm_extensions_imported SHARED IMPORTED)
set_target_properties(omb_cmark_gfm_extensions_imported PROPERTIES
  IMPORTED_LOCATION ${CMARK_GFM_EXTENSIONS_LIB})
find_library(LIBGIT2_SHARED_LIB NAMES git2 HINTS ${LIBGIT2_LIBRARY_DIRS} REQUIRED)
find_library(LIBCURL_SHARED_LIB NAMES curl REQUIRED)
find_library(ZLIB_SHARED_LIB NAMES z REQUIRED)
find_library(ICU_UC_SHARED_LIB NAMES icuuc HINTS ${ICU_UC_LIBRARY_DIRS} REQUIRED)
find_library(UTF8PROC_SHARED_LIB NAMES utf8proc HINTS ${UTF8PROC_LIBRARY_DIRS} REQUIRED)
find_library(CMARK_GFM_SHARED_LIB NAMES cmark-gfm HINTS ${CMARK_GFM_LIBRARY_DIRS} REQUIRED)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # libgit2 itself is linked in, with the libraries it needs to read a
  # repository (PCRE2, zlib's stubs) and those it starts as it starts: its
  # TLS library, mbed TLS, and the HTTP parser. The libraries only its SSH
  # and Negotiate transports call, libssh2 (which brings OpenSSL's libcrypto)
  # and GSSAPI (which brings Kerberos), load on first use: as a shared
  # library, libgit2 loaded all sixteen of them, more than a whole `git diff`
  # takes. What libgit2 starts of them as it starts waits for a transport
  # (src/libgit2/deferred_start.cc, through the linker's --wrap).
  find_library(LIBGIT2_STATIC_LIB NAMES libgit2.a HINTS ${LIBGIT2_LIBRARY_DIRS} REQUIRED)
  # libgit2-dev brings the packages of all of these.
  find_library(MBEDTLS_STATIC_LIB NAMES libmbedtls.a REQUIRED)
  find_library(MBEDX509_STATIC_LIB NAMES libmbedx509.a REQUIRED)
  find_library(MBEDCRYPTO_STATIC_LIB NAMES libmbedcrypto.a REQUIRED)
  find_library(HTTP_PARSER_STATIC_LIB NAMES libhttp_parser.a REQUIRED)
  find_library(PCRE2_STATIC_LIB NAMES libpcre2-8.a REQUIRED)
  find_library(LIBSSH2_SHARED_LIB NAMES ssh2 libssh2.so.1 REQUIRED)
  find_library(GSSAPI_SHARED_LIB NAMES gssapi_krb5 libgssapi_krb5.so.2 REQUIRED)
  add_library(omb_no_headers INTERFACE)
  omb_lazy_library(ssh2 ${LIBSSH2_SHARED_LIB} OMB_SSH2 omb_no_headers)
  omb_lazy_library(gssapi_krb5 ${GSSAPI_SHARED_LIB} OMB_GSSAPI omb_no_headers)
  add_library(omb_libgit2_deferred_start STATIC ${PROJECT_SOURCE_DIR}/src/libgit2/deferred_start.cc)
  add_library(OMB_GIT2 INTERFACE)
  target_include_directories(OMB_GIT2 INTERFACE
    $<TARGET_PROPERTY:PkgConfig::LIBGIT2,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(OMB_GIT2 INTERFACE ${LIBGIT2_STATIC_LIB} omb_libgit2_deferred_start
    ${MBEDTLS_STATIC_LIB} ${MBEDX509_STATIC_LIB} ${MBEDCRYPTO_STATIC_LIB}
    ${HTTP_PARSER_STATIC_LIB} ${PCRE2_STATIC_LIB} OMB_ZLIB OMB_SSH2 OMB_GSSAPI Threads::Threads)
  foreach(symbol mbedtls_x509_crt_parse_file mbedtls_x509_crt_free mbedtls_ssl_setup
          mbedtls_entropy_init mbedtls_entropy_free mbedtls_ctr_drbg_seed mbedtls_ctr_drbg_free
          libssh2_init libssh2_exit)
    target_link_options(OMB_GIT2 INTERFACE LINKER:--wrap=${symbol})
  endforeach()
  # libcurl is linked in the same way, and for the same reason: as a shared
  # library it loaded some thirty more (two TLS libraries, LDAP, Kerberos,
  # RTMP among them) before its first request, some 45 ms that every
  # platform command waited, `omb clone` before its git could start.
  # Linked in, it loads on first use only what it calls: OpenSSL for the
  # first transfer that may use TLS, the others only for a transfer that
  # needs them (none of the LDAP, RTMP or SSH protocols is ever allowed). Its own start of libssh2
  # is put off as libgit2's is (the --wrap above applies to the whole
  # link), and the GSSAPI constant it refers to is the one defined there.
  find_library(LIBCURL_STATIC_LIB NAMES libcurl.a REQUIRED)
  set(omb_curl_needs "")
  foreach(lib ssl:libssl.so.3 nghttp2:libnghttp2.so.14 idn2:libidn2.so.0 rtmp:librtmp.so.1
          psl:libpsl.so.5 ldap:libldap-2.5.so.0 lber:liblber-2.5.so.0 zstd:libzstd.so.1
          brotlidec:libbrotlidec.so.1)
    string(REPLACE ":" ";" lib ${lib})
    list(GET lib 0 name)
    list(GET lib 1 file)
    string(TOUPPER ${name} upper)
    find_library(OMB_${upper}_SHARED_LIB NAMES ${file} REQUIRED)
    omb_lazy_library(${name} ${OMB_${upper}_SHARED_LIB} OMB_${upper} omb_no_headers)
    list(APPEND omb_curl_needs OMB_${upper})
  endforeach()
  add_library(OMB_CURL INTERFACE)
  target_include_directories(OMB_CURL INTERFACE
    $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(OMB_CURL INTERFACE ${LIBCURL_STATIC_LIB} ${omb_curl_needs}
    OMB_CRYPTO OMB_SSH2 OMB_GSSAPI OMB_ZLIB OMB_GIT2 Threads::Threads)
  # Its start of OpenSSL waits for a transfer that may use TLS
  # (src/http/deferred_tls.h): a plain http request loads no TLS library.
  target_link_options(OMB_CURL INTERFACE LINKER:--wrap=Curl_ssl_init)
  target_compile_definitions(OMB_CURL INTERFACE OMB_CURL_TLS_DEFERRED)
else()
  omb_lazy_library(git2 ${LIBGIT2_SHARED_LIB} OMB_GIT2 PkgConfig::LIBGIT2)
  omb_lazy_library(curl ${LIBCURL_SHARED_LIB} OMB_CURL CURL::libcurl)
endif()
omb_lazy_library(z ${ZLIB_SHARED_LIB} OMB_ZLIB ZLIB::ZLIB)
omb_lazy_library(icuuc ${ICU_UC_SHARED_LIB} OMB_ICU PkgConfig::ICU_UC)
omb_lazy_library(utf8proc ${UTF8PROC_SHARED_LIB} OMB_UTF8PROC PkgConfig::UTF8PROC)
find_library(LIBZIP_SHARED_LIB NAMES zip HINTS ${LIBZIP_LIBRARY_DIRS} REQUIRED)
omb_lazy_library(zip ${LIBZIP_SHARED_LIB} OMB_ZIP PkgConfig::LIBZIP)
omb_lazy_library(cmark_gfm ${CMARK_GFM_SHARED_LIB} OMB_CMARK_GFM PkgConfig::CMARK_GFM)
omb_lazy_library(cmark_gfm_extensions ${CMARK_GFM_EXTENSIONS_LIB} OMB_CMARK_GFM_EXTENSIONS
  omb_cmark_gfm_extensions_imported)
# The engine's libraries likewise: OpenSSL's hashes, RE2 and the TOML reader
# are called only by the commands that need them.
find_library(RE2_SHARED_LIB NAMES re2 HINTS ${RE2_LIBRARY_DIRS} REQUIRED)
find_library(TOMLPLUSPLUS_SHARED_LIB NAMES tomlplusplus REQUIRED)
omb_lazy_library(crypto ${OPENSSL_CRYPTO_LIBRARY} OMB_CRYPTO OpenSSL::Crypto)
omb_lazy_library(re2 ${RE2_SHARED_LIB} OMB_RE2 PkgConfig::RE2)
omb_lazy_library(tomlplusplus ${TOMLPLUSPLUS_SHARED_LIB} OMB_TOMLPLUSPLUS tomlplusplus::tomlplusplus)
# The maths library: the C++ runtime's conversions of floating-point numbers
# to and from text ask it for the rounding mode. omb links these stubs whole
# (src/CMakeLists.txt), so that no function of it is left for the shared
# library and the loader maps the C library alone; the few functions the C
# library exports as well stay the C library's.
find_library(OMB_LIBM_SHARED_LIB NAMES libm.so.6 REQUIRED)
find_library(OMB_LIBC_SHARED_LIB NAMES libc.so.6 REQUIRED)
omb_lazy_stubs(m ${OMB_LIBM_SHARED_LIB} ${OMB_LIBC_SHARED_LIB})

# {fmt} in its compiled mode, its out-of-line code built once here: the
# header-only mode generates and optimises that code again in every source
# that formats. Linked statically, so omb needs no libfmt.so at start.
add_library(omb_fmt STATIC ${PROJECT_SOURCE_DIR}/third_party/fmt/fmt_runtime.cc)
