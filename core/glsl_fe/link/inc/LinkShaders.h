//===- core/glsl_fe/link/inc/LinkShaders.h - Merging a stage's shaders ---===//
//
// linkShaders, the cross-stage link: per stage, in the fixed order vertex,
// tessellation control, tessellation evaluation, geometry, fragment,
// compute, it merges the stage's shaders into one checked stage in the
// stage's own compile result and metadata; then it applies the program-wide
// rules. Its first failing step ends the link and destroys every stage's
// compile result.
//
// The steps with which the link turns the shaders attached for one stage
// into one checked stage, and the program-wide rules it applies after the
// stage loop:
//   - the link's own copies of each compile's globals, so that a link never
//     changes a compiled shader and nothing of a link stays reachable from a
//     compile result;
//   - the merge of the shaders' globals into the stage's symbol table, which
//     reports every clash;
//   - the rule that a stage has a proper `main`;
//   - one initialization per global (GlobalInitializers.h);
//   - the declarations shared across the program's shaders
//     (CrossShaderDeclarations.h) and the hardware resource limits
//     (ProgramResourceLimits.h);
//   - the GLSL ES version rule and the GLSL ES 1.00 invariance rules.
// Each step returns a link result code (0, or 9 after its message) and
// writes its messages to the program's info log.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_LINKSHADERS_H
#define QA_CORE_GLSL_FE_LINK_INC_LINKSHADERS_H

#include "core/glsl_fe/base/PoolContainers.h"

#include <cstdint>
#include <vector>

namespace qa {

class ObjectInfoLog;
class ShaderMetadataImpl;
class StageSymbolTable;
class Symbol;
struct CompileResult;

/// The category of the stage checks' messages.
extern const char kLinkerCategory[];

/// Result codes of the stage checks.
namespace LinkResult {
constexpr uint32_t Ok = 0;
constexpr uint32_t OutOfMemory = 5;
constexpr uint32_t LinkError = 9;
constexpr uint32_t OutOfResources = 10;
} // namespace LinkResult

/// The number of stages, and the stage numbers.
constexpr uint32_t kLinkStageCount = 6;
namespace LinkStage {
constexpr uint8_t Vertex = 0;
constexpr uint8_t TessControl = 1;
constexpr uint8_t TessEvaluation = 2;
constexpr uint8_t Geometry = 3;
constexpr uint8_t Fragment = 4;
constexpr uint8_t Compute = 5;
} // namespace LinkStage

/// What the link entry hands to linkShaders, one entry per stage.
struct LinkStageSet {
  /// The attached shaders' compiles of the stage, in attach order.
  std::vector<CompileResult *> shaders[kLinkStageCount];
  /// Their link records, in the same order (fillLinkRecord).
  std::vector<ShaderMetadataImpl *> linkRecords[kLinkStageCount];
  /// The stage's empty compile result with its own pool, for a stage with
  /// shaders; it receives the merged tree.
  CompileResult *stageResults[kLinkStageCount] = {};
  /// The stage's metadata, which receives the merged values.
  ShaderMetadataImpl *stageMetadata[kLinkStageCount] = {};
};

/// A new empty compile result for a stage, with its own pool (page size
/// 4096, alignment 8, one position pushed); null when memory is short.
/// Destroyed with destroyCompileResult.
CompileResult *createStageCompileResult();

/// Links the stages of \p stages (see the file comment). Returns 0, or the
/// first failing step's code (9 a link error, 10 out of resources, or a
/// check's own code); on failure every stage compile result has been
/// destroyed and its slot cleared, and the stage metadata's symbol lists,
/// which pointed into the stage pools, are empty. The caller's current
/// pool is current again on return.
uint32_t linkShaders(LinkStageSet &stages, ObjectInfoLog &infoLog, ObjectInfoLog &internalLog);

/// Appends to \p linkGlobals a clone of every symbol of \p compileGlobals,
/// types included, made in the current pool (a pool of the link). False
/// when the pool had no room.
bool cloneGlobalsForLink(const PoolVector<Symbol *> &compileGlobals, std::vector<const Symbol *> &linkGlobals);

/// Fills a shader's link record from its compile: the version code, the
/// GLSL ES 1.00 invariance bits, the stage layout values and the link's own
/// clones of the globals (made in the current pool). False when the pool had
/// no room.
bool fillLinkRecord(const CompileResult &compile, ShaderMetadataImpl &record);

/// Merges the global lists of the stage's link records (in attach order;
/// each list holds the link's own clones, which the merge completes: an
/// unsized array takes the size another shader gives it, a missing location
/// is copied in) into \p table. Prototypes are skipped; a new name is
/// appended; a function whose prototype is new becomes an overload; a
/// variable meeting a same-named entry must agree with it. The first clash
/// appends its message and gives 9.
uint32_t mergeStageGlobals(StageSymbolTable &table, const std::vector<ShaderMetadataImpl *> &linkRecords,
                           ObjectInfoLog &infoLog);

/// Merges the layout declarations of the stage's link records (in attach
/// order) into \p stageMetadata, whose values on entry are the previous
/// values that complete what no shader declares: the program's geometry
/// parameters for a geometry stage. \p controlOutputVertices is the merged
/// output vertex count of the program's tessellation-control stage (-1
/// without one), which an evaluation stage records. A conflict between
/// shaders, or a layout that stays incomplete, gives 9; a geometry layout
/// missing its input primitive, output primitive or max_vertices puts one
/// line per missing value into \p infoLog when one is given. A vertex
/// stage merges nothing.
uint32_t mergeStageLayouts(uint8_t stage, const std::vector<ShaderMetadataImpl *> &linkRecords,
                           ShaderMetadataImpl &stageMetadata, int32_t controlOutputVertices,
                           ObjectInfoLog *infoLog = nullptr);

/// Every entry named "main" must be a void function without parameters, and
/// a multi-rate `main` excludes a regular one; 9 with the message otherwise.
uint32_t checkStageMain(const StageSymbolTable &table, ObjectInfoLog &infoLog);

/// GLSL ES 3.x vertex and fragment stages must use one version: 9 with the
/// message when both stages exist, one version code is above 11 and they
/// differ. A null stage passes.
uint32_t checkEsVersionPair(const ShaderMetadataImpl *vertex, const ShaderMetadataImpl *fragment,
                            ObjectInfoLog &infoLog);

/// The GLSL ES 1.00 invariance rules between a vertex and a fragment stage
/// of version 100: every applicable message, then 9 when any was written.
uint32_t checkEs100Invariance(const ShaderMetadataImpl &vertex, const ShaderMetadataImpl &fragment,
                              ObjectInfoLog &infoLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_LINKSHADERS_H
