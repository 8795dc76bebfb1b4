# JUCE is compiled once, here, into a static library that both plug-ins, the
# test programs, the fixtures and the benchmark link. Each deliverable only adds
# JUCE's VST3 wrapper sources on top.

add_library(veltra_juce STATIC)

target_link_libraries(veltra_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_basics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_graphics
        juce::juce_events
        juce::juce_data_structures
        juce::juce_core
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::juce_recommended_config_flags)

target_compile_definitions(veltra_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# The module definitions (JUCE_MODULE_AVAILABLE_*, NDEBUG/DEBUG, LINUX ...) must
# be seen identically by every user of the library, or a Debug build fails to
# link JUCE's build-mode check.
target_include_directories(veltra_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:veltra_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(veltra_juce INTERFACE
    $<TARGET_PROPERTY:veltra_juce,COMPILE_DEFINITIONS>)
set_target_properties(veltra_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
set_target_properties(veltra_juce PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
