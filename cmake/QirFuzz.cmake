# Fuzzing support: the instrumentation of a QIR_BUILD_FUZZ build and the list of fuzz targets.
# fuzz/ builds the libFuzzer programs from the list; tests/fuzz replays each target's corpus.

# Each fuzz target: fuzz/fuzz_<name>.cpp, its corpus fuzz/corpus/<name>/, and what it links.
set(QIR_FUZZ_TARGETS packet_walk packet_engine packet_split fx3_image telegram_response
                     sim_camera_json manifest command_line packet_camera)
set(QIR_FUZZ_LIBS_packet_walk qir::packet)
set(QIR_FUZZ_LIBS_packet_engine qir::engine qir::fuzz_support)
set(QIR_FUZZ_LIBS_packet_split qir::manager qir::fuzz_support)
set(QIR_FUZZ_LIBS_fx3_image qir::camera qir::fuzz_support)
set(QIR_FUZZ_LIBS_telegram_response qir::camera qir::fuzz_support)
set(QIR_FUZZ_LIBS_sim_camera_json qir::sim qir::fuzz_support)
set(QIR_FUZZ_LIBS_manifest qir::ppgtool_manifest qir::fuzz_support)
set(QIR_FUZZ_LIBS_command_line qir::front)
set(QIR_FUZZ_LIBS_packet_camera qir::manager qir::fuzz_support)

# With clang, every object of the tree is built with libFuzzer's coverage instrumentation and the
# Address and UndefinedBehavior sanitizers (fatal on the first report), so that the fuzzer sees
# the code it drives and every fault in it. Other compilers build the targets as plain replay
# programs (fuzz/ReplayMain.cpp).
function(qir_enable_fuzzing)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(STATUS "QIR_BUILD_FUZZ: ${CMAKE_CXX_COMPILER_ID} has no libFuzzer; "
                   "the fuzz targets are built as corpus replay programs")
    return()
  endif()
  if(NOT QIR_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QIR_BUILD_FUZZ brings its own sanitizers; leave QIR_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endfunction()
