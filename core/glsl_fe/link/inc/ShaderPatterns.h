//===- core/glsl_fe/link/inc/ShaderPatterns.h - Merged tree, shader shapes -===//
//
// A stage's shader trees become one merged tree; then three simple shader
// shapes the draw path can exploit, found in a stage's
// merged tree once its checks passed:
//
// - the position shape (vertex): gl_Position is written exactly once in the
//   stage, by a plain assignment of a uniform matrix times
//   vec4(attribute, 1.0), directly or through temporaries written once.
//   The bounding-box culling then transforms the attribute's boxes by the
//   matrix on the CPU. Any other write of gl_Position (swizzled, compound,
//   a second one, or gl_Position handed to a call) defeats it, since the
//   culled geometry would not be where the shader puts it.
// - the constant colour (fragment): main()'s body is exactly one plain
//   assignment of a uniform to gl_FragColor, so a draw with it may become a
//   clear to that colour.
// - the pass-through (vertex): main()'s body is one or two plain
//   assignments computing gl_Position from uniform matrices and vector
//   attributes.
//
// The colour and pass-through shapes are decided from main()'s own
// statements alone, the position shape from every write of the stage.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_SHADERPATTERNS_H
#define QA_CORE_GLSL_FE_LINK_INC_SHADERPATTERNS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

class AggregateNode;
class ShaderMetadataImpl;
class TreeNode;

/// Moves the statements of every shader tree of a stage under
/// \p mergedRoot, in order: a sequence root gives its children and is left
/// empty, any other aggregate root with an operator goes whole. 0, or 5
/// when the merged root's list cannot grow.
uint32_t collectGlobalStatements(AggregateNode &mergedRoot, const std::vector<TreeNode *> &trees);

struct PositionPattern {
  bool found = false;
  std::string matrix;
  std::string attribute;
};

struct ColourPattern {
  bool found = false;
  std::string uniform;
};

struct PassThroughPattern {
  bool found = false;
  /// Every uniform matrix and vector attribute met, in order, found or not.
  std::vector<std::string> matrices;
  std::vector<std::string> attributes;
};

PositionPattern findPositionPattern(TreeNode *root);
ColourPattern findConstantColourPattern(TreeNode *root);
PassThroughPattern findPassThroughPattern(TreeNode *root);

/// Runs the walks of \p stage (stage code) over its merged tree \p root
/// and stores their results into the stage's metadata: the position shape
/// under "OGL_bboxOptEnable" (vertex: the bounding-box flag, the matrix as
/// the driver uniform, the attribute as the second name), and under
/// "OGL_enableDrawToClearPromotion" the pass-through (vertex: the
/// eligibility flag, the names appended to the draw-parameter lists) or
/// the constant colour (fragment: the eligibility flag and, when found, the
/// uniform's name).
void recordShaderPatterns(uint8_t stage, TreeNode *root, ShaderMetadataImpl &metadata);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_SHADERPATTERNS_H
