# Warning flags for the project's own targets (not for third-party headers).
# Designated initializers leave fields out on purpose.
set(VL_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wno-missing-field-initializers)
if(VL_WARNINGS_AS_ERRORS)
  list(APPEND VL_WARNING_FLAGS -Werror)
endif()

function(vl_target_warnings target)
  target_compile_options(${target} PRIVATE ${VL_WARNING_FLAGS})
endfunction()
