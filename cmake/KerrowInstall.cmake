# Where `cmake --install` puts what we ship. Natively: the programs in bin/, and what they
# load in lib/kerrow/ (the library, our drawing library, the extensions, the validator's
# locale), which the programs find from their own place (host/core/program_files.h). In the
# win32 tree: the DLL and the Windows programs side by side at the top, as the .zip holds
# them. Every install() rule of ours uses these, so the packages take it up unasked.
set(KERROW_PROGRAM_DIR bin)
set(KERROW_PRIVATE_DIR lib/kerrow)
if(CMAKE_CROSSCOMPILING)
  set(KERROW_PROGRAM_DIR .)
  set(KERROW_PRIVATE_DIR .)
endif()

# The search paths below serve the build tree and the installed tree alike (our drawing
# library is in platform/ of a build folder), so that installing need not edit them. Edited,
# they would be padded with empty entries to make room, and an empty entry searches the
# current folder: a program started anywhere would look there for its libraries first.

# kerrow_install_program(TARGET): a program a user runs, in bin/ (the top, for Windows).
function(kerrow_install_program target)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${KERROW_PRIVATE_DIR};$ORIGIN/platform"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target} RUNTIME DESTINATION ${KERROW_PROGRAM_DIR})
endfunction()

# kerrow_install_private(TARGET): a shared object a program loads, in lib/kerrow/.
function(kerrow_install_private target)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN;$ORIGIN/platform"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target}
    LIBRARY DESTINATION ${KERROW_PRIVATE_DIR}
    RUNTIME DESTINATION ${KERROW_PRIVATE_DIR})
endfunction()
