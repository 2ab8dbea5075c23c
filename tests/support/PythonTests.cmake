# What the Python end-to-end tests know of the build, from CMake itself rather than spelt again in
# Python: the build folder and type, the artefacts, the probe and the test hosts (with the runtime
# a checking build's plug-in needs in them, tests/TestHosts.cmake), the LV2 URI, the version, the framework's version, and
# the page-side library that scripts/install-deps.sh installs from package-lock.json.
# ruvo_testenv.py reads them. Every case runs with this one environment.
set(RUVO_PYTHON_TEST_ENVIRONMENT
    "RUVO_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "RUVO_BUILD_TYPE=$<CONFIG>"
    "RUVO_STANDALONE=$<TARGET_FILE:Ruvo_Standalone>"
    "RUVO_VST3_BUNDLE=$<TARGET_GENEX_EVAL:Ruvo_VST3,$<TARGET_PROPERTY:Ruvo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    "RUVO_LV2_BUNDLE=$<TARGET_FILE_DIR:Ruvo_LV2>"
    "RUVO_LV2_URI=${RUVO_LV2_URI}"
    "RUVO_VERSION=${PROJECT_VERSION}"
    "RUVO_JUCE_VERSION=${JUCE_VERSION}"
    "RUVO_NODE_MODULES=${PROJECT_SOURCE_DIR}/node_modules"
    "RUVO_PROBE=$<TARGET_FILE:RuvoWebViewProbe>"
    "RUVO_VST3_HOST=${RUVO_VST3_HOST}"
    "RUVO_HOST_PRELOAD=${RUVO_HOST_PRELOAD}"
    "PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}")

# ruvo_add_python_tests(<prefix> <script> [TIMEOUT <seconds>] [FIXTURES_REQUIRED <fixture>...])
# Registers every case of a Python end-to-end script, as unittest finds it, as its own ctest entry
# <prefix>.<Class>.<method>, run by Debian's python3 in the script's folder. The cases are read
# from the script when CMake runs, and CMake runs again whenever the script changes, so a new
# case is never left out.
function(ruvo_add_python_tests prefix script)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "FIXTURES_REQUIRED")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 180)
    endif()

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
    set_property(GLOBAL APPEND PROPERTY RUVO_PYTHON_TEST_SCRIPTS "${script}")
    execute_process(
        COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/support/list_python_cases.py" "${script}"
        OUTPUT_VARIABLE cases ERROR_VARIABLE problem RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT cases)
        message(FATAL_ERROR "No test cases found in ${script}: ${problem}")
    endif()

    get_filename_component(folder "${script}" DIRECTORY)
    get_filename_component(module "${script}" NAME_WE)
    string(REPLACE "\n" ";" cases "${cases}")
    foreach(case IN LISTS cases)
        add_test(NAME ${prefix}.${case}
                 COMMAND /usr/bin/python3 -m unittest -v ${module}.${case}
                 WORKING_DIRECTORY "${folder}")
        set_tests_properties(${prefix}.${case} PROPERTIES
            ENVIRONMENT "${RUVO_PYTHON_TEST_ENVIRONMENT}"
            TIMEOUT ${arg_TIMEOUT})
        if(arg_FIXTURES_REQUIRED)
            set_tests_properties(${prefix}.${case} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES_REQUIRED}")
        endif()
    endforeach()
endfunction()

# Every script under tests/ with a unittest case class must be registered above; checked once all
# are (the glob is looked at again on each build, so a new script is never left out quietly).
function(ruvo_check_python_tests_registered)
    file(GLOB_RECURSE scripts CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/*.py")
    get_property(registered GLOBAL PROPERTY RUVO_PYTHON_TEST_SCRIPTS)
    foreach(script IN LISTS scripts)
        file(STRINGS "${script}" case_classes REGEX "^class [A-Za-z0-9_]+\\(.*unittest\\.TestCase")
        if(case_classes AND NOT script IN_LIST registered)
            message(FATAL_ERROR "${script} has test cases but no ruvo_add_python_tests() registers it")
        endif()
    endforeach()
endfunction()
