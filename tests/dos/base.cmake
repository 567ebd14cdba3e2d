# Errors, system information, semaphores, timers, threads and program start,
# with the small programs that play the other process.
add_executable(dos_argdump helpers/argdump.cpp)
add_executable(dos_semholder helpers/semholder.cpp)
target_link_libraries(dos_semholder PRIVATE zarvel_dos)

zarvel_add_test(test_dos_info SOURCES test_dos_info.cpp LIBS zarvel_dos)
zarvel_add_test(test_dos_fnv1a SOURCES test_dos_fnv1a.cpp LIBS zarvel_platform_headers)
zarvel_add_test(test_dos_event_sem SOURCES test_dos_event_sem.cpp LIBS zarvel_dos LABELS threads)
zarvel_add_test(test_dos_mutex_sem SOURCES test_dos_mutex_sem.cpp LIBS zarvel_dos LABELS threads)
zarvel_add_test(test_dos_timers SOURCES test_dos_timers.cpp LIBS zarvel_dos LABELS threads)
zarvel_add_test(test_dos_threads SOURCES test_dos_threads.cpp LIBS zarvel_dos LABELS threads)
zarvel_add_test(test_dos_spawn SOURCES test_dos_spawn.cpp LIBS zarvel_dos LABELS threads)
add_dependencies(test_dos_mutex_sem dos_semholder)
add_dependencies(test_dos_spawn dos_argdump)
