# cmake -DOUT=<file.inc> -DROOT=<dir> -DNAME=<array name> -P embed_tree.cmake
#
# Writes every file below ROOT, in path order, as one entry of a constant
# array NAME of {relative path, text} pairs (the type EmbeddedFile must be
# declared before the include):
#   inline constexpr EmbeddedFile NAME[] = {{"a/b.md", R"omb_text(...)omb_text"}, ...};
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*)
list(SORT files)
set(content "// Generated from ${NAME}'s files by cmake/embed_tree.cmake; do not edit.\n")
string(APPEND content "inline constexpr EmbeddedFile ${NAME}[] = {\n")
foreach(rel IN LISTS files)
  file(READ ${ROOT}/${rel} text)
  string(FIND "${text}" ")omb_text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${rel} holds the raw-string delimiter")
  endif()
  string(APPEND content "    {\"${rel}\", R\"omb_text(${text})omb_text\"},\n")
endforeach()
string(APPEND content "};\n")
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
