# One bench's quick run, as the test run starts it (bench/CMakeLists.txt):
#   cmake -DBENCH=<program> "-DFIGURES=<regex>;<regex>..." -P QuickRun.cmake
# Passes when the bench ends with status 0 and its output holds each of its
# figures; fails when it ends otherwise, when a figure is missing, or when
# it says that a step failed. What the figures are is not judged here.
execute_process(COMMAND ${BENCH} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Google Benchmark's tables come coloured: the colours go before matching.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" out "${out}")
set(problems "")
if(NOT status STREQUAL "0")
  list(APPEND problems "it ended with status ${status}")
endif()
foreach(figure IN LISTS FIGURES)
  if(NOT out MATCHES "${figure}")
    list(APPEND problems "it did not print its figure /${figure}/")
  endif()
endforeach()
foreach(failed "could not be measured" "ERROR OCCURRED" "DIFFERS" "did NOT")
  if(out MATCHES "${failed}")
    list(APPEND problems "it says \"${failed}\"")
  endif()
endforeach()
if(problems)
  list(JOIN problems "; " why)
  message("${out}")
  message("${err}")
  message(FATAL_ERROR "${BENCH}: ${why}")
endif()
message("${out}")
