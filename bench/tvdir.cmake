# The TVFS-Directory dialog's directory walk against find -type d.
add_executable(bench_holedir ${CMAKE_CURRENT_LIST_DIR}/bench_holedir.cpp)
target_link_libraries(bench_holedir PRIVATE zarvel_core benchmark::benchmark)
