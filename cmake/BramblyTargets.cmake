# One library target per source folder; every .cpp in the folder belongs to it.
# brambly_add_library(<name> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE file ...])
function(brambly_add_library name)
    cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    if(NOT sources)
        return() # a folder whose code has not been written yet
    endif()
    add_library(${name} STATIC ${sources})
    # A header is included by its name, or by its folder and name ("AppKit/Animation.h") where two folders have
    # one of that name.
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/..")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    brambly_use_precompiled_headers(${name})
endfunction()

# Qt's headers are the heaviest part of every translation unit. Every target shares one precompiled copy of them: a
# copy is over 100 MB, and the build would otherwise hold one per target.
function(brambly_use_precompiled_headers target)
    target_precompile_headers(${target} REUSE_FROM brambly_precompiled_headers)
endfunction()

# One GoogleTest executable per source folder; every *Test.cpp in the test folder belongs to it.
# brambly_add_test(<name> [OWN_MAIN | APPLICATION_MAIN] DEPS ... [UNDER_X prefix ...]): with OWN_MAIN the folder
# brings its own main(), with APPLICATION_MAIN the tests run inside the program's application object. The suites
# whose names begin with an UNDER_X prefix are left out of the tests run on Qt's off-screen platform: they need a
# real X display and run through brambly_add_suites_under_x.
function(brambly_add_test name)
    cmake_parse_arguments(ARG "OWN_MAIN;APPLICATION_MAIN" "" "DEPS;UNDER_X" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    foreach(dependency IN LISTS ARG_DEPS)
        if(NOT TARGET ${dependency} OR NOT sources)
            return() # nothing to test yet
        endif()
    endforeach()
    add_executable(${name} ${sources})
    if(ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE brambly_test_support ${ARG_DEPS})
    elseif(ARG_APPLICATION_MAIN)
        target_link_libraries(${name} PRIVATE brambly_application_test_main ${ARG_DEPS})
    else()
        target_link_libraries(${name} PRIVATE brambly_test_main ${ARG_DEPS})
    endif()
    target_compile_definitions(${name} PRIVATE TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    brambly_use_precompiled_headers(${name})
    set(filter "*")
    if(ARG_UNDER_X)
        list(TRANSFORM ARG_UNDER_X APPEND "*" OUTPUT_VARIABLE suites)
        list(TRANSFORM ARG_UNDER_X PREPEND "*/" OUTPUT_VARIABLE parameterizedSuites)
        list(TRANSFORM parameterizedSuites APPEND "*")
        list(JOIN suites ":" suites)
        list(JOIN parameterizedSuites ":" parameterizedSuites)
        set(filter "-${suites}:${parameterizedSuites}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_FILTER "${filter}"
                         PROPERTIES LABELS ${name})
endfunction()

# brambly_add_suites_under_x(<test executable> <suite> ...): one ctest entry per suite (a name or a pattern with
# "*"), running its tests in real windows on a private virtual X server with Mesa's software OpenGL, never on the
# user's display. The entry is named <executable>.<suite>.
function(brambly_add_suites_under_x executable)
    if(NOT TARGET ${executable})
        return()
    endif()
    find_program(XVFB_RUN xvfb-run)
    if(NOT XVFB_RUN)
        message(WARNING "xvfb-run is missing (scripts/setup.sh installs it): the tests of ${ARGN} do not run")
        return()
    endif()
    foreach(suite IN LISTS ARGN)
        string(REPLACE "*" "" entry "${executable}.${suite}")
        add_test(NAME ${entry}
                 COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$<TARGET_FILE:${executable}>"
                         "--gtest_filter=${suite}.*:${suite}/*:*/${suite}.*")
        set_tests_properties(${entry} PROPERTIES LABELS ${executable} TIMEOUT 600
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;BRAMBLY_PRIVATE_X_SERVER=1")
    endforeach()
endfunction()

# The programs run from bin/ beside share/brambly-library/Resources, in the build folder as once installed, so they
# find their resources the same way wherever they are and never read the source tree.
set(BRAMBLY_RESOURCES_DESTINATION "share/brambly-library/Resources")
function(brambly_stage_resources)
    set(staged "${PROJECT_BINARY_DIR}/${BRAMBLY_RESOURCES_DESTINATION}")
    set(stamp "${PROJECT_BINARY_DIR}/share/brambly-library/Resources.stamp")
    file(GLOB_RECURSE resource_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Resources/*")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "${staged}"
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${PROJECT_SOURCE_DIR}/Resources" "${staged}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${resource_files}
        COMMENT "Staging the resources beside the programs")
    add_custom_target(brambly_resources DEPENDS "${stamp}")
    install(DIRECTORY "${PROJECT_SOURCE_DIR}/Resources/" DESTINATION "${BRAMBLY_RESOURCES_DESTINATION}")
endfunction()

# brambly_add_program(<name> <sources>...): one of the installed programs, built into bin/ with the resources staged.
function(brambly_add_program name)
    add_executable(${name} ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
    add_dependencies(${name} brambly_resources)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()
