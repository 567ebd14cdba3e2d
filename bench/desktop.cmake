# The desktop: a folder view of 5,000 and of 50,000 entries against one of
# 10 entries, each opened in a process of its own.
add_executable(bench_folder ${CMAKE_CURRENT_LIST_DIR}/bench_folder.cpp)
target_link_libraries(bench_folder PRIVATE zarvel_wptest Qt6::Widgets)
