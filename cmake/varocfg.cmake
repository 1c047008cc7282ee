# Helpers shared by the folder CMakeLists.

# varocfg_library(NAME DIR DEPS...): one static library per source folder, made of every
# .cpp file in that folder (not its subfolders), with the folder's parent on the include
# path so that headers are included as "platform/platform.h", "screen/screen.h" and so on.
function(varocfg_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# varocfg_tests(NAME DEPS...): one GoogleTest executable made of every *_test.cpp file
# in the current folder, each test registered with ctest. NO_PRETTY_VALUES keeps a
# parameterised test's ctest name to its own short name: the case's bytes are printed by
# GoogleTest when it fails, not on every line of every run.
function(varocfg_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} varocfg_test_support GTest::gtest varocfg_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "VAROCFG_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
