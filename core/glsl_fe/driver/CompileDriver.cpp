//===- core/glsl_fe/driver/CompileDriver.cpp - From shader source to a tree -===//
//
// Three pools are in play in one compile: the context's current pool (one
// position pushed for scratch allocations, popped at the end), the result's
// pool (current while the strings are parsed, so the tree and its types land
// there) and the symbol lists' pool (current while the symbol copies are
// made). Nothing of a compile is freed one object at a time.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/driver/CompileDriver.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// Takes one shader from source strings to a tree with symbol lists, and separately hashes source
// text. compileShader makes the result, sees that the built-ins are ready and calls compileStage,
// which prepares the stage, brackets the work with a push and pop on the context's pool and resets
// the stage afterwards. In between, compileShaderStrings empties the result, parses, and then
// either moves tree, symbols and layouts into the result or records the errors. A result owns two
// pools, so set-up and release have to follow a fixed order.
constexpr const char *kStageDumpNames[] = {
    "GLSL_VERTEX_SHADER",   "GLSL_TESSELLATION_CONTROL_SHADER", "GLSL_TESSELLATION_EVALUATION_SHADER",
    "GLSL_GEOMETRY_SHADER", "GLSL_FRAGMENT_SHADER",             "GLSL_COMPUTE_SHADER"};

constexpr const char *kCompilerCategory = "Compiler";
constexpr uint32_t kEs100VersionIndex = 11;

/// Ids handed to compile records when the shader object gave none.
uint32_t gCompileRecordCounter = 0;

PoolAllocator *createResultPool() {
  auto *pool = new (std::nothrow) PoolAllocator;
  if (!pool)
    return nullptr;
  // Both pools of a result are made here and start with one position pushed. compileShaderStrings
  // relies on that: its first pop needs a matching push. If the push fails the pool is deleted, so
  // callers get either a ready pool or null.
  pool->initialize(true, 4096, 8);
  pool->guardAllocations();
  if (!pool->push()) {
    delete pool;
    return nullptr;
  }
  return pool;
}

void appendInfoLine(ObjectInfoLog &log, const char *message) { log.appendLine("", "", 0, message); }
void appendDriverLine(ObjectInfoLog &log, const char *message) { log.appendLine(kCompilerCategory, "", 0, message); }

//===-- Source dump -------------------------------------------------------===//

void writeSourceDump(std::FILE *out, const ShaderSourceRecord &source) {
  std::fprintf(out, "// Compiler: %s\n", "VXC");
  std::fprintf(out, "// -------------- Start of GLSL shader source code -------\n");
  std::fprintf(out, "#ifdef %s\n", getStageDumpName(source.stage));
  for (uint32_t i = 0; i < source.count; ++i)
    if (source.strings[i])
      std::fputs(source.strings[i], out);
  std::fputs("\n", out);
  std::fputs("// @@@@ Start of hex-encoded source\n", out);
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < source.count; ++i) {
    std::fputs("// ", out);
    // The condition also covers a null string, which leaves a bare comment line. Each byte becomes
    // two digits, high half first: "A" followed by a newline is written as 410A.
    for (const char *c = source.strings[i]; c && *c; ++c) {
      // Without the unsigned cast a byte above 127 could be negative where char is signed, and the
      // shift would give an index outside kHex.
      auto byte = static_cast<unsigned char>(*c);
      std::fputc(kHex[byte >> 4], out);
      std::fputc(kHex[byte & 15], out);
    }
    std::fputs("\n", out);
  }
  std::fputs("// @@@@ End of hex-encoded source\n", out);
  std::fputs("#endif\n", out);
  std::fputs("// --------------- End of GLSL shader source code --------\n\n", out);
}

void dumpSource(const ShaderSourceRecord &source) {
  std::FILE *out = nullptr;
  const SettingsValues &values = settings();
  // Append mode keeps the dumps of earlier compiles. If the setting is off, no name is given or
  // the file cannot be opened, out stays null and the dump goes to stdout.
  if (values.OGL_debugMessageFileOutputEnable && values.OGL_debugMessageLogFileName)
    out = std::fopen(values.OGL_debugMessageLogFileName, "a");
  bool toFile = out != nullptr;
  if (!toFile)
    out = stdout;
  writeSourceDump(out, source);
  // Only a file opened here is closed; stdout belongs to the process and is just flushed.
  if (toFile)
    std::fclose(out);
  else
    std::fflush(out);
}

//===-- After a successful parse ------------------------------------------===//

uint8_t collectEs100InvariantBits(ParseStage &stage, uint8_t stageCode) {
  // The two stages use separate bits, 1 and 2 for vertex outputs and 4, 8 and 16 for fragment
  // inputs. A vertex shader with invariant position and point size gives 1 | 2 = 3; other stages
  // give 0.
  uint8_t bits = 0;
  for (uint32_t i = 0; i < stage.getBuiltinVariableCount(); ++i) {
    const GlslType *type = stage.getBuiltinVariableType(i);
    if (!type || !type->qualifiers.invariant)
      continue;
    auto qualifier = StorageQualifier(type->storageQualifier);
    if (stageCode == uint8_t(CompileStage::Vertex)) {
      if (qualifier == StorageQualifier::PositionOut)
        bits |= 1;
      else if (qualifier == StorageQualifier::PointSizeOut)
        bits |= 2;
    } else if (stageCode == uint8_t(CompileStage::Fragment)) {
      if (qualifier == StorageQualifier::FragCoord)
        bits |= 4;
      else if (qualifier == StorageQualifier::PointCoord)
        bits |= 8;
      else if (qualifier == StorageQualifier::Face)
        bits |= 16;
    }
  }
  return bits;
}

bool isFlatRequiredInput(const GlslType &type) {
  auto qualifier = StorageQualifier(type.storageQualifier);
  bool input = qualifier == StorageQualifier::VaryingIn || qualifier == StorageQualifier::CentroidVaryingIn ||
               qualifier == StorageQualifier::SampleIn;
  bool integerOrDouble =
      type.basicType == BasicType::Int || type.basicType == BasicType::Uint || type.basicType == BasicType::Double;
  // Float inputs pass whatever their interpolation, and integer or double inputs pass once they
  // are qualified flat.
  return input && integerOrDouble && type.qualifiers.interpolation != uint8_t(Interpolation::Flat);
}

/// Fragment inputs of integer or double type must be flat; one driver-log
/// line per offending input. Then the fragment properties move over.
CompileCode checkFlatInterpolatedInputs(ShaderSymbolLists &lists, ParseStage &stage, ObjectInfoLog &driverLog) {
  CompileCode code = CompileCode::Success;
  for (Symbol *symbol : lists.globals) {
    const GlslType *type = stage.getVariableType(symbol);
    // Symbols for which the stage has no variable type are skipped. The loop runs on after a hit,
    // so one compile reports all offending inputs.
    if (type && isFlatRequiredInput(*type)) {
      appendDriverLine(driverLog, "int/uint/double varying must be flat interpolated");
      code = CompileCode::SourceErrors;
    }
  }
  // Done even when an input failed the check, so the lists receive the fragment properties in both
  // cases.
  stage.takeFragmentProperties(lists.fragment);
  return code;
}

CompileCode copyStageLayouts(CompileResult &result, ParseStage &stage, uint8_t stageCode) {
  const StageLayoutValues &values = stage.getStageLayouts();
  StageLayoutValues &layouts = result.lists.layouts;
  // Copies just the arrays that belong to the compiled stage; the others keep what the lists
  // already held. Source and target are the same struct type, so the target's size fits both.
  // Fragment is the one case that can return an error.
  switch (CompileStage(stageCode)) {
  case CompileStage::TessControl:
    std::memcpy(layouts.tessControl, values.tessControl, sizeof layouts.tessControl);
    return CompileCode::Success;
  case CompileStage::TessEvaluation:
    std::memcpy(layouts.tessEvaluation, values.tessEvaluation, sizeof layouts.tessEvaluation);
    return CompileCode::Success;
  case CompileStage::Geometry:
    std::memcpy(layouts.geometryPrimitives, values.geometryPrimitives, sizeof layouts.geometryPrimitives);
    std::memcpy(layouts.geometryCounts, values.geometryCounts, sizeof layouts.geometryCounts);
    return CompileCode::Success;
  case CompileStage::Compute:
    std::memcpy(layouts.computeLocalSize, values.computeLocalSize, sizeof layouts.computeLocalSize);
    return CompileCode::Success;
  case CompileStage::Fragment:
    return checkFlatInterpolatedInputs(result.lists, stage, result.driverLog);
  default:
    return CompileCode::Success;
  }
}

CompileCode finishSuccessfulParse(ParseStage &stage, const ShaderSourceRecord &source, CompileResult &result) {
  stage.finishPreprocessor();
  InfoLog &diagnostics = stage.getDiagnosticLog();
  // A parse that succeeds can still leave diagnostics, and these go to the info log unless there
  // are none.
  if (!diagnostics.empty())
    appendInfoLine(result.infoLog, diagnostics.c_str());

  // An aggregate root that has no operator yet becomes a sequence. Without a root, result.root
  // keeps the null set by the reset, and that alone does not make the compile fail.
  if (TreeNode *root = stage.getRoot()) {
    AggregateNode *aggregate = root->getAsAggregate();
    if (aggregate && aggregate->op == OpNull)
      aggregate->op = OpSequence;
    result.root = root;
  }

  ShaderSymbolLists &lists = result.lists;
  lists.versionIndex = stage.getVersionIndex();
  lists.usesPrecise = stage.getUsesPrecise();
  stage.collectGlobals(lists.globals);
  lists.symbolTableMark = stage.takeSymbolTableMark();
  if (lists.versionIndex == kEs100VersionIndex)
    lists.es100InvariantBuiltins = collectEs100InvariantBits(stage, source.stage);
  stage.moveXfbLayouts(lists);

  CompileCode code = copyStageLayouts(result, stage, source.stage);
  bool copied;
  {
    // The result's pool is current at this point. The copies are made in the lists' pool instead,
    // so that they outlive releasePool, which gives up the tree's pool alone. The block keeps the
    // switch to these two calls.
    CurrentPoolScope listsPool(lists.pool);
    copied = stage.copyOutputs(lists) && stage.copyInputs(lists);
  }
  // Lists the linker cannot trust are no successful compile.
  if (!copied) {
    appendDriverLine(result.driverLog, "Internal error while parsing shaders");
    // Replaces whatever copyStageLayouts returned, so a failed copy outranks a flat interpolation
    // error.
    code = CompileCode::InternalError;
  }
  result.derivativeOrInvariantSeen = stage.getDerivativeOrInvariantSeen();
  result.secondParseFlag = stage.getSecondParseFlag();
  return code;
}

CompileCode finishFailedParse(ParseStage &stage, CompileResult &result) {
  appendDriverLine(result.driverLog, "Error in shader strings.");
  stage.finishPreprocessor();
  InfoLog &diagnostics = stage.getDiagnosticLog();
  CompileCode code;
  // The marker text in the diagnostics is what separates a compiler failure from a mistake in the
  // shader. It also picks the log: internal errors go to the driver log, source errors to the info
  // log.
  if (diagnostics.contains("INTERNAL ERROR:")) {
    appendDriverLine(result.driverLog, "Internal error while parsing shaders");
    appendDriverLine(result.driverLog, diagnostics.c_str());
    code = CompileCode::InternalError;
  } else {
    appendInfoLine(result.infoLog, diagnostics.c_str());
    code = CompileCode::SourceErrors;
  }
  diagnostics.append("ERROR: ");
  diagnostics.appendNumber(uint32_t(stage.getErrorCount())).append(" error(s), ");
  diagnostics.appendNumber(uint32_t(stage.getWarningCount())).append(" warning(s). No code generated.\n\n");
  return code;
}

void resetResultForCompile(CompileResult &result) {
  // Has to run before the result's pool is popped, because the root of an earlier compile points
  // into the memory that the pop gives back.
  result.root = nullptr;
  result.typeTable.clear();
  result.lists.globals.clear();
  result.lists.destroySymbolCopies();
}

CompileCode compileShaderStrings(ParseStage &stage, const ShaderSourceRecord &source, CompileResult &result) {
  resetResultForCompile(result);
  // Popping and pushing again empties the pool of an earlier compile's tree and leaves one
  // position pushed, as createResultPool did, so the next compile into this result can do the
  // same.
  result.pool->pop();
  result.pool->push();
  CurrentPoolScope resultPool(result.pool);

  const SettingsValues &values = settings();
  // The dump comes before the parse, so the source is on record even if the parse never returns.
  if (values.OGL_dumpShaderSourceBeforeCompilation)
    dumpSource(source);

  bool parsed = stage.parseShaderStrings(source.count, source.strings, values.OGL_glslVersionLevelCheck);
  CompileCode code = parsed ? finishSuccessfulParse(stage, source, result) : finishFailedParse(stage, result);
  // Set for failed parses as well, so the result names its stage either way.
  result.stage = source.stage;
  return code;
}

bool initializeResult(CompileResult &result) {
  // The lists come first because extraStrings is bound to the pool they create. On false the
  // result is only partly built and the caller has to destroy it.
  result.lists.initialize();
  result.extraStrings.bindAllocator(result.lists.pool);
  result.pool = createResultPool();
  return result.pool && result.lists.pool;
}

} // namespace

const char *getStageDumpName(uint8_t stage) {
  return stage < sizeof kStageDumpNames / sizeof kStageDumpNames[0] ? kStageDumpNames[stage] : "";
}

//===-- Symbol lists and results ------------------------------------------===//

void ShaderSymbolLists::initialize() {
  *this = ShaderSymbolLists();
  // The assignment above overwrites the pool pointer, so the lists must own nothing when this is
  // called. The three vectors can grow only once they are bound to the new pool.
  pool = createResultPool();
  globals.bindAllocator(pool);
  outputs.bindAllocator(pool);
  inputs.bindAllocator(pool);
}

void ShaderSymbolLists::destroySymbolCopies() {
  // Without a destroy function the pointers are simply dropped.
  if (destroySymbolCopy) {
    for (VariableSymbol *symbol : outputs)
      destroySymbolCopy(symbol);
    for (VariableSymbol *symbol : inputs)
      destroySymbolCopy(symbol);
  }
  // Emptying both lists keeps a later call from destroying the same copies twice, as when clear()
  // follows a reset.
  outputs.clear();
  inputs.clear();
}

void ShaderSymbolLists::clear() {
  if (xfbLayouts && destroyXfbLayouts)
    destroyXfbLayouts(xfbLayouts);
  xfbLayouts = nullptr;
  destroySymbolCopies();
  // The vectors' storage lies in the pool destroyed below, so they are replaced by unbound empty
  // ones first. Layouts and symbol copies are already gone by then, while the pool still existed.
  globals = PoolVector<Symbol *>();
  outputs = PoolVector<VariableSymbol *>();
  inputs = PoolVector<VariableSymbol *>();
  destroyPoolAllocator(&pool);
}

void CompileResult::releasePool() {
  // Gives up the tree's memory while the symbol lists live on in their own pool. root is not
  // touched here, so it must be dropped by the caller, as destroyCompileResult does beforehand.
  if (!pool)
    return;
  destroyPoolAllocator(&pool);
}

void destroyCompileResult(CompileResult *result) {
  if (!result)
    return;
  result->root = nullptr;
  result->releasePool();
  result->infoLog.reset();
  result->driverLog.reset();
  // The strings go before the lists: their vector lives in the lists' pool.
  for (char *text : result->extraStrings)
    std::free(text);
  // Leaves no pointer into the lists' pool, which the next call destroys.
  result->extraStrings = PoolVector<char *>();
  result->lists.clear();
  result->typeTable.clear();
  delete result;
}

//===-- The compile road --------------------------------------------------===//

CompileCode compileStage(StageSet &stages, const ShaderSourceRecord &source, CompileResult &result,
                         int32_t &warningCount) {
  // Set before the early returns below, so they report no warnings.
  warningCount = 0;
  ParseStage *stage = stages.getStage(source.stage);
  if (!stage) {
    // A missing stage tears down the whole set, not just one entry.
    stages.destroy();
    return CompileCode::InternalError;
  }
  // Returns before anything is pushed or cleared, so there is nothing to undo.
  if (source.count == 0)
    return CompileCode::NoStrings;

  PoolAllocator *contextPool = getCurrentPoolAllocator();
  // Remembers whether the push took place, so the pop at the end always has its match. Without a
  // current pool the compile still goes ahead.
  bool pushed = contextPool && contextPool->push();
  // A stage serves many compiles, so its logs are emptied before this one writes to them.
  stage->getDiagnosticLog().clear();
  stage->getSecondLog().clear();

  CompileCode code;
  if (!stage->prepareParse(result.typeTable)) {
    appendInfoLine(result.infoLog, "Preparation for parsing failed");
    code = CompileCode::PreparationFailed;
  } else {
    if (settings().OGL_compileForDebugging) {
      // A registry id of 0 counts as none. The counter is raised before use, so ids handed out
      // here start at 1.
      uint32_t id = source.registryId ? source.registryId : ++gCompileRecordCounter;
      stage->attachCompileRecord(id);
    }
    code = compileShaderStrings(*stage, source, result);
    stage->popScopesToBuiltinLevel();
    warningCount = stage->getWarningCount();
  }
  if (pushed)
    contextPool->pop();
  // Also reached when preparation failed, so the stage is reset before its next use in both cases.
  stage->resetAfterCompile();
  return code;
}

bool ShaderCompilerContext::compileShader(const ShaderSourceRecord &source, CompileResult **result) {
  *result = nullptr;
  auto *fresh = new (std::nothrow) CompileResult;
  // False has two meanings for the caller. If set-up fails, *result is null; if the compile itself
  // fails, *result holds the logs and has to be destroyed by the caller.
  if (!fresh)
    return false;
  if (!initializeResult(*fresh)) {
    destroyCompileResult(fresh);
    return false;
  }
  *result = fresh;
  if (!stages->isInitialised())
    stages->initBuiltinsOnce();
  // Asked again because initBuiltinsOnce may have failed; no compile is tried without built-ins.
  if (!stages->isInitialised()) {
    destroyCompileResult(fresh);
    *result = nullptr;
    return false;
  }
  int32_t warnings = 0;
  CompileCode code = compileStage(*stages, source, *fresh, warnings);
  fresh->warningCount = warnings;
  return code == CompileCode::Success;
}

//===-- Source hash -------------------------------------------------------===//

namespace {

/// Feeds bytes into the hash as little-endian words across string borders.
class ByteWords {
public:
  explicit ByteWords(WordHash &target) : hash(target) {}
  void add(const unsigned char *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // The first byte goes into the lowest bits: "abcd" becomes 0x64636261. pending and filled
      // carry over between calls, so "ab" and "cd" as two strings hash like "abcd" as one.
      pending |= uint32_t(bytes[i]) << (8 * filled);
      if (++filled == 4) {
        hash.add(pending);
        pending = 0;
        filled = 0;
      }
    }
  }
  /// Pads a partial word with NULs and hashes it.
  void padLastWord() {
    // The unfilled high bytes are already 0: after "abcde" the last word is 0x00000065. Text that
    // ends on a word border adds nothing.
    if (filled) {
      hash.add(pending);
      pending = 0;
      filled = 0;
    }
  }

private:
  WordHash &hash;
  uint32_t pending = 0;
  uint32_t filled = 0;
};

/// The bytes of string \p i that are compiled: up to its NUL, and never
/// past a non-negative given length.
size_t compiledLength(const ShaderSourceRecord &source, uint32_t i) {
  const char *text = source.strings[i];
  if (!text)
    return 0;
  // A negative length, or no length array, means the string runs to its NUL. A length of 3 for
  // "ab" still gives 2, because strnlen stops at the NUL.
  if (source.lengths && source.lengths[i] >= 0)
    return strnlen(text, size_t(source.lengths[i]));
  return std::strlen(text);
}

} // namespace

uint64_t hashShaderSource(const ShaderSourceRecord &source) {
  // Having nothing to hash gives 0. A null entry among other strings is no obstacle, since its
  // compiled length is 0 and its bytes are not read.
  if (!source.strings || source.count == 0)
    return 0;
  WordHash hash;
  ByteWords words(hash);
  for (uint32_t i = 0; i < source.count; ++i)
    words.add(reinterpret_cast<const unsigned char *>(source.strings[i]), compiledLength(source, i));
  // The legacy hash covers whole words only: of "abcde" it takes 0x64636261 and leaves the "e"
  // out.
  if (!settings().OGL_legacyShaderHash)
    words.padLastWord();
  return hash.value();
}

} // namespace qa
