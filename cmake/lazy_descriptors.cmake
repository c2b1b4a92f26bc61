# cmake -DFILE=<name.pb.cc> -P lazy_descriptors.cmake
#
# Takes out of a generated record file the static object that registers the
# file's descriptors with the library's pool while the program starts. The
# generated code registers them anyway on first use (descriptor(),
# GetReflection(), GetDescriptor()), the engine's record reader registers
# every schema at once before its first record (store/proto_util.cc), and
# nothing looks a record type up by name in the pool, so every run that never
# reads a record, `--version` first of all, no longer parses the schemas
# before main.
file(READ ${FILE} text)
set(pattern "\n[^\n]*static ::_pbi::AddDescriptorsRunner dynamic_init_dummy_[A-Za-z0-9_]*\\([^\n]*\\);\n")
string(REGEX MATCH "${pattern}" found "${text}")
if(NOT found)
  message(FATAL_ERROR "${FILE}: no start-up registration of the descriptors to take out")
endif()
string(REGEX REPLACE "${pattern}" "\n" text "${text}")
file(WRITE ${FILE} "${text}")
