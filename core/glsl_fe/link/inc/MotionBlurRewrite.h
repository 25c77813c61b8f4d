//===- core/glsl_fe/link/inc/MotionBlurRewrite.h - Zero-velocity blur guard -===//
//
// A common motion-blur shader averages samples taken along a velocity in a
// counted loop; with a zero velocity every sample is the same. The rewrite
// recognises one loop of exactly this shape:
//
//   accumulator = vec3(0.0);
//   for (int counter = 0; counter < N; ++counter) {   // or counter++
//     offset = coordinate - velocity.xy * float(counter);
//     accumulator += sample(sampler, offset).xyz / float(N);
//   }
//
// and, when the for statement sits directly in a function's body, guards
// its statement block, provided the loop computes what the single sample
// gives: the counter starts at 0 in the for statement, the divisor is the
// float of the bound N, the accumulator is a vec3 set to zero by the
// statement just before the for statement, the velocity's swizzle is .xy,
// the sample's .xyz, and the call samples the sampler at the offset alone:
//
//   if (velocity.xy == vec2(0.0, 0.0))
//     { accumulator = sample(sampler, coordinate).xyz; }
//   else
//     { the statement block as written }
//
// Only the first matching loop is taken; once one matched, every later loop
// fails the match. Any mismatch or allocation failure leaves the tree as it
// was: the pass never fails a link.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_MOTIONBLURREWRITE_H
#define QA_CORE_GLSL_FE_LINK_INC_MOTIONBLURREWRITE_H

#include "core/glsl_fe/link/inc/LinkTraverser.h"

#include <deque>

namespace qa {

struct CompileResult;
class TreeNode;

class MotionBlurTraverser : public LinkTraverser {
public:
  /// New nodes get canonical types of \p stage's type table and live in the
  /// current pool, which the caller makes the stage's.
  MotionBlurTraverser(ObjectInfoLog *logA, ObjectInfoLog *logB, CompileResult &stage)
      : LinkTraverser(logA, logB), compileResult(stage) {}

  /// Keeps the chain of open aggregates; after a match it stops walking and
  /// leaves the chain from the root to the loop's innermost aggregate.
  void visitAggregate(AggregateNode *node, void *context) override;
  /// Tests the loop; never descends into it.
  void visitLoop(LoopNode *node, void *context) override;
  /// Rewrites the matched loop, if any.
  void finish() override;

  /// The aggregates entered and not left (all of the match's chain).
  std::deque<AggregateNode *> openAggregates;
  AggregateNode *sampleCall = nullptr;
  SymbolNode *counterSymbol = nullptr;
  CompileResult &compileResult;
  LoopNode *matchedLoop = nullptr;
  SymbolNode *velocitySymbol = nullptr;
  SymbolNode *accumulatorSymbol = nullptr;
  SymbolNode *coordinateSymbol = nullptr;
  /// The offset variable and the loop's bound of the loop tested last.
  SymbolNode *offsetSymbol = nullptr;
  ConstantNode *loopBound = nullptr;

private:
  bool matchLoop(LoopNode &loop);
  bool matchLoopIncrement(const LoopNode &loop) const;
  bool matchLoopBody(const LoopNode &loop);
  bool matchOffsetDeclaration(TreeNode *declaration);
  bool matchSampleAccumulation(TreeNode *statement);
  void rewriteMatchedLoop();
  /// The for statement's sequence \p block starts the counter at 0 and
  /// \p previous, the statement before it, zeroes the accumulator.
  bool startsFromZero(const AggregateNode &block, TreeNode *previous) const;
  TreeNode *buildZeroVelocityTest();
  TreeNode *buildSingleSampleBranch();
};

/// Runs the rewrite over \p stage's tree; the caller makes the stage's pool
/// current.
void rewriteMotionBlurLoops(CompileResult &stage, ObjectInfoLog *infoLog, ObjectInfoLog *internalLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_MOTIONBLURREWRITE_H
