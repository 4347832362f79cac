# Warnings for the project's own targets; foreign headers come in as system includes.
function(pelk_set_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wswitch-enum -Wno-missing-field-initializers>
        $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
endfunction()
