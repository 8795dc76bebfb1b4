# Sanitizer builds. Every target from here on, JUCE's static library, the
# plug-ins, the fixture bundles and the test programs, is built with the chosen
# sanitizers, so a hosted bundle and its host share one runtime.

option(VELTRA_SANITIZE_ADDRESS "Build with AddressSanitizer (and LeakSanitizer)" OFF)
option(VELTRA_SANITIZE_UNDEFINED "Build with UndefinedBehaviorSanitizer" OFF)
option(VELTRA_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(VELTRA_SANITIZE_THREAD AND VELTRA_SANITIZE_ADDRESS)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer cannot be combined")
endif()

set(VELTRA_SANITIZERS "")

if(VELTRA_SANITIZE_ADDRESS)
    list(APPEND VELTRA_SANITIZERS address)
endif()

if(VELTRA_SANITIZE_UNDEFINED)
    list(APPEND VELTRA_SANITIZERS undefined)
endif()

if(VELTRA_SANITIZE_THREAD)
    list(APPEND VELTRA_SANITIZERS thread)
endif()

if(VELTRA_SANITIZERS)
    list(JOIN VELTRA_SANITIZERS "," sanitizers)
    add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${sanitizers})
endif()
