// The least form of each object kind's creation and destruction.
#include "core/context/ObjectKinds.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"

#include <cstdlib>
#include <new>

namespace qa {

namespace {

/// A zero-filled object of kind T with its header filled.
template <typename T>
T* newObject(uint32_t name, ObjectFactoryOps* factory) {
  void* memory = std::calloc(1, sizeof(T));
  if (!memory)
    return nullptr;
  T* object = new (memory) T();
  object->name = name;
  object->factory = factory;
  object->refCount.store(1, std::memory_order_relaxed);
  return object;
}

template <typename T>
void freeObject(T* object) {
  std::free(object->label);
  std::free(object);
}

} // namespace

ProgramObject::~ProgramObject() { delete metadata; }

Renderbuffer* createRenderbufferObject(uint32_t name, ObjectFactoryOps* factory) {
  return newObject<Renderbuffer>(name, factory);
}

void destroyRenderbufferObject(GlContext* ctx, Renderbuffer* renderbuffer) {
  freeObject(renderbuffer);
}

Framebuffer* createFramebufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  Framebuffer* framebuffer = newObject<Framebuffer>(name, factory);
  if (!framebuffer) {
    if (ctx)
      recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  if (ctx && ctx->drawDrawable) {
    framebuffer->drawBuffer0 = GL_COLOR_ATTACHMENT0;
    framebuffer->readBuffer = GL_COLOR_ATTACHMENT0;
  }
  return framebuffer;
}

void destroyFramebufferObject(GlContext* ctx, Framebuffer* framebuffer) { freeObject(framebuffer); }

// The least framebuffer has no attachment slots to empty.
void detachAllFramebufferSlots(GlContext* ctx, NamedObjectHeader* framebuffer) {}

BufferObject* createBufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  BufferObject* buffer = newObject<BufferObject>(name, factory);
  if (!buffer) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  buffer->usage = GL_STATIC_DRAW;
  buffer->access = GL_READ_WRITE;
  return buffer;
}

void destroyBufferObject(GlContext* ctx, BufferObject* buffer) { freeObject(buffer); }

VertexArrayObject* createVertexArrayObject(GlContext* ctx, uint32_t name,
                                           ObjectFactoryOps* factory) {
  VertexArrayObject* vertexArray = newObject<VertexArrayObject>(name, factory);
  if (!vertexArray)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return vertexArray;
}

void destroyVertexArrayObject(GlContext* ctx, VertexArrayObject* vertexArray) {
  freeObject(vertexArray);
}

void initTransformFeedbackObject(TransformFeedbackObject* object, GlContext* ctx, uint32_t name) {
  object->next = nullptr;
  object->name = name;
  object->refCount.store(1, std::memory_order_relaxed);
  object->label = nullptr;
  object->owningContext = ctx;
}

// Without assembly-program bind state every new program is a vertex program.
uint32_t currentArbProgramKind(GlContext* ctx) { return 0; }

ArbProgram* createArbProgram(GlContext* ctx, uint32_t programKind, uint32_t name,
                             ObjectFactoryOps* factory) {
  if (programKind > 1)
    return nullptr;
  ArbProgram* program = newObject<ArbProgram>(name, factory);
  if (program)
    program->programKind = programKind;
  return program;
}

void destroyArbProgram(GlContext* ctx, ArbProgram* program) { freeObject(program); }

TextureObject* createTextureObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  return newObject<TextureObject>(name, factory);
}

void destroyTextureObject(GlContext* ctx, TextureObject* texture) { freeObject(texture); }

SamplerObject* createSamplerObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  return newObject<SamplerObject>(name, factory);
}

void destroySamplerObject(GlContext* ctx, SamplerObject* sampler) { freeObject(sampler); }

SyncObject* createSyncObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  SyncObject* sync = newObject<SyncObject>(name, factory);
  if (!sync) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  sync->creatingContext = ctx;
  return sync;
}

void destroySyncObject(GlContext* ctx, SyncObject* sync) { freeObject(sync); }

} // namespace qa
