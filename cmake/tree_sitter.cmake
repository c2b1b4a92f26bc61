# The syntax-highlighting runtime and grammars, compiled from the C sources
# that scripts/bootstrap installs from the npm registry (third_party/,
# `npm ci --ignore-scripts`; nothing of them is committed).
#
# One static library, omb_tree_sitter: the runtime's lib.c at -O2 and each
# grammar's parser.c (generated tables, up to 29 MB of C) at -O1, its
# scanner.c at -O2. Ninja compiles the files in parallel and ccache keeps
# them across checkouts, so a grammar is compiled once per machine.
set(OMB_NODE_MODULES ${PROJECT_SOURCE_DIR}/third_party/node_modules)
set(OMB_TS_RUNTIME ${OMB_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib)
if(NOT EXISTS ${OMB_TS_RUNTIME}/src/lib.c)
  message(FATAL_ERROR "tree-sitter sources are missing: run scripts/bootstrap (it runs npm ci in third_party/)")
endif()

# name -> folder of the grammar's src/ below node_modules
set(OMB_TS_GRAMMARS
  typescript tree-sitter-typescript/typescript/src
  tsx tree-sitter-typescript/tsx/src
  javascript tree-sitter-javascript/src
  rust tree-sitter-rust/src
  json tree-sitter-json/src
  python tree-sitter-python/src
  go tree-sitter-go/src
  css tree-sitter-css/src
  html tree-sitter-html/src
  toml @tree-sitter-grammars/tree-sitter-toml/src
  bash tree-sitter-bash/src
  markdown @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src
  c_sharp tree-sitter-c-sharp/src
  ruby tree-sitter-ruby/src
  elixir tree-sitter-elixir/src
  zig @tree-sitter-grammars/tree-sitter-zig/src)

set(omb_ts_sources ${OMB_TS_RUNTIME}/src/lib.c)
set_source_files_properties(${OMB_TS_RUNTIME}/src/lib.c PROPERTIES
  COMPILE_OPTIONS "-O2;-w"
  INCLUDE_DIRECTORIES "${OMB_TS_RUNTIME}/src;${OMB_TS_RUNTIME}/include")
list(LENGTH OMB_TS_GRAMMARS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET OMB_TS_GRAMMARS ${j} dir)
  set(src ${OMB_NODE_MODULES}/${dir})
  if(NOT EXISTS ${src}/parser.c)
    message(FATAL_ERROR "${src}/parser.c is missing: run scripts/bootstrap")
  endif()
  list(APPEND omb_ts_sources ${src}/parser.c)
  set_source_files_properties(${src}/parser.c PROPERTIES COMPILE_OPTIONS "-O1;-w" INCLUDE_DIRECTORIES ${src})
  if(EXISTS ${src}/scanner.c)
    list(APPEND omb_ts_sources ${src}/scanner.c)
    set_source_files_properties(${src}/scanner.c PROPERTIES COMPILE_OPTIONS "-O2;-w" INCLUDE_DIRECTORIES ${src})
  endif()
endforeach()

add_library(omb_tree_sitter STATIC ${omb_ts_sources})
set_target_properties(omb_tree_sitter PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
# No include directory is passed on: the client's few files that call the
# runtime name it themselves (src/CMakeLists.txt), so the others keep their
# compile flags.
