# The package as a user gets it: made by cpack in this build folder, unpacked into a folder
# of its own (dpkg -x for the .deb, as on a clean root), and run from there.
#   -DBUILD=build-folder -DSOURCE=source-folder -DSCRATCH=folder -DKIND=deb|zip [-DWINE=wine]
# The .deb: what it holds, kerrow --version, a shape of a small file, the validator's locale
# check, and lintian; the README's lines then run on it (readme_test.sh). The .zip:
# the Windows files with their installation text, and the validator run on the DLL beside it.

function(run)
  cmake_parse_arguments(R "" "IN;EXPECT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${R_IN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${R_COMMAND} (in ${R_IN}) exited with ${status}:\n${out}${err}")
  endif()
  if(R_EXPECT AND NOT "${out}${err}" MATCHES "${R_EXPECT}")
    message(FATAL_ERROR "${R_COMMAND} printed no '${R_EXPECT}':\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/root ${SCRATCH}/work)
file(GLOB old ${BUILD}/packages/*)
if(old)
  file(REMOVE ${old})
endif()
run(COMMAND ${CMAKE_CPACK_COMMAND} IN ${BUILD})

if(KIND STREQUAL "deb")
  file(GLOB package ${BUILD}/packages/kerrow_*.deb)
  run(COMMAND dpkg-deb --field ${package} Depends IN ${SCRATCH} EXPECT "libsndfile1")
  run(COMMAND dpkg -x ${package} ${SCRATCH}/root IN ${SCRATCH})
  set(kerrow ${SCRATCH}/root/usr/bin/kerrow)
  foreach(file usr/lib/kerrow/kerrow.so usr/lib/kerrow/libkerrow_gdi.so
               usr/share/man/man1/kerrow.1.gz usr/share/doc/kerrow/copyright
               usr/share/doc/kerrow/changelog.gz
               usr/lib/lv2/kerrow.lv2/manifest.ttl usr/lib/lv2/kerrow.lv2/kerrow.ttl
               usr/lib/lv2/kerrow.lv2/presets.ttl usr/lib/lv2/kerrow.lv2/kerrow_lv2.so
               usr/lib/lv2/kerrow.lv2/kerrow_lv2_ui.so usr/lib/lv2/kerrow.lv2/kerrow.so
               usr/lib/lv2/kerrow.lv2/libkerrow_gdi.so)
    if(NOT EXISTS ${SCRATCH}/root/${file})
      message(FATAL_ERROR "the package holds no ${file}")
    endif()
  endforeach()
  run(COMMAND ${kerrow} --version IN ${SCRATCH}/work EXPECT "^kerrow [0-9.]+\n$")
  run(COMMAND ${kerrow} generate small.wav --seconds 0.1 IN ${SCRATCH}/work)
  # The library it loaded is the package's own, found from where the program is.
  run(COMMAND ${kerrow} -V shape small.wav shaped.wav --preset fold IN ${SCRATCH}/work
      EXPECT "kerrow: library ${SCRATCH}/root/usr/lib/kerrow/kerrow.so\n")
  run(COMMAND ${kerrow} view view.png IN ${SCRATCH}/work)
  run(COMMAND ${kerrow} validate ${SCRATCH}/root/usr/lib/kerrow/kerrow.so --only locale
      --level 1 --seed 1 IN ${SCRATCH}/work EXPECT "1 checks passed, 0 failed, 0 skipped\n")
  # Without the locale it carries, where the system has none, the summary line says so.
  file(REMOVE_RECURSE ${SCRATCH}/root/usr/lib/kerrow/locale)
  execute_process(COMMAND locale -a OUTPUT_VARIABLE system_locales)
  if(NOT system_locales MATCHES "de_DE|fr_FR")
    run(COMMAND ${kerrow} validate ${SCRATCH}/root/usr/lib/kerrow/kerrow.so --only locale
        --level 1 --seed 1 IN ${SCRATCH}/work EXPECT "1 skipped \\(locale/comma-decimal not run: ")
  endif()

  # No maintainer script: nothing of ours goes where ldconfig looks.
  execute_process(COMMAND dpkg-deb --info ${package} OUTPUT_VARIABLE info)
  if(info MATCHES "postinst|postrm|preinst|prerm")
    message(FATAL_ERROR "the package runs maintainer scripts:\n${info}")
  endif()
  # Debian's own checks of a package, errors only: warnings are advice.
  run(COMMAND lintian --fail-on error --no-tag-display-limit ${package} IN ${SCRATCH})
else()
  file(GLOB package ${BUILD}/packages/kerrow-*-win32.zip)
  run(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} IN ${SCRATCH}/root)
  file(GLOB top LIST_DIRECTORIES true ${SCRATCH}/root/*)
  foreach(file kerrow.dll kerrow-validate.exe INSTALL.txt)
    if(NOT EXISTS ${top}/${file})
      message(FATAL_ERROR "the .zip holds no ${file}")
    endif()
  endforeach()
  run(COMMAND ${WINE} ${top}/kerrow-validate.exe kerrow.dll --only properties --level 1 --seed 1
      IN ${top} EXPECT "0 failed")
endif()
