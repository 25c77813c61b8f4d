// The sampler-parameter queries, glGetSamplerParameter{fv,iv,Iiv,Iuiv}.
// They answer the sampler state textures share with samplers, through the
// texture queries' answers and writers, while the sampler name table's lock
// keeps the object alive; no reference is taken.
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/ParameterAnswer.h"
#include "core/resources/TextureObject.h"

namespace qa {
namespace {

/// Lost context, glBegin/glEnd, then the sampler: a name without one wins
/// over a bad pname.
void querySampler(GLuint name, GLenum pname, QueryForm form, void* params) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  NameTableLock lock(ctx->samplerTable);
  const auto* sampler =
      name != 0 ? static_cast<const SamplerObject*>(findObject(ctx->samplerTable, name)) : nullptr;
  if (!sampler) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (isPureForm(form) && pname == GL_TEXTURE_BORDER_COLOR) {
    copyBorderWords(sampler->params, params);
    return;
  }
  ParameterAnswer answer;
  if (!samplerStateAnswer(sampler->params, pname, answer)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  writeParameterAnswer(answer, form, params);
}

} // namespace

void APIENTRY glGetSamplerParameterfv(GLuint sampler, GLenum pname, GLfloat* params) {
  querySampler(sampler, pname, QueryForm::Float, params);
}

void APIENTRY glGetSamplerParameteriv(GLuint sampler, GLenum pname, GLint* params) {
  querySampler(sampler, pname, QueryForm::Int, params);
}

void APIENTRY glGetSamplerParameterIiv(GLuint sampler, GLenum pname, GLint* params) {
  querySampler(sampler, pname, QueryForm::SignedPure, params);
}

void APIENTRY glGetSamplerParameterIuiv(GLuint sampler, GLenum pname, GLuint* params) {
  querySampler(sampler, pname, QueryForm::UnsignedPure, params);
}

} // namespace qa
