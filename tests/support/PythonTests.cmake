# What the Python end-to-end tests know of the build, from CMake itself rather than spelt again in
# Python: the build folder and type, the artefacts, the LV2 URI, the version, and the page-side
# library that scripts/install-deps.sh installs from package-lock.json. ruvo_testenv.py reads them.
set(RUVO_PYTHON_TEST_ENVIRONMENT
    "RUVO_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "RUVO_BUILD_TYPE=$<CONFIG>"
    "RUVO_STANDALONE=$<TARGET_FILE:Ruvo_Standalone>"
    "RUVO_VST3_BUNDLE=$<TARGET_GENEX_EVAL:Ruvo_VST3,$<TARGET_PROPERTY:Ruvo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    "RUVO_LV2_BUNDLE=$<TARGET_FILE_DIR:Ruvo_LV2>"
    "RUVO_LV2_URI=${RUVO_LV2_URI}"
    "RUVO_VERSION=${PROJECT_VERSION}"
    "RUVO_NODE_MODULES=${PROJECT_SOURCE_DIR}/node_modules")

# ruvo_add_python_tests(<prefix> <script> <unittest class> <Name=method>...)
# Registers each case of a Python end-to-end script as its own ctest entry <prefix>.<Name>,
# run by Debian's python3 with the environment above.
function(ruvo_add_python_tests prefix script test_class)
    foreach(entry IN LISTS ARGN)
        string(REPLACE "=" ";" parts "${entry}")
        list(GET parts 0 name)
        list(GET parts 1 method)
        add_test(NAME ${prefix}.${name} COMMAND /usr/bin/python3 ${script} ${test_class}.${method})
        set_tests_properties(${prefix}.${name} PROPERTIES
            ENVIRONMENT "${RUVO_PYTHON_TEST_ENVIRONMENT}"
            TIMEOUT 180)
    endforeach()
endfunction()
