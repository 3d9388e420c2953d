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
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    brambly_use_precompiled_headers(${name})
endfunction()

# Qt's headers are the heaviest part of every translation unit. Every target shares one precompiled copy of them: a
# copy is over 100 MB, and the build would otherwise hold one per target.
function(brambly_use_precompiled_headers target)
    target_precompile_headers(${target} REUSE_FROM brambly_precompiled_headers)
endfunction()

# One GoogleTest executable per source folder; every *Test.cpp in the test folder belongs to it.
# brambly_add_test(<name> [OWN_MAIN | APPLICATION_MAIN] DEPS ...): with OWN_MAIN the folder brings its own main(),
# with APPLICATION_MAIN the tests run inside the program's application object.
function(brambly_add_test name)
    cmake_parse_arguments(ARG "OWN_MAIN;APPLICATION_MAIN" "" "DEPS" ${ARGN})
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
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES LABELS ${name})
endfunction()
