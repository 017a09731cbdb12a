# Our own targets. The plug-in code is one static library so the .clap, the tools and the unit
# tests all link the same objects (and the same one copy of JUCE).

file(GLOB QUIRN_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/core/*.cpp
  ${CMAKE_SOURCE_DIR}/engine/*.cpp
  ${CMAKE_SOURCE_DIR}/midi/*.cpp
  ${CMAKE_SOURCE_DIR}/surfaces/*.cpp
  ${CMAKE_SOURCE_DIR}/editor/*.cpp
  ${CMAKE_SOURCE_DIR}/editor/panels/*.cpp
  ${CMAKE_SOURCE_DIR}/editor/accessibility/*.cpp)

set(QUIRN_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# The UI font, compiled in as BinaryData::DMSansRegular_ttf. The file is not in the repository:
# scripts/fetch-font.sh (run by scripts/setup.sh) fetches and checks it.
set(QUIRN_UI_FONT ${CMAKE_SOURCE_DIR}/resources/fonts/DMSans-Regular.ttf)
if(NOT EXISTS ${QUIRN_UI_FONT})
  message(FATAL_ERROR "${QUIRN_UI_FONT} is missing: run scripts/fetch-font.sh first")
endif()
juce_add_binary_data(quirn_binary_data
  HEADER_NAME BinaryData.h
  NAMESPACE BinaryData
  SOURCES ${QUIRN_UI_FONT})
set_target_properties(quirn_binary_data PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(quirn_plugin STATIC ${QUIRN_PLUGIN_SOURCES})
target_include_directories(quirn_plugin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quirn_plugin PUBLIC quirn_juce PRIVATE quirn_binary_data)
target_compile_options(quirn_plugin PRIVATE ${QUIRN_WARNINGS})
set_target_properties(quirn_plugin PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The CLAP adapter: host calls in, juce::AudioProcessor calls out. A library of its own so the
# tests can drive it in-process with a probe processor as well as through the built .clap.
file(GLOB QUIRN_ADAPTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/clap/*.cpp)
list(FILTER QUIRN_ADAPTER_SOURCES EXCLUDE REGEX ".*/ClapEntry\\.cpp$")
add_library(quirn_clap_adapter STATIC ${QUIRN_ADAPTER_SOURCES})
target_include_directories(quirn_clap_adapter PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quirn_clap_adapter PUBLIC quirn_juce)
target_compile_options(quirn_clap_adapter PRIVATE ${QUIRN_WARNINGS})
set_target_properties(quirn_clap_adapter PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The plug-in: a shared object named Quirn.clap that exports only clap_entry.
add_library(QuirnClap MODULE ${CMAKE_SOURCE_DIR}/clap/ClapEntry.cpp)
target_link_libraries(QuirnClap PRIVATE quirn_clap_adapter quirn_plugin)
target_compile_options(QuirnClap PRIVATE ${QUIRN_WARNINGS})
set_target_properties(QuirnClap PROPERTIES
  OUTPUT_NAME "Quirn" PREFIX "" SUFFIX ".clap"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/clap/exports.map)
target_link_options(QuirnClap PRIVATE
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/clap/exports.map
  -Wl,--no-undefined -Wl,-Bsymbolic)

# The headless host: a library for the tests and the quirn-host tool.
file(GLOB QUIRN_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/host/*.cpp)
list(FILTER QUIRN_HOST_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(quirn_hostlib STATIC ${QUIRN_HOST_SOURCES})
target_include_directories(quirn_hostlib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quirn_hostlib PUBLIC quirn_juce PkgConfig::QUIRN_X11 dl Threads::Threads)
target_compile_options(quirn_hostlib PRIVATE ${QUIRN_WARNINGS})

add_executable(quirn-host ${CMAKE_SOURCE_DIR}/tools/host/main.cpp)
target_link_libraries(quirn-host PRIVATE quirn_hostlib)
target_compile_options(quirn-host PRIVATE ${QUIRN_WARNINGS})
set_target_properties(quirn-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Sanitizer builds of the tests, with clang: the thread sanitizer's (scripts/tsan.sh) and the
# address and undefined-behaviour sanitizers' (scripts/asan.sh). The allocation and blocking-call
# counters replace malloc and the pthread functions, which a sanitizer's runtime owns, so they and
# the tests built on them stay out of those builds.
option(QUIRN_TSAN "The tests are built with -fsanitize=thread" OFF)
option(QUIRN_ASAN "The tests are built with -fsanitize=address,undefined" OFF)

if(QUIRN_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)

  # The allocation counter, one copy for every test program that counts allocations. An object
  # library, not a static one: its malloc must be linked in even though nothing names it. Under
  # a sanitizer a stand-in that counts nothing takes its place.
  if(QUIRN_TSAN OR QUIRN_ASAN)
    add_library(quirn_test_allocations OBJECT ${CMAKE_SOURCE_DIR}/tests/unit/RealtimeChecksSanitizerStub.cpp)
  else()
    add_library(quirn_test_allocations OBJECT ${CMAKE_SOURCE_DIR}/tests/unit/AllocationCounter.cpp)
  endif()
  target_include_directories(quirn_test_allocations PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(quirn_test_allocations PRIVATE ${QUIRN_WARNINGS})

  # Every test program leaves out the sound library's error messages (a machine without a sound
  # card prints them at each MIDI port listing); the plug-in itself does not.
  set(QUIRN_TEST_QUIET_ALSA ${CMAKE_SOURCE_DIR}/tests/support/QuietAlsa.cpp)

  # A writer of the per-user settings file in a process of its own: the unit tests start two at
  # once to see that no key is lost when processes write the file together.
  add_executable(quirn_settings_writer ${CMAKE_SOURCE_DIR}/tests/support/SettingsWriter.cpp ${QUIRN_TEST_QUIET_ALSA})
  target_link_libraries(quirn_settings_writer PRIVATE quirn_plugin)
  target_compile_options(quirn_settings_writer PRIVATE ${QUIRN_WARNINGS})

  # The contrast of every text the editor draws, in each theme, measured as it is painted: a
  # library the unit tests check, and quirn-contrast, which prints the README's list from it.
  file(GLOB QUIRN_CONTRAST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/contrast/*.cpp)
  list(FILTER QUIRN_CONTRAST_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(quirn_contrast STATIC ${QUIRN_CONTRAST_SOURCES})
  target_link_libraries(quirn_contrast PUBLIC quirn_plugin)
  target_compile_options(quirn_contrast PRIVATE ${QUIRN_WARNINGS})
  add_executable(quirn-contrast ${CMAKE_SOURCE_DIR}/tools/contrast/main.cpp ${QUIRN_TEST_QUIET_ALSA})
  target_link_libraries(quirn-contrast PRIVATE quirn_contrast quirn_hostlib)
  target_compile_options(quirn-contrast PRIVATE ${QUIRN_WARNINGS})
  set_target_properties(quirn-contrast PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  file(GLOB QUIRN_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
  list(FILTER QUIRN_UNIT_TESTS EXCLUDE REGEX ".*/(AllocationCounter|RealtimeChecksSanitizerStub)\\.cpp$")
  if(QUIRN_TSAN OR QUIRN_ASAN)
    list(FILTER QUIRN_UNIT_TESTS EXCLUDE REGEX ".*/(AllocationTests|RealtimeChecks|RealtimeChecksTests|RealtimeSurfaceChecks)\\.cpp$")
  endif()
  add_executable(quirn_unit_tests ${QUIRN_UNIT_TESTS} ${QUIRN_TEST_QUIET_ALSA})
  # The real-time checks also drive the processor through the CLAP adapter.
  target_link_libraries(quirn_unit_tests PRIVATE quirn_plugin quirn_clap_adapter quirn_hostlib quirn_test_allocations
                                                 quirn_contrast GTest::gtest GTest::gtest_main)
  target_compile_options(quirn_unit_tests PRIVATE ${QUIRN_WARNINGS})
  target_compile_definitions(quirn_unit_tests PRIVATE QUIRN_SETTINGS_WRITER="$<TARGET_FILE:quirn_settings_writer>"
                                                      QUIRN_CONTRAST_TOOL="$<TARGET_FILE:quirn-contrast>"
                                                      QUIRN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(quirn_unit_tests quirn_settings_writer quirn-contrast)
  if(QUIRN_TSAN)
    target_compile_definitions(quirn_unit_tests PRIVATE QUIRN_TSAN=1)
  endif()
  # Every test program runs with a display number no server is ever started on. Without DISPLAY
  # the framework would try ":0.0", which the Xvfb of an editor test running in parallel (or any
  # other program) may hold and then take away mid-test. A test that needs X starts its own
  # server (tests/support/XServer.h counts this display as none).
  set(QUIRN_TEST_DISPLAY "DISPLAY=:32767")
  gtest_discover_tests(quirn_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${QUIRN_TEST_DISPLAY}")

  file(GLOB QUIRN_CLAP_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/clap/*.cpp)
  add_executable(quirn_clap_tests ${QUIRN_CLAP_TESTS} ${QUIRN_TEST_QUIET_ALSA})
  target_link_libraries(quirn_clap_tests PRIVATE quirn_hostlib GTest::gtest GTest::gtest_main)
  target_compile_options(quirn_clap_tests PRIVATE ${QUIRN_WARNINGS})
  target_compile_definitions(quirn_clap_tests PRIVATE
    QUIRN_CLAP_PATH="$<TARGET_FILE:QuirnClap>"
    QUIRN_HOST_TOOL="$<TARGET_FILE:quirn-host>"
    QUIRN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(quirn_clap_tests QuirnClap quirn-host)
  gtest_discover_tests(quirn_clap_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${QUIRN_TEST_DISPLAY}")

  # The adapter in-process, with probe processors instead of Quirn.
  file(GLOB QUIRN_ADAPTER_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/adapter/*.cpp)
  add_executable(quirn_adapter_tests ${QUIRN_ADAPTER_TESTS} ${QUIRN_TEST_QUIET_ALSA})
  target_link_libraries(quirn_adapter_tests PRIVATE quirn_clap_adapter quirn_hostlib quirn_test_allocations
                                                    GTest::gtest GTest::gtest_main)
  target_compile_options(quirn_adapter_tests PRIVATE ${QUIRN_WARNINGS})
  if(QUIRN_TSAN)
    target_compile_definitions(quirn_adapter_tests PRIVATE QUIRN_TSAN=1)
  endif()
  gtest_discover_tests(quirn_adapter_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${QUIRN_TEST_DISPLAY}")

  # Quirn's own editor through the adapter, in-process: opened, sized, embedded under an X server
  # of the test's own (Xvfb) and closed, as a host does it.
  file(GLOB QUIRN_GUI_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.cpp)
  # XTest moves a real pointer for the drag-out test.
  pkg_check_modules(QUIRN_XTST REQUIRED IMPORTED_TARGET xtst)
  add_executable(quirn_gui_tests ${QUIRN_GUI_TESTS} ${QUIRN_TEST_QUIET_ALSA})
  target_link_libraries(quirn_gui_tests PRIVATE quirn_plugin quirn_clap_adapter quirn_hostlib PkgConfig::QUIRN_XTST
                                                GTest::gtest GTest::gtest_main)
  target_compile_options(quirn_gui_tests PRIVATE ${QUIRN_WARNINGS})
  gtest_discover_tests(quirn_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${QUIRN_TEST_DISPLAY}")
endif()

# Fuzz targets for the state, snapshot, MIDI file, parameter text, settings file and user-theme text
# readers, the Launchpad and OSC input and the accessibility value texts (libFuzzer, with
# address and undefined-behaviour sanitizers). They need clang and its libFuzzer runtime, so they
# live in a build of their own: CC=clang CXX=clang++ cmake -DQUIRN_FUZZ=ON -DQUIRN_BUILD_TESTS=OFF,
# building only the quirn_fuzz_* targets (scripts/fuzz.sh does this). Without clang or the runtime
# the option only reports that the targets are skipped.
option(QUIRN_FUZZ "Build the libFuzzer targets (clang and libclang-rt required)" OFF)
if(QUIRN_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput (const uint8_t*, size_t) { return 0; }"
    QUIRN_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)

  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND QUIRN_HAVE_LIBFUZZER)
    set(QUIRN_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    # Everything the readers reach is instrumented, JUCE's XML parser included, and the CLAP
    # adapter and host through which the parameter texts are fuzzed.
    foreach(lib quirn_juce quirn_plugin quirn_clap_adapter quirn_hostlib)
      target_compile_options(${lib} PRIVATE ${QUIRN_SANITIZE} -fsanitize=fuzzer-no-link)
    endforeach()
    target_link_options(quirn_juce INTERFACE -fsanitize=address,undefined)

    enable_testing()
    set(QUIRN_FUZZ_TARGETS state snapshot midi_import param_text launchpad_input osc_input settings_file
                           theme_text a11y_values)
    foreach(name ${QUIRN_FUZZ_TARGETS})
      set(dict -dict=${CMAKE_SOURCE_DIR}/fuzz/quirn.dict)
      if(name STREQUAL "state")
        set(source ${CMAKE_SOURCE_DIR}/fuzz/StateFuzzer.cpp)
      elseif(name STREQUAL "midi_import")
        # The MIDI file importer takes bytes, not XML: its seeds carry the chunk tags.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_midi_import.cpp)
        set(dict "")
      elseif(name STREQUAL "launchpad_input")
        # Raw MIDI into the Launchpad's input callback, then the controller on the message thread.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_launchpad_input.cpp)
        set(dict "")
      elseif(name STREQUAL "osc_input")
        # Whole UDP datagrams through the framework's OSC receiver into the monome grid.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_osc_input.cpp)
        set(dict "")
      elseif(name STREQUAL "settings_file")
        # The per-user settings file, read again by the processor.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_settings_file.cpp)
      elseif(name STREQUAL "theme_text")
        # The user themes' text in the settings file: parsed, written and parsed again.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_theme_text.cpp)
        set(dict "")
      elseif(name STREQUAL "a11y_values")
        # Texts a screen reader sets on every value element of the editor's accessibility layer.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_a11y_values.cpp)
        set(dict "")
      elseif(name STREQUAL "param_text")
        # Parameter texts through the CLAP params extension of the adapter around the processor.
        set(source ${CMAKE_SOURCE_DIR}/fuzz/fuzz_param_text.cpp)
        set(dict "")
      else()
        set(source ${CMAKE_SOURCE_DIR}/fuzz/SnapshotFuzzer.cpp)
      endif()
      add_executable(quirn_fuzz_${name} ${source})
      target_link_libraries(quirn_fuzz_${name} PRIVATE quirn_plugin)
      if(name STREQUAL "param_text")
        target_link_libraries(quirn_fuzz_${name} PRIVATE quirn_clap_adapter quirn_hostlib)
      endif()
      target_compile_options(quirn_fuzz_${name} PRIVATE ${QUIRN_WARNINGS} ${QUIRN_SANITIZE} -fsanitize=fuzzer)
      target_link_options(quirn_fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)

      # A short run for CI: seeds first, then 20 s of fuzzing ("ctest -L fuzz" in this build).
      # The display rule of the unit tests: one no server is ever started on, so a target that
      # builds editor parts never reaches the ":0.0" the framework falls back on without DISPLAY
      # (another program's server, which may go away mid-run).
      set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
      add_test(NAME fuzz_${name}_seeds
               COMMAND ${CMAKE_COMMAND} -E env QUIRN_FUZZ_SEEDS=${corpus} $<TARGET_FILE:quirn_fuzz_${name}>)
      set_tests_properties(fuzz_${name}_seeds PROPERTIES FIXTURES_SETUP fuzz_${name} LABELS fuzz
                                                         ENVIRONMENT "DISPLAY=:32767")
      add_test(NAME fuzz_${name}_smoke
               COMMAND $<TARGET_FILE:quirn_fuzz_${name}> -max_total_time=20 ${dict}
                       -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-${name}- ${corpus})
      set_tests_properties(fuzz_${name}_smoke PROPERTIES FIXTURES_REQUIRED fuzz_${name} LABELS fuzz TIMEOUT 180
                                                         ENVIRONMENT "DISPLAY=:32767")
    endforeach()
  else()
    message(STATUS "QUIRN_FUZZ: clang with its libFuzzer runtime not found; fuzz targets skipped")
  endif()
endif()

# The benchmarks (Google Benchmark); not part of the tests. scripts/bench.sh runs them.
# ClapBench drives the built Quirn.clap through the headless host (and the adapter around a probe
# processor for the floor).
file(GLOB QUIRN_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
find_package(benchmark QUIET)
if(benchmark_FOUND)
  # The sound library's error lines are left out here too (tests/support/QuietAlsa.cpp).
  add_executable(quirn_bench ${QUIRN_BENCH_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/QuietAlsa.cpp)
  target_link_libraries(quirn_bench PRIVATE quirn_plugin quirn_clap_adapter quirn_hostlib benchmark::benchmark)
  target_compile_options(quirn_bench PRIVATE ${QUIRN_WARNINGS})
  target_compile_definitions(quirn_bench PRIVATE QUIRN_CLAP_PATH="$<TARGET_FILE:QuirnClap>")
  set_target_properties(quirn_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(quirn_bench QuirnClap)
endif()
