add_executable(bench_window ${CMAKE_CURRENT_SOURCE_DIR}/bench_window.cpp)
target_link_libraries(bench_window PRIVATE zarvel_core zarvel_pmtest benchmark::benchmark)
target_compile_definitions(bench_window PRIVATE ZARVEL_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_window tvmount tvumount tvlink tvulink)
