//===- core/glsl_fe/llvm_codegen/MatrixInverse.cpp - inverse() ------------===//
//
// The inverse of a 2 x 2, 3 x 3 or 4 x 4 matrix as the adjugate times the
// reciprocal of the determinant, every cofactor written out: no loop, no
// helper call and no test of the determinant (a singular matrix gives an
// infinite reciprocal, as the hardware's own division would). The order
// of the products and sums is part of the result, so the tables below are
// emitted exactly as listed.
//
// Elements are addressed row * 4 + column in the input and result arrays.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include <llvm/IR/Constants.h>

namespace qa {

namespace {

constexpr uint32_t kArrayStride = 4;

/// The 3 x 3 cofactors in row order: e = a * b - c * d as {a, b, c, d}.
constexpr uint8_t kThreeByThreeCofactors[9][4] = {
    {5, 10, 6, 9}, {2, 9, 1, 10}, {1, 6, 2, 5}, {6, 8, 4, 10}, {0, 10, 2, 8},
    {2, 4, 0, 6},  {4, 9, 5, 8},  {1, 8, 0, 9}, {0, 5, 1, 4},
};

/// The 4 x 4 cofactors in row order: ((((p1 + p2) + p3) - p4) - p5) - p6,
/// each p a triple product (a * b) * c given as three element indices.
constexpr uint8_t kFourByFourCofactors[16][18] = {
    {5, 10, 15, 6, 11, 13, 7, 9, 14, 5, 11, 14, 6, 9, 15, 7, 10, 13},
    {1, 11, 14, 2, 9, 15, 3, 10, 13, 1, 10, 15, 2, 11, 13, 3, 9, 14},
    {1, 6, 15, 2, 7, 13, 3, 5, 14, 1, 7, 14, 2, 5, 15, 3, 6, 13},
    {1, 7, 10, 2, 5, 11, 3, 6, 9, 1, 6, 11, 2, 7, 9, 3, 5, 10},
    {4, 11, 14, 6, 8, 15, 7, 10, 12, 4, 10, 15, 6, 11, 12, 7, 8, 14},
    {0, 10, 15, 2, 11, 12, 3, 8, 14, 0, 11, 14, 2, 8, 15, 3, 10, 12},
    {0, 7, 14, 2, 4, 15, 3, 6, 12, 0, 6, 15, 2, 7, 12, 3, 4, 14},
    {0, 6, 11, 2, 7, 8, 3, 4, 10, 0, 7, 10, 2, 4, 11, 3, 6, 8},
    {4, 9, 15, 5, 11, 12, 7, 8, 13, 4, 11, 13, 5, 8, 15, 7, 9, 12},
    {0, 11, 13, 1, 8, 15, 3, 9, 12, 0, 9, 15, 1, 11, 12, 3, 8, 13},
    {0, 5, 15, 1, 7, 12, 3, 4, 13, 0, 7, 13, 1, 4, 15, 3, 5, 12},
    {0, 7, 9, 1, 4, 11, 3, 5, 8, 0, 5, 11, 1, 7, 8, 3, 4, 9},
    {4, 10, 13, 5, 8, 14, 6, 9, 12, 4, 9, 14, 5, 10, 12, 6, 8, 13},
    {0, 9, 14, 1, 10, 12, 2, 8, 13, 0, 10, 13, 1, 8, 14, 2, 9, 12},
    {0, 6, 13, 1, 4, 14, 2, 5, 12, 0, 5, 14, 1, 6, 12, 2, 4, 13},
    {0, 5, 10, 1, 6, 8, 2, 4, 9, 0, 6, 9, 1, 4, 10, 2, 5, 8},
};

} // namespace

uint32_t CodeGenerator::emitMatrixInverse(const ComponentVector &matrix, uint32_t size, ComponentVector &out) {
  if (size < 2 || size > kArrayStride)
    return kCodeGenOk;
  if (matrix.size() < kArrayStride * kArrayStride || out.size() < kArrayStride * kArrayStride)
    return kCodeGenUnsupported;
  ComponentVector determinant;
  resizeComponentVector(determinant, 1);
  if (uint32_t status = emitDeterminant(matrix, size, determinant))
    return status;
  llvm::Type *element = matrix[0]->getType();
  llvm::Value *reciprocal = builder.CreateFDiv(llvm::ConstantFP::get(element, 1.0), determinant[0]);
  auto m = [&](uint32_t index) { return matrix[index]; };
  llvm::Value *cofactors[kArrayStride * kArrayStride] = {};
  if (size == 2) {
    // The 3.6 builder's negation: -0.0 - x, exact for +0.0 as well.
    llvm::Constant *negativeZero = llvm::ConstantFP::getNegativeZero(element);
    cofactors[0] = m(5);
    cofactors[1] = builder.CreateFSub(negativeZero, m(1));
    cofactors[4] = builder.CreateFSub(negativeZero, m(4));
    cofactors[5] = m(0);
  } else if (size == 3) {
    for (uint32_t entry = 0; entry < 9; ++entry) {
      const uint8_t *k = kThreeByThreeCofactors[entry];
      llvm::Value *subtrahend = builder.CreateFMul(m(k[2]), m(k[3]));
      llvm::Value *minuend = builder.CreateFMul(m(k[0]), m(k[1]));
      cofactors[(entry / 3) * kArrayStride + entry % 3] = builder.CreateFSub(minuend, subtrahend);
    }
  } else {
    for (uint32_t entry = 0; entry < 16; ++entry) {
      const uint8_t *k = kFourByFourCofactors[entry];
      llvm::Value *products[6];
      for (uint32_t p = 0; p < 6; ++p)
        products[p] = builder.CreateFMul(builder.CreateFMul(m(k[3 * p]), m(k[3 * p + 1])), m(k[3 * p + 2]));
      llvm::Value *sum = builder.CreateFAdd(builder.CreateFAdd(products[0], products[1]), products[2]);
      for (uint32_t p = 3; p < 6; ++p)
        sum = builder.CreateFSub(sum, products[p]);
      cofactors[entry] = sum;
    }
  }
  for (uint32_t r = 0; r < size; ++r)
    for (uint32_t c = 0; c < size; ++c) {
      llvm::Value *e = cofactors[r * kArrayStride + c];
      out[r * kArrayStride + c] = size == 3 ? builder.CreateFMul(e, reciprocal) : builder.CreateFMul(reciprocal, e);
    }
  return kCodeGenOk;
}

} // namespace qa
