// The binding namespace of assembly programs, the resolution of member
// names in it, and the end-of-program limit checks.
#include "core/arb/ArbBindingNamespace.h"

#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgram.h"
#include "core/context/GlContext.h"
#include "core/draw/ImmediateVertexStore.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QA_ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QA_ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without AddressSanitizer the macros still evaluate their arguments and cast them to void, so the
// same calls compile in both kinds of build and no variable passed to them becomes unused.
#define QA_ARENA_POISON(address, size) ((void)(address), (void)(size))
#define QA_ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qa {

namespace {

// A parameter reads four consecutive floats: the records keep the values a
// binding names side by side in the order the binding reads them.
static_assert(offsetof(RasterState, fogStart) == offsetof(RasterState, fogDensity) + 4 &&
                  offsetof(RasterState, fogEnd) == offsetof(RasterState, fogDensity) + 8 &&
                  offsetof(RasterState, fogScale) == offsetof(RasterState, fogDensity) + 12,
              "fog density, start, end and scale are one vector");
static_assert(offsetof(RasterState, pointSizeMin) == offsetof(RasterState, pointSize) + 4 &&
                  offsetof(RasterState, pointSizeMax) == offsetof(RasterState, pointSize) + 8 &&
                  offsetof(RasterState, pointFadeThreshold) == offsetof(RasterState, pointSize) + 12,
              "point size, minimum, maximum and fade threshold are one vector");
static_assert(offsetof(RasterState, pointAttenuationOne) == offsetof(RasterState, pointAttenuation) + 12,
              "the attenuation coefficients are followed by their 1");
// A binding of the shininess starts at shininess and reads three floats past it, so the tail has
// to follow without a gap for y, z and w to come out as 0, 0, 1.
static_assert(offsetof(MaterialRecord, shininessTail) == offsetof(MaterialRecord, shininess) + 4,
              "the shininess is followed by its 0, 0, 1");

// These counts bound the loops below, which take the addresses of elements in arrays of the
// context. Raising one requires the matching array to be at least that long, as the loops check
// nothing themselves.
constexpr uint32_t kStateLightCount = 8;
constexpr uint32_t kStateTexGenUnits = 8;
constexpr uint32_t kStateClipPlanes = 8;
constexpr uint32_t kStateTextureMatrices = 8;
constexpr uint32_t kStateProgramMatrices = 8;
constexpr uint32_t kMatrixRows = 4;
constexpr uint32_t kTexCoordSets = 8;
constexpr uint32_t kGenericAttribs = 16;
constexpr uint32_t kFragmentColorOutputs = 8;

/// Input slots and attribute registers of the vertex inputs.
constexpr int32_t kConventionalSlotBase = 16;
// Texture coordinates use two numberings: set 2 takes input slot 21 + 2 = 23 but attribute
// register 8 + 2 = 10, the same register number as vertex.attrib[10], whose slot is 10.
constexpr int32_t kTexCoordSlotBase = 21;
constexpr int32_t kTexCoordIndexBase = 8;
// Material inputs take registers 17 to 26, five per face: back specular is entry 1 * 5 + 2 = 7 and
// therefore register 24.
constexpr int32_t kMaterialIndexBase = 17;
constexpr uint32_t kMaterialEntriesPerFace = 5;

/// Output registers of vertex results.
constexpr int32_t kResultPosition = 19;
constexpr int32_t kResultFogCoord = 1;
constexpr int32_t kResultPointSize = 2;
// Vertex color results take two registers per face from here: front primary 3, front secondary 4,
// back primary 5, back secondary 6. Texture coordinate results follow directly, at 7 to 14.
constexpr int32_t kResultColorBase = 3;
constexpr int32_t kResultTexCoordBase = 7;

/// The matrix forms of a stack entry, by what the binding reads.
enum MatrixForm : uint32_t { kFormMatrix = 0, kFormInverse = 1, kFormTranspose = 2, kFormInverseTranspose = 3 };

struct MatrixVariant {
  const char* name;
  uint32_t form;
};
// The first name stands for the plain matrix when a program names no variant. Its angle brackets
// keep it from being an identifier of the assembly language, so it is reached as the default of
// its group.
constexpr MatrixVariant kMatrixVariants[] = {
    {"<normal>", kFormMatrix},
    {"inverse", kFormInverse},
    {"transpose", kFormTranspose},
    {"invtrans", kFormInverseTranspose},
};

const char* const kFaceNames[2] = {"front", "back"};
const char* const kPlaneCoordNames[4] = {"s", "t", "r", "q"};

/// The memory of one context's namespace: its symbols are bump-allocated
/// from a few large chunks, since making each of its thousands of symbols
/// on its own made context creation cost an allocation per symbol. Symbols
/// are still destroyed one by one, through their owners; the chunks go back
/// when the last symbol and the builder have let go of them. The bytes no
/// symbol holds are poisoned under AddressSanitizer.
struct NamespaceChunk {
  // Chunks form a list with the newest first. The used count includes this header, so it doubles
  // as the offset of the next free byte from the start of the chunk.
  NamespaceChunk* next;
  uint64_t used;
};

constexpr uint64_t kNamespaceChunkBytes = 64 * 1024;
constexpr uint64_t kArenaSymbolAlignment = 16;
// The header is rounded up to the symbol alignment so that the first block after it is aligned: a
// 16-byte header stays 16, which leaves 65536 - 16 = 65520 bytes for symbols.
constexpr uint64_t kChunkHeaderBytes = (sizeof(NamespaceChunk) + kArenaSymbolAlignment - 1) & ~(kArenaSymbolAlignment - 1);

// The arena record is allocated apart from its chunks, because symbols keep a pointer to it and
// the chunk list changes while they live.
struct NamespaceArena {
  NamespaceChunk* chunks = nullptr;
  /// Live symbols, and one for the builder while it runs.
  uint64_t holders = 1;
};

/// The arena the calling thread's buildBindingNamespace makes symbols in.
thread_local NamespaceArena* tBuildingArena = nullptr;

NamespaceArena* createNamespaceArena() {
  // Memory comes from malloc, so placement new is needed to run the member initializers; they give
  // the builder its one hold. A failed allocation yields null, which later makes the build fail
  // rather than crash.
  auto* arena = static_cast<NamespaceArena*>(std::malloc(sizeof(NamespaceArena)));
  return arena ? new (arena) NamespaceArena() : nullptr;
}

// Drops one hold and frees everything with the last one. The count is a plain integer, so symbols
// of one arena must not be made or destroyed on two threads at the same time.
void releaseNamespaceArena(NamespaceArena* arena) {
  if (--arena->holders != 0)
    return;
  while (NamespaceChunk* chunk = arena->chunks) {
    // The link is taken out of the chunk before the chunk is freed, since it lives in the chunk's
    // own header.
    arena->chunks = chunk->next;
    // Most of a chunk may still be marked unreadable here. The marking is lifted for the full 64
    // KiB before the memory goes back to the heap, which may hand it to unrelated code.
    QA_ARENA_UNPOISON(chunk, kNamespaceChunkBytes);
    std::free(chunk);
  }
  std::free(arena);
}

/// size bytes at the symbol alignment; none when memory is short.
void* allocateInArena(NamespaceArena& arena, uint64_t size) {
  // Rounding each size up keeps the following block aligned as well: a request for 100 bytes
  // advances the chunk by 112.
  const uint64_t aligned = (size + kArenaSymbolAlignment - 1) & ~(kArenaSymbolAlignment - 1);
  // A request that would not fit even an empty chunk is refused here; otherwise the code below
  // would start a new chunk and hand out memory past its end.
  if (aligned > kNamespaceChunkBytes - kChunkHeaderBytes)
    return nullptr;
  NamespaceChunk* chunk = arena.chunks;
  // Just the newest chunk is tried. Whatever is left at the end of an older one stays unused,
  // which costs little while symbols are small compared with 64 KiB. The subtraction cannot wrap,
  // as used does not exceed the chunk size.
  if (!chunk || kNamespaceChunkBytes - chunk->used < aligned) {
    chunk = static_cast<NamespaceChunk*>(std::malloc(kNamespaceChunkBytes));
    if (!chunk)
      return nullptr;
    chunk->next = arena.chunks;
    chunk->used = kChunkHeaderBytes;
    arena.chunks = chunk;
    QA_ARENA_POISON(reinterpret_cast<uint8_t*>(chunk) + kChunkHeaderBytes, kNamespaceChunkBytes - kChunkHeaderBytes);
  }
  uint8_t* block = reinterpret_cast<uint8_t*>(chunk) + chunk->used;
  chunk->used += aligned;
  // The unpoisoned range is the requested size, not the rounded one, so padding after a block can
  // still reveal an overrun under AddressSanitizer.
  QA_ARENA_UNPOISON(block, size);
  return block;
}

/// A symbol of kind T made in the arena: each object is preceded by the
/// arena it came from, so destroying it through its owner (any delete of
/// the base) lets go of the arena instead of freeing the memory.
template <typename T> class InArena final : public T {
public:
  using T::T;

  // The block is one alignment unit larger than the object: the arena's address goes in front and
  // the object starts 16 bytes later. As the function is noexcept, a null result makes the new
  // expression yield null without running the constructor.
  static void* operator new(size_t size, NamespaceArena& arena) noexcept {
    void* block = allocateInArena(arena, kArenaSymbolAlignment + uint64_t(size));
    if (!block)
      return nullptr;
    *static_cast<NamespaceArena**>(block) = &arena;
    // This hold is the counterpart of the release in operator delete. It is taken before the
    // constructor runs, so a constructor that throws gives it back through the placement form of
    // delete below.
    ++arena.holders;
    return static_cast<uint8_t*>(block) + kArenaSymbolAlignment;
  }
  // The language calls this form when a constructor throws after the matching placement new; it
  // forwards to the ordinary form so that both undo the hold in the same way.
  static void operator delete(void* object, NamespaceArena&) noexcept { operator delete(object); }
  static void operator delete(void* object) noexcept {
    // The destructor has already run, but the arena's address lies in front of the object and is
    // still intact. The block is not reused: its memory returns with the chunks once the last hold
    // is gone.
    releaseNamespaceArena(*reinterpret_cast<NamespaceArena**>(static_cast<uint8_t*>(object) - kArenaSymbolAlignment));
  }
};

/// Holds the arena for the calling thread while the namespace is built.
class BuildingArenaScope {
public:
  // Scopes must not nest on one thread, because the destructor sets the thread's arena to null
  // instead of restoring an earlier one. A null arena is accepted and makes each make call return
  // null.
  explicit BuildingArenaScope(NamespaceArena* arena) : arena_(arena) { tBuildingArena = arena; }
  ~BuildingArenaScope() {
    // The thread's pointer is cleared before the builder's hold is dropped, since that release may
    // free the arena when no symbol was kept.
    tBuildingArena = nullptr;
    if (arena_)
      releaseNamespaceArena(arena_);
  }
  BuildingArenaScope(const BuildingArenaScope&) = delete;
  BuildingArenaScope& operator=(const BuildingArenaScope&) = delete;

private:
  NamespaceArena* arena_;
};

/// A new symbol in the building arena; none when memory is short.
template <typename T, typename... Args> T* make(Args... args) {
  // Objects start at a multiple of 16 from the chunk start, so a type with a stricter alignment
  // could be misplaced; this stops such a type at compile time.
  static_assert(alignof(T) <= kArenaSymbolAlignment, "a symbol fits the arena's alignment");
  // Outside buildBindingNamespace no arena is set and nothing can be made. The addMatrixRows,
  // addMatrixVariants, addLightBindings, addLightProductBindings and addProgramBindings functions
  // therefore fail when called outside a build.
  if (!tBuildingArena)
    return nullptr;
  return new (*tBuildingArena) InArena<T>(args...);
}

/// Adds child to parent; a child that cannot be added is destroyed.
template <typename T> T* adopt(ArbGroup* parent, T* child) {
  // A null child is accepted, so the result of make can be passed straight in and one null check
  // at the caller covers both a failed allocation and a failed insertion. After a null return the
  // child is gone and must not be touched.
  if (child && parent->addChild(child))
    return child;
  delete child;
  return nullptr;
}

// The counterpart of adopt for array elements. Elements are appended in order, so callers must add
// them by rising index for position i to hold the element named with i.
template <typename T> T* adoptElement(ArbArray* parent, T* element) {
  if (element && parent->append(element))
    return element;
  delete element;
  return nullptr;
}

ArbGroup* addGroup(ArbGroup* parent, const char* name) { return adopt(parent, make<ArbGroup>(name)); }

ArbArray* addArray(ArbGroup* parent, const char* name, bool builtIn = false) {
  ArbArray* array = adopt(parent, make<ArbArray>(name));
  if (array)
    array->builtIn = builtIn;
  return array;
}

/// A parameter reading the four floats at value, one step from the context.
ArbParamBinding* makeParam(GlContext* ctx, const char* name, const void* value, uint32_t group) {
  // Four floats are read from value, so a caller passing the address of a single float, as for the
  // shininess or the fog density, depends on the fields that follow it.
  ArbParamBinding* param = make<ArbParamBinding>(name);
  if (!param)
    return nullptr;
  param->appendPathStep(ctx, value);
  param->groupWord = group;
  return param;
}

bool addParam(GlContext* ctx, ArbGroup* parent, const char* name, const void* value, uint32_t group) {
  return adopt(parent, makeParam(ctx, name, value, group)) != nullptr;
}

ArbOutputBinding* makeOutput(const char* name, int32_t index) {
  ArbOutputBinding* output = make<ArbOutputBinding>(name);
  if (output)
    output->setIndex(index);
  return output;
}

bool addOutput(ArbGroup* parent, const char* name, int32_t index) {
  return adopt(parent, makeOutput(name, index)) != nullptr;
}

/// A new group element "format" of array, with value.
ArbGroup* appendGroupElement(ArbArray* array, const char* format, int32_t value) {
  // The name is built in a local buffer that ends with this function, so the symbol has to keep
  // its own copy of the text rather than the pointer.
  char name[kArbNameCapacity];
  formatBindingName(name, format, value);
  return adoptElement(array, make<ArbGroup>(name));
}

// ---- The "state" tree ----------------------------------------------------

bool addMaterialBindings(GlContext* ctx, ArbGroup* material) {
  for (uint32_t face = 0; face < 2; ++face) {
    ArbGroup* group = addGroup(material, kFaceNames[face]);
    if (!group)
      return false;
    // The front face is the default, which lets a program leave the face out: for
    // material.ambient, resolveArbMember finds no child "ambient" in material, moves on to "front"
    // and finds it there.
    if (face == 0)
      material->setDefault(group);
    const MaterialRecord& record = ctx->raster.materials[face];
    const struct {
      const char* name;
      const void* value;
    } params[] = {{"ambient", record.ambient},
                  {"diffuse", record.diffuse},
                  {"specular", record.specular},
                  {"emission", record.emission},
                  {"shininess", &record.shininess}};
    for (const auto& param : params)
      if (!addParam(ctx, group, param.name, param.value, ProgramStateGroup::Material))
        return false;
  }
  return true;
}

bool addLightModelBindings(GlContext* ctx, ArbGroup* lightModel) {
  if (!addParam(ctx, lightModel, "ambient", ctx->lighting.modelAmbient, ProgramStateGroup::LightModelAndSceneColors))
    return false;
  // The ambient color belongs to the light model itself, while the scene color exists per face;
  // leaving out the face again selects the front one.
  for (uint32_t face = 0; face < 2; ++face) {
    ArbGroup* group = addGroup(lightModel, kFaceNames[face]);
    if (!group)
      return false;
    if (face == 0)
      lightModel->setDefault(group);
    if (!addParam(ctx, group, "scenecolor", ctx->raster.materials[face].sceneColor, ProgramStateGroup::LightModelAndSceneColors))
      return false;
  }
  return true;
}

bool addFogPointDepthBindings(GlContext* ctx, ArbGroup* fog, ArbGroup* point, ArbGroup* depth) {
  RasterState& raster = ctx->raster;
  // The fog "params" and point "size" bindings pass the address of their first field and cover the
  // three fields after it, in the order that the assertions at the top of the file fix.
  return addParam(ctx, fog, "color", raster.fogColor, ProgramStateGroup::FogColor) &&
         addParam(ctx, fog, "params", &raster.fogDensity, ProgramStateGroup::FogParameters) &&
         addParam(ctx, depth, "range", raster.depthRangeDerived, ProgramStateGroup::DepthRange) &&
         addParam(ctx, point, "size", &raster.pointSize, ProgramStateGroup::PointSize) &&
         addParam(ctx, point, "attenuation", raster.pointAttenuation, ProgramStateGroup::PointAttenuation);
}

/// A matrix group: its four variants, "<normal>" the default.
ArbGroup* makeMatrixGroup(GlContext* ctx, const char* name, MatrixStack& stack, uint32_t groupBit, bool& complete) {
  // The group is returned even when its variants could not all be added, with complete set to
  // false. The caller can then still hand it to a parent that owns and later destroys it, and
  // report the failure afterwards.
  ArbGroup* group = make<ArbGroup>(name);
  complete = group && addMatrixVariants(ctx, stack, group, groupBit);
  return group;
}

bool addMatrixGroup(GlContext* ctx, ArbGroup* parent, const char* name, MatrixStack& stack, uint32_t groupBit) {
  bool complete = false;
  // The argument is evaluated before adopt runs, so complete is settled by the time it is tested.
  // Both tests are needed: one tells that the parent took the group, the other that its contents
  // are whole.
  ArbGroup* group = adopt(parent, makeMatrixGroup(ctx, name, stack, groupBit, complete));
  return group && complete;
}

/// The array of count matrix groups "format" over stacks; the first is
/// the default when withDefault.
bool fillMatrixArray(GlContext* ctx, ArbArray* array, const char* format, MatrixStack* stacks, uint32_t count,
                     uint32_t groupBit, bool withDefault) {
  for (uint32_t i = 0; i < count; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, format, int32_t(i));
    bool complete = false;
    ArbGroup* group = adoptElement(array, makeMatrixGroup(ctx, name, stacks[i], groupBit, complete));
    if (!group)
      return false;
    // The default is set before completeness is checked, which is harmless because an incomplete
    // group is owned by the array by then and the build is given up right after.
    if (i == 0 && withDefault)
      array->setDefault(group);
    if (!complete)
      return false;
  }
  return true;
}

bool addMatrixBindings(GlContext* ctx, ArbGroup* matrix) {
  MatrixStackState& stacks = ctx->matrixStacks;
  // The modelview array has a single element, which is also its default, so matrix.modelview and
  // matrix.modelview[0] reach the same stack.
  ArbArray* modelview = addArray(matrix, "modelview");
  if (!modelview || !fillMatrixArray(ctx, modelview, "modelview[%d]", &stacks.modelview, 1, ProgramStateGroup::Modelview, true))
    return false;
  ArbArray* texture = addArray(matrix, "texture");
  if (!texture || !fillMatrixArray(ctx, texture, "texture[%d]", stacks.texture, kStateTextureMatrices,
                                   ProgramStateGroup::TextureMatrices, true))
    return false;
  // No default is set for program matrices, unlike the modelview and texture arrays above.
  ArbArray* program = addArray(matrix, "program");
  if (!program || !fillMatrixArray(ctx, program, "program[%d]", stacks.program, kStateProgramMatrices,
                                   ProgramStateGroup::ProgramMatrices, false))
    return false;
  // The product of projection and modelview lives in the single-entry
  // internal stack the transform update writes.
  return addMatrixGroup(ctx, matrix, "projection", stacks.projection, ProgramStateGroup::Projection) &&
         addMatrixGroup(ctx, matrix, "mvp", stacks.internal, ProgramStateGroup::ModelviewProjection);
}

bool addTexGenBindings(GlContext* ctx, ArbArray* texgen) {
  for (uint32_t unit = 0; unit < kStateTexGenUnits; ++unit) {
    ArbGroup* group = appendGroupElement(texgen, "texgen[%d]", int32_t(unit));
    if (!group)
      return false;
    if (unit == 0)
      texgen->setDefault(group);
    ArbGroup* eye = addGroup(group, "eye");
    // The object group is attempted only once eye exists, so the one test of object below covers
    // both. Neither is made a default of its unit.
    ArbGroup* object = eye ? addGroup(group, "object") : nullptr;
    if (!object)
      return false;
    for (uint32_t coord = 0; coord < 4; ++coord) {
      const TexGenCoordState& state = ctx->textureEnvironment.texGen[unit][coord];
      if (!addParam(ctx, eye, kPlaneCoordNames[coord], state.eyePlane, ProgramStateGroup::EyePlanes) ||
          !addParam(ctx, object, kPlaneCoordNames[coord], state.objectPlane, ProgramStateGroup::ObjectPlanes))
        return false;
    }
  }
  return true;
}

/// One "texenv[%d]" per texture unit of the context.
bool addTexEnvBindings(GlContext* ctx, ArbArray* texenv) {
  // The unit count comes from the hardware limits and is cut to kTexEnvUnitCount, which keeps the
  // index into texEnv in range. With zero units the array stays empty and gets no default.
  uint32_t units = ctx->info.hardwareLimits.fixedFunctionTextureUnits;
  if (units > kTexEnvUnitCount)
    units = kTexEnvUnitCount;
  for (uint32_t unit = 0; unit < units; ++unit) {
    ArbGroup* group = appendGroupElement(texenv, "texenv[%d]", int32_t(unit));
    if (!group)
      return false;
    if (unit == 0)
      texenv->setDefault(group);
    if (!addParam(ctx, group, "color", ctx->textureEnvironment.texEnv[unit].envColor, ProgramStateGroup::TexEnvColors))
      return false;
  }
  return true;
}

bool addClipPlaneBindings(GlContext* ctx, ArbArray* clip) {
  for (uint32_t plane = 0; plane < kStateClipPlanes; ++plane) {
    ArbGroup* group = appendGroupElement(clip, "clip[%d]", int32_t(plane));
    if (!group || !addParam(ctx, group, "plane", ctx->builtInSources.clipPlanes[plane], ProgramStateGroup::ClipPlanes))
      return false;
  }
  return true;
}

bool buildStateTree(GlContext* ctx, ArbGroup* state) {
  // The containers are made in a chain in which each needs the one before. A failure leaves the
  // later pointers null, so testing clip alone proves that all eleven exist before any of them is
  // filled.
  ArbGroup* material = addGroup(state, "material");
  ArbGroup* lightModel = material ? addGroup(state, "lightmodel") : nullptr;
  ArbGroup* fog = lightModel ? addGroup(state, "fog") : nullptr;
  ArbGroup* point = fog ? addGroup(state, "point") : nullptr;
  ArbGroup* matrix = point ? addGroup(state, "matrix") : nullptr;
  ArbGroup* depth = matrix ? addGroup(state, "depth") : nullptr;
  ArbArray* light = depth ? addArray(state, "light") : nullptr;
  ArbArray* lightProduct = light ? addArray(state, "lightprod") : nullptr;
  ArbArray* texgen = lightProduct ? addArray(state, "texgen") : nullptr;
  ArbArray* texenv = texgen ? addArray(state, "texenv") : nullptr;
  ArbArray* clip = texenv ? addArray(state, "clip") : nullptr;
  return clip && addMaterialBindings(ctx, material) && addLightModelBindings(ctx, lightModel) &&
         addFogPointDepthBindings(ctx, fog, point, depth) && addMatrixBindings(ctx, matrix) &&
         addLightBindings(ctx, light) && addLightProductBindings(ctx, lightProduct) && addTexGenBindings(ctx, texgen) &&
         addTexEnvBindings(ctx, texenv) && addClipPlaneBindings(ctx, clip);
}

// ---- The "vertex" and "fragment" trees -----------------------------------

/// A vertex input: its register, its input slot and the path to the
/// current value it reads.
template <typename Attrib>
Attrib* makeVertexInput(GlContext* ctx, const char* name, int32_t index, int32_t slot, const float* current) {
  Attrib* attrib = make<Attrib>(name);
  if (!attrib)
    return nullptr;
  attrib->setIndex(index);
  attrib->setInputSlot(slot);
  attrib->appendPathStep(ctx, current);
  return attrib;
}

bool addConventionalInput(GlContext* ctx, ArbGroup* parent, const char* name, int32_t index, int32_t slot,
                          const float* current) {
  return adopt(parent, makeVertexInput<ArbConventionalAttrib>(ctx, name, index, slot, current)) != nullptr;
}

bool buildVertexTree(GlContext* ctx, ArbGroup* vertex) {
  ImmediateVertexStore& store = immediateStore(ctx);
  // Position and vertex.attrib[0] read one current value; so do the point
  // size of OpenGL ES 1 and vertex.attrib[1].
  if (!addConventionalInput(ctx, vertex, "position", 0, kConventionalSlotBase, store.currentValues[0]) ||
      !addConventionalInput(ctx, vertex, "normal", 2, 17, store.currentValues[17]) ||
      !addConventionalInput(ctx, vertex, "fogcoord", 5, 20, store.currentValues[20]))
    return false;
  if (ctx->version.gles1 && !addConventionalInput(ctx, vertex, "pointsize", 1, 1, store.currentValues[1]))
    return false;
  ArbGroup* color = addGroup(vertex, "color");
  if (!color || !addConventionalInput(ctx, color, "primary", 3, 18, store.currentValues[18]) ||
      !addConventionalInput(ctx, color, "secondary", 4, 19, store.currentValues[19]))
    return false;
  // The default lets vertex.color stand for the primary color. It is looked up by name because
  // addConventionalInput reports success without returning the symbol.
  color->setDefault(color->findChild("primary"));
  ArbArray* texcoord = addArray(vertex, "texcoord");
  if (!texcoord)
    return false;
  for (uint32_t i = 0; i < kTexCoordSets; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "texcoord[%d]", int32_t(i));
    const int32_t slot = kTexCoordSlotBase + int32_t(i);
    if (!adoptElement(texcoord, makeVertexInput<ArbConventionalAttrib>(ctx, name, kTexCoordIndexBase + int32_t(i),
                                                                       slot, store.currentValues[slot])))
      return false;
  }
  texcoord->setDefault(texcoord->elementAt(0));
  ArbArray* attrib = addArray(vertex, "attrib");
  if (!attrib)
    return false;
  for (uint32_t i = 0; i < kGenericAttribs; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "attrib[%d]", int32_t(i));
    if (!adoptElement(attrib,
                      makeVertexInput<ArbGenericAttrib>(ctx, name, int32_t(i), int32_t(i), store.currentValues[i])))
      return false;
  }
  ArbGroup* material = addGroup(vertex, "material");
  if (!material)
    return false;
  const char* const entries[kMaterialEntriesPerFace] = {"ambient", "diffuse", "specular", "emission", "shininess"};
  for (uint32_t face = 0; face < 2; ++face) {
    ArbGroup* group = addGroup(material, kFaceNames[face]);
    if (!group)
      return false;
    if (face == 0)
      material->setDefault(group);
    for (uint32_t j = 0; j < kMaterialEntriesPerFace; ++j) {
      // The entry counts through both faces and serves three purposes: it is the input slot, the
      // index of the current material value and, with 17 added, the register.
      const uint32_t entry = face * kMaterialEntriesPerFace + j;
      if (!adopt(group, makeVertexInput<ArbMaterialAttrib>(ctx, entries[j], kMaterialIndexBase + int32_t(entry),
                                                           int32_t(entry), store.currentMaterial[entry])))
        return false;
    }
  }
  return true;
}

bool buildVertexResults(ArbGroup* result) {
  if (!addOutput(result, "position", kResultPosition))
    return false;
  ArbGroup* color = addGroup(result, "color");
  if (!color)
    return false;
  for (uint32_t face = 0; face < 2; ++face) {
    ArbGroup* group = addGroup(color, kFaceNames[face]);
    const int32_t base = kResultColorBase + 2 * int32_t(face);
    if (!group || !addOutput(group, "primary", base) || !addOutput(group, "secondary", base + 1))
      return false;
    // Two defaults work together: result.color leads to the front group and from there to its
    // primary color, register 3, while naming the back face alone leads to register 5.
    group->setDefault(group->findChild("primary"));
    if (face == 0)
      color->setDefault(group);
  }
  if (!addOutput(result, "fogcoord", kResultFogCoord) || !addOutput(result, "pointsize", kResultPointSize))
    return false;
  ArbArray* texcoord = addArray(result, "texcoord");
  if (!texcoord)
    return false;
  for (uint32_t i = 0; i < kTexCoordSets; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "texcoord[%d]", int32_t(i));
    if (!adoptElement(texcoord, makeOutput(name, kResultTexCoordBase + int32_t(i))))
      return false;
  }
  texcoord->setDefault(texcoord->elementAt(0));
  return true;
}

/// A fragment input: a register and nothing else.
ArbConventionalAttrib* makeFragmentInput(const char* name, int32_t index) {
  ArbConventionalAttrib* attrib = make<ArbConventionalAttrib>(name);
  if (attrib)
    attrib->setIndex(index);
  return attrib;
}

// Fragment inputs have their own register numbers, unrelated to those of vertex inputs: texture
// coordinates take 0 to 7, fog 8, the two colors 9 and 10, and the position 11.
bool buildFragmentTree(ArbGroup* fragment) {
  if (!adopt(fragment, makeFragmentInput("position", 11)) || !adopt(fragment, makeFragmentInput("fogcoord", 8)))
    return false;
  ArbGroup* color = addGroup(fragment, "color");
  if (!color || !adopt(color, makeFragmentInput("primary", 9)) || !adopt(color, makeFragmentInput("secondary", 10)))
    return false;
  color->setDefault(color->findChild("primary"));
  ArbArray* texcoord = addArray(fragment, "texcoord");
  if (!texcoord)
    return false;
  for (uint32_t i = 0; i < kTexCoordSets; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "texcoord[%d]", int32_t(i));
    if (!adoptElement(texcoord, makeFragmentInput(name, int32_t(i))))
      return false;
  }
  texcoord->setDefault(texcoord->elementAt(0));
  return true;
}

bool buildFragmentResults(ArbGroup* result) {
  // The indexed color outputs are direct children of the group whose names contain the brackets,
  // not elements of an array. This leaves the plain name "color" free for a separate output, added
  // below with register 11.
  for (uint32_t i = 0; i < kFragmentColorOutputs; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "color[%d]", int32_t(i));
    if (!addOutput(result, name, int32_t(i)))
      return false;
  }
  return addOutput(result, "depth", 8) && addOutput(result, "sampleMask", 9) && addOutput(result, "color", 11);
}

/// A root group appended to list; none when it cannot be made.
ArbGroup* addRoot(ArbSymbolList& list, const char* name) {
  ArbGroup* root = make<ArbGroup>(name);
  // The list takes the root when push_back succeeds. If it does not, the root is destroyed here,
  // and deleting a null root after a failed allocation does nothing.
  if (root && list.push_back(root))
    return root;
  delete root;
  return nullptr;
}

const int32_t* programLimits(const GlContext* ctx, uint32_t kind) {
  return kind == kArbVertexKind ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits;
}

/// A limit as an element count within capacity.
uint32_t elementLimit(const GlContext* ctx, uint32_t kind, ArbProgramLimit limit, uint32_t capacity) {
  // A negative or zero limit counts as no elements, which keeps it from turning into a huge
  // unsigned number. Otherwise the smaller value wins: a limit of 300 with a capacity of 256 gives
  // 256.
  const int32_t value = programLimits(ctx, kind)[limit];
  if (value <= 0)
    return 0;
  return uint32_t(value) < capacity ? uint32_t(value) : capacity;
}

void reportLimit(GlContext* ctx, const char* format, uint32_t limit, uint32_t used) {
  // The limit is passed before the used count, so each format has to name them in that order.
  appendProgramError(ctx->programError, ctx->arbLexer, false, format, limit, used);
}

} // namespace

uint32_t formatBindingName(char (&buffer)[kArbNameCapacity], const char* format, int32_t value) {
  // snprintf returns the length the full text would have, which can exceed the buffer. The result
  // is therefore cut to what was stored: "texgen[%d]" with 7 gives 9, and a name too long for the
  // buffer gives the capacity less one.
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return uint32_t(length) < kArbNameCapacity ? uint32_t(length) : kArbNameCapacity - 1;
}

// The return value is false in all cases, so a failing function can report the error and return in
// one statement.
bool reportProgramOutOfMemory(GlContext* ctx) {
  appendProgramError(ctx->programError, ctx->arbLexer, false, "out of memory");
  return false;
}

ArbSymbol* resolveArbMember(ArbSymbol* operand, const char* name) {
  ArbSymbol* symbol = operand;
  // Each round moves one step along a default or to a reference's target, and ends at a null or a
  // symbol with no members. Defaults and references must not form a cycle, or the loop would not
  // end.
  while (symbol) {
    if (ArbNamedRef* ref = asNamedRef(symbol)) {
      symbol = ref->target();
    } else if (symbol->hasKind(kArbKindArray)) {
      symbol = static_cast<ArbArray*>(symbol)->defaultMember();
    } else if (symbol->hasKind(kArbKindGroup)) {
      ArbGroup* group = static_cast<ArbGroup*>(symbol);
      // A child with the wanted name wins over the default, so defaults are followed only for
      // parts of a name that the program left out. Arrays are not searched by name; the search
      // goes on in their default element.
      if (ArbSymbol* child = group->findChild(name))
        return child;
      symbol = group->defaultMember();
    } else {
      break;
    }
  }
  return nullptr;
}

// Follows references and defaults until it reaches a symbol that is none of reference, array or
// group, and returns that one. A container without a default on the way gives null, which tells
// the caller that the name was incomplete.
ArbSymbol* resolveArbDefault(ArbSymbol* symbol) {
  while (symbol) {
    if (ArbNamedRef* ref = asNamedRef(symbol))
      symbol = ref->target();
    else if (symbol->hasKind(kArbKindArray))
      symbol = static_cast<ArbArray*>(symbol)->defaultMember();
    else if (symbol->hasKind(kArbKindGroup))
      symbol = static_cast<ArbGroup*>(symbol)->defaultMember();
    else
      return symbol;
  }
  return nullptr;
}

bool addMatrixRows(GlContext* ctx, uint32_t form, ArbGroup* variant, MatrixStack& stack, uint32_t groupBit) {
  ArbArray* rows = addArray(variant, "row", true);
  if (!rows)
    return false;
  // With the rows as the default of the variant and "<normal>" as the default of the matrix, a
  // name such as mvp.row[1] resolves although it mentions no variant.
  variant->setDefault(rows);
  // An entry keeps its four forms column-major (the matrix, the inverse,
  // the transpose, the inverse transpose): four consecutive floats are a
  // column, that is a row of the transposed form. Row r of each form thus
  // lies in the entry's matrix of that form's transpose.
  constexpr uint32_t kEntryMatrixOfRows[4] = {kFormTranspose, kFormInverseTranspose, kFormMatrix, kFormInverse};
  // The probe exists to measure how far a row lies from the start of an entry. It is gone after
  // this function, so a path step must keep the distance and not the address.
  const MatrixStackEntry probe{};
  for (uint32_t r = 0; r < kMatrixRows; ++r) {
    char name[kArbNameCapacity];
    formatBindingName(name, "row[%d]", int32_t(r));
    ArbParamBinding* row = make<ArbParamBinding>(name);
    if (!row)
      return false;
    // The path goes through the stack's top rather than naming an entry, so a binding follows
    // pushes and pops when it is read.
    row->appendPathStep(ctx, &stack.top);
    // For example, row 1 of the inverse looks up index 1, which selects the inverse transpose, and
    // starts at float 4: column 1 of the inverse transpose is row 1 of the inverse.
    row->appendPathStep(&probe, &probe.matrices[kEntryMatrixOfRows[form]].m[4 * r]);
    row->groupWord = groupBit;
    if (!adoptElement(rows, row))
      return false;
  }
  return true;
}

bool addMatrixVariants(GlContext* ctx, MatrixStack& stack, ArbGroup* matrixGroup, uint32_t groupBit) {
  for (const MatrixVariant& variant : kMatrixVariants) {
    ArbGroup* group = addGroup(matrixGroup, variant.name);
    if (!group)
      return false;
    if (variant.form == kFormMatrix)
      matrixGroup->setDefault(group);
    if (!addMatrixRows(ctx, variant.form, group, stack, groupBit))
      return false;
  }
  return true;
}

bool addLightBindings(GlContext* ctx, ArbArray* lights) {
  for (uint32_t i = 0; i < kStateLightCount; ++i) {
    ArbGroup* group = appendGroupElement(lights, "light[%d]", int32_t(i));
    if (!group)
      return false;
    const LightRecord& light = ctx->lighting.lights[i];
    // Position and spot direction are bound to the eye-space fields of the light.
    const struct {
      const char* name;
      const float* value;
    } params[] = {{"ambient", light.ambient},         {"diffuse", light.diffuse},
                  {"specular", light.specular},       {"position", light.eyePosition},
                  {"attenuation", light.attenuation}, {"half", light.halfVector}};
    for (const auto& param : params)
      if (!addParam(ctx, group, param.name, param.value, ProgramStateGroup::Lights))
        return false;
    ArbGroup* spot = addGroup(group, "spot");
    if (!spot || !addParam(ctx, spot, "direction", light.eyeSpotDirection, ProgramStateGroup::Lights))
      return false;
  }
  return true;
}

bool addLightProductBindings(GlContext* ctx, ArbArray* lightProducts) {
  const char* const products[3] = {"ambient", "diffuse", "specular"};
  for (uint32_t i = 0; i < kStateLightCount; ++i) {
    ArbGroup* group = appendGroupElement(lightProducts, "lightprod[%d]", int32_t(i));
    if (!group)
      return false;
    for (uint32_t face = 0; face < 2; ++face) {
      ArbGroup* faceGroup = addGroup(group, kFaceNames[face]);
      if (!faceGroup)
        return false;
      if (face == 0)
        group->setDefault(faceGroup);
      // Adding j to the first product requires the ambient, diffuse and specular products of a
      // face to have consecutive indices, in the same order as the names in products.
      const uint32_t first = face == 0 ? FrontAmbientProduct : BackAmbientProduct;
      for (uint32_t j = 0; j < 3; ++j)
        if (!addParam(ctx, faceGroup, products[j], ctx->lighting.lights[i].lightProducts[first + j],
                      ProgramStateGroup::LightProducts))
          return false;
    }
  }
  return true;
}

bool addProgramBindings(GlContext* ctx, ArbGroup* programRoot, uint32_t kind) {
  ArbArray* env = addArray(programRoot, "env", true);
  ArbArray* local = env ? addArray(programRoot, "local", true) : nullptr;
  if (!local)
    return false;
  ArbContextState& state = ctx->arbPrograms;
  // Environment parameters are stored in the context itself, so their count is also held to the
  // capacity of that storage. Local parameters belong to a program and are counted by the reported
  // limit alone.
  const uint32_t envCount = elementLimit(ctx, kind, ArbMaxEnvParameters, kArbEnvParameterCapacity);
  for (uint32_t i = 0; i < envCount; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "env[%d]", int32_t(i));
    if (!adoptElement(env, makeParam(ctx, name, state.envParameters[kind][i], ProgramStateGroup::EnvParameters)))
      return false;
  }
  // Local parameters follow whichever program is effective for the kind
  // when they are read: through its slot in the context, then its array.
  const uint32_t localCount = elementLimit(ctx, kind, ArbMaxLocalParameters, UINT32_MAX);
  const ArbVertexProgram probe;
  // Distances are measured from the ArbProgram part of the probe, the type both program kinds
  // share, so one probe of the vertex kind serves for fragment programs too.
  const ArbProgram& program = probe;
  for (uint32_t i = 0; i < localCount; ++i) {
    char name[kArbNameCapacity];
    formatBindingName(name, "local[%d]", int32_t(i));
    ArbParamBinding* param = make<ArbParamBinding>(name);
    if (!param)
      return false;
    param->appendPathStep(ctx, &state.effectivePrograms[kind]);
    param->appendPathStep(&program, &program.localParameters);
    // The base here serves only to express a distance of 16 bytes, or four floats, per parameter:
    // local[3] lies 48 bytes into the array that the previous step reached.
    param->appendPathStep(&program, reinterpret_cast<const char*>(&program) + 16 * uint64_t(i));
    param->groupWord = ProgramStateGroup::LocalParameters;
    if (!adoptElement(local, param))
      return false;
  }
  return true;
}

bool ArbParseState::buildBindingNamespace(GlContext* ctx) {
  // The scope has to come before the first symbol is made and last until the return expression is
  // done. Its end drops the builder's hold, after which the symbols alone keep the arena alive.
  const BuildingArenaScope scope(createNamespaceArena());
  ArbGroup* state = addRoot(commonRoots, "state");
  ArbGroup* vertex = state ? addRoot(vertexRoots, "vertex") : nullptr;
  ArbGroup* vertexResult = vertex ? addRoot(vertexRoots, "result") : nullptr;
  ArbGroup* vertexProgram = vertexResult ? addRoot(vertexRoots, "program") : nullptr;
  ArbGroup* fragment = vertexProgram ? addRoot(fragmentRoots, "fragment") : nullptr;
  ArbGroup* fragmentProgram = fragment ? addRoot(fragmentRoots, "program") : nullptr;
  ArbGroup* fragmentResult = fragmentProgram ? addRoot(fragmentRoots, "result") : nullptr;
  // A false result can leave a partly filled namespace behind: roots already added stay in their
  // lists, and their symbols keep holding the arena until those owners destroy them.
  return fragmentResult && buildStateTree(ctx, state) && buildVertexTree(ctx, vertex) &&
         addProgramBindings(ctx, vertexProgram, kArbVertexKind) && buildVertexResults(vertexResult) &&
         buildFragmentTree(fragment) && addProgramBindings(ctx, fragmentProgram, kArbFragmentKind) &&
         buildFragmentResults(fragmentResult);
}

ArbSymbol* ArbParseState::findRoot(const char* name, uint32_t kind) const {
  // The common roots are searched first, then those of the given kind. That is how "program" and
  // "result" lead to different trees for vertex and fragment programs while "state" is shared.
  for (const ArbSymbolList* roots : {&commonRoots, kind == kArbVertexKind ? &vertexRoots : &fragmentRoots})
    for (ArbSymbol* root : *roots)
      if (std::strcmp(root->name(), name) == 0)
        return root;
  return nullptr;
}

// Errors are appended to the context's program error and nothing is returned; checking goes on
// after an error, so one program can collect several.
void ArbParseState::checkLimits(GlContext* ctx, uint32_t kind) {
  const int32_t* limits = programLimits(ctx, kind);
  const uint32_t maxInstructions = uint32_t(limits[ArbMaxInstructions]);
  if (kind == kArbVertexKind) {
    if (addressCount > 1)
      reportLimit(ctx, "address register binding limit exceeded (max = %d, used = %d)", 1, addressCount);
    if (options() & kArbOptionPositionInvariant) {
      if (outputComponents[kResultPosition] != 0)
        appendProgramError(ctx->programError, ctx->arbLexer, false,
                           "position invariant specified and result position written to");
      // The position-invariant option reserves four instructions: with a maximum of 128, a program
      // of 124 passes and one of 125 fails. The sum is taken in 64 bits so that it cannot wrap
      // around.
      if (uint64_t(instructionCount) + 4 > maxInstructions)
        appendProgramError(ctx->programError, ctx->arbLexer, false,
                           "instruction limit exceeded with position invariant option");
    }
  }
  const struct {
    uint32_t used;
    ArbProgramLimit limit;
    const char* format;
  } checks[] = {
      {attribCount, ArbMaxAttribs, "attrib binding limit exceeded (max = %d, used = %d)"},
      {paramCount, ArbMaxParameters, "parameter binding limit exceeded (max = %d, used = %d)"},
      {tempCount, ArbMaxTemporaries, "temporaries binding limit exceeded (max = %d, used = %d)"},
      {instructionCount, ArbMaxInstructions, "instruction limit exceeded (max = %d, used = %d)"},
  };
  // Using exactly the limit is allowed. A position-invariant program that is over the plain
  // instruction limit gets this message in addition to the one above.
  for (const auto& check : checks)
    if (check.used > uint32_t(limits[check.limit]))
      reportLimit(ctx, check.format, uint32_t(limits[check.limit]), check.used);
}

} // namespace qa
