// Assembly program objects, their parameter evaluation and compile, and the
// context's assembly-program state.
#include "core/arb/ArbProgram.h"

#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/arb/ArbSymbols.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

/// A zero-filled object of the C allocator, constructed in place.
template <typename T> T* allocateArbObject() {
  // The C allocator is used because ArbProgram::operator delete hands the memory to std::free; a
  // plain new would not match it.
  void* memory = std::calloc(1, sizeof(T));
  return memory ? new (memory) T() : nullptr;
}

// A kind other than vertex reads the fragment limits, so the caller must have checked the kind
// first.
int32_t localParameterLimit(const GlContext* ctx, uint32_t kind) {
  const int32_t* limits = kind == kArbVertexKind ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits;
  return limits[ArbMaxLocalParameters];
}

// None while the context has no GPU state; the result goes to createArbProgramCompiler as it is.
VxcInterface* shaderPlatformOf(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  return gpu ? getShaderPlatformDesc(gpu->indirectState.shaderPlatform) : nullptr;
}

// Works on a reference to the program's own field, so clearing it here means a later compiler()
// call returns none instead of a deleted object.
void deleteCompiler(ArbProgram* program) {
  ArbProgramCompiler*& compiler = program->compiler();
  delete compiler;
  compiler = nullptr;
}

} // namespace

// Finds the stage program through the compiler, so it must run before deleteCompiler. Without a
// compiled stage it returns at once and leaves the constant buffer to the destructor.
void releaseCompiledStageProgram(GlContext* ctx, ArbProgram* program) {
  ArbProgramCompiler* compiler = program->compiler();
  ShaderVariantCache* stage = compiler ? compiler->compiledStageProgram() : nullptr;
  if (!stage)
    return;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu) {
    HardwareContext& hw = gpu->hardware;
    // The slot is emptied only when it holds this very stage, so another program's binding
    // survives. This has to come before the destruction below, or the hardware state would keep a
    // dangling pointer.
    if (program->kind == kArbVertexKind && hw.vertexProgram == stage)
      bindVertexProgram(hw, nullptr);
    if (program->kind == kArbFragmentKind && hw.fragmentProgram == stage)
      bindFragmentProgram(hw, nullptr);
  }
  destroyShaderVariantCache(gpu, stage);
  program->validatedContext = nullptr;
  if (program->constantBuffer)
    program->constantBuffer->dispose(gpu ? gpu->commandBuffer : nullptr, program->constantBuffer);
  program->bufferSize = 0;
  program->mapped = 0;
  // Without this the compiler would go on returning the destroyed stage, and the next compile or
  // destruction would release it a second time.
  compiler->forgetStageProgram();
}

ArbProgram::ArbProgram(uint32_t kind) : kind(kind), format(GL_PROGRAM_FORMAT_ASCII_ARB) {
  next = nullptr;
  name = 0;
  factory = nullptr;
  refCount.store(1, std::memory_order_relaxed);
  label = nullptr;
}

// The derived destructors run resetBindings first, so for those programs the lists are already
// empty here and parseProduct is null. The compiler is not deleted here; destroyArbProgram does
// that beforehand.
ArbProgram::~ArbProgram() {
  std::free(sourceText);
  std::free(localParameters);
  std::free(tokenStream);
  std::free(parameterCache);
  if (parseProduct)
    parseProduct->release();
  // No context is at hand in a destructor, so the buffer is disposed of without a command buffer.
  if (constantBuffer)
    constantBuffer->dispose(nullptr, constantBuffer);
  for (std::vector<ArbSymbol*>* list : {&attributes, &outputs, &parameters, &temporaries, &constants,
                                        &relativeReferences})
    destroySymbols(*list);
  for (ArbInstruction* instruction : instructions)
    delete instruction;
  std::free(label);
}

void ArbProgram::operator delete(void* memory) { std::free(memory); }

// Clearing the list after the deletes makes a repeated call harmless, which the reset followed by
// base destruction relies on.
void ArbProgram::destroySymbols(std::vector<ArbSymbol*>& list) {
  for (ArbSymbol* symbol : list)
    delete symbol;
  list.clear();
}

// Source text, local parameters, token stream and compiler survive; what goes is what was derived
// from the last parse.
void ArbProgram::resetBindings() {
  for (std::vector<ArbSymbol*>* list : {&attributes, &outputs, &parameters, &temporaries, &constants,
                                        &relativeReferences})
    destroySymbols(*list);
  for (ArbInstruction* instruction : instructions)
    delete instruction;
  instructions.clear();
  for (uint32_t word : {kArbSlotInstructionCount, kArbSlotAttribCount, kArbSlotOutputCount, kArbSlotParameterCount,
                        kArbSlotSecondCount, kArbSlotThirteen})
    slotWords[word] = 0;
  optionWord = 0;
  if (parseProduct)
    parseProduct->release();
  parseProduct = nullptr;
  validatedContext = nullptr;
  // The entries are indexed by parameter slot and mean nothing once the parameter list is empty.
  // The null pointer makes refreshStateParameters return early.
  std::free(parameterCache);
  parameterCache = nullptr;
}

// The casts trust kind to match the object's real type. Returning a reference lets callers replace
// or clear the field through it.
ArbProgramCompiler*& ArbProgram::compiler() {
  return kind == kArbVertexKind ? static_cast<ArbVertexProgram*>(this)->vertexCompiler
                                : static_cast<ArbFragmentProgram*>(this)->fragmentCompiler;
}

// Needs a cache with at least one entry per parameter, as it does not test for null; with no
// parameters the loop never touches it.
void ArbProgram::evaluateStateParameters(GlContext* ctx) {
  dependencyMask = 0;
  for (size_t slot = 0; slot < parameters.size(); ++slot) {
    const ArbLeafSymbol* binding = asLeaf(followReferences(parameters[slot]));
    ArbParameterCacheEntry& entry = parameterCache[slot];
    // A parameter that resolves to no value keeps the floats already in its entry, though the
    // entry is still marked valid and changed.
    if (const float* value = binding ? binding->valuePointer(ctx) : nullptr)
      std::memcpy(entry.value, value, sizeof entry.value);
    entry.valid = 1;
    entry.changed = 1;
    entry.dependencyMask = binding ? binding->groupWord : kArbNoStateGroup;
    // Groups 0x1 and 0x4 in two slots give a mask of 0x5.
    dependencyMask |= entry.dependencyMask;
  }
}

void ArbProgram::refreshStateParameters(GlContext* ctx, uint32_t changedGroups) {
  if (!parameterCache)
    return;
  for (size_t slot = 0; slot < parameters.size(); ++slot) {
    ArbParameterCacheEntry& entry = parameterCache[slot];
    // With changedGroups 0x4, an entry depending on 0x6 is read again and one depending on 0x1 is
    // skipped.
    if (!(entry.dependencyMask & changedGroups))
      continue;
    const ArbLeafSymbol* binding = asLeaf(followReferences(parameters[slot]));
    if (const float* value = binding ? binding->valuePointer(ctx) : nullptr)
      std::memcpy(entry.value, value, sizeof entry.value);
    // Set without comparing old and new values, so an equal value counts as changed too.
    entry.changed = 1;
  }
}

// The parameters are evaluated before translation, and compileCount rises even when the compile
// then fails.
uint32_t ArbProgram::compile(GlContext* ctx) {
  ++compileCount;
  evaluateStateParameters(ctx);
  ArbProgramCompiler*& current = compiler();
  // A compiler that has not yet produced a stage is reused. Otherwise the stage is released first,
  // since it is reached through the compiler. current aliases the program's field, so
  // deleteCompiler clears it and the assignment stores the replacement, which may be none.
  if (current && current->compiledStageProgram()) {
    releaseCompiledStageProgram(ctx, this);
    deleteCompiler(this);
    current = createArbProgramCompiler(kind, shaderPlatformOf(ctx));
  }
  return current ? current->translateAndCompile(ctx, this) : kArbCompileOutOfMemory;
}

// The address registers belong to this class, so they must be destroyed here; the base destructor
// does not know of them.
ArbVertexProgram::~ArbVertexProgram() { ArbVertexProgram::resetBindings(); }

void ArbVertexProgram::resetBindings() {
  ArbProgram::resetBindings();
  destroySymbols(addressRegisters);
  addressRegisterCount = addressSecondCount = 0;
  forceConstantBuffer = 0;
  std::memset(outputComponents, 0, sizeof outputComponents);
}

ArbFragmentProgram::~ArbFragmentProgram() { ArbFragmentProgram::resetBindings(); }

void ArbFragmentProgram::resetBindings() {
  ArbProgram::resetBindings();
  aluInstructionCount = textureInstructionCount = 0;
  compiledCounters[0] = 0;
}

// An unknown kind returns none before anything is allocated and records no error.
ArbProgram* createArbProgram(GlContext* ctx, uint32_t kind, uint32_t name, ObjectFactoryOps* factory) {
  ArbProgram* program = nullptr;
  if (kind == kArbVertexKind)
    program = allocateArbObject<ArbVertexProgram>();
  else if (kind == kArbFragmentKind)
    program = allocateArbObject<ArbFragmentProgram>();
  else
    return nullptr;
  if (program) {
    program->name = name;
    program->factory = factory;
    program->refCount.store(1, std::memory_order_relaxed);
    std::memcpy(program->constantBufferSurface, commandTemplate(TemplateId::SurfaceStateUniformBuffer),
                sizeof program->constantBufferSurface);
    // Each vector takes 16 bytes, so a limit of 96 allocates 1536 zeroed bytes; a limit of zero or
    // less allocates no array and is not a failure.
    const int32_t locals = localParameterLimit(ctx, kind);
    if (locals > 0)
      program->localParameters = static_cast<float(*)[4]>(std::calloc(size_t(locals), sizeof(float[4])));
    // Skipping the compiler when the array failed lets the single test below cover the object, the
    // array and the compiler.
    if (locals <= 0 || program->localParameters)
      program->compiler() = createArbProgramCompiler(kind, shaderPlatformOf(ctx));
  }
  if (!program || !program->compiler()) {
    // Deleting null does nothing; a partly built program has its array freed by the destructor and
    // has no compiler to lose.
    delete program;
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return program;
}

uint32_t currentArbProgramKind(GlContext* ctx) { return ctx->arbPrograms.kindInCreation; }

// The stage is released while the context is still available, because the destructor cannot unbind
// it from the hardware slots.
void destroyArbProgram(GlContext* ctx, ArbProgram* program) {
  if (!program || program->kind > kArbFragmentKind)
    return;
  if (program->compiler()) {
    releaseCompiledStageProgram(ctx, program);
    deleteCompiler(program);
  }
  delete program;
}

void releaseArbProgram(GlContext* ctx, ArbProgram* program) { destroyArbProgram(ctx, program); }

void initArbProgramState(GlContext* ctx) {
  ArbContextState& state = ctx->arbPrograms;
  const bool createDefaults = !settings().OGL_disableCreatingArbProgramsWA;
  for (uint32_t kind = 0; kind < kArbProgramKindCount; ++kind) {
    // currentArbProgramKind reports this value, so it is set before the program of that kind is
    // made.
    state.kindInCreation = kind;
    ArbProgram* program = nullptr;
    if (createDefaults) {
      // createArbProgram has already recorded the error when it returns none.
      program = createArbProgram(ctx, kind, 0, getArbProgramFactoryOps());
      if (!program)
        return;
    }
    // Three pointers share the one reference the program was created with;
    // destroyDefaultArbPrograms therefore clears them itself and does not count references down.
    state.defaultPrograms[kind] = state.effectivePrograms[kind] = state.boundPrograms[kind] = program;
  }
  // The loop leaves the fragment kind behind, so the vertex kind is restored as the starting
  // value.
  state.kindInCreation = kArbVertexKind;
  resetProgramError(ctx->programError);
  // A new context draws with neither program target enabled and without
  // the pixel-rectangle override of the generated fragment programs.
  draw::DerivedState& derived = draw::derivedState(ctx);
  derived.programEnableWord &= ~(draw::kVertexProgramArbEnabled | draw::kFragmentProgramArbEnabled);
  derived.fragmentOverride = 0;
  if (ctx->arbParseState)
    ctx->arbParseState->buildBindingNamespace(ctx);
}

void destroyDefaultArbPrograms(GlContext* ctx) {
  ArbContextState& state = ctx->arbPrograms;
  for (uint32_t kind = 0; kind < kArbProgramKindCount; ++kind) {
    ArbProgram* bound = state.boundPrograms[kind];
    // Only a named program other than the default holds a binding reference to give back.
    if (bound && bound != state.defaultPrograms[kind] && bound->name != 0) {
      // The binding falls back to the default before the release, which may destroy the program,
      // so no pointer to it remains here.
      state.boundPrograms[kind] = state.effectivePrograms[kind] = state.defaultPrograms[kind];
      releaseObjectReference(ctx, bound);
    }
    ArbProgram* program = state.defaultPrograms[kind];
    if (!program)
      continue;
    // Both pointers are cleared before the destruction, including those just redirected to the
    // default above.
    if (state.effectivePrograms[kind] == program)
      state.effectivePrograms[kind] = nullptr;
    if (state.boundPrograms[kind] == program)
      state.boundPrograms[kind] = nullptr;
    state.defaultPrograms[kind] = nullptr;
    destroyArbProgram(ctx, program);
  }
}

bool arbProgramUseNeedsLock(const GlContext* ctx, uint32_t kind) {
  const ObjectNameTable* table = ctx->arbProgramTable;
  // With no effective program there is nothing to guard, and a missing or unshared table needs no
  // lock.
  return ctx->arbPrograms.effectivePrograms[kind] && table && table->shared;
}

} // namespace qa
