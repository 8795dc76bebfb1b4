# Run after juceaide has written a resource class: the generated
# getNamedResourceOriginalFilename hands its argument straight to strcmp, so a null
# name would crash. A null name must find nothing, as it does in getNamedResource.
#
# Usage: cmake -DSOURCE=<generated .cpp> -P MendBinaryData.cmake

if(NOT SOURCE)
    message(FATAL_ERROR "MendBinaryData.cmake: SOURCE is not set")
endif()

file(READ "${SOURCE}" text)

set(unguarded "if (strcmp (namedResourceList[i], resourceNameUTF8) == 0)")
set(guarded "if (resourceNameUTF8 != nullptr && strcmp (namedResourceList[i], resourceNameUTF8) == 0)")

string(FIND "${text}" "${guarded}" already_mended)

if(already_mended EQUAL -1)
    string(FIND "${text}" "${unguarded}" found)

    if(found EQUAL -1)
        message(FATAL_ERROR "MendBinaryData.cmake: the name look-up in ${SOURCE} has an unknown form; check it by hand")
    endif()

    string(REPLACE "${unguarded}" "${guarded}" text "${text}")
    file(WRITE "${SOURCE}" "${text}")
endif()
