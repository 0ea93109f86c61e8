# The library benchmarks: plain executables run by hand (not ctests) that
# load the built library and plug-in from a temporary folder.
#   qzZibRoundTrip_bench: round trip of qzZIBsyncSendQelmMsg against a local
#     peer, beside a raw TCP request/reply of the same bytes.
#   qzZibStatus_bench: status delivery on one channel in callback mode,
#     beside a plain reader of the same stream.
if(NOT TARGET ulk)
  return()
endif()
function(qz_library_bench name)
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE ${QZ_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE pthread dl)
  target_compile_definitions(${name} PRIVATE
    QZ_BENCH_CLIENT_LIB="$<TARGET_FILE:qzZibClientApi>"
    QZ_BENCH_PLUGIN_LIB="$<TARGET_FILE:ulk>")
  add_dependencies(${name} qzZibClientApi ulk)
endfunction()
qz_library_bench(qzZibRoundTrip_bench)
qz_library_bench(qzZibStatus_bench)
