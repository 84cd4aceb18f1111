# Warnings for every target of ours; errors in CI and the dev preset.
add_library(brisko_warnings INTERFACE)
target_compile_options(brisko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<BOOL:${BRISKO_WARNINGS_AS_ERRORS}>:-Werror>)

# Places a program in the build tree where an installed copy would have it.
function(brisko_place_program target dir)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${dir}")
endfunction()
