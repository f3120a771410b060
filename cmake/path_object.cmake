# Joins the object files of one instruction-set path into one object whose
# only global symbols are that path's own (names in its namespace, NAMESPACE).
# Everything else the path's code defines, such as the out-of-line copies of
# standard-library templates and inline functions it instantiates, becomes
# local to the object: a copy built for a wide instruction set can never be
# picked by the linker for code of another path, where it could run on a CPU
# without those instructions. A shared object (variable) outside the
# namespace would be split into a private copy per path instead, so one stops
# the build.
#
#   cmake -DLINKER=ld -DOBJCOPY=objcopy -DNM=nm -DNAMESPACE=isa_avx2
#         -DOUTPUT=avx2.o -P path_object.cmake OBJECT...
cmake_minimum_required(VERSION 3.20)

set(objects)
set(after_script FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(after_script)
    list(APPEND objects "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} MATCHES "path_object\\.cmake$")
    set(after_script TRUE)
  endif()
endforeach()
if(NOT objects)
  message(FATAL_ERROR "path_object.cmake: no object files given")
endif()

# The namespace as it appears in mangled names: its length, then its name.
string(LENGTH "${NAMESPACE}" length)
set(tag "${length}${NAMESPACE}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "path_object.cmake: `${ARGN}` failed:\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# One relocatable object, with the COMDAT groups of inline functions
# dissolved into plain sections: a group would let the final link replace
# this path's copy by another object's copy of the same name.
set(joined "${OUTPUT}.joined.o")
run(${LINKER} -r --force-group-allocation -o "${joined}" ${objects})

# Symbols that would become local: functions and read-only data are fine;
# writable data (and data holding relocations, such as type information)
# would lose its single identity.
run(${NM} --defined-only --format=sysv "${joined}")
string(REPLACE "\n" ";" lines "${run_output}")
set(shared)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields count)
  if(count LESS 7)
    continue()
  endif()
  list(GET fields 0 name)
  list(GET fields 2 class)
  list(GET fields 3 type)
  list(GET fields 6 section)
  string(STRIP "${name}" name)
  string(STRIP "${class}" class)
  string(STRIP "${type}" type)
  string(STRIP "${section}" section)
  if(NOT class MATCHES "^[A-Zu]$" OR name MATCHES "${tag}")
    continue()  # local already, or the path's own
  endif()
  if(NOT type MATCHES "OBJECT|TLS" OR section MATCHES "^\\.rodata")
    continue()
  endif()
  # The personality routine's address, and the sanitizers' own bookkeeping.
  if(name MATCHES "^(DW\\.ref\\.|_*asan|__odr_asan|__tsan|__ubsan|__sancov)")
    continue()
  endif()
  list(APPEND shared "${name} (${section})")
endforeach()
if(shared)
  list(JOIN shared "\n  " listing)
  message(FATAL_ERROR "path_object.cmake: the ${NAMESPACE} copy defines shared data outside its namespace; "
                      "keep it in code compiled once:\n  ${listing}")
endif()

run(${OBJCOPY} --wildcard "--keep-global-symbol=*${tag}*" "${joined}" "${OUTPUT}")
file(REMOVE "${joined}")

# What stays global must be the path's own.
run(${NM} --defined-only --extern-only --format=posix "${OUTPUT}")
string(REPLACE "\n" ";" lines "${run_output}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE " .*" "" name "${line}")
  if(NOT name MATCHES "${tag}")
    message(FATAL_ERROR "path_object.cmake: ${name} stayed global in the ${NAMESPACE} copy")
  endif()
endforeach()
