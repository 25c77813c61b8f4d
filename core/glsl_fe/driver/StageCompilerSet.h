//===- core/glsl_fe/driver/StageCompilerSet.h - Stage compilers and built-ins -===//
//
// The state the compiles of one compiler context share: one slot per shader
// stage (its symbol table, logs, builder and parse context), the shared
// symbol table and parse context on which built-in declaration texts are
// parsed, the pool the built-in symbols live in, the per-record
// "still declarable" flags and the per-stage storage maps.
//
// Built-ins are declared on demand: when a shader's lookup of a name misses,
// declareBuiltinFunctionOnDemand finds the name in the built-in table,
// checks each of its records against the shader's version, profile and
// context, parses the texts that apply and copies the symbols into the
// built-in level (level 0) of every stage the record is meant for. Each text
// is parsed at most once per set (per stage when the record is not meant
// for every stage).
//
// StageCompilerSet implements the compile driver's StageSet seam.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_DRIVER_STAGECOMPILERSET_H
#define QA_CORE_GLSL_FE_DRIVER_STAGECOMPILERSET_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/CompileEnvironment.h"

#include <cstdint>
#include <map>
#include <string>

namespace qa {

class IntermediateBuilder;
class ParseContextStage;
class SymbolTable;
class VariableSymbol;

/// Number of stage codes.
constexpr uint32_t kStageCount = 6;
/// The stage code the built-in parse context is told for a text meant for
/// every stage.
constexpr int32_t kAllStagesParse = 6;
/// First unique id of the shared built-in table's symbols.
constexpr int32_t kSharedSymbolIdBase = 2000000000;

/// One stage's compiler.
struct StageSlot {
  SymbolTable *symbolTable = nullptr;
  InfoLog logs[2];
  ParseContext *parseContext = nullptr;
  IntermediateBuilder *builder = nullptr;
  PoolAllocator *slotPool = nullptr;
  ParseContextStage *stage = nullptr;
};

/// Storage-qualifier codes of built-in variables by key, one map per stage.
using BuiltinStorageMap = std::map<std::string, uint8_t>;

class StageCompilerSet final : public StageSet, public OnDemandBuiltins {
public:
  /// An empty set holding the compiler context's records (not initialised).
  /// Null when memory is short.
  static StageCompilerSet *create(const CompileEnvironmentRecord &environment, const ResourceRecord &resources,
                                  const CapabilityRecord *capabilities);
  /// destroy() and frees the set; null is accepted.
  static void release(StageCompilerSet *set);

  StageCompilerSet(const StageCompilerSet &) = delete;
  StageCompilerSet &operator=(const StageCompilerSet &) = delete;

  //===-- StageSet ------------------------------------------------------===//
  bool isInitialised() const override { return initialised != 0; }
  /// initBuiltinsOnce with the records given at creation.
  void initBuiltinsOnce() override;
  ParseStage *getStage(uint8_t stage) override;
  void destroy() override;

  /// Stores the records, creates the tables, the pool, the flags and the
  /// storage maps. False (after destroy()) when memory is short.
  bool initBuiltinsOnce(const CompileEnvironmentRecord &environment, const ResourceRecord &resources,
                        const CapabilityRecord *capabilities);
  /// Makes the logs, builder and parse context of \p stage.
  bool createStageCompiler(uint8_t stage);

  //===-- OnDemandBuiltins ----------------------------------------------===//
  VariableSymbol *declareBuiltinFunctionOnDemand(const char *name, int32_t stage, int32_t version,
                                                 uint32_t profile) override;
  void applyMemberStorage(uint32_t stage, const char *block, const char *member, uint8_t &storage) const override;
  /// Parses one built-in text with the built-in parse context told \p stage.
  bool parseBuiltinText(const char *text, int32_t stage);

  //===-- Accessors -----------------------------------------------------===//
  SymbolTable *getSymbolTable() const { return sharedSymbolTable; }
  uint8_t *getBuiltinAvailability() const { return declaredFlags; }
  PoolAllocator *getPool() const { return pool; }
  InfoLog &getBuiltinLog() { return builtinLog; }
  SymbolTable *getStageSymbolTable(uint32_t stage) const {
    return stage < kStageCount ? slots[stage].symbolTable : nullptr;
  }
  const BuiltinStorageMap *getStorageMaps() const { return builtinStorageMaps; }
  ParseContext *getStageParseContext(uint32_t stage) const {
    return stage < kStageCount ? slots[stage].parseContext : nullptr;
  }
  const CompileEnvironmentRecord &getEnvironment() const { return environment; }

private:
  StageCompilerSet() = default;
  ~StageCompilerSet() = default;

  bool createTables();
  bool createPool();
  void buildStorageMaps();
  ParseContext *getBuiltinParseContext();
  VariableSymbol *declareBuiltinOverload(const char *name, const BuiltinRecord &record, int32_t stage,
                                         uint8_t mask);
  bool parseForStage(const BuiltinRecord &record, int32_t parseStage, uint32_t lookupStage);
  void exposeDependencies(const BuiltinRecord &record, uint32_t lookupStage);
  VariableSymbol *copyNewLevel(const BuiltinRecord &record, const char *name, uint32_t stageMask,
                               int32_t storageStage);
  void destroyBuiltinParse();

  SymbolTable *sharedSymbolTable = nullptr;
  ParseContext *builtinParseContext = nullptr;
  IntermediateBuilder *builtinBuilder = nullptr;
  TypeTable *builtinTypes = nullptr;
  PoolAllocator *builderPool = nullptr;
  StageSlot slots[kStageCount];
  uint8_t *declaredFlags = nullptr;
  InfoLog builtinLog;
  PoolAllocator *pool = nullptr;
  uint8_t initialised = 0;
  CompileEnvironmentRecord environment;
  ResourceRecord resources;
  const CapabilityRecord *capabilities = nullptr;
  BuiltinStorageMap builtinStorageMaps[kStageCount];
};

/// Replaces \p storage by the stage's mapped code when the key of \p block
/// and \p member (either may be null) is in the stage's map.
void applyBuiltinMemberStorage(const BuiltinStorageMap *maps, uint32_t stage, const char *block,
                               const char *member, uint8_t &storage);

/// The parse context's lookup-miss hook: declares \p name on demand through
/// the context's stage compiler set. True when something was declared.
bool declareBuiltinOnLookupMiss(ParseContext &context, const char *name);

} // namespace qa

#endif // QA_CORE_GLSL_FE_DRIVER_STAGECOMPILERSET_H
