# Every image the README names, ![...](PATH), is in the repository: the file is there and,
# in a git checkout, git keeps it (an ignored file would be missing from every clone).
#   -DSOURCE=source-folder
file(READ ${SOURCE}/README.md readme)
string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)]+\\)" images "${readme}")
if(NOT images)
  message(FATAL_ERROR "the README shows no image")
endif()
foreach(image IN LISTS images)
  string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" path "${image}")
  if(NOT EXISTS ${SOURCE}/${path})
    message(FATAL_ERROR "the README shows ${path}, which is not in the repository")
  endif()
  if(EXISTS ${SOURCE}/.git)
    execute_process(COMMAND git -C ${SOURCE} ls-files --error-unmatch ${path}
      RESULT_VARIABLE untracked OUTPUT_QUIET ERROR_QUIET)
    if(untracked)
      message(FATAL_ERROR "the README shows ${path}, which git does not keep")
    endif()
  endif()
endforeach()
list(LENGTH images count)
message(STATUS "the README's ${count} images are all in the repository")
