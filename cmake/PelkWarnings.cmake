# Warnings for the project's own targets; foreign headers come in as system includes.
# PELK_WARNINGS_AS_ERRORS (on in CI) keeps the tree free of warnings.
option(PELK_WARNINGS_AS_ERRORS "Treat compiler warnings of the project's own targets as errors" OFF)

function(pelk_set_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wswitch-enum -Wno-missing-field-initializers>
        $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>
        $<$<BOOL:${PELK_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
