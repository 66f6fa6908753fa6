# Helpers shared by every folder: warning flags, sanitizers, libraries and tests.

set(QIR_WARNINGS -Wall -Wextra -Wformat=2 -Wshadow -Wnon-virtual-dtor)

# Applies the warning set to a target; warnings stay private to the target itself.
# GCC 12 at -O2 and above reports -Wrestrict inside libstdc++'s operator+ for every
# "text" + std::string (GCC bug 105651, fixed in GCC 13): a false positive, off for GCC 12 only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QIR_WARNINGS -Wno-restrict)
endif()

function(qir_set_warnings target)
  target_compile_options(${target} PRIVATE ${QIR_WARNINGS})
  if(QIR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(qir_enable_sanitizer which)
  if(which STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(which STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT which STREQUAL "")
    message(FATAL_ERROR "QIR_SANITIZE must be address, thread or empty, not '${which}'")
  endif()
endfunction()

# qir_add_library(core SOURCES ... ) makes qir_core with the alias qir::core.
function(qir_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(qir_${name} STATIC ${ARG_SOURCES})
  add_library(qir::${name} ALIAS qir_${name})
  target_include_directories(qir_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qir_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  qir_set_warnings(qir_${name})
endfunction()

# qir_add_test(core_test SOURCES ... LIBS ... LABELS unit [WRAPPER cmd...]) builds one GoogleTest
# program and registers each of its tests with CTest under the given labels. WRAPPER runs the
# program under another command (umockdev-wrapper for the emulated-USB tests).
function(qir_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  qir_set_warnings(${name})
  if(ARG_WRAPPER)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
