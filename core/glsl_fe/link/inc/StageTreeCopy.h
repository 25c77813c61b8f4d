//===- core/glsl_fe/link/inc/StageTreeCopy.h - The link's tree copies ----===//
//
// copyStageTrees copies the tree of each shader of a stage into the current
// pool (the stage's), which is where the link's knowledge enters the tree:
//   - every type becomes the canonical one of the stage's type table;
//   - in a geometry stage, gl_VerticesIn becomes the int constant of the
//     input primitive's vertex count;
//   - a .length() placeholder of an implicitly sized array becomes the int
//     constant of the length the link resolved: the control stage's output
//     vertex count in a tessellation evaluation stage, else the first
//     dimension of the stage's merged global of that name;
//   - only the function definitions the stage can run are copied, unless
//     "OGL_disableLinkTimeFunctionDefinitionsRemoval" is set (then every
//     definition is copied in place).
//
// Reachability: definitions are held back while the trees are copied.
// Afterwards every subroutine definition, every definition called from
// global code, and the entry point ("main(", else both "fr!main(" and
// "sr!main(") are copied together with everything they call; each is
// copied once, after the whole of its body, so a callee comes before its
// first caller. A copied definition goes to the end of the root of the
// shader that defines it; a shader left without any root leaves the list.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_STAGETREECOPY_H
#define QA_CORE_GLSL_FE_LINK_INC_STAGETREECOPY_H

#include <cstdint>
#include <vector>

namespace qa {

class ObjectInfoLog;
class StageSymbolTable;
class TreeNode;
class TypeTable;
struct CompileResult;

/// The copied roots of a stage, and for each the index of its shader in the
/// stage's shader list.
struct StageTrees {
  std::vector<TreeNode *> roots;
  std::vector<uint32_t> shaders;
};

/// The stage value of a copy: the vertex count of a geometry stage's input
/// primitive (GL primitive mode \p inputPrimitive; 255 for an unknown one).
int32_t geometryInputVertexCount(uint32_t inputPrimitive);

/// Copies the trees of \p stageShaders (null roots are skipped) into
/// \p trees, which must be empty. \p stageValue: a tessellation evaluation
/// stage's resolved patch length, a geometry stage's input vertex count,
/// else 0. Returns 0, 5 when the pool has no room, or 9 after an
/// "ERROR: Undefined array length" message in \p infoLog.
uint32_t copyStageTrees(const std::vector<CompileResult *> &stageShaders, TypeTable &typeTable,
                        const StageSymbolTable &stageSymbols, uint8_t stage, int32_t stageValue, StageTrees &trees,
                        ObjectInfoLog &infoLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_STAGETREECOPY_H
