# Runs the real brisko-pairs for one row of the table in CMakeLists.txt and
# checks its exit codes, output and the state file it leaves.
#   cmake -DTOOL=<brisko-pairs> -DCASE=<row file> -DWORK=<fresh folder> -P RunPairsCase.cmake
# The row file sets RUNS (argument texts, run at the same time when several),
# CODE, STDOUT or STDOUT_MATCHES, STDERR, and optionally BEFORE and AFTER
# (state file texts; comment lines are not compared; without AFTER the pairs
# must be as BEFORE). @STATE@ and @PORTS@ in them stand for the case's folders.

include("${CASE}")

file(REMOVE_RECURSE "${WORK}")
set(state_folder "${WORK}/state/brisko")
set(ports_folder "${WORK}/ports")
set(state_file "${state_folder}/pairs")
# Private folders only: the user's real state is never touched.
set(ENV{XDG_STATE_HOME} "${WORK}/state")
set(ENV{HOME} "${WORK}/home")
set(ENV{BRISKO_PORTS_DIR} "${ports_folder}")

function(expand var)
  string(REPLACE "@STATE@" "${state_folder}" text "${${var}}")
  string(REPLACE "@PORTS@" "${ports_folder}" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(pairs_of text out)
  string(REGEX REPLACE "#[^\n]*\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(DEFINED BEFORE)
  file(WRITE "${state_file}" "${BEFORE}")
else()
  set(BEFORE "")
endif()
if(NOT DEFINED AFTER)
  set(AFTER "${BEFORE}")
endif()

set(commands)
foreach(run IN LISTS RUNS)
  separate_arguments(args UNIX_COMMAND "${run}")
  list(APPEND commands COMMAND "${TOOL}" ${args})
endforeach()
if(NOT commands)
  # RUN "": a CMake list cannot hold a single empty item, so it arrives as no runs.
  set(commands COMMAND "${TOOL}")
endif()
execute_process(${commands} RESULTS_VARIABLE codes OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(faults "")
foreach(code IN LISTS codes)
  if(NOT code STREQUAL CODE)
    string(APPEND faults "exit codes ${codes}, expected ${CODE} for each\n")
    break()
  endif()
endforeach()
foreach(var STDOUT STDOUT_MATCHES STDERR)
  if(DEFINED ${var})
    expand(${var})
  endif()
endforeach()
if(DEFINED STDOUT_MATCHES)
  if(NOT out MATCHES "${STDOUT_MATCHES}")
    string(APPEND faults "stdout:\n${out}\ndoes not match:\n${STDOUT_MATCHES}\n")
  endif()
elseif(NOT out STREQUAL STDOUT)
  string(APPEND faults "stdout:\n${out}\nexpected:\n${STDOUT}\n")
endif()
if(NOT err STREQUAL STDERR)
  string(APPEND faults "stderr:\n${err}\nexpected:\n${STDERR}\n")
endif()

set(left "")
if(EXISTS "${state_file}")
  file(READ "${state_file}" left)
endif()
pairs_of("${left}" left_pairs)
pairs_of("${AFTER}" expected_pairs)
if(NOT left_pairs STREQUAL expected_pairs)
  string(APPEND faults "pairs left:\n${left_pairs}\nexpected:\n${expected_pairs}\n")
endif()

# After a command that succeeded, the keeper publishes a port for each pair
# left, and nothing else; a cuse pair's port only on a kernel with CUSE (it
# is refused without, never made a pty: PortKeeperTest tells the reason).
if(CODE STREQUAL "0")
  set(expected_ports "")
  string(REGEX MATCHALL "[^\n]+" entries "${left_pairs}")
  foreach(entry IN LISTS entries)
    if(entry MATCHES " cuse$" AND NOT EXISTS "/dev/cuse")
      continue()
    endif()
    string(REGEX REPLACE "^[0-9]+ ([^ ]+) .*$" "\\1" name "${entry}")
    list(APPEND expected_ports "${name}")
    if(NOT IS_SYMLINK "${ports_folder}/${name}")
      string(APPEND faults "no port ${ports_folder}/${name} for its pair\n")
    endif()
  endforeach()
  file(GLOB published RELATIVE "${ports_folder}" LIST_DIRECTORIES true "${ports_folder}/*")
  list(FILTER published EXCLUDE REGEX "^\\.")
  list(SORT published)
  list(SORT expected_ports)
  if(NOT published STREQUAL expected_ports)
    string(APPEND faults "ports published: ${published}\nexpected: ${expected_ports}\n")
  endif()
endif()
# The keeper ends when its folder goes.
file(REMOVE_RECURSE "${ports_folder}")

if(faults)
  message(FATAL_ERROR "${RUNS}\n${faults}")
endif()
