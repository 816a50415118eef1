# Reads a library file's export and import tables and fails on anything the host must not
# meet: an export beyond the two entry points, a decorated name, or (for the DLL) an import
# of anything but the system's own DLLs.
#
#   cmake -DLIBRARY=<file> -DFORMAT=elf -DTOOL=<nm> -P check_library_tables.cmake
#   cmake -DLIBRARY=<file> -DFORMAT=pe -DTOOL=<objdump of the cross toolchain> -P ...
#
# A missing library prints "SKIPPED:" (the test's skip pattern) and passes.

cmake_minimum_required(VERSION 3.25)

set(expected_exports getModuleProperties makeModule)
# The C++ runtime is linked into the DLL; only these may remain to be found on the system.
set(allowed_imports gdi32.dll kernel32.dll msvcrt.dll user32.dll)

if(NOT EXISTS "${LIBRARY}")
  message("SKIPPED: ${LIBRARY} has not been built")
  return()
endif()
if(NOT TOOL)
  message("SKIPPED: no tool to read ${LIBRARY}")
  return()
endif()

function(run_tool out)
  execute_process(COMMAND ${TOOL} ${ARGN} "${LIBRARY}"
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(expect_same what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY}: ${what} are [${actual}], expected [${expected}]")
  endif()
endfunction()

set(exports "")
set(imports "")
if(FORMAT STREQUAL "elf")
  # Every symbol the dynamic symbol table defines, whatever its kind.
  run_tool(lines -D --defined-only --format=posix)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ")
      list(APPEND exports "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(FORMAT STREQUAL "pe")
  run_tool(lines -p)
  set(in_export_names FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" dll)
      string(TOLOWER "${dll}" dll)
      list(APPEND imports "${dll}")
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_export_names TRUE)
    elseif(in_export_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" name)
      list(APPEND exports "${name}")
    elseif(in_export_names AND NOT line MATCHES "^[ \t]")
      set(in_export_names FALSE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES imports)
  # Every DLL needs the kernel: without it the import table was not read at all.
  if(NOT "kernel32.dll" IN_LIST imports)
    message(FATAL_ERROR "${LIBRARY}: no import table read")
  endif()
  foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST allowed_imports)
      message(FATAL_ERROR "${LIBRARY} imports ${dll}; allowed are only [${allowed_imports}]")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()

expect_same("exports" "${exports}" "${expected_exports}")
message("${LIBRARY}: exports [${exports}], imports [${imports}]")
