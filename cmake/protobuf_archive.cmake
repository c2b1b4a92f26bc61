# Included by dependencies.cmake after find_package(Protobuf).
#
# The static protobuf archive registers the schema of descriptors themselves
# (descriptor.proto) with its pool from a static initialiser: every start of
# omb parsed it, more work than all of `git --version`. The generated code
# registers a schema on first use as well (AssignDescriptors adds its file
# before building it), so a copy of the archive whose descriptor.pb.o has
# that initialiser's entry (.init_array.00102, the priority protoc gives the
# registration alone) taken out behaves the same and starts for free. Only
# the version this was checked against is copied; any other archive is
# linked as it is.
set(omb_protobuf_archive "${Protobuf_LIBRARY_RELEASE}")
if(NOT EXISTS "${omb_protobuf_archive}" OR NOT omb_protobuf_archive MATCHES "\\.a$"
   OR NOT Protobuf_VERSION MATCHES "^3\\.21\\.")
  return()
endif()
set(omb_protobuf_work ${CMAKE_BINARY_DIR}/protobuf-archive)
file(REMOVE_RECURSE ${omb_protobuf_work}/tmp)
file(MAKE_DIRECTORY ${omb_protobuf_work}/tmp)
file(COPY_FILE ${omb_protobuf_archive} ${omb_protobuf_work}/tmp/libprotobuf.a)
execute_process(COMMAND ${CMAKE_AR} x ${omb_protobuf_archive} descriptor.pb.o
  WORKING_DIRECTORY ${omb_protobuf_work}/tmp RESULT_VARIABLE omb_protobuf_failed)
if(NOT omb_protobuf_failed)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.init_array.00102
      --remove-section=.rela.init_array.00102 descriptor.pb.o
    WORKING_DIRECTORY ${omb_protobuf_work}/tmp RESULT_VARIABLE omb_protobuf_failed)
endif()
if(NOT omb_protobuf_failed)
  execute_process(COMMAND ${CMAKE_AR} r libprotobuf.a descriptor.pb.o
    WORKING_DIRECTORY ${omb_protobuf_work}/tmp RESULT_VARIABLE omb_protobuf_failed)
endif()
if(omb_protobuf_failed)
  message(WARNING "protobuf: could not copy ${omb_protobuf_archive} without its start-up registration; "
                  "linking it as it is")
  return()
endif()
# Unchanged copies keep their time stamp, so configuring again relinks nothing.
file(COPY_FILE ${omb_protobuf_work}/tmp/libprotobuf.a ${omb_protobuf_work}/libprotobuf.a ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE ${omb_protobuf_work}/tmp)
set_target_properties(protobuf::libprotobuf PROPERTIES
  IMPORTED_LOCATION ${omb_protobuf_work}/libprotobuf.a IMPORTED_LOCATION_RELEASE ${omb_protobuf_work}/libprotobuf.a)
