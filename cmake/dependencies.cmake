# Every outside library, found once for the whole tree. scripts/bootstrap
# installs the Debian packages named in the comments.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)                         # libfmt-dev
find_package(nlohmann_json REQUIRED)               # nlohmann-json3-dev
find_package(CURL REQUIRED)                        # libcurl4-openssl-dev
find_package(OpenSSL REQUIRED)                     # libssl-dev
find_package(GTest REQUIRED)                       # libgtest-dev, libgmock-dev
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)   # libgit2-dev
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)           # libre2-dev
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)     # libicu-dev
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)  # libutf8proc-dev
find_package(tomlplusplus REQUIRED)                # libtomlplusplus-dev
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)  # libcmark-gfm-dev
find_library(CMARK_GFM_EXTENSIONS_LIB cmark-gfm-extensions REQUIRED)  # libcmark-gfm-extensions-dev

# libgit2 and libcurl bring some forty shared objects between them, which
# would make every start of omb several times slower than a command needs.
# They are linked through generated stubs that load them on first use
# (cmake/lazy_library.py); OMB_GIT2 and OMB_CURL stand for them everywhere.
include(${CMAKE_CURRENT_LIST_DIR}/lazy_library.cmake)
find_library(LIBGIT2_SHARED_LIB NAMES git2 HINTS ${LIBGIT2_LIBRARY_DIRS} REQUIRED)
omb_lazy_library(git2 ${LIBGIT2_SHARED_LIB} OMB_GIT2 "${LIBGIT2_INCLUDE_DIRS}" PkgConfig::LIBGIT2)
find_library(LIBCURL_SHARED_LIB NAMES curl REQUIRED)
omb_lazy_library(curl ${LIBCURL_SHARED_LIB} OMB_CURL "${CURL_INCLUDE_DIRS}" CURL::libcurl)
find_package(Protobuf REQUIRED)                    # libprotobuf-dev, protobuf-compiler
