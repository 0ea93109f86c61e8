# Round trip of qzZIBsyncSendQelmMsg against a local peer, beside a raw TCP
# request/reply of the same bytes.
if(NOT TARGET ulk)
  return()
endif()
add_executable(qzZibRoundTrip_bench ${CMAKE_CURRENT_LIST_DIR}/qzZibRoundTrip_bench.cpp)
target_compile_options(qzZibRoundTrip_bench PRIVATE ${QZ_WARNINGS})
target_include_directories(qzZibRoundTrip_bench PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(qzZibRoundTrip_bench PRIVATE pthread dl)
target_compile_definitions(qzZibRoundTrip_bench PRIVATE
  QZ_BENCH_CLIENT_LIB="$<TARGET_FILE:qzZibClientApi>"
  QZ_BENCH_PLUGIN_LIB="$<TARGET_FILE:ulk>")
add_dependencies(qzZibRoundTrip_bench qzZibClientApi ulk)
