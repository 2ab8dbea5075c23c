# ruvo_add_python_tests(<prefix> <script> <unittest class> <Name=method>...)
# Registers each case of a Python end-to-end script as its own ctest entry <prefix>.<Name>,
# run by Debian's python3 with the build folder in RUVO_BUILD_DIR.
function(ruvo_add_python_tests prefix script test_class)
    foreach(entry IN LISTS ARGN)
        string(REPLACE "=" ";" parts "${entry}")
        list(GET parts 0 name)
        list(GET parts 1 method)
        add_test(NAME ${prefix}.${name} COMMAND /usr/bin/python3 ${script} ${test_class}.${method})
        set_tests_properties(${prefix}.${name} PROPERTIES
            ENVIRONMENT "RUVO_BUILD_DIR=${CMAKE_BINARY_DIR}"
            TIMEOUT 180)
    endforeach()
endfunction()
