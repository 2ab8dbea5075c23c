# Precompiled framework headers: most of our units spend their time parsing the same JUCE module
# headers, so those are parsed once per target instead.
#
# ruvo_precompile_framework_headers(<target> [<extra header>...])
# Call it once the target has all its sources. Left out: the framework's module sources (compiled
# into the shared-code target, each setting its own module options before the headers), units
# that set a framework option themselves before its headers (JUCE_GUI_BASICS_INCLUDE_XHEADERS for
# the framework's X11 declarations), and units that include X11's headers, whose macros (None,
# Status, Bool, KeyPress) must never meet the framework's headers in another order than the unit
# itself chose.
set(RUVO_PRECOMPILED_FRAMEWORK_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_cryptography/juce_cryptography.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_audio_processors/juce_audio_processors.h>)

function(ruvo_precompile_framework_headers target)
    # C++ units only: a target may hold C sources too (JUCE 8's shared code does), which the
    # framework's headers are not for.
    foreach(header IN LISTS RUVO_PRECOMPILED_FRAMEWORK_HEADERS ARGN)
        # The header's closing ">" would end the generator expression.
        string(REGEX REPLACE ">$" "$<ANGLE-R>" header "${header}")
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()

    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE path)
        if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR NOT EXISTS "${path}")
            continue()
        endif()
        file(STRINGS "${path}" own_order REGEX "^[ \t]*#[ \t]*(include[ \t]*<X11/|define[ \t]+JUCE_)")
        if(own_order)
            set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()

    get_target_property(modules juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
    file(GLOB module_sources "${modules}/*/*.cpp")
    set_source_files_properties(${module_sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
