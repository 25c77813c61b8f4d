// Loading assembly program text into program objects.
#include "core/arb/ArbProgramLoad.h"

#include "core/arb/ArbDrawUpdate.h"
#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbSymbols.h"
#include "core/arb/ProgramError.h"
#include "core/arb/ProgramStateGroup.h"
#include "core/arb/grammar/ArbGrammar.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DrawState.h"

#include <GL/glext.h>

#include <bitset>
#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

constexpr uint32_t kTokenStreamStart = 0xFFFF0000u;
constexpr uint32_t kTokenStreamEnd = 0x0000FFFFu;
/// Fragment option bits of the three fog options.
constexpr uint32_t kFogLinearOption = 0x1;
constexpr uint32_t kFogExpOption = 0x2;
constexpr uint32_t kFogExp2Option = 0x4;
/// The texture-unit bits of the second dirty word a fragment program's
/// change raises (units 0 to 7).
constexpr uint32_t kFragmentProgramUnitBits = 0x1FE00000;
/// The fragment grammar's number of the rectangle target.
constexpr int32_t kRectangleTargetIndex = 2;

const char* headerOf(uint32_t kind) { return kind == kArbVertexKind ? "!!ARBvp1.0" : "!!ARBfp1.0"; }

uint32_t nextSlot(uint32_t& counter) { return counter++; }

/// A parameter placed in the next slot and listed in slot order.
void placeParameter(ArbProgram* program, ArbLeafSymbol* parameter) {
  parameter->setIndex(int32_t(nextSlot(program->slotWords[kArbSlotParameterCount])));
  program->parameters.push_back(parameter);
}

/// Whether the program now owns symbol (else the hand-over destroys it).
bool adoptSymbol(ArbProgram* program, ArbSymbol* symbol) {
  if (symbol->hasKind(kArbKindArray)) {
    static_cast<ArbArray*>(symbol)->forgetElements();
    return false;
  }
  if (symbol->hasKind(kArbKindRelativeRef)) {
    program->relativeReferences.push_back(symbol);
    if (program->kind == kArbVertexKind)
      static_cast<ArbVertexProgram*>(program)->forceConstantBuffer = 1;
    return true;
  }
  if (symbol->hasKind(kArbKindNamedRef)) {
    auto* reference = static_cast<ArbNamedRef*>(symbol);
    const ArbLeafSymbol* target = asLeaf(followReferences(reference));
    if (!target)
      return false;
    if (target->hasKind(kArbKindAttrib)) {
      ++program->slotWords[kArbSlotAttribCount];
      reference->setIndex(target->index());
      program->attributes.push_back(reference);
      return true;
    }
    if (target->hasKind(kArbKindOutput)) {
      ++program->slotWords[kArbSlotOutputCount];
      reference->setIndex(target->index());
      program->outputs.push_back(reference);
      return true;
    }
    if (target->hasKind(kArbKindParam | kArbKindLiteral)) {
      if (reference->index() < 0)
        placeParameter(program, reference);
      return true;
    }
    return false;
  }
  if (symbol->hasKind(kArbKindTemp)) {
    static_cast<ArbLeafSymbol*>(symbol)->setIndex(int32_t(nextSlot(program->slotWords[kArbSlotThirteen])));
    program->temporaries.push_back(symbol);
    return true;
  }
  if (symbol->hasKind(kArbKindLiteral)) {
    program->constants.push_back(symbol);
    return true;
  }
  if (symbol->hasKind(kArbKindAddress) && program->kind == kArbVertexKind) {
    auto* vertex = static_cast<ArbVertexProgram*>(program);
    static_cast<ArbLeafSymbol*>(symbol)->setIndex(int32_t(nextSlot(vertex->addressRegisterCount)));
    vertex->addressRegisters.push_back(symbol);
    return true;
  }
  return false;
}

/// The input slots of the position and of generic attribute 0.
constexpr uint32_t kPositionInputBit = 1u << 16;
constexpr uint32_t kGenericZeroInputBit = 1u << 0;

/// The input masks and the written output components move to the program;
/// the parser state keeps none of them for the next load.
void handOverVertexProducts(GlContext* ctx, ArbParseState& state, ArbVertexProgram* program) {
  uint32_t attributes = state.attribMask;
  if (!ctx->version.gles2OrLater) {
    if (state.options() & kArbPositionInvariantOption)
      attributes |= kPositionInputBit;
    if (attributes & (kPositionInputBit | kGenericZeroInputBit))
      attributes |= kPositionInputBit | kGenericZeroInputBit;
  }
  program->attribMask = attributes;
  program->materialMask = state.materialMask;
  state.attribMask = state.materialMask = 0;
  std::memcpy(program->outputComponents, state.outputComponents, sizeof program->outputComponents);
  std::memset(state.outputComponents, 0, sizeof state.outputComponents);
}

void handOverTextureUnits(ArbParseState& state, ArbFragmentProgram* program) {
  for (uint32_t unit = 0; unit < kArbTextureUnitCount; ++unit) {
    const ArbTextureUnitUse& use = state.textureUnits[unit];
    ArbTextureUnitRecord& record = program->textureUnits[unit];
    record.targetIndex = uint32_t(use.target);
    record.used = use.used;
    record.shadow = use.shadow;
    if (use.target == kRectangleTargetIndex)
      record.rectangleScaleSlot = nextSlot(program->slotWords[kArbSlotSecondCount]);
  }
  program->aluInstructionCount = state.aluCount;
  program->textureInstructionCount = state.texCount;
}

/// The parameter slots the cache needs: the state-bound ones, and for
/// fragment programs the texture-rectangle scale slots too.
uint64_t parameterSlotCount(const ArbProgram* program) {
  uint64_t slots = program->slotWords[kArbSlotParameterCount];
  if (program->kind == kArbFragmentKind)
    slots += program->slotWords[kArbSlotSecondCount];
  return slots;
}

/// The token stream and the parameter cache of a handed-over program;
/// false, with GL_OUT_OF_MEMORY recorded, when either cannot be made. A
/// program without a cache would be compiled with nowhere to keep its
/// evaluated parameters, so that stops the load too.
bool buildTokenStreamAndCache(GlContext* ctx, ArbProgram* program) {
  const ArbParseState* product = program->parseProduct;
  const uint32_t words = product ? product->wordTotal : kArbFramingWords;
  auto* stream = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * words));
  if (!stream) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  uint32_t at = 0;
  stream[at++] = kTokenStreamStart;
  for (const ArbInstruction* instruction : program->instructions)
    at += instruction->encode(stream + at);
  stream[at] = kTokenStreamEnd;
  std::free(program->tokenStream);
  program->tokenStream = stream;

  std::free(program->parameterCache);
  program->parameterCache = nullptr;
  const uint64_t slots = parameterSlotCount(program);
  if (slots == 0)
    return true;
  program->parameterCache = static_cast<ArbParameterCacheEntry*>(std::calloc(slots, sizeof(ArbParameterCacheEntry)));
  if (!program->parameterCache) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

uint32_t finishProgram(GlContext* ctx, ArbProgram* program) {
  if (!program)
    return kArbCompileNotMade;
  if (!buildTokenStreamAndCache(ctx, program))
    return kArbCompileNotMade;
  return program->compile(ctx);
}

/// The register file and index of the operand word at word of an
/// instruction's token words.
constexpr uint32_t kOperandIndexMask = 0x3FF;
constexpr uint32_t kOperandFileShift = 10;
constexpr uint32_t kOperandFileMask = 0x7;
constexpr uint32_t kMostInstructionWords = 16;

bool isTemporaryOperand(uint32_t word) {
  return ((word >> kOperandFileShift) & kOperandFileMask) == uint32_t(RegisterFile::Temporary);
}

/// The texture indirections of a fragment program: the sampling starts in
/// one phase, and a texture instruction (or KIL) whose coordinate is a
/// temporary written since the current phase began must wait for it, so
/// it starts the next phase.
uint32_t countTextureIndirections(const ArbProgram* program) {
  uint32_t phases = 1;
  std::bitset<kOperandIndexMask + 1> written;
  uint32_t words[kMostInstructionWords];
  for (const ArbInstruction* instruction : program->instructions) {
    if (instruction->wordCount() > kMostInstructionWords)
      continue;
    instruction->encode(words);
    const bool kill = instruction->opcode == kArbOpKIL;
    if (instruction->textureFlag == 1) {
      const uint32_t source = words[kill ? 1 : 2];
      if (isTemporaryOperand(source) && written.test(source & kOperandIndexMask)) {
        ++phases;
        written.reset();
      }
    }
    if (!kill && isTemporaryOperand(words[1]))
      written.set(words[1] & kOperandIndexMask);
  }
  return phases;
}

/// The counts the program queries report, from the parse just handed over.
void recordProgramCounts(const GlContext* ctx, const ArbParseState& state, ArbProgram* program) {
  ArbProgramCounts& counts = program->counts;
  counts = {};
  counts.instructions = counts.nativeInstructions = state.instructionCount;
  counts.temporaries = counts.nativeTemporaries = state.tempCount;
  counts.parameters = counts.nativeParameters = state.paramCount;
  counts.attribs = counts.nativeAttribs = state.attribCount;
  if (program->kind == kArbVertexKind) {
    counts.addressRegisters = counts.nativeAddressRegisters = state.addressCount;
  } else {
    counts.aluInstructions = counts.nativeAluInstructions = state.aluCount;
    counts.texInstructions = counts.nativeTexInstructions = state.texCount;
    counts.texIndirections = counts.nativeTexIndirections = countTextureIndirections(program);
  }
  const int32_t* limits =
      program->kind == kArbVertexKind ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits;
  const auto within = [limits](uint32_t count, ArbProgramLimit limit) {
    return int64_t(count) <= int64_t(limits[limit]);
  };
  counts.underNativeLimits = within(counts.nativeInstructions, ArbMaxNativeInstructions) &&
                             within(counts.nativeTemporaries, ArbMaxNativeTemporaries) &&
                             within(counts.nativeParameters, ArbMaxNativeParameters) &&
                             within(counts.nativeAttribs, ArbMaxNativeAttribs);
}

/// The effective program of a kind, swapped for the load and put back
/// whatever the load did.
class EffectiveProgramSwap {
public:
  EffectiveProgramSwap(GlContext* ctx, uint32_t kind, ArbProgram* loading)
      : slot_(ctx->arbPrograms.effectivePrograms[kind]), saved_(slot_) {
    slot_ = loading;
  }
  ~EffectiveProgramSwap() { slot_ = saved_; }
  EffectiveProgramSwap(const EffectiveProgramSwap&) = delete;
  EffectiveProgramSwap& operator=(const EffectiveProgramSwap&) = delete;

private:
  ArbProgram*& slot_;
  ArbProgram* saved_;
};

/// Runs the header check, the grammar and, after a clean parse, the
/// hand-over and the finishing step; the lexer and parser state are left
/// ready for the next load.
void parseAndFinish(GlContext* ctx, uint32_t kind, int32_t length, const char* text, ArbProgram* program) {
  ArbLexer& lexer = ctx->arbLexer;
  ProgramErrorRecord& errors = ctx->programError;
  if (startArbLexer(lexer, text, size_t(length), headerOf(kind))) {
    if (kind == kArbVertexKind)
      parseVertexProgram(ctx);
    else
      parseFragmentProgram(ctx);
  } else {
    appendProgramError(errors, lexer, false, "invalid program header");
  }
  ArbParseState* state = ctx->arbParseState;
  if (errors.position == -1 && state) {
    if (program) {
      handOverParseToProgram(ctx, *state, program);
      recordProgramCounts(ctx, *state, program);
    }
    const uint32_t result =
        kind == kArbVertexKind ? finishVertexProgram(ctx, program) : finishFragmentProgram(ctx, program);
    if (result != kArbCompileOk)
      appendProgramError(errors, lexer, false, "device compile failed");
  }
  releaseArbLexer(lexer);
  if (state)
    state->reset();
}

void markLoadedProgram(GlContext* ctx, uint32_t kind) {
  if (kind == kArbVertexKind) {
    ctx->raster.vertexProgramStateChanges |= ProgramStateGroup::All;
    ctx->flags |= kFlagWordVertexProgram | kFlagWordLightingAndTransform;
    return;
  }
  ctx->raster.fragmentProgramStateChanges |= ProgramStateGroup::All;
  ctx->flags |= kFlagWordFog | kFlagWordTextureEnvironment | kFlagWordPolygonOffsetEnables |
                kFlagWordFragmentParameters;
  draw::drawState(ctx).derived.textureUnitChangeMask |= kFragmentProgramUnitBits;
}

/// Keeps the loaded text; false when its copy cannot be made, which leaves
/// the program without a valid string.
bool storeSource(ArbProgram* program, uint32_t kind, uint32_t format, int32_t length, const char* text) {
  program->kind = kind;
  std::free(program->sourceText);
  program->sourceText = static_cast<char*>(std::malloc(size_t(length) + 1));
  if (!program->sourceText) {
    program->sourceLength = 0;
    program->valid = 0;
    return false;
  }
  std::memcpy(program->sourceText, text, size_t(length));
  program->sourceText[length] = '\0';
  program->sourceLength = length;
  program->format = format;
  program->valid = 1;
  return true;
}

} // namespace

void handOverParseToProgram(GlContext* ctx, ArbParseState& state, ArbProgram* program) {
  program->resetBindings();
  state.retain();
  program->parseProduct = &state;

  for (ArbSymbol* symbol : state.symbols) {
    if (!symbol->hasKind(kArbKindArray) || !static_cast<ArbArray*>(symbol)->relativelyAddressed)
      continue;
    const auto* array = static_cast<const ArbArray*>(symbol);
    for (uint32_t i = 0; i < array->elementCount(); ++i) {
      ArbNamedRef* element = asNamedRef(array->elementAt(i));
      if (element && asNamedRef(element->target()))
        element = asNamedRef(element->target());
      if (element && element->index() < 0)
        placeParameter(program, element);
    }
  }
  for (ArbSymbol* symbol : state.symbols)
    if (!adoptSymbol(program, symbol))
      delete symbol;
  state.symbols.clear();

  for (ArbInstruction* instruction : state.instructions)
    program->instructions.push_back(instruction);
  program->slotWords[kArbSlotInstructionCount] += uint32_t(state.instructions.size());
  state.instructions.clear();

  if (program->kind == kArbFragmentKind)
    handOverTextureUnits(state, static_cast<ArbFragmentProgram*>(program));
  else
    handOverVertexProducts(ctx, state, static_cast<ArbVertexProgram*>(program));
  program->optionWord = state.options();
}

uint32_t finishVertexProgram(GlContext* ctx, ArbProgram* program) { return finishProgram(ctx, program); }

uint32_t finishFragmentProgram(GlContext* ctx, ArbProgram* program) {
  if (!program)
    return kArbCompileNotMade;
  auto* fragment = static_cast<ArbFragmentProgram*>(program);
  const uint32_t fog = program->optionWord & (kFogLinearOption | kFogExpOption | kFogExp2Option);
  if (fog) {
    fragment->fogEnabled = 1;
    fragment->fogMode = (fog & kFogLinearOption) ? 0 : (fog & kFogExpOption) ? 1 : 2;
  }
  return finishProgram(ctx, program);
}

bool loadArbProgramString(GlContext* ctx, uint32_t kind, uint32_t format, int32_t length, const char* text,
                          ArbProgram* program) {
  if (length <= 0 || !text)
    return false;
  bool failed = true;
  {
    EffectiveProgramSwap swap(ctx, kind, program);
    resetProgramError(ctx->programError);
    ArbProgramTableLock lock(ctx->arbProgramTable);
    parseAndFinish(ctx, kind, length, text, program);
    if (ctx->programError.position == -1 && program)
      failed = !storeSource(program, kind, format, length, text);
  }
  if (!failed)
    markLoadedProgram(ctx, kind);
  return failed;
}

} // namespace qa
