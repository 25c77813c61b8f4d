// The sampler pname table and the glSamplerParameter entry points.
#include "core/resources/SamplerParameters.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/SamplerEncodings.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"

namespace qa {
namespace {

/// One setter call on a held sampler.
struct SamplerCall {
  GlContext* ctx;
  SamplerParams& params;
  const ParameterValues& values;

  void renewStamp() const { params.stateStamp = nextGenerationStamp(); }
};

using SamplerHandler = GLenum (*)(const SamplerCall& call);

struct SamplerPnameRow {
  GLenum pname;
  SamplerHandler handler;
  /// Only the vector forms know the name.
  bool vectorOnly;
};

template <typename Field>
void storeWhenChanged(const SamplerCall& call, Field& field, Field value) {
  if (field == value)
    return;
  field = value;
  call.renewStamp();
}

void storeFloatWhenChanged(const SamplerCall& call, float& field, float value) {
  if (!floatChanged(field, value))
    return;
  field = value;
  call.renewStamp();
}

GLenum setBorderColor(const SamplerCall& call) {
  const ParameterValues& values = call.values;
  uint32_t* words = call.params.borderColor;
  // The integer form converts, except in an ES context without the
  // border-clamp extension, which keeps the integers as they came.
  bool convert = values.form() == ValueForm::Int &&
                 !(call.ctx->version.gles &&
                   !call.ctx->info.extensions.enabled[Ext_GL_EXT_texture_border_clamp]);
  if (convert) {
    int32_t integers[4];
    float colour[4];
    for (uint32_t i = 0; i < 4; ++i)
      integers[i] = int32_t(values.word(i));
    convertIntBorderColor(colour, integers);
    for (uint32_t i = 0; i < 4; ++i)
      words[i] = floatBits(colour[i]);
  } else {
    for (uint32_t i = 0; i < 4; ++i)
      words[i] = values.word(i);
  }
  call.renewStamp();
  return GL_NO_ERROR;
}

GLenum setMagFilter(const SamplerCall& call) {
  uint32_t code = 0;
  if (!magFilterCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, call.params.magFilter, code);
  return GL_NO_ERROR;
}

GLenum setMinFilter(const SamplerCall& call) {
  uint32_t code = 0;
  if (!minFilterCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  // No lock and no completeness reset: textures compare their completeness
  // cache with the sampler's stamp, and the renewed stamp is enough.
  storeWhenChanged(call, call.params.minFilter, code);
  return GL_NO_ERROR;
}

GLenum storeWrap(const SamplerCall& call, uint32_t& field) {
  uint32_t code = 0;
  if (!wrapCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, field, code);
  return GL_NO_ERROR;
}

GLenum setWrapS(const SamplerCall& call) { return storeWrap(call, call.params.wrapS); }
GLenum setWrapT(const SamplerCall& call) { return storeWrap(call, call.params.wrapT); }
GLenum setWrapR(const SamplerCall& call) { return storeWrap(call, call.params.wrapR); }

GLenum setMinLod(const SamplerCall& call) {
  storeFloatWhenChanged(call, call.params.minLod, call.values.real(0));
  return GL_NO_ERROR;
}

GLenum setMaxLod(const SamplerCall& call) {
  storeFloatWhenChanged(call, call.params.maxLod, call.values.real(0));
  return GL_NO_ERROR;
}

GLenum setMaxAnisotropy(const SamplerCall& call) {
  float value = call.values.real(0);
  // Written so that a NaN fails the "at least 1" test too; a sampler keeps
  // values above the texture path's limit.
  if (!(value >= 1.0f))
    return GL_INVALID_VALUE;
  storeFloatWhenChanged(call, call.params.maxAnisotropy, value);
  return GL_NO_ERROR;
}

GLenum setLodBias(const SamplerCall& call) {
  float value = call.values.real(0);
  storeFloatWhenChanged(call, call.params.lodBias, value);
  call.params.lodBiasFixed = uint32_t(clampLodToFixedPoint(value));
  return GL_NO_ERROR;
}

GLenum setCompareMode(const SamplerCall& call) {
  int64_t value = call.values.enumerant(0);
  if (!isCompareMode(value))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, call.params.compareMode, GLenum(value));
  return GL_NO_ERROR;
}

GLenum setCompareFunc(const SamplerCall& call) {
  uint32_t code = 0;
  if (!compareFuncCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, call.params.compareFunc, code);
  return GL_NO_ERROR;
}

/// A boolean: nonzero is true; a value that is no integer is none.
bool booleanValue(const SamplerCall& call, uint8_t& flag) {
  int64_t value = call.values.enumerant(0);
  if (value == kUnrepresentableValue)
    return false;
  flag = value != 0 ? 1 : 0;
  return true;
}

GLenum setCubeMapSeamless(const SamplerCall& call) {
  if (!call.ctx->info.extensions.enabled[Ext_GL_ARB_seamless_cubemap_per_texture])
    return GL_INVALID_ENUM;
  uint8_t flag = 0;
  if (!booleanValue(call, flag))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, call.params.cubeMapSeamless, flag);
  return GL_NO_ERROR;
}

GLenum setSrgbDecode(const SamplerCall& call) {
  uint8_t code = 0;
  if (!srgbDecodeCode(call.values.enumerant(0), code))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, call.params.srgbDecode, code);
  return GL_NO_ERROR;
}

GLenum setParameter950F(const SamplerCall& call) {
  uint8_t flag = 0;
  if (!booleanValue(call, flag))
    return GL_INVALID_ENUM;
  storeWhenChanged(call, call.params.parameter950F, flag);
  return GL_NO_ERROR;
}

constexpr SamplerPnameRow kSamplerPnames[] = {
    {GL_TEXTURE_BORDER_COLOR, setBorderColor, true},
    {GL_TEXTURE_MAG_FILTER, setMagFilter, false},
    {GL_TEXTURE_MIN_FILTER, setMinFilter, false},
    {GL_TEXTURE_WRAP_S, setWrapS, false},
    {GL_TEXTURE_WRAP_T, setWrapT, false},
    {GL_TEXTURE_WRAP_R, setWrapR, false},
    {GL_TEXTURE_MIN_LOD, setMinLod, false},
    {GL_TEXTURE_MAX_LOD, setMaxLod, false},
    {GL_TEXTURE_MAX_ANISOTROPY, setMaxAnisotropy, false},
    {GL_TEXTURE_LOD_BIAS, setLodBias, false},
    {GL_TEXTURE_COMPARE_MODE, setCompareMode, false},
    {GL_TEXTURE_COMPARE_FUNC, setCompareFunc, false},
    {GL_TEXTURE_CUBE_MAP_SEAMLESS, setCubeMapSeamless, false},
    {GL_TEXTURE_SRGB_DECODE_EXT, setSrgbDecode, false},
    {kGlTextureParameter950F, setParameter950F, false},
};

const SamplerPnameRow* findSamplerPname(GLenum pname) {
  for (const SamplerPnameRow& row : kSamplerPnames)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

/// The sampler of a call, held until the call is over.
class HeldSampler {
public:
  HeldSampler(GlContext* ctx, uint32_t name) : ctx_(ctx) {
    GLenum error = lookupSamplerForParameter(ctx, name, sampler_);
    if (error != GL_NO_ERROR)
      recordGlError(ctx, error);
  }
  ~HeldSampler() {
    if (sampler_)
      releaseSamplerReference(ctx_, sampler_);
  }
  HeldSampler(const HeldSampler&) = delete;
  HeldSampler& operator=(const HeldSampler&) = delete;

  SamplerObject* get() const { return sampler_; }

private:
  GlContext* ctx_;
  SamplerObject* sampler_ = nullptr;
};

/// The whole sequence of one call: entry checks, look-up, the pname, the
/// flag word on success.
void setSamplerParameter(GLuint name, GLenum pname, const ParameterValues& values) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  HeldSampler held(ctx, name);
  if (!held.get())
    return;
  const SamplerPnameRow* row = findSamplerPname(pname);
  if (!row || (row->vectorOnly && !values.isVector())) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  GLenum error = row->handler(SamplerCall{ctx, held.get()->params, values});
  if (error != GL_NO_ERROR) {
    recordGlError(ctx, error);
    return;
  }
  ctx->flags |= kTextureStateDirtyBits;
}

/// glSamplerParameterIiv and glSamplerParameterIuiv: the border colour as
/// passed; any other name through setOther, with the flag word set
/// whatever its outcome.
void setIntegerForm(GLuint name, GLenum pname, const void* params,
                    void (*setOther)(GLuint, GLenum, const void*)) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  if (pname != GL_TEXTURE_BORDER_COLOR) {
    setOther(name, pname, params);
    ctx->flags |= kTextureStateDirtyBits;
    return;
  }
  HeldSampler held(ctx, name);
  if (!held.get())
    return;
  ParameterValues values(ValueForm::Uint, params, true);
  SamplerParams& state = held.get()->params;
  for (uint32_t i = 0; i < 4; ++i)
    state.borderColor[i] = values.word(i);
  state.stateStamp = nextGenerationStamp();
  ctx->flags |= kTextureStateDirtyBits;
}

} // namespace

bool isSamplerReferencedByHandle(const GlContext* ctx, uint32_t name) {
  return ctx->bindlessHandleTable && ctx->bindlessHandleTable->isSamplerReferenced(name);
}

GLenum lookupSamplerForParameter(GlContext* ctx, uint32_t name, SamplerObject*& sampler) {
  sampler = nullptr;
  if (__atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return GL_INVALID_OPERATION;
  }
  NameTableLock lock(ctx->samplerTable);
  auto* found =
      name != 0 ? static_cast<SamplerObject*>(findObject(ctx->samplerTable, name)) : nullptr;
  if (!found || isSamplerReferencedByHandle(ctx, name))
    return GL_INVALID_OPERATION;
  retainObject(found);
  sampler = found;
  return GL_NO_ERROR;
}

void releaseSamplerReference(GlContext* ctx, SamplerObject* sampler) {
  NameTableLock lock(ctx->samplerTable);
  releaseObjectReference(ctx, sampler);
}

void samplerParameterIuivCore(GLuint sampler, GLenum pname, const GLuint* params) {
  setSamplerParameter(sampler, pname, ParameterValues(ValueForm::Uint, params, true));
}

void APIENTRY glSamplerParameterf(GLuint sampler, GLenum pname, GLfloat param) {
  setSamplerParameter(sampler, pname, ParameterValues(ValueForm::Float, &param, false));
}

void APIENTRY glSamplerParameterfv(GLuint sampler, GLenum pname, const GLfloat* param) {
  setSamplerParameter(sampler, pname, ParameterValues(ValueForm::Float, param, true));
}

void APIENTRY glSamplerParameteri(GLuint sampler, GLenum pname, GLint param) {
  setSamplerParameter(sampler, pname, ParameterValues(ValueForm::Int, &param, false));
}

void APIENTRY glSamplerParameteriv(GLuint sampler, GLenum pname, const GLint* param) {
  setSamplerParameter(sampler, pname, ParameterValues(ValueForm::Int, param, true));
}

void APIENTRY glSamplerParameterIiv(GLuint sampler, GLenum pname, const GLint* param) {
  setIntegerForm(sampler, pname, param, [](GLuint name, GLenum other, const void* values) {
    glSamplerParameteriv(name, other, static_cast<const GLint*>(values));
  });
}

void APIENTRY glSamplerParameterIuiv(GLuint sampler, GLenum pname, const GLuint* param) {
  setIntegerForm(sampler, pname, param, [](GLuint name, GLenum other, const void* values) {
    samplerParameterIuivCore(name, other, static_cast<const GLuint*>(values));
  });
}

} // namespace qa
