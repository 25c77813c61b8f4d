//===- core/glsl_fe/driver/ParseContextStage.h - A parse context as a ParseStage -===//
//
// The compile driver reaches one stage's parse through the ParseStage seam
// (CompileDriver.h). ParseContextStage implements it over a ParseContext and
// the stage's symbol table: the parse itself, the logs and counters, and the
// results the driver copies after a parse (tree root, layouts, fragment
// properties, the collected globals, inputs and outputs).
//
// The stage compiler set creates one per stage next to the stage's parse
// context and symbol table; neither is owned.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_DRIVER_PARSECONTEXTSTAGE_H
#define QA_CORE_GLSL_FE_DRIVER_PARSECONTEXTSTAGE_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/driver/CompileDriver.h"

namespace qa {

class ParseContext;
class SymbolTable;

class ParseContextStage final : public ParseStage {
public:
  ParseContextStage(ParseContext *context, SymbolTable *symbols) : context(context), symbols(symbols) {}
  ParseContextStage(const ParseContextStage &) = delete;
  ParseContextStage &operator=(const ParseContextStage &) = delete;
  ~ParseContextStage() = default;

  bool prepareParse(TypeTable &types) override;
  void attachCompileRecord(uint32_t registryId) override;
  bool parseShaderStrings(uint32_t count, const char *const *strings, int32_t versionCheckLevel) override;
  void finishPreprocessor() override;
  InfoLog &getDiagnosticLog() override;
  InfoLog &getSecondLog() override { return secondLog; }
  int32_t getErrorCount() const override;
  int32_t getWarningCount() const override;
  TreeNode *getRoot() override;
  uint32_t getVersionIndex() const override;
  uint8_t getUsesPrecise() const override;
  bool collectGlobals(PoolVector<Symbol *> &globals) override;
  const GlslType *getVariableType(const Symbol *symbol) const override;
  uint8_t takeSymbolTableMark() override;
  uint32_t getBuiltinVariableCount() const override;
  const GlslType *getBuiltinVariableType(uint32_t index) const override;
  void moveXfbLayouts(ShaderSymbolLists &lists) override;
  const StageLayoutValues &getStageLayouts() const override;
  void takeFragmentProperties(FragmentProperties &properties) override;
  bool copyOutputs(ShaderSymbolLists &lists) override;
  bool copyInputs(ShaderSymbolLists &lists) override;
  uint8_t getDerivativeOrInvariantSeen() const override;
  uint8_t getSecondParseFlag() const override;
  void popScopesToBuiltinLevel() override;
  void resetAfterCompile() override;

private:
  ParseContext *context;
  SymbolTable *symbols;
  InfoLog secondLog;
  mutable StageLayoutValues layouts;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_DRIVER_PARSECONTEXTSTAGE_H
