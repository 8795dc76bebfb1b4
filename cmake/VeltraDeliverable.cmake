# One function declares a deliverable: the JUCE plug-in target (a static library
# of the plug-in's own code, which the tests link too), its VST3 bundle, and the
# Info.plist that lets a running copy recognise its own bundles.

set(VELTRA_BUNDLE_PREFIX "com.torvanebrenmor" CACHE STRING "Reverse-domain prefix of the bundle identifiers")
set(VELTRA_PRODUCT_URL "https://torvanebrenmor.com/veltra" CACHE STRING "Address of the product page")

function(veltra_add_deliverable target)
    set(flags EFFECT)
    set(one_value NAME PLUGIN_CODE CATEGORY IDENTIFIER SETTINGS_FILE)
    set(multi_value SOURCES)
    cmake_parse_arguments(ARG "${flags}" "${one_value}" "${multi_value}" ${ARGN})

    if(ARG_EFFECT)
        set(is_synth FALSE)
        set(midi_in FALSE)
        set(effect_flag 1)
    else()
        set(is_synth TRUE)
        set(midi_in TRUE)
        set(effect_flag 0)
    endif()

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_NAME}"
        COMPANY_NAME "Torvane Brenmor"
        BUNDLE_ID "${VELTRA_BUNDLE_PREFIX}.${ARG_IDENTIFIER}"
        PLUGIN_MANUFACTURER_CODE Tvbm
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        VERSION 0.1.4
        FORMATS VST3
        IS_SYNTH ${is_synth}
        NEEDS_MIDI_INPUT ${midi_in}
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES ${ARG_CATEGORY}
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${target}
        PUBLIC
            VELTRA_EFFECT=${effect_flag}
            VELTRA_BUNDLE_PREFIX="${VELTRA_BUNDLE_PREFIX}"
            VELTRA_SETTINGS_FILE="${ARG_SETTINGS_FILE}"
            VELTRA_PRODUCT_URL="${VELTRA_PRODUCT_URL}")

    # JUCE itself comes precompiled from veltra_juce; only the wrapper is built here.
    target_link_libraries(${target}
        PUBLIC
            torvane_kit
            veltra_juce
        PRIVATE
            juce::juce_recommended_warning_flags)

    # The tests create the processor in-process from this library, so its
    # private include paths and JucePlugin_* settings must reach them as well.
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    veltra_add_info_plist(${target} "${VELTRA_BUNDLE_PREFIX}.${ARG_IDENTIFIER}" "${ARG_NAME}")
endfunction()

# Linux bundles carry no Info.plist of their own; this writes one with the bundle
# identifier into the VST3 bundle of a juce_add_plugin target after each build.
function(veltra_add_info_plist target identifier name)
    set(plist "${CMAKE_CURRENT_BINARY_DIR}/${target}_Info.plist")
    set(VELTRA_PLIST_IDENTIFIER "${identifier}")
    set(VELTRA_PLIST_NAME "${name}")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.plist.in" "${plist}" @ONLY)
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy "${plist}" "$<TARGET_FILE_DIR:${target}_VST3>/../Info.plist"
        VERBATIM)
endfunction()
