//===- core/glsl_fe/llvm_codegen/OrvIntrinsicTables.h - Encoded catalogue -===//
//
// The GPU intrinsic catalogue in encoded form, derived at compile time
// from the rows of OrvIntrinsicCatalogue.def, in the scheme of LLVM's own
// generated intrinsic tables:
//
// - OrvIntrinsicNameTable: the full names by index (id - 4184), entry 0
//   "not_intrinsic";
// - OrvIntrinsicSignatureTable: one word per intrinsic (by id - 4185);
//   with bit 31 clear the whole signature as 4-bit codes, lowest nibble
//   first, ending after the highest non-zero nibble; with bit 31 set the
//   offset of the signature in OrvIntrinsicLongSignatureTable;
// - OrvIntrinsicLongSignatureTable: one code per byte, each signature
//   ended by a 0 that is not argument information, identical signatures
//   sharing one offset, the table's last byte 255;
// - OrvIntrinsicAttributeTable: the attribute kind per intrinsic (by
//   id - 4185): 1 readnone, 2 nounwind alone, 3 readonly, 4 noduplicate,
//   each with nounwind.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICTABLES_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICTABLES_H

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <cstdint>

namespace qa {

/// Bit 31 of a signature word: the word holds a long-table offset.
constexpr uint32_t kOrvLongSignatureFlag = 0x80000000u;

/// The signature codes: each makes one descriptor, some read further codes
/// (argument information, an address space, element, pointee or member
/// types).
enum OrvSignatureCode : uint8_t {
  kCodeVoid = 0,
  kCodeI1 = 1,
  kCodeI8 = 2,
  kCodeI16 = 3,
  kCodeI32 = 4,
  kCodeI64 = 5,
  kCodeHalf = 6,
  kCodeFloat = 7,
  kCodeDouble = 8,
  kCodeVector2 = 9,
  kCodeVector4 = 10,
  kCodeVector8 = 11,
  kCodeVector16 = 12,
  kCodeVector32 = 13,
  kCodePointer = 14,
  kCodeArgument = 15,
  kCodeVector64 = 16,
  kCodeMmx = 17,
  kCodeMetadata = 18,
  kCodeEmptyStruct = 19,
  kCodeStruct2 = 20,
  kCodeStruct3 = 21,
  kCodeStruct4 = 22,
  kCodeStruct5 = 23,
  kCodeExtendArgument = 24,
  kCodeTruncateArgument = 25,
  kCodeAddressSpacePointer = 26,
  kCodeVector1 = 27,
  kCodeVarArg = 28,
  kCodeHalfVectorArgument = 29,
  kCodeSameVectorWidthArgument = 30,
  kCodePointerToArgument = 31,
};

/// Attribute kinds of OrvIntrinsicAttributeTable.
enum class OrvAttributeKind : uint8_t { ReadNone = 1, NoUnwind = 2, ReadOnly = 3, NoDuplicate = 4 };

extern const char *const OrvIntrinsicNameTable[kOrvIntrinsicCount + 1];
extern const uint32_t OrvIntrinsicSignatureTable[kOrvIntrinsicCount];
extern const uint8_t OrvIntrinsicAttributeTable[kOrvIntrinsicCount];
/// The long signatures; OrvIntrinsicLongSignatureTableSize bytes.
extern const uint8_t *const OrvIntrinsicLongSignatureTable;
extern const uint32_t OrvIntrinsicLongSignatureTableSize;

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICTABLES_H
