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
