# Target helpers shared by every folder.
#
#   qa_driver_library(<name> SOURCES ... [DEPS ...] [LLVM] [PRECOMPILE <header>...])
#       A static library of the driver: position independent, hidden
#       visibility, no exceptions, no RTTI. Linked whole into qa7m2_dri.so.1.
#       The sources are compiled in unity batches (QA_UNITY_DRIVER below).
#       PRECOMPILE adds outside headers (LLVM's) that nearly every source of
#       the library includes to its precompiled standard headers.
#   qa_platform_library(<name> [SHARED|STATIC] SOURCES ... [DEPS ...] [OUTPUT_NAME n] [LLVM])
#       A platform stand-in (never linked into the driver).
#   qa_test(<name> SOURCES ... [LIBS ...] [LLVM] [DRIVER] [THREADED])
#       A GoogleTest executable registered with CTest. DRIVER makes the test
#       a loader host: it exports the platform dispatch layer and the
#       simulated kernel, and knows where the driver library is. THREADED
#       marks a test that runs code on more than one thread: it carries the
#       CTest label "threaded" and belongs to the target qa_threaded_tests,
#       which a ThreadSanitizer build (QA_TSAN) builds and runs alone.
#       The sources are compiled in unity batches (QA_UNITY_TESTS below).
#   qa_bench(<name> SOURCES ... [LIBS ...])
#       A Google Benchmark program. Every one belongs to the target
#       qa_benchmarks, which builds the benchmarks and what they load, and
#       nothing else. Timed in the benchmark build (no sanitizers); the
#       checked build runs each once to see that it still runs. One program
#       per benchmark folder, its sources in unity batches (QA_UNITY_TESTS),
#       unless a benchmark changes what the whole process does.
#   qa_use_llvm(<target>)
#       LLVM 14 headers and the shared libLLVM-14, only where needed.
#   qa_exact_float(<source>...)
#       Sources whose float results are stored bits: no value-changing float
#       optimisation and no fused multiply-adds, under every configuration.

# -DQA_FOLDERS="memory;device" builds only those folders (and their tests),
# for working on a part of the tree while other parts are mid-change.
set(QA_FOLDERS "" CACHE STRING "Folders to build; empty builds everything")

function(qa_folder_enabled folder result)
  set(enabled FALSE)
  if(NOT QA_FOLDERS)
    set(enabled TRUE)
  else()
    foreach(wanted IN LISTS QA_FOLDERS)
      if(folder STREQUAL wanted)
        set(enabled TRUE)
      endif()
    endforeach()
  endif()
  set(${result} ${enabled} PARENT_SCOPE)
endfunction()

# Adds each listed sub-folder of the current folder that has a CMakeLists.txt
# and is enabled; prefix is the folder's path from the top.
function(qa_add_folders prefix)
  foreach(folder IN LISTS ARGN)
    if(prefix)
      set(path ${prefix}/${folder})
    else()
      set(path ${folder})
    endif()
    qa_folder_enabled(${path} enabled)
    if(enabled AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDRM REQUIRED IMPORTED_TARGET libdrm)
find_package(LLVM 14 REQUIRED CONFIG PATHS /usr/lib/llvm-14/lib/cmake/llvm NO_DEFAULT_PATH)
find_package(Threads REQUIRED)
find_package(benchmark REQUIRED)

foreach(header GL/glcorearb.h GL/glext.h GLES2/gl2.h GLES3/gl31.h GLES/gl.h KHR/khrplatform.h)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "Khronos API header ${header} is missing")
  endif()
endforeach()

if(QA_SANITIZE AND QA_TSAN)
  message(FATAL_ERROR "QA_TSAN needs -DQA_SANITIZE=OFF: the two sanitizer runtimes exclude each other")
endif()

# Flags every target of the project gets. Headers outside the tree are
# included as system headers, so -Werror holds the project's own code only.
add_library(qa_common INTERFACE)
target_include_directories(qa_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(qa_common INTERFACE -Wall -Wextra -Wno-unused-parameter
  -fno-strict-aliasing $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
if(QA_WERROR)
  target_compile_options(qa_common INTERFACE -Werror)
endif()
if(QA_TSAN)
  target_compile_options(qa_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qa_common INTERFACE -fsanitize=thread)
endif()
if(QA_SANITIZE)
  target_compile_options(qa_common INTERFACE -fsanitize=address,undefined
    -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qa_common INTERFACE -fsanitize=address,undefined)
endif()
# The sanitized builds are for checking, and their reports need line tables
# only: without the tracking of variable locations GCC compiles the long
# table-driven test bodies several times faster.
if((QA_SANITIZE OR QA_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qa_common INTERFACE -g1)
endif()
# For the same reason the sanitized builds of the default build type
# optimise at -Og: GCC compiles the heaviest instrumented driver sources (the
# dispatch tables, the converter's kernel families) a quarter faster than at
# -O1 and a third faster than at -O2, the tests run no slower, and the
# reports keep every frame.
set(QA_CHECKED_OPTIMIZATION -Og CACHE STRING
  "Optimisation level of the sanitized builds of the RelWithDebInfo build type")
if(QA_SANITIZE OR QA_TSAN)
  foreach(lang C CXX)
    string(REPLACE "-O2" "${QA_CHECKED_OPTIMIZATION}" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
      "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# lld links the large sanitized test programs several times faster than
# the default linker; without it the toolchain's default links.
option(QA_USE_LLD "Link with lld when the toolchain has it" ON)
if(QA_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QA_HAVE_LLD)
  if(QA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The standard headers most driver sources include, precompiled once for
# all driver libraries compiled with the same flags (with or without LLVM's
# definitions): every driver library is compiled in three configurations
# (checked, threads-checked, benchmark), and their parsing is a fifth of a
# driver source's compile time. Only standard headers, so that a source
# still has to include every header of the project it uses. A library that
# adds its own headers (PRECOMPILE) has a precompiled header of its own.
option(QA_PRECOMPILED_HEADERS "Precompile the standard headers of the driver libraries" ON)
set(QA_DRIVER_PRECOMPILED_HEADERS
  <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <new> <algorithm> <atomic>
  <map> <memory> <mutex> <string> <utility> <vector>)

# Flags of the driver's own code.
add_library(qa_driver_options INTERFACE)
target_link_libraries(qa_driver_options INTERFACE qa_common)
# The driver's thread-locals (the current context every GL call reads
# among them) take the initial-exec model: the dynamic loader places them
# in the static thread-local area it keeps for libraries loaded later, and
# each read is one thread-pointer-relative load instead of a call to the
# loader. A dynamically allocated block is also what the sanitizers' leak
# checker must find by a guess about its allocation header, which reads
# garbage for a block that sits at the wrong place in a page.
target_compile_options(qa_driver_options INTERFACE -fvisibility=hidden -ftls-model=initial-exec
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden -fno-exceptions>)

# Compiles the C++ sources of <target> as unity sources of up to <batch>
# sources each. The sources of one library or program share most of what
# they compile (the project's headers and the inline code they
# instantiate), and it is compiled once per batch instead of once per
# source. cmake/UnityCompile.sh splits a batch whose sources cannot share a
# translation unit; a source with its own compile options (qa_exact_float)
# is compiled alone.
function(qa_unity_build target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch}
    CXX_COMPILER_LAUNCHER "sh;${PROJECT_SOURCE_DIR}/cmake/UnityCompile.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
endfunction()

# The driver's sources in unity groups: a driver source's own code is a
# small part of its compile time beside the project headers it shares with
# its library's other sources, and every driver library is compiled in
# three configurations (checked, threads-checked, benchmark). The driver's
# sources are written as translation units of their own, and some pairs
# define file-local functions of the same name: where the two differ in
# their parameters, one translation unit would compile and call the other's.
# cmake/UnityApart.txt lists those pairs (and those that define a variable
# or type of one name, which would not compile together), and such a pair
# never shares a group. -DQA_UNITY_DRIVER=OFF compiles each source alone,
# for example to find a missing include or to refresh that list
# (cmake/UnityApart.sh).
option(QA_UNITY_DRIVER "Compile the driver libraries as unity sources" ON)
set(QA_DRIVER_UNITY_BATCH 8 CACHE STRING "Driver sources in one unity source")
function(qa_driver_unity_build target)
  if(QA_UNITY_DRIVER)
    qa_unity_build(${target} ${QA_DRIVER_UNITY_BATCH})
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    set_property(GLOBAL APPEND PROPERTY QA_DRIVER_UNITY_TARGETS ${target})
  endif()
endfunction()

# Reads cmake/UnityApart.txt into one global property per source: the
# sources it must not share a unity source with.
function(qa_read_unity_apart)
  set(list ${PROJECT_SOURCE_DIR}/cmake/UnityApart.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ ]+" pair "${line}")
    list(GET pair 0 first)
    list(GET pair 1 second)
    set_property(GLOBAL APPEND PROPERTY QA_UNITY_APART_${first} ${second})
    set_property(GLOBAL APPEND PROPERTY QA_UNITY_APART_${second} ${first})
  endforeach()
endfunction()

# Sets <absolute> to the full path of <source> of <target>, and <key> to
# its path from the top of the tree (or of the build tree, for a generated
# source).
function(qa_unity_source_key target source absolute key)
  get_target_property(folder ${target} SOURCE_DIR)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE path)
  set(${absolute} ${path} PARENT_SCOPE)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE generated)
  if(generated)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_BINARY_DIR})
  else()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  endif()
  set(${key} ${path} PARENT_SCOPE)
endfunction()

# Puts each C++ source of <target> into the first of its unity groups that
# has room and holds none of the sources it must stay apart from, in the
# order of the target's sources. A source with options of its own
# (qa_exact_float), kept out of unity sources, kept alone
# (qa_unity_keep_alone) or, in a static library, compiled into a test or
# benchmark program too (that program's own copy must replace the
# library's object, which a unity object holding more would not let it) is
# compiled alone; <alone> lists the last two.
function(qa_group_unity_sources target alone)
  get_target_property(sources ${target} SOURCES)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    get_property(alone GLOBAL PROPERTY QA_UNITY_KEPT_ALONE)
  endif()
  set(groups 0)
  set(members_0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    qa_unity_source_key(${target} ${source} path key)
    get_source_file_property(options ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(skipped ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(options OR skipped OR path IN_LIST alone)
      continue()
    endif()
    get_property(apart GLOBAL PROPERTY QA_UNITY_APART_${key})
    set(chosen -1)
    foreach(group RANGE ${groups})
      list(LENGTH members_${group} size)
      if(size GREATER_EQUAL QA_DRIVER_UNITY_BATCH)
        continue()
      endif()
      set(clash FALSE)
      foreach(other IN LISTS apart)
        if(other IN_LIST members_${group})
          set(clash TRUE)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${group})
        break()
      endif()
    endforeach()
    if(chosen EQUAL -1)
      math(EXPR groups "${groups} + 1")
      set(chosen ${groups})
      set(members_${chosen})
    endif()
    list(APPEND members_${chosen} ${key})
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${chosen})
  endforeach()
endfunction()

# Keeps the given driver sources (paths from the top of the tree) out of
# the unity groups: a test or benchmark program wraps a function they
# define (-Wl,--wrap), which catches only the calls from other objects.
function(qa_unity_keep_alone)
  foreach(source IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY QA_UNITY_KEPT_ALONE ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
endfunction()

# Run once every folder has added its libraries, tests and benchmarks.
function(qa_group_driver_unity_sources)
  qa_read_unity_apart()
  get_property(tests GLOBAL PROPERTY QA_TESTS)
  get_property(benches GLOBAL PROPERTY QA_BENCHMARKS)
  get_property(alone GLOBAL PROPERTY QA_UNITY_KEPT_ALONE)
  foreach(program IN LISTS tests benches)
    get_target_property(sources ${program} SOURCES)
    foreach(source IN LISTS sources)
      qa_unity_source_key(${program} ${source} path key)
      list(APPEND alone ${path})
    endforeach()
  endforeach()
  get_property(targets GLOBAL PROPERTY QA_DRIVER_UNITY_TARGETS)
  foreach(target IN LISTS targets)
    qa_group_unity_sources(${target} "${alone}")
  endforeach()
endfunction()
if(QA_UNITY_DRIVER)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qa_group_driver_unity_sources)
endif()

function(qa_use_llvm target)
  target_include_directories(${target} SYSTEM PUBLIC ${LLVM_INCLUDE_DIRS})
  target_compile_definitions(${target} PUBLIC ${LLVM_DEFINITIONS})
  target_link_libraries(${target} PUBLIC LLVM)
endfunction()

function(qa_exact_float)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "-fno-fast-math;-ffp-contract=off")
endfunction()

function(qa_driver_library name)
  cmake_parse_arguments(A "LLVM" "" "SOURCES;DEPS;PRECOMPILE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC qa_driver_options ${A_DEPS})
  qa_driver_unity_build(${name})
  if(QA_PRECOMPILED_HEADERS)
    if(A_PRECOMPILE)
      target_precompile_headers(${name} PRIVATE ${QA_DRIVER_PRECOMPILED_HEADERS} ${A_PRECOMPILE})
    else()
      set_property(GLOBAL APPEND PROPERTY QA_DRIVER_LIBS_SHARING_HEADERS ${name})
    endif()
    if(CCACHE_PROGRAM)
      target_compile_options(${name} PRIVATE -fpch-preprocess)
    endif()
  endif()
  if(A_LLVM)
    qa_use_llvm(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY QA_DRIVER_LIBS ${name})
endfunction()

# The library whose precompiled header the driver libraries of one kind
# reuse: one empty source compiled with exactly their flags.
function(qa_driver_headers_library kind)
  set(name qa_driver_headers_${kind})
  set(source ${PROJECT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The driver libraries' precompiled headers are built beside this.\n")
  endif()
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE qa_driver_options)
  if(kind MATCHES "_llvm")
    qa_use_llvm(${name})
  endif()
  target_precompile_headers(${name} PRIVATE ${QA_DRIVER_PRECOMPILED_HEADERS})
  if(CCACHE_PROGRAM)
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Run once every folder has added its libraries and their dependencies.
function(qa_share_driver_headers)
  get_property(libs GLOBAL PROPERTY QA_DRIVER_LIBS_SHARING_HEADERS)
  foreach(lib IN LISTS libs)
    qa_flag_kind(${lib} kind)
    if(NOT TARGET qa_driver_headers_${kind})
      qa_driver_headers_library(${kind})
    endif()
    target_precompile_headers(${lib} REUSE_FROM qa_driver_headers_${kind})
  endforeach()
endfunction()
if(QA_PRECOMPILED_HEADERS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qa_share_driver_headers)
endif()

function(qa_platform_library name)
  cmake_parse_arguments(A "SHARED;STATIC;LLVM" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC qa_common ${A_DEPS})
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${A_OUTPUT_NAME} SUFFIX ""
      LIBRARY_OUTPUT_DIRECTORY ${QA_RUNTIME_DIR})
  endif()
  if(A_LLVM)
    qa_use_llvm(${name})
  endif()
endfunction()

# Every shared library a loader host dlopens lands in one folder.
set(QA_RUNTIME_DIR ${PROJECT_BINARY_DIR}/lib)
file(MAKE_DIRECTORY ${QA_RUNTIME_DIR})

# Test programs are compiled as unity sources of up to QA_TEST_UNITY_BATCH
# test sources each: the test sources of one program share most of what
# they compile (the test framework, the fixtures, the driver's headers and
# the inline code they instantiate), and it is compiled once per batch
# instead of once per source. cmake/UnityCompile.sh splits a batch whose
# sources cannot share a translation unit.
option(QA_UNITY_TESTS "Compile the test and benchmark programs as unity sources" ON)
set(QA_TEST_UNITY_BATCH 8 CACHE STRING "Test or benchmark sources in one unity source")

# The test framework's header and the standard headers, precompiled once for
# all test programs of one kind: parsing them was a quarter to a third of
# each test source's compile time. Test programs compile with one of a few
# sets of flags that a precompiled header must match (exceptions on, or off
# and hidden visibility as the driver's code has it, for those that use
# driver libraries; with or without LLVM's definitions); each set has its
# own.
option(QA_TEST_PRECOMPILED_HEADERS "Precompile the test framework's headers once for all test programs" ON)
set(QA_TEST_PRECOMPILED_HEADER_LIST
  <gtest/gtest.h> <algorithm> <array> <atomic> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <map> <memory> <mutex> <string> <thread> <utility> <vector>)
# The test programs that read LLVM's IR themselves (qa_test(... LLVM)) have
# their own kinds, whose precompiled headers add LLVM's IR headers: parsing
# them was two thirds of those sources' compile time, and loading them costs
# every other test source more than it saves.
set(QA_TEST_PRECOMPILED_LLVM_HEADER_LIST
  <llvm/ADT/SmallVector.h> <llvm/IR/Constants.h> <llvm/IR/IRBuilder.h> <llvm/IR/InstIterator.h>
  <llvm/IR/Instructions.h> <llvm/IR/LLVMContext.h> <llvm/IR/Module.h> <llvm/IR/Verifier.h>
  <llvm/Support/raw_ostream.h>)

# Test and benchmark bodies are not checked for null or misaligned pointer
# uses: in GCC's unoptimised code those two checks are a third of a test
# source's compile time, and they would only find faults of the test's own
# code (a null dereference there still stops the program with the address
# sanitizer's report). The driver and the platform stand-ins keep every
# check.
function(qa_unchecked_pointer_use name)
  if(QA_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=alignment,null)
  endif()
endfunction()

# The tests marked THREADED, built together by qa_threaded_tests.
add_custom_target(qa_threaded_tests)

# Options every test program compiles with, whatever it links.
function(qa_test_compile_options name)
  # Test bodies are long tables of cases that run in moments; optimising
  # them under a sanitizer costs several times their compile time and buys
  # nothing. The driver code they call keeps the build's optimisation.
  if(QA_SANITIZE OR QA_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  qa_unchecked_pointer_use(${name})
  # GCC takes the test sources a unity source includes for headers, and a
  # fixture in a test source's unnamed namespace for a header's type whose
  # linkage differs between translation units.
  if(QA_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Sets <result> to the kind of flags the target <name> (a test program or a
# driver library) compiles with: "driver" when it or a library it compiles
# against carries the driver's options (no exceptions), "plain" otherwise,
# then "_llvm" with LLVM's definitions and "_ir" when a test program reads
# LLVM's IR itself. Walks the usage requirements the target inherits: every
# library it links, then what each passes on (not what it only links).
function(qa_flag_kind name result)
  get_target_property(pending ${name} LINK_LIBRARIES)
  get_target_property(definitions ${name} COMPILE_DEFINITIONS)
  get_target_property(options ${name} COMPILE_OPTIONS)
  set(seen)
  while(pending)
    list(POP_FRONT pending lib)
    string(REGEX REPLACE "^\\$<TARGET_NAME_IF_EXISTS:(.+)>$" "\\1" lib "${lib}")
    if(lib MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${lib} ${property})
      if(NOT value)
        continue()
      endif()
      if(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
        list(APPEND definitions ${value})
      elseif(property STREQUAL "INTERFACE_COMPILE_OPTIONS")
        list(APPEND options ${value})
      else()
        list(APPEND pending ${value})
      endif()
    endforeach()
  endwhile()
  set(kind plain)
  if("${options}" MATCHES "-fno-exceptions")
    set(kind driver)
  endif()
  if("${definitions}" MATCHES "__STDC_CONSTANT_MACROS")
    string(APPEND kind _llvm)
    get_target_property(reads_ir ${name} QA_TEST_READS_LLVM_IR)
    if(reads_ir)
      string(APPEND kind _ir)
    endif()
  endif()
  set(${result} ${kind} PARENT_SCOPE)
endfunction()

# The program whose precompiled header the test programs of one kind reuse:
# it compiles one empty source with exactly their flags.
function(qa_test_headers_program kind)
  set(name qa_test_headers_${kind})
  set(source ${PROJECT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The test programs' precompiled headers are built beside this.\n")
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE qa_common GTest::gtest GTest::gtest_main Threads::Threads)
  if(kind MATCHES "^driver")
    target_link_libraries(${name} PRIVATE qa_driver_options)
  endif()
  set(headers ${QA_TEST_PRECOMPILED_HEADER_LIST})
  if(kind MATCHES "_llvm")
    qa_use_llvm(${name})
  endif()
  if(kind MATCHES "_ir$")
    list(APPEND headers ${QA_TEST_PRECOMPILED_LLVM_HEADER_LIST})
  endif()
  qa_test_compile_options(${name})
  target_precompile_headers(${name} PRIVATE ${headers})
  if(CCACHE_PROGRAM)
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Run once every folder has added its tests (and their libraries).
function(qa_share_test_headers)
  get_property(tests GLOBAL PROPERTY QA_TESTS)
  foreach(test IN LISTS tests)
    qa_flag_kind(${test} kind)
    if(NOT TARGET qa_test_headers_${kind})
      qa_test_headers_program(${kind})
    endif()
    target_precompile_headers(${test} REUSE_FROM qa_test_headers_${kind})
    if(CCACHE_PROGRAM)
      target_compile_options(${test} PRIVATE -fpch-preprocess)
    endif()
  endforeach()
endfunction()
if(QA_TEST_PRECOMPILED_HEADERS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qa_share_test_headers)
endif()

function(qa_test name)
  cmake_parse_arguments(A "LLVM;DRIVER;THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qa_common ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # The value OGL_userName must match, so tests can grant themselves
  # setting overrides as a configured user does.
  target_compile_definitions(${name} PRIVATE "QA_SETTINGS_ACCESS_VALUE=\"${QA_SETTINGS_ACCESS_VALUE}\"")
  qa_test_compile_options(${name})
  if(QA_UNITY_TESTS)
    qa_unity_build(${name} ${QA_TEST_UNITY_BATCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY QA_TESTS ${name})
  if(A_LLVM)
    qa_use_llvm(${name})
    set_target_properties(${name} PROPERTIES QA_TEST_READS_LLVM_IR ON)
  endif()
  if(A_DRIVER)
    target_link_libraries(${name} PRIVATE qa_loader_host)
    add_dependencies(${name} qa_driver_runtime)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QA_RUNTIME_DIR=${QA_RUNTIME_DIR};LD_LIBRARY_PATH=${QA_RUNTIME_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1"
    TIMEOUT 600)
  if(A_THREADED)
    set_property(TEST ${name} APPEND PROPERTY LABELS threaded)
    add_dependencies(qa_threaded_tests ${name})
  endif()
endfunction()

# The benchmark programs and what they load, built together by
# qa_benchmarks (./build.sh bench, and CI's run of each one).
add_custom_target(qa_benchmarks)

# Options every benchmark program compiles with, whatever it links.
function(qa_bench_compile_options name)
  # A sanitized build runs each benchmark only for a moment, to see that it
  # still runs: optimising its own loop buys nothing there. The driver code
  # it calls keeps the build's level.
  if(QA_SANITIZE OR QA_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  qa_unchecked_pointer_use(${name})
  # As for the test programs' unity sources.
  if(QA_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(qa_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qa_common ${A_LIBS} benchmark::benchmark_main Threads::Threads)
  qa_bench_compile_options(${name})
  if(QA_UNITY_TESTS)
    qa_unity_build(${name} ${QA_TEST_UNITY_BATCH})
  endif()
  add_dependencies(qa_benchmarks ${name})
  set_property(GLOBAL APPEND PROPERTY QA_BENCHMARKS ${name})
endfunction()

# The benchmark framework's header and the standard headers, precompiled
# once for all benchmark programs of one kind of flags (as the test
# programs' are): parsing them was three quarters of a benchmark source's
# compile time in the checked build.
option(QA_BENCH_PRECOMPILED_HEADERS "Precompile the benchmark framework's headers once for all benchmark programs" ON)
set(QA_BENCH_PRECOMPILED_HEADER_LIST <benchmark/benchmark.h> ${QA_DRIVER_PRECOMPILED_HEADERS})

# The program whose precompiled header the benchmark programs of one kind
# reuse: it compiles one empty source with exactly their flags.
function(qa_bench_headers_program kind)
  set(name qa_bench_headers_${kind})
  set(source ${PROJECT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The benchmark programs' precompiled headers are built beside this.\n")
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE qa_common benchmark::benchmark_main Threads::Threads)
  if(kind MATCHES "^driver")
    target_link_libraries(${name} PRIVATE qa_driver_options)
  endif()
  if(kind MATCHES "_llvm")
    qa_use_llvm(${name})
  endif()
  qa_bench_compile_options(${name})
  target_precompile_headers(${name} PRIVATE ${QA_BENCH_PRECOMPILED_HEADER_LIST})
  if(CCACHE_PROGRAM)
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Run once every folder has added its benchmarks (and their libraries).
function(qa_share_bench_headers)
  get_property(benches GLOBAL PROPERTY QA_BENCHMARKS)
  foreach(bench IN LISTS benches)
    qa_flag_kind(${bench} kind)
    if(NOT TARGET qa_bench_headers_${kind})
      qa_bench_headers_program(${kind})
    endif()
    target_precompile_headers(${bench} REUSE_FROM qa_bench_headers_${kind})
    if(CCACHE_PROGRAM)
      target_compile_options(${bench} PRIVATE -fpch-preprocess)
    endif()
  endforeach()
endfunction()
if(QA_BENCH_PRECOMPILED_HEADERS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qa_share_bench_headers)
endif()
