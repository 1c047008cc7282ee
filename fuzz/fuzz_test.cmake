# Runs one libFuzzer binary for ctest over a fresh scratch copy of its seed corpus.
#   cmake -DFUZZER=<exe> -DCORPUS=<dir> -DWORK=<scratch dir> -DSECONDS=<n> -DRSS_LIMIT_MB=<n>
#         [-DDICT=<dictionary>] -P fuzz_test.cmake
# SECONDS 0 replays every corpus input once and stops; otherwise the fuzzer runs for SECONDS.
# Crash inputs are left in WORK/ as crash-*, leak-*, timeout-* or oom-* for a look.
foreach(var FUZZER CORPUS WORK SECONDS RSS_LIMIT_MB)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "fuzz_test.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${CORPUS})
  message(FATAL_ERROR "fuzz_test.cmake: no seed corpus at ${CORPUS}")
endif()

if(SECONDS EQUAL 0)
  set(dir ${WORK}/replay)
  set(mode -runs=0)
else()
  set(dir ${WORK}/fuzz)
  set(mode -max_total_time=${SECONDS})
endif()
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir}/corpus)
file(GLOB seeds ${CORPUS}/*)
if(seeds)
  file(COPY ${seeds} DESTINATION ${dir}/corpus
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(dict_arg "")
if(DICT)
  set(dict_arg -dict=${DICT})
endif()
execute_process(
  COMMAND ${FUZZER} ${mode} ${dict_arg} -rss_limit_mb=${RSS_LIMIT_MB} -timeout=30 -print_final_stats=1
          -artifact_prefix=${dir}/ ${dir}/corpus
  WORKING_DIRECTORY ${dir}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the input is in ${dir}/")
endif()
