// The process-wide factory of every namespace and the context index table.
#include "core/context/ObjectFactories.h"

#include "core/arb/ArbProgram.h"
#include "core/context/GlConstants.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

/// A factory over a kind's create(ctx, name, factory) and destroy(ctx, T*).
template <typename T, T* (*Create)(GlContext*, uint32_t, ObjectFactoryOps*),
          void (*Destroy)(GlContext*, T*)>
class KindFactory final : public ObjectFactoryOps {
public:
  constexpr KindFactory() = default;
  // The function to call is fixed by the template argument, so each instantiation is its own type
  // without data members. Passing this lets the created object record the factory that must later
  // end it.
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override {
    return Create(ctx, name, this);
  }
  // The downcast is unchecked, so an object may only be handed to the factory of its own kind;
  // recording the factory in each object is what keeps that pairing.
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    Destroy(ctx, static_cast<T*>(object));
  }
};

// Adapts createRenderbuffer to the signature KindFactory expects. The context is dropped here, so
// createRenderbuffer has none to record an error on.
Renderbuffer* createRenderbufferForContext(GlContext*, uint32_t name, ObjectFactoryOps* factory) {
  return createRenderbuffer(name, factory);
}

// The factory interface carries a name but no program kind, so the kind is read from the context
// at the moment of creation. Whatever decides currentArbProgramKind must therefore be set before
// create is called.
ArbProgram* createArbProgramForContext(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  return createArbProgram(ctx, currentArbProgramKind(ctx), name, factory);
}

// Not a KindFactory, because createTransformFeedbackObject takes no factory argument and returns
// the header type. It stamps the address of transformFeedbackFactory into the object itself.
class TransformFeedbackFactory final : public ObjectFactoryOps {
public:
  constexpr TransformFeedbackFactory() = default;
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override {
    return createTransformFeedbackObject(ctx, name);
  }
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    destroyTransformFeedbackObject(ctx, static_cast<TransformFeedbackObject*>(object));
  }
};

// Separate from KindFactory for the same reason as the transform feedback factory:
// createDisplayListRecord takes no factory and stamps displayListFactory itself.
class DisplayListFactory final : public ObjectFactoryOps {
public:
  constexpr DisplayListFactory() = default;
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override {
    return createDisplayListRecord(ctx, name);
  }
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    destroyDisplayListRecord(ctx, static_cast<DisplayList*>(object));
  }
};

class ProgramFactory final : public ObjectFactoryOps {
public:
  constexpr ProgramFactory() = default;
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override { return createProgramObject(ctx, name, this); }
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    // The cast goes down the inheritance chain, from header to GlslObject to ProgramObject, so the
    // compiler applies any address adjustment between the bases.
    destroyProgramObject(ctx, static_cast<ProgramObject*>(static_cast<GlslObject*>(object)));
  }
};

class ProgramPipelineFactory final : public ObjectFactoryOps {
public:
  constexpr ProgramPipelineFactory() = default;
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override {
    NamedObjectHeader* pipeline = createProgramPipelineObject(ctx, name);
    // The pipeline arrives without an owner, so the factory is filled in here; otherwise the
    // holder of the last reference could not find destroy through the object. A failed creation is
    // passed on as null.
    if (pipeline)
      pipeline->factory = this;
    return pipeline;
  }
  void destroy(GlContext* ctx, NamedObjectHeader* object) override { destroyProgramPipelineObject(ctx, object); }
};

// Constant-initialised, so they exist before any static initialiser runs.
KindFactory<Renderbuffer, createRenderbufferForContext, destroyRenderbuffer>
    renderbufferFactory;
KindFactory<Framebuffer, createFramebufferObject, destroyFramebufferObject> framebufferFactory;
KindFactory<BufferObject, createBufferObject, destroyBufferObject> bufferFactory;
KindFactory<VertexArrayObject, createVertexArrayObject, destroyVertexArrayObject>
    vertexArrayFactory;
TransformFeedbackFactory transformFeedbackFactory;
KindFactory<ArbProgram, createArbProgramForContext, destroyArbProgram> arbProgramFactory;
KindFactory<TextureObject, createTextureObject, destroyTextureObject> textureFactory;
KindFactory<SamplerObject, createSamplerObject, destroySamplerObject> samplerFactory;
DisplayListFactory displayListFactory;
KindFactory<SyncObject, createSyncObject, destroySyncObject> syncFactory;
ProgramFactory programFactory;
ProgramPipelineFactory programPipelineFactory;
// These six share one class and differ only in the shaderType they carry: an object from
// vertexShaderFactory gets GL_VERTEX_SHADER, one from computeShaderFactory gets GL_COMPUTE_SHADER.
// The class's constexpr constructor makes them constant-initialised too.
ShaderKindFactory vertexShaderFactory(GL_VERTEX_SHADER);
ShaderKindFactory fragmentShaderFactory(GL_FRAGMENT_SHADER);
ShaderKindFactory geometryShaderFactory(GL_GEOMETRY_SHADER);
ShaderKindFactory tessControlShaderFactory(GL_TESS_CONTROL_SHADER);
ShaderKindFactory tessEvaluationShaderFactory(GL_TESS_EVALUATION_SHADER);
ShaderKindFactory computeShaderFactory(GL_COMPUTE_SHADER);

constexpr int32_t kContextIndexBuckets = 32;

// Null without an initialiser, since static storage is zeroed first. That null is what tells
// initObjectFactories that the table has yet to be built.
ObjectNameTable* contextIndexTable;

} // namespace

NamedObjectHeader* ShaderKindFactory::create(GlContext*, uint32_t name) {
  // Uses new rather than calloc because a ShaderObject has default member values and a virtual
  // destructor; destroy must match it with delete. A failed allocation returns null and records no
  // GL error here.
  ShaderObject* shader = new (std::nothrow) ShaderObject();
  if (!shader)
    return nullptr;
  shader->name = name;
  shader->factory = this;
  // Relaxed order is enough because no other thread can see the shader yet. The single reference
  // belongs to the caller.
  shader->refCount.store(1, std::memory_order_relaxed);
  // The kind says only that this is a shader, the answer to the ARB object type query; the stage
  // is held in shaderType.
  shader->kind = kGlShaderObjectArb;
  shader->shaderType = shaderType;
  return shader;
}

void ShaderKindFactory::destroy(GlContext*, NamedObjectHeader* object) {
  ShaderObject* shader = static_cast<ShaderObject*>(static_cast<GlslObject*>(object));
  // The destructor of ShaderObject releases the compile result and the source texts but not the
  // label, so the label is freed first, while the object can still be read. The reference count is
  // not checked.
  std::free(shader->label);
  delete shader;
}

// Each getter returns the address of a static object: callers own nothing, and repeated calls give
// the same pointer.
ObjectFactoryOps* getRenderbufferFactoryOps() { return &renderbufferFactory; }
ObjectFactoryOps* getFramebufferFactoryOps() { return &framebufferFactory; }
ObjectFactoryOps* getBufferFactoryOps() { return &bufferFactory; }
ObjectFactoryOps* getVertexArrayFactoryOps() { return &vertexArrayFactory; }
ObjectFactoryOps* getTransformFeedbackFactoryOps() { return &transformFeedbackFactory; }
ObjectFactoryOps* getArbProgramFactoryOps() { return &arbProgramFactory; }
ObjectFactoryOps* getTextureFactoryOps() { return &textureFactory; }
ObjectFactoryOps* getSamplerFactoryOps() { return &samplerFactory; }
ObjectFactoryOps* getDisplayListFactoryOps() { return &displayListFactory; }
ObjectFactoryOps* getSyncFactoryOps() { return &syncFactory; }
ObjectFactoryOps* getProgramFactoryOps() { return &programFactory; }
ObjectFactoryOps* getProgramPipelineFactoryOps() { return &programPipelineFactory; }
ObjectFactoryOps* getVertexShaderFactoryOps() { return &vertexShaderFactory; }
ObjectFactoryOps* getFragmentShaderFactoryOps() { return &fragmentShaderFactory; }
ObjectFactoryOps* getGeometryShaderFactoryOps() { return &geometryShaderFactory; }
ObjectFactoryOps* getTessControlShaderFactoryOps() { return &tessControlShaderFactory; }
ObjectFactoryOps* getTessEvaluationShaderFactoryOps() { return &tessEvaluationShaderFactory; }
ObjectFactoryOps* getComputeShaderFactoryOps() { return &computeShaderFactory; }

bool initObjectFactories() {
  // A second call keeps the existing table and returns true. After a failed allocation the pointer
  // stays null, so a later call tries again.
  if (!contextIndexTable)
    contextIndexTable = createNameTable(NameSpace::ContextIndex, kContextIndexBuckets);
  return contextIndexTable != nullptr;
}

ObjectNameTable* getContextIndexTable() { return contextIndexTable; }

void releaseContextIndexTable() {
  destroyNameTable(nullptr, contextIndexTable);
  // Cleared so that getContextIndexTable returns null instead of a dangling pointer and
  // initObjectFactories can build a new table.
  contextIndexTable = nullptr;
}

NamedObjectHeader* createTransformFeedbackObject(GlContext* ctx, uint32_t name) {
  void* memory = std::calloc(1, sizeof(TransformFeedbackObject));
  if (!memory) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  TransformFeedbackObject* object = new (memory) TransformFeedbackObject();
  initTransformFeedbackObject(object, ctx, name);
  // Set after the initialisation, so this is the value that stands when the object is returned.
  object->factory = &transformFeedbackFactory;
  return object;
}

NamedObjectHeader* createDisplayListRecord(GlContext*, uint32_t name) {
  void* memory = std::calloc(1, sizeof(DisplayList));
  if (!memory)
    return nullptr;
  // All chain heads, the vertex store and the label start null, so a record that was never filled
  // can go straight to destroyDisplayListRecord, which then frees just the record.
  DisplayList* record = new (memory) DisplayList();
  record->name = name;
  record->factory = &displayListFactory;
  record->refCount.store(1, std::memory_order_relaxed);
  return record;
}

void destroyDisplayListRecord(GlContext* ctx, DisplayList* record) {
  if (resources::BufferStore* store = record->vertexStore) {
    // A list can be ended without a context; the store is then released with a default
    // StoreContext. releaseBufferStore gets the store by reference and delete then ends the store
    // object itself, so the order matters.
    resources::StoreContext stores = ctx ? storeContextFor(ctx) : resources::StoreContext{};
    resources::releaseBufferStore(stores, *store);
    delete store;
  }
  // All three chains share one layout: the first bytes of each block hold the pointer to the next.
  // For a chain A, B, the loop reads B out of A, frees A, reads null out of B, frees B and stops.
  // An empty chain is skipped.
  for (uint8_t* chain : {record->blocks, record->data, record->capturedArrays}) {
    while (chain) {
      uint8_t* next;
      // The link must be copied out before the block holding it is freed. memcpy reads it from raw
      // bytes without an aliasing or alignment assumption.
      std::memcpy(&next, chain, sizeof next);
      std::free(chain);
      chain = next;
    }
  }
  // The record goes last because the chain heads and the label are read from it. It came from
  // calloc, hence free and not delete.
  std::free(record->label);
  std::free(record);
}

} // namespace qa
