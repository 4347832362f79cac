# PELK_SANITIZE: a comma-separated list for -fsanitize (e.g. "address,undefined" or "thread"),
# applied to every target of the build. Undefined behaviour aborts the test that hits it instead
# of printing and going on, so a sanitizer finding fails the run.
set(PELK_SANITIZE "" CACHE STRING "Sanitizers for the whole build (address,undefined | thread)")

if(PELK_SANITIZE)
    add_compile_options(-fsanitize=${PELK_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${PELK_SANITIZE})
    if(PELK_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
