# LLVM IR kept as .ll text in the tree and needed as bitcode by the driver:
# qa_embed_bitcode(<target> <symbol> <file.ll>) assembles the file with
# LLVM 14's llvm-as at build time and compiles the bitcode into <target> as
#   extern const unsigned char <symbol>[];
#   extern const unsigned long long <symbol>Size;
# in namespace qa. A .ll that does not assemble fails the build.

# Run as a script (-P) by the build step, this file writes the bitcode file
# INPUT as the byte array SYMBOL into OUTPUT.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  file(WRITE ${OUTPUT}
    "// Generated from LLVM IR by qa_embed_bitcode; do not edit.\n"
    "namespace qa {\n"
    "extern const unsigned char ${SYMBOL}[];\n"
    "extern const unsigned long long ${SYMBOL}Size;\n"
    "alignas(4) const unsigned char ${SYMBOL}[] = {\n  ${bytes}\n};\n"
    "const unsigned long long ${SYMBOL}Size = ${size};\n"
    "} // namespace qa\n")
  return()
endif()

find_program(QA_LLVM_AS llvm-as HINTS ${LLVM_TOOLS_BINARY_DIR} /usr/lib/llvm-14/bin NO_DEFAULT_PATH)
if(NOT QA_LLVM_AS)
  message(FATAL_ERROR "LLVM 14's llvm-as is needed to assemble the driver's .ll sources")
endif()
set(QA_EMBED_BITCODE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qa_embed_bitcode target symbol source)
  get_filename_component(input ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_bitcode)
  set(bitcode ${dir}/${symbol}.bc)
  set(generated ${dir}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${QA_LLVM_AS} ${input} -o ${bitcode}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${bitcode} -DOUTPUT=${generated} -DSYMBOL=${symbol}
            -P ${QA_EMBED_BITCODE_SCRIPT}
    DEPENDS ${input} ${QA_EMBED_BITCODE_SCRIPT}
    COMMENT "Assembling ${source} into ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
  set_source_files_properties(${generated} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
