# cmake -DOUT=<file.inc> -DPREFIX=<name prefix> -DFILES="a.scm|b.scm" -P embed_text.cmake
#
# Writes one C++ constant per text file, named PREFIX followed by the file's
# stem ("kQuery_" and rust.scm give kQuery_rust), holding the file's text
# verbatim as a raw string literal:
#   inline constexpr std::string_view kQuery_rust = R"omb_text(...)omb_text";
string(REPLACE "|" ";" FILES "${FILES}")
set(content "// Generated from text resources by cmake/embed_text.cmake; do not edit.\n")
foreach(file IN LISTS FILES)
  get_filename_component(stem ${file} NAME_WE)
  file(READ ${file} text)
  string(FIND "${text}" ")omb_text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw-string delimiter")
  endif()
  string(APPEND content "inline constexpr std::string_view ${PREFIX}${stem} = R\"omb_text(${text})omb_text\";\n")
endforeach()
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
