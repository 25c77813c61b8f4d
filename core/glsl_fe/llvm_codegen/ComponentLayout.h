//===- core/glsl_fe/llvm_codegen/ComponentLayout.h - Values as components -===//
//
// Between the handlers of the IR generator every GLSL value travels as a
// ComponentVector: one LLVM scalar per flattened component, or one pointer
// per component when the caller asked for addresses. This header fixes the
// flattening order, the helpers that count and locate components in a
// GlslType, the value classes by which handlers choose LLVM types, and the
// scalar conversions done before stores and output writes.
//
// Flattening order: a scalar is one component; a vector of n is 0 .. n-1; a
// matrix of C columns and R rows is column-major (column c, row r at
// c * R + r); an array is its elements one after another; a structure or
// block is its members in declaration order; an array of block instances is
// its instances one after another.
//
// The counting helpers are pure functions of their arguments. The
// conversions emit through the given builder, which folds constants, and
// return their input unchanged when its type already matches.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_COMPONENTLAYOUT_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_COMPONENTLAYOUT_H

#include "core/glsl_fe/types/GlslType.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>

#include <cstdint>

namespace qa {

/// The components of one GLSL value.
struct ComponentVector {
  llvm::SmallVector<llvm::Value *, 16> values;
  /// 1 when the caller wants one pointer per component (an l-value).
  uint8_t addressRequest = 0;

  uint32_t size() const { return uint32_t(values.size()); }
  llvm::Value *&operator[](uint32_t i) { return values[i]; }
  llvm::Value *operator[](uint32_t i) const { return values[i]; }
};

/// Interpolation modes an AccessPath can carry.
enum class InterpolationMode : uint8_t { None = 0, Centroid = 7, Sample = 8, Offset = 9 };

/// Index values selecting part of a value, outermost first.
struct AccessPath {
  llvm::SmallVector<llvm::Value *, 4> indices;
  InterpolationMode interpolation = InterpolationMode::None;
  llvm::Value *interpolationArguments[2] = {nullptr, nullptr};

  /// True when every index is a ConstantInt.
  bool isConstant() const;
};

/// How handlers treat a value: chooses its LLVM type and instructions.
enum class ValueClass : uint8_t {
  None = 0,
  Float = 1,        ///< float
  Half = 2,         ///< half
  Double = 3,       ///< double
  Int = 4,          ///< i32
  Uint = 5,         ///< i32
  Int16 = 6,        ///< i16
  Uint16 = 7,       ///< i16
  Sampler = 8,      ///< i32
  BufferSampler = 9,///< i32
  AtomicCounter = 10,///< i32
  Image = 11,       ///< i32
  Bool = 12,        ///< i1
};

/// 2 for 16-bit storage (half or i16), 3 for full width; 0 means no class
/// yet (a constant whose class comes from the other operand).
using PrecisionClass = uint8_t;
constexpr PrecisionClass kNoPrecisionClass = 0;
constexpr PrecisionClass kLowPrecisionClass = 2;
constexpr PrecisionClass kFullPrecisionClass = 3;

//===-- Counting and locating components ----------------------------------===//

/// Components of one element: for a structure or block the sum of
/// countTotalComponents over its members, else rows times columns.
uint32_t countScalarComponents(const GlslType &type);
/// countScalarComponents times the product of the type's own array sizes;
/// 0 when one of them is unsized.
uint32_t countTotalComponents(const GlslType &type);
/// The basic type of the scalar component at flat \p index.
BasicType componentBasicType(const GlslType &type, uint32_t index);
/// The flat index of the first component that the constant \p indices
/// address, taken in order.
uint32_t flatComponentOffset(const GlslType &type, const uint32_t *indices, uint32_t count);

/// Gives \p vector countTotalComponents(type) null entries and the address
/// request.
void initComponentVector(ComponentVector &vector, const GlslType &type, uint8_t addressRequest);
/// Shrinks to \p n, or grows to \p n with null entries.
void resizeComponentVector(ComponentVector &vector, uint32_t n);
/// out[i] = in[i / a + b * (i % a)] for every i of \p out; safe when \p out
/// and \p in are the same vector.
void transposeComponents(ComponentVector &out, const ComponentVector &in, uint32_t a, uint32_t b);
/// True when a value is not an LLVM Constant.
bool hasNonConstant(const ComponentVector &values);
/// The register of member \p member of the structure (basic type 85) or
/// block (86) variable \p registerId, from the process-wide member register
/// maps (0 when none is recorded); any other basic type keeps the register.
uint32_t resolveRegisterIndex(uint32_t basicType, uint32_t registerId, uint32_t member);

//===-- Value classes -----------------------------------------------------===//

/// The class of a basic type code at a precision class.
ValueClass valueClassOf(uint32_t basicType, PrecisionClass precision);
/// For a pointer, of its element type: 2 for i16 and half, else 3.
PrecisionClass precisionClassOf(const llvm::Type *type);
/// The class of a binary operation on A and B. A constant operand whose
/// class is 0 receives the result.
PrecisionClass combinePrecisionClasses(PrecisionClass &classA, bool aIsConstant, uint8_t precisionA,
                                       PrecisionClass &classB, bool bIsConstant, uint8_t precisionB);

//===-- Conversions -------------------------------------------------------===//

/// i32 unchanged; floating: fptosi; i16: sext; any other type: null.
llvm::Value *toInt32(llvm::IRBuilder<> &builder, llvm::Value *value);
/// Converts \p value to the element type of \p destination for a store of
/// class \p valueClass; null for the classes that cannot be stored so.
llvm::Value *convertForStore(llvm::IRBuilder<> &builder, llvm::Value *destination, ValueClass valueClass,
                             llvm::Value *value);
/// Converts \p value to the LLVM type of \p valueClass; null when the class
/// admits no conversion and the type differs.
llvm::Value *convertToValueClass(llvm::IRBuilder<> &builder, ValueClass valueClass, llvm::Value *value);
/// The 32-bit float bits of \p value; null for types without them.
llvm::Value *toFloatBits(llvm::IRBuilder<> &builder, llvm::Value *value, bool isUnsigned);
/// toFloatBits, skipping null values and values already of type float.
llvm::Value *toFloatBitsIfNeeded(llvm::IRBuilder<> &builder, llvm::Value *value, bool isUnsigned);
/// toFloatBitsIfNeeded on four values in place.
void toFloatBits4(llvm::IRBuilder<> &builder, llvm::Value *values[4], bool isUnsigned);

/// The element type of an output write and its class index (half 0, float
/// 1, double 2).
struct OutputComponentType {
  llvm::Type *type;
  int32_t classIndex;
};
/// Converts each non-null value of \p values in place for an output write;
/// the type is that of the last converted value, float when none.
OutputComponentType toOutputComponents(llvm::IRBuilder<> &builder, llvm::Value *values[4]);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_COMPONENTLAYOUT_H
