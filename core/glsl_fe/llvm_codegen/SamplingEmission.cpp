//===- core/glsl_fe/llvm_codegen/SamplingEmission.cpp - Sampling calls ----===//
//
// The sampling intrinsic calls, the multisample fetch, the four-offset
// gathers and the cube-face projection of SamplingEmission.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/SamplingEmission.h"

#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <initializer_list>

namespace qa {

namespace {

/// Calls intrinsic \p id with \p overloads on \p operands; null when it
/// cannot be declared.
llvm::Value *callIntrinsic(CodeGenInterface &generator, int32_t id, llvm::ArrayRef<llvm::Type *> overloads,
                           llvm::ArrayRef<llvm::Value *> operands) {
  llvm::Module *module = generator.llvmModule();
  // A generator without a module gives null just like an intrinsic that cannot be declared, so
  // callers have one failure to test for.
  llvm::Function *declaration = module ? getOrvIntrinsicDeclaration(*module, id, overloads) : nullptr;
  if (!declaration)
    return nullptr;
  return generator.irBuilder().CreateCall(declaration, operands);
}

/// The texel-fetch coordinate with its constant non-zero offset added.
llvm::Value *offsetFetchCoordinate(llvm::IRBuilder<> &builder, llvm::Value *coordinate, llvm::Value *offset) {
  // dyn_cast does not accept null, so the offset must be a real value, with zero standing for
  // none. An offset that is not a constant leaves the coordinate as it is.
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(offset);
  if (!constant || constant->isZero())
    return coordinate;
  return builder.CreateAdd(coordinate, offset);
}

/// fsub -0.0, x.
llvm::Value *negate(llvm::IRBuilder<> &builder, llvm::Value *x) {
  // Subtracting from -0.0 flips the sign of zero as well: -0.0 - 0.0 is -0.0, whereas 0.0 - 0.0
  // would stay +0.0.
  return builder.CreateFSub(llvm::ConstantFP::getNegativeZero(x->getType()), x);
}

/// The quotients of one major-axis block: the direction's other two
/// components and the six gradients divided by |major axis|; the major
/// axis's own quotient is not made.
struct AxisQuotients {
  // The member of the major axis stays null, for example z in emitZFaces, so a face block must not
  // use it.
  llvm::Value *x = nullptr, *y = nullptr, *z = nullptr;
  // The first three are the change of x, y and z along screen x, the last three the change along
  // screen y, all already divided.
  llvm::Value *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
};

/// The values of one face block in the merge block's PHI order, and the
/// block that computes them.
struct FaceValues {
  // Indexed by the kCube constants, the same index that CubeFaceProjection uses, so entry v of
  // each face feeds PHI v.
  llvm::Value *values[kCubeFaceValueCount] = {};
  llvm::BasicBlock *block = nullptr;
};

/// Emits the cube projection's blocks; one object per projection.
class CubeProjectionEmitter {
public:
  // Only pointers to the values are kept; nothing is emitted until emit runs. All nine values must
  // have the type of x, since the PHIs and constants are built with it.
  CubeProjectionEmitter(llvm::IRBuilder<> &builder, llvm::Value *const direction[3], llvm::Value *const alongX[3],
                        llvm::Value *const alongY[3])
      : builder(builder), x(direction[0]), y(direction[1]), z(direction[2]), a(alongX[0]), b(alongX[1]),
        c(alongX[2]), d(alongY[0]), e(alongY[1]), f(alongY[2]), type(x->getType()) {}

  CubeFaceProjection emit(llvm::BasicBlock *before);

private:
  // Blocks are created in this order and so lie in the function in this order. Merge has to stay
  // the last real entry, just before the count that sizes the array.
  enum Block { ZMajor, PlusZ, MinusZ, NotZ, YMajor, PlusY, MinusY, XMajor, PlusX, MinusX, Merge, BlockCount };
  /// Face numbers, which are also the PHIs' incoming order.
  enum Face { FacePlusX, FaceMinusX, FacePlusY, FaceMinusY, FacePlusZ, FaceMinusZ, FaceCount };

  llvm::Value *mul(llvm::Value *l, llvm::Value *r) { return builder.CreateFMul(l, r); }
  llvm::Value *add(llvm::Value *l, llvm::Value *r) { return builder.CreateFAdd(l, r); }
  llvm::Value *sub(llvm::Value *l, llvm::Value *r) { return builder.CreateFSub(l, r); }
  llvm::Value *neg(llvm::Value *v) { return negate(builder, v); }
  // The comparison is ordered: -0.0 counts as not negative and picks the plus face, while NaN
  // fails it and picks the minus face.
  llvm::Value *isNotNegative(llvm::Value *v) { return builder.CreateFCmpOGE(v, llvm::ConstantFP::get(type, 0.0)); }

  /// Moves into \p block.
  void enter(Block block) { builder.SetInsertPoint(blocks[block]); }
  /// The face block's values, then the branch to the merge block.
  void finishFace(Face face, Block block, llvm::Value *s, llvm::Value *t, llvm::Value *dsdx, llvm::Value *dsdy,
                  llvm::Value *dtdx, llvm::Value *dtdy);

  /// The six gradient components divided by the major axis's magnitude
  /// \p axis, after the two minor coordinates.
  void divideGradients(AxisQuotients &q, llvm::Value *axis);

  // Each of these three fills a major-axis block and its two face blocks. The argument is the
  // magnitude of the axis, so the quotients keep the sign of the minor component and the face
  // blocks apply any flips.
  void emitZFaces(llvm::Value *az);
  void emitYFaces(llvm::Value *ay);
  void emitXFaces(llvm::Value *ax);

  llvm::IRBuilder<> &builder;
  llvm::Value *x, *y, *z, *a, *b, *c, *d, *e, *f;
  // Has to be declared after x, because members are initialised in declaration order and the
  // constructor reads this from x.
  llvm::Type *type;
  llvm::BasicBlock *blocks[BlockCount] = {};
  // Filled by finishFace and read only when the merge block's PHIs are built, by which time all
  // six must be set.
  FaceValues faces[FaceCount];
};

void CubeProjectionEmitter::finishFace(Face face, Block block, llvm::Value *s, llvm::Value *t, llvm::Value *dsdx,
                                       llvm::Value *dsdy, llvm::Value *dtdx, llvm::Value *dtdy) {
  FaceValues &out = faces[face];
  out.values[kCubeS] = s;
  out.values[kCubeT] = t;
  out.values[kCubeDsDx] = dsdx;
  out.values[kCubeDsDy] = dsdy;
  out.values[kCubeDtDx] = dtdx;
  out.values[kCubeDtDy] = dtdy;
  // The face number is stored in the coordinate type because it is merged by a PHI like the other
  // values and then passed as the third coordinate.
  out.values[kCubeFace] = llvm::ConstantFP::get(type, double(face));
  // A PHI's incoming block must be a real predecessor, so the block recorded here has to be the
  // one that receives the branch below.
  out.block = blocks[block];
  // This terminates the block, so a face has to compute all its values before calling finishFace.
  builder.CreateBr(blocks[Merge]);
}

// The major axis's own gradient is divided too. The quotient rule needs it: the change of x/|z| is
// x'/|z| minus (x/|z|) times |z|'/|z|.
void CubeProjectionEmitter::divideGradients(AxisQuotients &q, llvm::Value *axis) {
  q.a = builder.CreateFDiv(a, axis);
  q.d = builder.CreateFDiv(d, axis);
  q.b = builder.CreateFDiv(b, axis);
  q.e = builder.CreateFDiv(e, axis);
  q.c = builder.CreateFDiv(c, axis);
  q.f = builder.CreateFDiv(f, axis);
}

// Direction (1, 0.5, 2) has az = 2 and quotients x = 0.5 and y = 0.25. Since z is positive it goes
// to PlusZ, which yields s = 0.5, t = -0.25 and face 4.
void CubeProjectionEmitter::emitZFaces(llvm::Value *az) {
  enter(ZMajor);
  AxisQuotients q;
  q.x = builder.CreateFDiv(x, az);
  q.y = builder.CreateFDiv(y, az);
  divideGradients(q, az);
  // The sign has to be read from z itself, because az has lost it.
  builder.CreateCondBr(isNotNegative(z), blocks[PlusZ], blocks[MinusZ]);

  enter(PlusZ);
  {
    llvm::Value *t = neg(q.y);
    // The quotient rule for x/z. With q.x = 0.5, a gradient of 0.2 in x and 0.4 in z over az = 2
    // gives -0.2 * 0.5 + 0.1 = 0: x and z grow in proportion, so s stands still.
    llvm::Value *dsdx = add(mul(neg(q.c), q.x), q.a);
    llvm::Value *dsdy = add(mul(neg(q.f), q.x), q.d);
    // t is -y/z, so both terms of the quotient rule change sign compared with s.
    llvm::Value *dtdx = sub(mul(q.c, q.y), q.b);
    llvm::Value *dtdy = sub(mul(q.f, q.y), q.e);
    finishFace(FacePlusZ, PlusZ, q.x, t, dsdx, dsdy, dtdx, dtdy);
  }
  enter(MinusZ);
  {
    llvm::Value *s = neg(q.x);
    llvm::Value *t = neg(q.y);
    // On this side |z| shrinks as z grows, which turns the sign of the z gradient. Using the
    // already negated s and t in the product accounts for it.
    llvm::Value *dsdx = sub(mul(q.c, s), q.a);
    llvm::Value *dsdy = sub(mul(q.f, s), q.d);
    llvm::Value *dtdx = sub(mul(q.c, t), q.b);
    llvm::Value *dtdy = sub(mul(q.f, t), q.e);
    finishFace(FaceMinusZ, MinusZ, s, t, dsdx, dsdy, dtdx, dtdy);
  }
}

// Here s comes from x and t from z. The gradient of y, in q.b and q.e, is the one that enters
// every product.
void CubeProjectionEmitter::emitYFaces(llvm::Value *ay) {
  enter(YMajor);
  AxisQuotients q;
  q.x = builder.CreateFDiv(x, ay);
  q.z = builder.CreateFDiv(z, ay);
  divideGradients(q, ay);
  builder.CreateCondBr(isNotNegative(y), blocks[PlusY], blocks[MinusY]);

  enter(PlusY);
  {
    // The two negated gradients are shared by the s and t formulas, so each is emitted once.
    llvm::Value *negB = neg(q.b);
    llvm::Value *negE = neg(q.e);
    llvm::Value *dsdx = add(mul(negB, q.x), q.a);
    llvm::Value *dsdy = add(mul(negE, q.x), q.d);
    llvm::Value *dtdx = add(mul(negB, q.z), q.c);
    llvm::Value *dtdy = add(mul(negE, q.z), q.f);
    finishFace(FacePlusY, PlusY, q.x, q.z, dsdx, dsdy, dtdx, dtdy);
  }
  // Direction (1, -2, -1) has ay = 2, so s = 0.5, t = 0.5 and the face is 3. Only t is flipped,
  // which is why its gradients subtract while those of s add.
  enter(MinusY);
  {
    llvm::Value *t = neg(q.z);
    llvm::Value *dsdx = add(mul(q.b, q.x), q.a);
    llvm::Value *dsdy = add(mul(q.e, q.x), q.d);
    llvm::Value *dtdx = sub(mul(q.b, t), q.c);
    llvm::Value *dtdy = sub(mul(q.e, t), q.f);
    finishFace(FaceMinusY, MinusY, q.x, t, dsdx, dsdy, dtdx, dtdy);
  }
}

// Here s comes from z and t from y, and the x gradient in q.a and q.d enters every product.
void CubeProjectionEmitter::emitXFaces(llvm::Value *ax) {
  enter(XMajor);
  AxisQuotients q;
  q.y = builder.CreateFDiv(y, ax);
  q.z = builder.CreateFDiv(z, ax);
  divideGradients(q, ax);
  builder.CreateCondBr(isNotNegative(x), blocks[PlusX], blocks[MinusX]);

  // Both coordinates are flipped: direction (4, 1, -2) gives quotients y = 0.25 and z = -0.5,
  // hence s = 0.5, t = -0.25 and face 0.
  enter(PlusX);
  {
    llvm::Value *s = neg(q.z);
    llvm::Value *t = neg(q.y);
    llvm::Value *dsdx = sub(mul(q.a, q.z), q.c);
    llvm::Value *dsdy = sub(mul(q.d, q.z), q.f);
    llvm::Value *dtdx = sub(mul(q.a, q.y), q.b);
    llvm::Value *dtdy = sub(mul(q.d, q.y), q.e);
    finishFace(FacePlusX, PlusX, s, t, dsdx, dsdy, dtdx, dtdy);
  }
  // s keeps the sign of z here, unlike on the plus side: direction (-4, 1, -2) gives s = -0.5, t =
  // -0.25 and face 1.
  enter(MinusX);
  {
    llvm::Value *t = neg(q.y);
    llvm::Value *dsdx = add(mul(q.a, q.z), q.c);
    llvm::Value *dsdy = add(mul(q.d, q.z), q.f);
    llvm::Value *dtdx = sub(mul(q.a, t), q.b);
    llvm::Value *dtdy = sub(mul(q.d, t), q.e);
    finishFace(FaceMinusX, MinusX, q.z, t, dsdx, dsdy, dtdx, dtdy);
  }
}

CubeFaceProjection CubeProjectionEmitter::emit(llvm::BasicBlock *before) {
  // The magnitudes are computed in the current block, ahead of the branch, so they dominate every
  // block that divides by them.
  llvm::Value *ax = emitFAbs(builder, x);
  llvm::Value *ay = emitFAbs(builder, y);
  llvm::Value *az = emitFAbs(builder, z);
  // Z wins ties, so direction (1, 1, 1) lands on the +Z face. A NaN in z fails both comparisons
  // and moves on to NotZ.
  llvm::Value *zMajor = builder.CreateAnd(builder.CreateFCmpOGE(az, ax), builder.CreateFCmpOGE(az, ay));
  // The builder must be positioned in a block that has no terminator yet, because the conditional
  // branch below ends it.
  llvm::Function *function = builder.GetInsertBlock()->getParent();
  // All the blocks exist before any is filled, since the branches refer to later ones, Merge above
  // all. With a null before they are appended to the function.
  for (llvm::BasicBlock *&block : blocks)
    block = llvm::BasicBlock::Create(builder.getContext(), "", function, before);
  builder.CreateCondBr(zMajor, blocks[ZMajor], blocks[NotZ]);

  emitZFaces(az);
  // Not Z: ties between y and x go to y.
  enter(NotZ);
  // Direction (1, -1, 0) is such a tie: it goes to YMajor and, y being negative, on to face 3.
  builder.CreateCondBr(builder.CreateFCmpOGE(ay, ax), blocks[YMajor], blocks[XMajor]);
  emitYFaces(ay);
  emitXFaces(ax);

  // The builder is left in this block, after the PHIs. Whatever the caller emits next runs once
  // the faces have joined.
  enter(Merge);
  CubeFaceProjection projection;
  // LLVM requires a block's PHIs to come before its other instructions, so all of them are made
  // here with nothing in between.
  for (uint32_t v = 0; v < kCubeFaceValueCount; ++v) {
    llvm::PHINode *phi = builder.CreatePHI(type, FaceCount);
    for (const FaceValues &face : faces)
      phi->addIncoming(face.values[v], face.block);
    projection.values[v] = phi;
  }
  return projection;
}

} // namespace

llvm::Value *emitFAbs(llvm::IRBuilder<> &builder, llvm::Value *value) {
  return builder.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, value);
}

CubeFaceProjection emitCubeFaceProjection(llvm::IRBuilder<> &builder, llvm::BasicBlock *before,
                                          llvm::Value *const direction[3], llvm::Value *const alongX[3],
                                          llvm::Value *const alongY[3]) {
  // The emitter is a temporary. The blocks and PHIs it made belong to the function and outlive it.
  return CubeProjectionEmitter(builder, direction, alongX, alongY).emit(before);
}

CubeFaceProjection projectCubeGradients(CodeGenInterface &generator, const TextureOperands &o) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  BlockBuilder *blocks = generator.blockBuilder();
  llvm::BasicBlock *anchor = blocks ? blocks->insertionAnchor(generator.endBlock()) : generator.endBlock();
  // LLVM can insert a block only before one of the same function. With an anchor from elsewhere
  // the new blocks go to the end of the current function.
  if (anchor && anchor->getParent() != builder.GetInsertBlock()->getParent())
    anchor = nullptr;
  llvm::Value *direction[3] = {o.coordinates[0], o.coordinates[1], o.coordinates[2]};
  // The gradients are stored by component first and screen axis second; here they are regrouped by
  // axis, as the projection takes them.
  llvm::Value *alongX[3] = {o.gradients[0][0], o.gradients[1][0], o.gradients[2][0]};
  llvm::Value *alongY[3] = {o.gradients[0][1], o.gradients[1][1], o.gradients[2][1]};
  return emitCubeFaceProjection(builder, anchor, direction, alongX, alongY);
}

// The fetch takes two calls: the first loads the control data for the texel, the second uses it
// together with the sample index to load the sample. Both get the same coordinates and offsets.
llvm::Value *emitMultisampleFetch(CodeGenInterface &generator, llvm::Value *u, llvm::Value *v, llvm::Value *r,
                                  llvm::Value *sampleIndex, llvm::Value *texture, llvm::Value *offU,
                                  llvm::Value *offV, llvm::Value *offW, bool fiveWide, bool floatResult) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *i0 = builder.getInt32(0);
  llvm::Type *float4 = llvm::FixedVectorType::get(builder.getFloatTy(), 4);
  // Only the final load follows floatResult and fiveWide; the control data is always loaded as
  // four floats.
  llvm::Type *result =
      llvm::FixedVectorType::get(floatResult ? builder.getFloatTy() : builder.getHalfTy(), fiveWide ? 5 : 4);
  llvm::Type *textureType = texture->getType();
  llvm::Value *mcs =
      callIntrinsic(generator, kOrvLoadMcsPointer, {float4, textureType}, {u, v, r, i0, texture, offU, offV, offW});
  if (!mcs)
    return nullptr;
  // The control words arrive in float elements. A bit cast keeps their bits, where a numeric
  // conversion would change them.
  llvm::Value *m0 = builder.CreateBitCast(builder.CreateExtractElement(mcs, uint64_t(0)), builder.getInt32Ty());
  llvm::Value *m1 = builder.CreateBitCast(builder.CreateExtractElement(mcs, uint64_t(1)), builder.getInt32Ty());
  return callIntrinsic(generator, kOrvLoadMultisamplePointer, {result, textureType},
                       {sampleIndex, m0, m1, u, v, r, i0, texture, offU, offV, offW});
}

namespace {

/// The four calls of a four-offset gather, \p gather making call k;
/// component k of the result is element 3 of call k.
template <class Gather> llvm::Value *assembleFourGathers(CodeGenInterface &generator, Gather gather) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *result = llvm::UndefValue::get(llvm::FixedVectorType::get(builder.getFloatTy(), 4));
  // Every k fills one element, so nothing of the undefined start value remains. A failed call ends
  // the loop and the partial result is dropped.
  for (uint32_t k = 0; k < 4; ++k) {
    // Element 3 is the i0_j0 texel in GLSL's gather order, the one texel that textureGatherOffsets
    // takes for each offset.
    llvm::Value *call = gather(k);
    if (!call)
      return nullptr;
    result = builder.CreateInsertElement(result, builder.CreateExtractElement(call, uint64_t(3)), builder.getInt32(k),
                                         "call_inst");
  }
  return result;
}

} // namespace

llvm::Value *emitGatherWithFourOffsets(CodeGenInterface &generator, llvm::Value *u, llvm::Value *v,
                                       llvm::Value *layer, llvm::Value *const (&gatherOffsets)[8],
                                       llvm::Value *texture, llvm::Value *sampler, llvm::Value *offU,
                                       llvm::Value *offV, llvm::Value *channel) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *float4 = llvm::FixedVectorType::get(builder.getFloatTy(), 4);
  llvm::Value *i0 = builder.getInt32(0);
  // The offsets lie in pairs, so call k reads entries 2k and 2k + 1; the third call uses entries 4
  // and 5. All other operands are the same in the four calls.
  return assembleFourGathers(generator, [&](uint32_t k) {
    return callIntrinsic(generator, kOrvGather4OffsetsPointer,
                         {float4, u->getType(), texture->getType(), sampler->getType()},
                         {u, v, gatherOffsets[2 * k], gatherOffsets[2 * k + 1], layer, texture, sampler, offU, offV,
                          i0, channel});
  });
}

llvm::Value *emitGatherCompareWithFourOffsets(CodeGenInterface &generator, llvm::Value *reference, llvm::Value *u,
                                              llvm::Value *v, llvm::Value *layer, llvm::Value *texture,
                                              llvm::Value *const (&gatherOffsets)[8], llvm::Value *sampler,
                                              llvm::Value *offU, llvm::Value *offV, llvm::Value *channel) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *float4 = llvm::FixedVectorType::get(builder.getFloatTy(), 4);
  llvm::Value *i0 = builder.getInt32(0);
  // Works as the gather without comparison does, except that the reference leads the operands and
  // its type, not that of u, selects the overload.
  return assembleFourGathers(generator, [&](uint32_t k) {
    return callIntrinsic(generator, kOrvGather4OffsetsComparePointer,
                         {float4, reference->getType(), texture->getType(), sampler->getType()},
                         {reference, u, v, gatherOffsets[2 * k], gatherOffsets[2 * k + 1], layer, texture, sampler,
                          offU, offV, i0, channel});
  });
}

namespace {

/// The cube sampling with explicit gradients: the direction projected onto
/// its face; the record's offsets are not used.
llvm::Value *emitCubeGradientSample(CodeGenInterface &generator, uint32_t kind, llvm::Type *result,
                                    const TextureOperands &o) {
  llvm::Value *i0 = generator.irBuilder().getInt32(0);
  // This ends the current block and moves the builder to the merge block, so the sampling call
  // below follows the projection.
  CubeFaceProjection p = projectCubeGradients(generator, o);
  llvm::Value *const *v = p.values;
  llvm::Value *zero = llvm::Constant::getNullValue(v[kCubeS]->getType());
  llvm::Type *texture = o.texture->getType();
  llvm::Type *sampler = o.sampler->getType();
  // The face takes the place of the third coordinate. Its two gradients are zero because the
  // number is constant across a face. The fourth coordinate passes through unprojected.
  if (kind == kSampleGradients)
    return callIntrinsic(generator, kOrvSampleGradientsPointer, {result, v[kCubeS]->getType(), texture, sampler},
                         {v[kCubeS], v[kCubeDsDx], v[kCubeDsDy], v[kCubeT], v[kCubeDtDx], v[kCubeDtDy], v[kCubeFace],
                          zero, zero, o.coordinates[3], zero, o.texture, o.sampler, i0, i0, i0});
  // The reference comes first and selects the overload, and this form has no zero operand between
  // the fourth coordinate and the texture.
  return callIntrinsic(generator, kOrvSampleGradientsComparePointer,
                       {result, o.reference->getType(), texture, sampler},
                       {o.reference, v[kCubeS], v[kCubeDsDx], v[kCubeDsDy], v[kCubeT], v[kCubeDtDx], v[kCubeDtDy],
                        v[kCubeFace], zero, zero, o.coordinates[3], o.texture, o.sampler, i0, i0, i0});
}

} // namespace

llvm::Value *emitSamplingIntrinsic(CodeGenInterface &generator, uint32_t code, TextureOpFlags flags, uint32_t kind,
                                   bool halfResult, const TextureOperands &o) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *result = llvm::FixedVectorType::get(halfResult ? builder.getHalfTy() : builder.getFloatTy(), 4);
  // Has to come before the switch, whose gradient cases would pass the raw direction and its
  // gradients on. Cube sampling of other kinds does go through the switch.
  if ((flags & kSamplerCube) && (kind == kSampleGradients || kind == kSampleCompareGradients))
    return emitCubeGradientSample(generator, kind, result, o);
  // Four offsets need four calls. The same two kinds under another operation code fall through to
  // the switch, which makes one call with the first offset pair.
  if (code == kTextureGatherOffsets && (kind == kSampleGatherOffsets || kind == kSampleGatherOffsetsCompare)) {
    // Without the array flag the third coordinate is not used, and a float zero stands for the
    // layer.
    llvm::Value *layer =
        (flags & kSamplerArray) ? o.coordinates[2] : llvm::ConstantFP::get(builder.getFloatTy(), 0.0);
    if (kind == kSampleGatherOffsets)
      return emitGatherWithFourOffsets(generator, o.coordinates[0], o.coordinates[1], layer, o.gatherOffsets,
                                       o.texture, o.sampler, o.offsets[0], o.offsets[1], o.channel);
    return emitGatherCompareWithFourOffsets(generator, o.reference, o.coordinates[0], o.coordinates[1], layer,
                                            o.texture, o.gatherOffsets, o.sampler, o.offsets[0], o.offsets[1],
                                            o.channel);
  }
  // Returns before the sampler's type is read below, so a multisample fetch does not depend on
  // o.sampler.
  if (kind == kSampleMultisampleFetch)
    return emitMultisampleFetch(generator, o.coordinates[0], o.coordinates[1], o.coordinates[2], o.sampleIndex,
                                o.texture, o.offsets[0], o.offsets[1], o.offsets[2], false, !halfResult);

  llvm::Value *const *c = o.coordinates;
  llvm::Value *const *off = o.offsets;
  llvm::Value *const(*g)[4] = o.gradients;
  // Takes the type of the first coordinate, so c[0] must be set for every kind that reaches this
  // point.
  llvm::Value *zero = llvm::Constant::getNullValue(c[0]->getType());
  llvm::Value *i0 = builder.getInt32(0);
  llvm::Type *texture = o.texture->getType();
  // Read for all the remaining kinds, so even a plain texel fetch needs a non-null sampler here
  // although its call does not take one.
  llvm::Type *sampler = o.sampler->getType();
  // The type of first selects the second overload, so it has to be the value that leads the
  // operand list: the bias, level or reference where there is one, otherwise c[0].
  auto sample = [&](int32_t id, llvm::Value *first, std::initializer_list<llvm::Value *> operands) {
    return callIntrinsic(generator, id, {result, first->getType(), texture, sampler}, operands);
  };
  switch (kind) {
  case kSampleFetch:
    // Offsets are added to the coordinates here, so the intrinsic's own offset operands stay zero.
    // The level sits between the second and third coordinate.
    return callIntrinsic(generator, kOrvLoadPointer, {result, texture},
                         {offsetFetchCoordinate(builder, c[0], off[0]), offsetFetchCoordinate(builder, c[1], off[1]),
                          o.level, offsetFetchCoordinate(builder, c[2], off[2]), o.texture, i0, i0, i0});
  case kSamplePlain:
  case kSampleProjective:
    // Projective kinds share the call of their plain counterparts here and below. No division is
    // emitted, so the coordinates must arrive already divided.
    return sample(kOrvSamplePointer, c[0],
                  {c[0], c[1], c[2], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleBias:
  case kSampleProjectiveBias:
    return sample(kOrvSampleBiasPointer, o.bias,
                  {o.bias, c[0], c[1], c[2], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleGradients:
    // Each of the first three coordinates is followed by its two screen gradients; the fourth has
    // none.
    return sample(kOrvSampleGradientsPointer, c[0],
                  {c[0], g[0][0], g[0][1], c[1], g[1][0], g[1][1], c[2], g[2][0], g[2][1], c[3], zero, o.texture,
                   o.sampler, off[0], off[1], off[2]});
  case kSampleLevel:
  case kSampleProjectiveLevel:
    // The level leads, and unlike the plain and bias forms this operand list has no zero before
    // the texture.
    return sample(kOrvSampleLevelPointer, o.level,
                  {o.level, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompare:
  case kSampleProjectiveCompare:
    return sample(kOrvSampleComparePointer, o.reference,
                  {o.reference, c[0], c[1], c[2], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompareLevelZero:
    // Uses the explicit-level comparison with a constant zero as the level, so o.level is not
    // read.
    return sample(kOrvSampleLevelComparePointer, o.reference,
                  {o.reference, zero, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompareBias:
  case kSampleProjectiveCompareBias:
    // The reference stays ahead of the bias, and the bias takes no part in choosing the overload.
    return sample(kOrvSampleBiasComparePointer, o.reference,
                  {o.reference, o.bias, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompareLevel:
  case kSampleProjectiveCompareLevel:
    return sample(kOrvSampleLevelComparePointer, o.reference,
                  {o.reference, o.level, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleGather:
    // The channel comes last, after the three offsets.
    return sample(kOrvGather4Pointer, c[0],
                  {c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2], o.channel});
  case kSampleLodQuery:
    // A level query takes no offsets, so any in the operand record have no effect.
    return sample(kOrvLodPointer, c[0], {c[0], c[1], c[2], c[3], o.texture, o.sampler});
  case kSampleCompareGradients:
    return sample(kOrvSampleGradientsComparePointer, o.reference,
                  {o.reference, c[0], g[0][0], g[0][1], c[1], g[1][0], g[1][1], c[2], g[2][0], g[2][1], c[3],
                   o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleGatherCompare:
    // The third offset is a fixed zero here, where the gather without comparison passes off[2].
    return sample(kOrvGather4ComparePointer, o.reference,
                  {o.reference, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], i0, o.channel});
  case kSampleGatherOffsets:
    // Only the first pair of gather offsets is used, and the third coordinate follows it as the
    // layer.
    return sample(kOrvGather4OffsetsPointer, c[0],
                  {c[0], c[1], o.gatherOffsets[0], o.gatherOffsets[1], c[2], o.texture, o.sampler, off[0], off[1], i0,
                   o.channel});
  case kSampleGatherOffsetsCompare:
    return sample(kOrvGather4OffsetsComparePointer, o.reference,
                  {o.reference, c[0], c[1], o.gatherOffsets[0], o.gatherOffsets[1], c[2], o.texture, o.sampler, off[0],
                   off[1], i0, o.channel});
  default:
    // An unknown kind gives the same null as an intrinsic that cannot be declared, so the caller
    // has to test the result before using it.
    return nullptr;
  }
}

} // namespace qa
