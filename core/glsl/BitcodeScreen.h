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
// A well-formed bitstream can still carry IR the reader is not safe
// against: damaged type or value tables make it dereference null or
// allocate without bound. The driver therefore writes its modules with the
// writer's module hash (a SHA-1 digest of the module block), and
// screenHashedModule refuses a module whose digest does not match, so that
// damaged bytes never reach the IR reader. The digest guards against
// damage, not against a forger, who can compute it too; and it covers the
// module block only: the string table of global names after it is not
// covered, and damage there renames globals.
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

/// screenBitcode, and the stream holds exactly one top-level module block
/// whose last record is its hash, on a word boundary, matching the SHA-1
/// digest of the block's contents before it.
bool screenHashedModule(const uint8_t *bytes, size_t length);

} // namespace qa

#endif // QA_CORE_GLSL_BITCODESCREEN_H
