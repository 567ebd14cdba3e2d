# Runs the profile reader's fuzzer for a bounded time from the seed
# profiles, which are kept as text and turned into files with iniload.
# -D FUZZER, INILOAD, SEEDS, WORK, SECONDS
set(corpus ${WORK}/corpus)
file(REMOVE_RECURSE ${corpus})
file(MAKE_DIRECTORY ${corpus} ${WORK}/artifacts)
file(GLOB seeds ${SEEDS}/*.txt)
foreach(seed ${seeds})
  get_filename_component(name ${seed} NAME_WE)
  execute_process(COMMAND ${INILOAD} ${seed} ${corpus}/${name}.ini RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "iniload ${seed} failed: ${rc}")
  endif()
endforeach()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -max_len=8192 -timeout=30 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/ ${corpus}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${rc}); the input is in ${WORK}/artifacts")
endif()
