# Warnings are errors in our own targets; third-party sources built here keep their own flags.
add_library(kerrow_warnings INTERFACE)
target_compile_options(kerrow_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wundef -Werror)
