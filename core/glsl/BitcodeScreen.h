//===- core/glsl/BitcodeScreen.h - Structural check of untrusted bitcode --===//
//
// The bitcode of a record comes from outside the process. The bitstream
// layer of the LLVM reader stops the whole process, instead of failing the
// parse, on some malformed abbreviations (no operands, an unknown encoding,
// a field wider than a word, an array in the wrong place or of literal
// elements, an undefined
// abbreviation id). screenBitcode walks the whole bitstream first, with the
// same rules, so that such bytes fail the read instead: every block, its
// declared length, every abbreviation and every record.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_BITCODESCREEN_H
#define QA_CORE_GLSL_BITCODESCREEN_H

#include <cstddef>
#include <cstdint>

namespace qa {

/// True when \p bytes are a raw bitcode stream (magic "BC" 0xC0DE, no
/// wrapper) whose blocks, abbreviations and records are all well formed
/// and whose blocks end exactly where their lengths say.
bool screenBitcode(const uint8_t *bytes, size_t length);

} // namespace qa

#endif // QA_CORE_GLSL_BITCODESCREEN_H
