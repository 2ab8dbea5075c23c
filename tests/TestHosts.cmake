# The hosts the tests load the plug-ins into, and how a checking build's plug-in gets into them.
#
# The project's VST3 host (tests/hosts) compiles the framework's hosting and GUI code, a build's
# worth on its own, so it is built once, in the release build, and every other build type runs
# that one: the checking presets name the release build in RUVO_TEST_HOSTS_FROM.
set(RUVO_TEST_HOSTS_FROM "" CACHE PATH
    "A release build whose test hosts this build's tests run (empty: build them here)")

if(RUVO_TEST_HOSTS_FROM)
    set(RUVO_VST3_HOST "${RUVO_TEST_HOSTS_FROM}/tests/hosts/RuvoVst3Host_artefacts/Release/RuvoVst3Host")
else()
    set(RUVO_VST3_HOST "$<TARGET_FILE:RuvoVst3Host>")
endif()

# A sanitized plug-in needs the sanitizers' runtime as the first library of the process that
# loads it, which neither our host nor Debian's (jalv, lv2info) links. The dynamic loader's own
# --preload puts it there for that one process; LD_PRELOAD would reach the web view helper and
# WebKit's processes the plug-in starts as well, and those are not built with the sanitizers.
# RUVO_HOST_PRELOAD (in the Python tests' environment) and RUVO_HOST_LAUNCHER (for ctest's
# commands) are empty in other builds.
set(RUVO_HOST_PRELOAD "")
set(RUVO_HOST_LAUNCHER "")

if(RUVO_SANITIZE)
    set(runtime_of_address asan)
    set(runtime_of_undefined ubsan)
    set(runtime_of_thread tsan)
    string(REPLACE "," ";" sanitizers "${RUVO_SANITIZE}")
    set(runtimes "")
    foreach(sanitizer IN LISTS sanitizers)
        if(NOT DEFINED runtime_of_${sanitizer})
            message(FATAL_ERROR "No runtime known for the sanitizer ${sanitizer}")
        endif()
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime_of_${sanitizer}}.so
                        OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        file(REAL_PATH "${runtime}" runtime)
        list(APPEND runtimes "${runtime}")
    endforeach()
    list(JOIN runtimes ":" RUVO_HOST_PRELOAD)
    # The x86-64 ABI's fixed path of the dynamic loader.
    set(RUVO_HOST_LAUNCHER /lib64/ld-linux-x86-64.so.2 --preload "${RUVO_HOST_PRELOAD}")
endif()
