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
    # The instrumentation changes GCC 12's inlining so that its flow-based warnings fire inside
    # Qt's and the standard library's headers (qFromUnaligned, std::regex's std::function) on code
    # that the plain build compiles without them; the plain build keeps both warnings.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND PELK_SANITIZE MATCHES "address")
        add_compile_options(-Wno-array-bounds -Wno-maybe-uninitialized)
    endif()
endif()
