# A library named relative to the current directory is the file there, not one beside the
# program (LoadLibrary's own search order puts the program's folder first):
#   -DVALIDATOR="program;args" -DFAULTY=broken-library -DNAME=kerrow.dll -DSCRATCH=dir
#   -DFORMS="kerrow.dll;./kerrow.dll"
# The scratch folder holds a library with a known fault under the name of the good one beside
# the validator; each form of the name must load it, fail on its fault, and print where the
# file really loaded is.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(COPY_FILE ${FAULTY} ${SCRATCH}/${NAME})
foreach(form IN LISTS FORMS)
  execute_process(COMMAND ${VALIDATOR} ${form} --level 1 --seed 7 --only curves/sound-texts
    WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT out MATCHES "table .* was written")
    message(FATAL_ERROR "'${form}' did not load the library in ${SCRATCH}:\n${out}${err}")
  endif()
  # The first line names the full path of the file loaded: the scratch folder's, in the
  # system's own spelling (Z:\... under Wine).
  get_filename_component(leaf ${SCRATCH} NAME)
  if(NOT out MATCHES "^validating [^\n]*${leaf}[/\\\\]${NAME} with seed")
    message(FATAL_ERROR "'${form}': the full path loaded is not printed:\n${out}")
  endif()
endforeach()
