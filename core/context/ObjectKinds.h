// The least form of the object kinds that the name tables hold, and of the
// operations the factories call on them, until the subsystems that own
// each kind (buffers, framebuffers, textures, programs, display lists...)
// provide their full objects behind these same names.
//
// Each kind embeds its NamedObjectHeader as its base, so the table's header
// pointer and the object pointer convert with static_cast.
#pragma once

#include "core/context/GlslObjects.h"
#include "core/context/ObjectNameTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct Renderbuffer : NamedObjectHeader {};

struct Framebuffer : NamedObjectHeader {
  GLenum drawBuffer0;
  GLenum readBuffer;
};

struct BufferObject : NamedObjectHeader {
  GLenum usage;
  GLenum access;
};

struct VertexArrayObject : NamedObjectHeader {};

struct TransformFeedbackObject : NamedObjectHeader {
  GlContext* owningContext;
};

struct ArbProgram : NamedObjectHeader {
  /// 0 vertex, 1 fragment.
  uint32_t programKind;
};

struct TextureObject : NamedObjectHeader {
  uint8_t isView;
  /// For a view: the texture it was made from.
  TextureObject* viewOrigin;
};

struct SamplerObject : NamedObjectHeader {};

struct SyncObject : NamedObjectHeader {
  GlContext* creatingContext;
};

/// A program pipeline object; ended through its own deleting destructor.
struct ProgramPipelineObject : NamedObjectHeader {
  virtual ~ProgramPipelineObject() = default;
};

/// The link-time description of a program.
struct ProgramMetadata {};

struct ShaderObject : GlslObject {
  GLenum shaderType = 0;
};

struct ProgramObject : GlslObject {
  ~ProgramObject() override;
  bool isProgram() const override { return true; }
  ProgramMetadata* metadata = nullptr;
};

/// A display-list record: four chains of recorded blocks (each block's
/// first word links the next), a data store and a second owned buffer.
struct DisplayList : NamedObjectHeader {
  void* blockChains[4];
  void* dataStore;
  void* ownedBuffer;
};

Renderbuffer* createRenderbufferObject(uint32_t name, ObjectFactoryOps* factory);
void destroyRenderbufferObject(GlContext* ctx, Renderbuffer* renderbuffer);
Framebuffer* createFramebufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
void destroyFramebufferObject(GlContext* ctx, Framebuffer* framebuffer);
/// Empties every attachment slot of a framebuffer before it is destroyed.
void detachAllFramebufferSlots(GlContext* ctx, NamedObjectHeader* framebuffer);
BufferObject* createBufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
void destroyBufferObject(GlContext* ctx, BufferObject* buffer);
VertexArrayObject* createVertexArrayObject(GlContext* ctx, uint32_t name,
                                           ObjectFactoryOps* factory);
void destroyVertexArrayObject(GlContext* ctx, VertexArrayObject* vertexArray);
void initTransformFeedbackObject(TransformFeedbackObject* object, GlContext* ctx, uint32_t name);
/// The kind of assembly program the context's current program target makes.
uint32_t currentArbProgramKind(GlContext* ctx);
ArbProgram* createArbProgram(GlContext* ctx, uint32_t programKind, uint32_t name,
                             ObjectFactoryOps* factory);
void destroyArbProgram(GlContext* ctx, ArbProgram* program);
TextureObject* createTextureObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
void destroyTextureObject(GlContext* ctx, TextureObject* texture);
SamplerObject* createSamplerObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
void destroySamplerObject(GlContext* ctx, SamplerObject* sampler);
SyncObject* createSyncObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
void destroySyncObject(GlContext* ctx, SyncObject* sync);

} // namespace qa
