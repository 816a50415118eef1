# `cpack` in a build folder: natively a .deb of everything installed (the programs, their
# libraries, the manual), in the win32 folder a .zip of the Windows files. One package holds
# every install() rule, so a new program needs only its rule.
set(CPACK_PACKAGE_NAME kerrow)
set(CPACK_PACKAGE_VENDOR Kerrow)
set(CPACK_PACKAGE_CONTACT "Kerrow maintainers <maintainers@kerrow.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "wave shaper: an eleven-point transfer curve, its editor, and a host to run them")
set(CPACK_PACKAGE_DESCRIPTION
    "Kerrow bends every sample of an audio signal through an eleven-point transfer curve,
whose points a small editor lets the user drag with the mouse. This package holds the
kerrow program, which shapes, generates, plots and analyses audio through the module,
plays it live with the editor in a window and validates libraries of its interface, and
the module as an LV2 plug-in with its editor as the plug-in's window.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
# The build keeps its debug information; the packages do not need it.
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kerrow-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  # dpkg-shlibdeps reads what every binary needs; our own libraries come in the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack adds maintainer scripts that run ldconfig for anything under usr/lib/; our
  # libraries are private (lib/kerrow/, the bundle) and the linker never looks there.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KerrowDebWithoutLdconfig.cmake)
  # A folder set up for one user installs the bundle outside any prefix, which no
  # package can hold.
  if(IS_ABSOLUTE "${KERROW_LV2_DIR}")
    set(CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON)
  endif()
endif()
include(CPack)
