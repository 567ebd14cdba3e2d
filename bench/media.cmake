# From a medium change to the TVFS drive in step: the real program and tools.
add_executable(bench_media ${CMAKE_CURRENT_LIST_DIR}/bench_media.cpp)
target_link_libraries(bench_media PRIVATE zarvel_core benchmark::benchmark)
target_compile_definitions(bench_media PRIVATE ZARVEL_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_media zarvel tvmount tvumount tvlink tvulink mediactl)
