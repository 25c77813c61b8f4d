//===- core/glsl_fe/driver/CompileDriver.h - From shader source to a tree -===//
// The single road from a GL shader object to a checked intermediate tree.
// The shader object hands a ShaderSourceRecord to
// ShaderCompilerContext::compileShader and receives a CompileResult: the
// tree, the canonical types it uses, the symbol lists the linker reads, the
// stage's layout values, two info logs and the warning count. No IR is made
// at compile time.
//
// The driver reaches the parse through two seams: StageSet (the shared
// stage compilers and their built-in state) and ParseStage (one stage's
// parse context). The parser and symbol-table code implement them.
//
// Stage-compile codes (CompileCode): 0 success, 2 no source strings,
// 5 preparation for parsing failed, 9 errors in the source (or an integer or
// double fragment input that is not flat), 10 internal failure. The compile
// entry answers true only for 0.
//
// Every compile runs under the driver's process-wide shader mutex
// (globalShaderMutex), which the caller holds: the same lock that orders
// links, program binaries, variant caches and a context's destruction.
//
// The driver/ folder: the compile driver, the shader compiler context, the
// stage compiler set and the parse-stage adaptor of a parse context. It may
// use every other role of the compile; only the linker, the program metadata
// and the IR generator sit above it.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_DRIVER_COMPILEDRIVER_H
#define QA_CORE_GLSL_FE_DRIVER_COMPILEDRIVER_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cstdint>

namespace qa {

class Symbol;
class VariableSymbol;
class TreeNode;
struct XfbBufferLayouts;

/// Stage codes.
enum class CompileStage : uint8_t {
  Vertex = 0,
  TessControl = 1,
  TessEvaluation = 2,
  Geometry = 3,
  Fragment = 4,
  Compute = 5,
};

/// Results of one stage compile.
enum class CompileCode : uint32_t {
  Success = 0,
  NoStrings = 2,
  PreparationFailed = 5,
  SourceErrors = 9,
  InternalError = 10,
};

/// The name the source dump writes for a stage ("" for unknown codes).
const char *getStageDumpName(uint8_t stage);

/// What the shader object hands to the compiler (read-only here).
struct ShaderSourceRecord {
  uint8_t stage = 0;
  /// Id of the compile record kept with OGL_compileForDebugging; 0 = none.
  uint32_t registryId = 0;
  uint32_t count = 0;
  /// count NUL-terminated strings, in order; these are what is compiled.
  const char *const *strings = nullptr;
  /// Length of each string, or null; a negative length means the string
  /// is NUL-terminated. Only the hash reads them.
  const int32_t *lengths = nullptr;
};

/// The eleven fragment-stage bytes a compile hands to the linker.
struct FragmentProperties {
  uint8_t fragCoordUsed = 0;
  uint8_t fragCoordRedeclared = 0;
  uint8_t originLayout = 0;
  uint8_t pixelCenterLayout = 0;
  uint8_t depthLayout = 0;
  uint8_t coverageLayout = 0;
  uint8_t earlyFragmentTests = 0;
  uint8_t interlockMode = 0;
  uint16_t blendSupportMask = 0;
  uint8_t yuvOutput = 0;
};

/// Layout values of the stages, as a parse context holds them.
struct StageLayoutValues {
  uint8_t geometryPrimitives[2] = {255, 255};
  int32_t geometryCounts[2] = {-1, -1};
  int32_t tessControl[2] = {-1, -1};
  uint8_t tessEvaluation[4] = {255, 255, 255, 0};
  int32_t computeLocalSize[3] = {-1, -1, -1};
};

/// The symbol lists and layout values a compile hands to the linker. The
/// linker keeps lists of its own of this type.
struct ShaderSymbolLists {
  /// Sets the initial values and creates the pool (null when it cannot).
  void initialize();
  /// Frees the xfb record, destroys the symbol copies, returns and frees
  /// the pool and the vectors' storage.
  void clear();
  XfbBufferLayouts *getXfbLayouts() const { return xfbLayouts; }
  /// Destroys the symbol copies of outputs and inputs and empties both.
  void destroySymbolCopies();

  PoolAllocator *pool = nullptr;
  PoolVector<Symbol *> globals;
  PoolVector<VariableSymbol *> outputs;
  PoolVector<VariableSymbol *> inputs;
  uint32_t versionIndex = 0;
  uint8_t usesPrecise = 0;
  uint8_t symbolTableMark = 0;
  uint8_t es100InvariantBuiltins = 0;
  XfbBufferLayouts *xfbLayouts = nullptr;
  StageLayoutValues layouts;
  FragmentProperties fragment;
  /// Set by whoever fills outputs and inputs: destroys one copy.
  void (*destroySymbolCopy)(VariableSymbol *symbol) = nullptr;
  /// Set by whoever hands over xfbLayouts: frees the record.
  void (*destroyXfbLayouts)(XfbBufferLayouts *layouts) = nullptr;
};

/// The product of one compile; owned by the shader object.
struct CompileResult {
  TypeTable typeTable;
  PoolAllocator *pool = nullptr;
  TreeNode *root = nullptr;
  uint8_t stage = 0;
  /// Strings owned by the result (malloc'd, freed with the result); the
  /// vector lives in the lists' pool. The front end never fills it.
  PoolVector<char *> extraStrings;
  ShaderSymbolLists lists;
  uint8_t derivativeOrInvariantSeen = 0;
  uint8_t secondParseFlag = 0;
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog driverLog{true, true};
  int32_t warningCount = 0;

  const char *getInfoLogText() const { return infoLog.getText(); }
  const char *getDriverLogText() const { return driverLog.getText(); }
  int32_t getWarningCount() const { return warningCount; }
  /// Pops and frees the pool; root must not be followed afterwards.
  void releasePool();
};

/// One stage's parse context, as the compile driver uses it.
class ParseStage {
public:
  /// Prepares a parse whose types go to \p types; false when the
  /// preprocessor cannot be created or started.
  virtual bool prepareParse(TypeTable &types) = 0;
  /// Creates or replaces the compile record \p registryId and attaches it.
  virtual void attachCompileRecord(uint32_t registryId) = 0;
  /// True when the strings parsed without errors.
  virtual bool parseShaderStrings(uint32_t count, const char *const *strings, int32_t versionCheckLevel) = 0;
  virtual void finishPreprocessor() = 0;
  /// The stage's diagnostic log and its second log.
  virtual InfoLog &getDiagnosticLog() = 0;
  virtual InfoLog &getSecondLog() = 0;
  virtual int32_t getErrorCount() const = 0;
  virtual int32_t getWarningCount() const = 0;
  virtual TreeNode *getRoot() = 0;
  virtual uint32_t getVersionIndex() const = 0;
  virtual uint8_t getUsesPrecise() const = 0;
  /// Appends the user's global symbols (symbol-table level 1, no
  /// anonymous-block members) in name order, each once.
  virtual bool collectGlobals(PoolVector<Symbol *> &globals) = 0;
  /// The type of a global that is a variable; null for other symbols.
  virtual const GlslType *getVariableType(const Symbol *symbol) const = 0;
  /// The symbol table's marker flag, cleared by the call.
  virtual uint8_t takeSymbolTableMark() = 0;
  /// The built-in level's variables.
  virtual uint32_t getBuiltinVariableCount() const = 0;
  virtual const GlslType *getBuiltinVariableType(uint32_t index) const = 0;
  /// Hands the transform-feedback layouts over (the parse context forgets
  /// them) and sets the lists' destroy hook.
  virtual void moveXfbLayouts(ShaderSymbolLists &lists) = 0;
  virtual const StageLayoutValues &getStageLayouts() const = 0;
  /// Copies the fragment properties and clears all but the first four.
  virtual void takeFragmentProperties(FragmentProperties &properties) = 0;
  /// Fills the lists with copies of the collected outputs and inputs, in the
  /// current pool, and sets the lists' destroy hook.
  virtual bool copyOutputs(ShaderSymbolLists &lists) = 0;
  virtual bool copyInputs(ShaderSymbolLists &lists) = 0;
  virtual uint8_t getDerivativeOrInvariantSeen() const = 0;
  virtual uint8_t getSecondParseFlag() const = 0;
  /// Pops the scope levels a compile left, down to the built-in level.
  virtual void popScopesToBuiltinLevel() = 0;
  virtual void resetAfterCompile() = 0;

protected:
  ~ParseStage() = default;
};

/// The stage compilers shared by a compiler context.
class StageSet {
public:
  virtual bool isInitialised() const = 0;
  /// Sets the shared built-in state up; afterwards isInitialised() tells.
  virtual void initBuiltinsOnce() = 0;
  /// The stage's parse context, created when missing; null on failure.
  virtual ParseStage *getStage(uint8_t stage) = 0;
  /// Tears every stage down (rebuilt on the next compile).
  virtual void destroy() = 0;

protected:
  ~StageSet() = default;
};

/// The part of a GL context's compiler context the driver needs.
struct ShaderCompilerContext {
  StageSet *stages = nullptr;

  /// Compiles \p source into a new result (null when none could be made).
  /// True exactly when the stage compile returned 0.
  bool compileShader(const ShaderSourceRecord &source, CompileResult **result);
};

/// One stage compile into \p result (the driver's internal road, exposed
/// for the tests of its codes).
CompileCode compileStage(StageSet &stages, const ShaderSourceRecord &source, CompileResult &result,
                         int32_t &warningCount);

/// The 64-bit key of the shader object's compile cache. 0 for a null string
/// array or a zero count. Unless OGL_legacyShaderHash is set, the text is
/// padded with NULs to a multiple of 4 bytes.
uint64_t hashShaderSource(const ShaderSourceRecord &source);

/// Destroys a result and everything it owns; null is accepted.
void destroyCompileResult(CompileResult *result);

} // namespace qa

#endif // QA_CORE_GLSL_FE_DRIVER_COMPILEDRIVER_H
