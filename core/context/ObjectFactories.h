// Object factories: how the objects of each namespace are made and ended.
//
// Every object records the factory that made it, so whoever drops its last
// reference can end it without knowing its kind. One stateless factory
// exists per namespace for the whole process (the six GLSL shader kinds
// have one each); they are usable from library load on, without locking.
#pragma once

#include "core/context/ObjectNameTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TransformFeedbackObject;
struct DisplayList;

/// The factory of one GLSL shader kind: stamps its type into new shaders.
class ShaderKindFactory : public ObjectFactoryOps {
public:
  constexpr explicit ShaderKindFactory(GLenum type) : shaderType(type) {}
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override;
  void destroy(GlContext* ctx, NamedObjectHeader* object) override;
  /// The GL shader type of the shaders it creates.
  GLenum shaderType;
};

ObjectFactoryOps* getRenderbufferFactoryOps();
ObjectFactoryOps* getFramebufferFactoryOps();
ObjectFactoryOps* getBufferFactoryOps();
ObjectFactoryOps* getVertexArrayFactoryOps();
ObjectFactoryOps* getTransformFeedbackFactoryOps();
ObjectFactoryOps* getArbProgramFactoryOps();
ObjectFactoryOps* getTextureFactoryOps();
ObjectFactoryOps* getSamplerFactoryOps();
ObjectFactoryOps* getDisplayListFactoryOps();
ObjectFactoryOps* getSyncFactoryOps();
ObjectFactoryOps* getProgramFactoryOps();
ObjectFactoryOps* getProgramPipelineFactoryOps();
ObjectFactoryOps* getVertexShaderFactoryOps();
ObjectFactoryOps* getFragmentShaderFactoryOps();
ObjectFactoryOps* getGeometryShaderFactoryOps();
ObjectFactoryOps* getTessControlShaderFactoryOps();
ObjectFactoryOps* getTessEvaluationShaderFactoryOps();
ObjectFactoryOps* getComputeShaderFactoryOps();

/// Builds the context index table unless it exists; false when it cannot be
/// allocated. The driver's state does it at load, before the first context.
bool initObjectFactories();

/// The process-wide table that numbers live contexts (no objects); null
/// outside initObjectFactories and releaseContextIndexTable.
ObjectNameTable* getContextIndexTable();

/// Destroys the context index table; the driver's state does it at unload,
/// after the last context.
void releaseContextIndexTable();

/// A transform feedback object of name, initialised for ctx; null with
/// GL_OUT_OF_MEMORY recorded when it cannot be allocated.
NamedObjectHeader* createTransformFeedbackObject(GlContext* ctx, uint32_t name);

/// A zero-filled display-list record with its header; null (no error
/// recorded) when it cannot be allocated.
NamedObjectHeader* createDisplayListRecord(GlContext* ctx, uint32_t name);

/// Frees a list's three chains, its label and the record, whatever its
/// reference count.
void destroyDisplayListRecord(GlContext* ctx, DisplayList* record);

} // namespace qa
