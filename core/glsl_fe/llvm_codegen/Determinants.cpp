//===- core/glsl_fe/llvm_codegen/Determinants.cpp - Matrix determinants ---===//
//
// The determinant of a 2 x 2, 3 x 3 or 4 x 4 matrix, written out as fixed
// sums of products. The evaluation order is part of the result: products of
// three factors are (a * b) * c and sums run left to right, so that the
// value does not depend on how the back end might reorder. The builder
// folds constant elements.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

namespace qa {

namespace {

/// Elements of the input array per column, whatever the matrix size.
constexpr uint32_t kElementsPerColumn = 4;

/// The 3 x 3 expansion: three added products, then three subtracted.
constexpr uint8_t kThreeByThreeTerms[6][3] = {{0, 5, 10}, {1, 6, 8}, {2, 4, 9}, {0, 6, 9}, {2, 5, 8}, {1, 4, 10}};

/// The 4 x 4 expansion by 2 x 2 minors of the first two and the last two
/// rows: each term is (a b - c d)(e f - g h), the negative terms written
/// with swapped differences.
constexpr uint8_t kFourByFourTerms[6][8] = {
    {0, 5, 1, 4, 10, 15, 11, 14}, {2, 4, 0, 6, 9, 15, 11, 13}, {0, 7, 3, 4, 9, 14, 10, 13},
    {1, 6, 2, 5, 8, 15, 11, 12},  {2, 7, 3, 6, 8, 13, 9, 12},  {3, 5, 1, 7, 8, 14, 10, 12},
};

} // namespace

uint32_t CodeGenerator::emitDeterminant(const ComponentVector &matrix, uint32_t size, ComponentVector &out) {
  if (size < 2 || size > 4 || out.size() == 0)
    return kCodeGenUnsupported;
  for (uint32_t column = 0; column < size; ++column)
    for (uint32_t row = 0; row < size; ++row) {
      uint32_t index = column * kElementsPerColumn + row;
      if (index >= matrix.size() || !matrix[index])
        return kCodeGenUnsupported;
    }
  auto e = [&](uint32_t index) { return matrix[index]; };
  auto minor = [&](const uint8_t *k) {
    return builder.CreateFSub(builder.CreateFMul(e(k[0]), e(k[1])), builder.CreateFMul(e(k[2]), e(k[3])));
  };
  llvm::Value *determinant = nullptr;
  if (size == 2) {
    const uint8_t terms[4] = {0, 5, 1, 4};
    determinant = minor(terms);
  } else if (size == 3) {
    for (uint32_t t = 0; t < 6; ++t) {
      const uint8_t *k = kThreeByThreeTerms[t];
      llvm::Value *product = builder.CreateFMul(builder.CreateFMul(e(k[0]), e(k[1])), e(k[2]));
      if (!determinant)
        determinant = product;
      else
        determinant = t < 3 ? builder.CreateFAdd(determinant, product) : builder.CreateFSub(determinant, product);
    }
  } else {
    for (const uint8_t *k : kFourByFourTerms) {
      llvm::Value *term = builder.CreateFMul(minor(k), minor(k + 4));
      determinant = determinant ? builder.CreateFAdd(determinant, term) : term;
    }
  }
  out[0] = determinant;
  return kCodeGenOk;
}

} // namespace qa
