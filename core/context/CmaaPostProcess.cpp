// The anti-aliasing post-process: four half-size draws over a colour
// attachment that find its colour edges, keep the dominant ones and blend
// the pixels along the shapes they form, writing the result back into the
// attachment through an alias texture laid over its memory. Everything is
// done with the driver's own GL entry points on the owning context; the
// objects live in the application's name spaces but are hidden between
// runs, and the application's state is saved before a run and put back
// after it.
#include "core/context/CmaaFormats.h"
#include "core/context/CmaaShaderText.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/PostProcessServices.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <utility>

namespace qa {
namespace {

/// Desktop-only enables the passes turn off (not in the core header).
constexpr GLenum kCmaaAlphaTest = 0x0BC0;

/// A texture-binding cell of the pass table: a texture slot, the
/// attachment (its alias, or the alias's 2D view), or nothing.
constexpr int32_t kCmaaNone = -1;
constexpr int32_t kCmaaAttachment = -2;

/// What one pass binds: texture units 0 and 1, colour attachment 0 of the
/// pass framebuffer and image units 0-2, each a texture slot, the
/// attachment or nothing; the image units bind GL_R8 except where
/// imageOfAttachment marks the attachment's image format.
struct CmaaPassBindings {
  int32_t units[2];
  int32_t colour;
  int32_t images[3];
  bool imageInAttachmentFormat[3];
  /// Passes that decide which blocks later passes run write depth
  /// always; the others test against it without writing.
  bool writesDepth;
};

constexpr CmaaPassBindings kCmaaPasses[4] = {
    // Detect edges 1: the strengths into the half-size texture, the
    // pixels that take part copied into the working copy.
    {{kCmaaAttachment, kCmaaNone}, kCmaaEdgeDifferences, {kCmaaNone, kCmaaWorkingCopy, kCmaaNone},
     {false, true, false}, true},
    // Detect edges 2: the dominant edges, marked, into one edge texture.
    {{kCmaaNone, kCmaaEdgeDifferences}, kCmaaNone, {kCmaaEdgesOther, kCmaaNone, kCmaaNone}, {false, false, false},
     false},
    // Combine edges: every pixel's four-edge mask into the other.
    {{kCmaaNone, kCmaaEdgesOther}, kCmaaNone, {kCmaaNone, kCmaaNone, kCmaaEdges}, {false, false, false}, true},
    // Blur edges: the working copy blended into the attachment.
    {{kCmaaWorkingCopy, kCmaaEdges}, kCmaaNone, {kCmaaNone, kCmaaAttachment, kCmaaNone}, {false, true, false},
     false},
};

/// The full-screen strip of the vertex array.
constexpr float kCmaaStrip[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};

/// The bindings and enables a run changes, read before it and put back
/// after it.
struct CmaaSavedState {
  struct Image {
    GLint name, level;
    GLboolean layered;
    GLint layer, access, format;
  } images[3];
  GLint activeTexture;
  GLint textures[2];
  GLint samplers[2];
  GLint program, vertexArray, readFramebuffer, drawFramebuffer;
  GLboolean depthTest, depthMask;
  GLint depthFunc;
  GLboolean blend, cullFace, dither, scissor, stencil, rasterizerDiscard;
  GLboolean alphaTest, colorLogicOp, framebufferSrgb;
  GLboolean colorMask[4];
  GLint polygonMode[2];
  GLint viewport[4];
};

bool cmaaIsEs(const GlContext* ctx) { return ctx->version.gles != 0; }

GLboolean cmaaEnabled(GLenum cap) { return glIsEnabled(cap); }

void cmaaSetEnabled(GLenum cap, GLboolean on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

void saveCmaaState(GlContext* ctx, CmaaSavedState& s) {
  for (GLuint i = 0; i < 3; ++i) {
    CmaaSavedState::Image& image = s.images[i];
    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, i, &image.name);
    glGetIntegeri_v(GL_IMAGE_BINDING_LEVEL, i, &image.level);
    glGetBooleani_v(GL_IMAGE_BINDING_LAYERED, i, &image.layered);
    glGetIntegeri_v(GL_IMAGE_BINDING_LAYER, i, &image.layer);
    glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, i, &image.access);
    glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, i, &image.format);
  }
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
  for (GLuint unit = 0; unit < 2; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[unit]);
    glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[unit]);
  }
  glActiveTexture(GLenum(s.activeTexture));
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
  s.depthTest = cmaaEnabled(GL_DEPTH_TEST);
  glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
  s.cullFace = cmaaEnabled(GL_CULL_FACE);
  s.dither = cmaaEnabled(GL_DITHER);
  s.scissor = cmaaEnabled(GL_SCISSOR_TEST);
  s.stencil = cmaaEnabled(GL_STENCIL_TEST);
  s.rasterizerDiscard = cmaaEnabled(GL_RASTERIZER_DISCARD);
  if (cmaaIsEs(ctx)) {
    s.blend = cmaaEnabled(GL_BLEND);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
  } else {
    s.blend = glIsEnabledi(GL_BLEND, 0);
    glGetBooleani_v(GL_COLOR_WRITEMASK, 0, s.colorMask);
    s.alphaTest = ctx->version.core32 ? GLboolean(GL_FALSE) : cmaaEnabled(kCmaaAlphaTest);
    s.colorLogicOp = cmaaEnabled(GL_COLOR_LOGIC_OP);
    s.framebufferSrgb = cmaaEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
  }
  glGetIntegerv(GL_VIEWPORT, s.viewport);
}

void restoreCmaaState(GlContext* ctx, const CmaaSavedState& s) {
  for (GLuint i = 0; i < 3; ++i) {
    const CmaaSavedState::Image& image = s.images[i];
    glBindImageTexture(i, GLuint(image.name), image.level, image.layered, image.layer, GLenum(image.access),
                       GLenum(image.format));
  }
  for (GLuint unit = 2; unit-- > 0;) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, GLuint(s.textures[unit]));
    glBindSampler(unit, GLuint(s.samplers[unit]));
  }
  glActiveTexture(GLenum(s.activeTexture));
  glUseProgram(GLuint(s.program));
  glBindVertexArray(GLuint(s.vertexArray));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(s.readFramebuffer));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s.drawFramebuffer));
  cmaaSetEnabled(GL_DEPTH_TEST, s.depthTest);
  glDepthFunc(GLenum(s.depthFunc));
  glDepthMask(s.depthMask);
  cmaaSetEnabled(GL_CULL_FACE, s.cullFace);
  cmaaSetEnabled(GL_DITHER, s.dither);
  cmaaSetEnabled(GL_SCISSOR_TEST, s.scissor);
  cmaaSetEnabled(GL_STENCIL_TEST, s.stencil);
  cmaaSetEnabled(GL_RASTERIZER_DISCARD, s.rasterizerDiscard);
  if (cmaaIsEs(ctx)) {
    cmaaSetEnabled(GL_BLEND, s.blend);
    glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
  } else {
    if (s.blend)
      glEnablei(GL_BLEND, 0);
    else
      glDisablei(GL_BLEND, 0);
    glColorMaski(0, s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
    if (!ctx->version.core32)
      cmaaSetEnabled(kCmaaAlphaTest, s.alphaTest);
    cmaaSetEnabled(GL_COLOR_LOGIC_OP, s.colorLogicOp);
    cmaaSetEnabled(GL_FRAMEBUFFER_SRGB, s.framebufferSrgb);
    if (s.polygonMode[0] == s.polygonMode[1] || ctx->version.core32) {
      glPolygonMode(GL_FRONT_AND_BACK, GLenum(s.polygonMode[0]));
    } else {
      glPolygonMode(GL_FRONT, GLenum(s.polygonMode[0]));
      glPolygonMode(GL_BACK, GLenum(s.polygonMode[1]));
    }
  }
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
}

/// The state every pass of a run draws with.
void setCmaaPassState(CmaaPostProcess& post) {
  GlContext* ctx = post.context;
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_RASTERIZER_DISCARD);
  glEnable(GL_DEPTH_TEST);
  if (cmaaIsEs(ctx)) {
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  } else {
    glDisablei(GL_BLEND, 0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (!ctx->version.core32)
      glDisable(kCmaaAlphaTest);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
  glViewport(0, 0, GLsizei((post.width + 1) / 2), GLsizei((post.height + 1) / 2));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post.framebuffer.name);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &drawBuffer);
  glBindVertexArray(post.vertexArray.name);
  glBindSampler(0, post.sampler.name);
  glBindSampler(1, 0);
}

// ---------------------------------------------------------------------
// Names.

void recordCmaaName(CmaaObjectName& record, GlContext* ctx, ObjectNameTable* table, GLuint name) {
  record.name = name;
  record.hidden = nullptr;
  record.table = table;
  record.context = ctx;
}

/// The objects whose names are hidden between runs, in the order they are
/// hidden and restored.
template <typename Visit> bool forEachHiddenCmaaRecord(CmaaPostProcess& post, Visit visit) {
  bool ok = true;
  for (CmaaObjectName& texture : post.textures)
    ok = visit(texture) && ok;
  ok = visit(post.depthRenderbuffer) && ok;
  ok = visit(post.sampler) && ok;
  ok = visit(post.vertexArray) && ok;
  return ok;
}

bool restoreCmaaNames(CmaaPostProcess& post) {
  return forEachHiddenCmaaRecord(post, [](CmaaObjectName& record) { return restoreCmaaObjectName(record); });
}

/// The pass framebuffer lets go of the textures and the renderbuffer
/// before their names go back to the tables.
void detachCmaaAttachments(CmaaPostProcess& post) {
  if (!post.framebuffer.name)
    return;
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post.framebuffer.name);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
}

void attachCmaaDepthMask(CmaaPostProcess& post) {
  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, post.framebuffer.name);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, post.depthRenderbuffer.name);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
}

bool hideCmaaObjectNames(CmaaPostProcess& post) {
  detachCmaaAttachments(post);
  return forEachHiddenCmaaRecord(post, [](CmaaObjectName& record) { return hideCmaaObjectName(record); });
}

// ---------------------------------------------------------------------
// Releases. Every record is named when these run, but a failed restore
// can leave some hidden; those go by their name space's release rule.

/// The entry point that deletes names of one name space.
using CmaaNameDeleter = void(APIENTRY*)(GLsizei, const GLuint*);

void deleteCmaaObject(CmaaObjectName& record, CmaaNameDeleter deleteNames) {
  if (record.hidden) {
    releaseHiddenCmaaObject(record);
  } else if (record.name) {
    deleteNames(1, &record.name);
  }
  record.name = 0;
}

void deleteCmaaTexture(CmaaObjectName& record) { deleteCmaaObject(record, glDeleteTextures); }

void releaseCmaaAliases(CmaaPostProcess& post) {
  // An alias's storage is a second buffer on the attachment's memory:
  // deleting it gives back only that buffer.
  deleteCmaaTexture(post.textures[kCmaaAlias]);
  deleteCmaaTexture(post.textures[kCmaaSecondAlias]);
}

void releaseCmaaSizedObjects(CmaaPostProcess& post) {
  detachCmaaAttachments(post);
  releaseCmaaAliases(post);
  for (uint32_t slot = kCmaaWorkingCopy; slot < kCmaaTextureCount; ++slot)
    deleteCmaaTexture(post.textures[slot]);
  deleteCmaaObject(post.depthRenderbuffer, glDeleteRenderbuffers);
  if (post.framebuffer.name)
    glDeleteFramebuffers(1, &post.framebuffer.name);
  post.framebuffer.name = 0;
}

void releaseCmaaResources(CmaaPostProcess& post, bool keepPrograms) {
  releaseCmaaSizedObjects(post);
  if (!keepPrograms) {
    for (CmaaObjectName& program : post.programs) {
      if (program.name)
        glDeleteProgram(program.name);
      program.name = 0;
    }
    deleteCmaaObject(post.sampler, glDeleteSamplers);
    deleteCmaaObject(post.vertexArray, glDeleteVertexArrays);
  }
  post.ready = 0;
  post.cachedFormat = nullptr;
  post.cachedResource = nullptr;
}

// ---------------------------------------------------------------------
// Programs.

uint32_t cmaaProgramSlot(uint32_t pass, bool bgr, bool gamma) {
  if (pass == 0 && bgr)
    return 4;
  if (pass == 3 && gamma)
    return 5;
  return pass;
}

/// A compiled shader of \p count strings, or 0 (deleted) when it does not
/// compile.
GLuint compiledCmaaShader(GLenum type, GLsizei count, const char* const* strings) {
  GLuint shader = glCreateShader(type);
  if (!shader)
    return 0;
  glShaderSource(shader, count, strings, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status)
    return shader;
  glDeleteShader(shader);
  return 0;
}

void setCmaaScreenSize(const CmaaPostProcess& post, GLuint program) {
  glUniform2f(glGetUniformLocation(program, "g_Constants.OneOverScreenSize"), 1.0f / float(post.width),
              1.0f / float(post.height));
}

/// The uniforms a pass's program reads, set once it is current.
void setCmaaPassUniforms(const CmaaPostProcess& post, uint32_t pass, GLuint program) {
  auto unit = [program](const char* sampler, GLint index) {
    glUniform1i(glGetUniformLocation(program, sampler), index);
  };
  switch (pass) {
  case 0:
    unit("g_screenTexture", 0);
    unit("g_src0TextureFlt", 1);
    break;
  case 1:
    unit("g_src0Texture4Uint", 1);
    break;
  case 2:
    unit("g_src0TextureFlt", 1);
    setCmaaScreenSize(post, program);
    break;
  default:
    unit("g_screenTexture", 0);
    unit("g_src0TextureFlt", 1);
    setCmaaScreenSize(post, program);
    break;
  }
}

bool buildCmaaPassProgram(CmaaPostProcess& post, uint32_t pass, bool bgr, bool gamma) {
  const bool es = cmaaIsEs(post.context);
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  CmaaObjectName& record = post.programs[cmaaProgramSlot(pass, bgr, gamma)];
  GLuint program = glCreateProgram();
  if (!program)
    return false;
  const char* vertex[1] = {es ? kCmaaVertexShaderEs : kCmaaVertexShaderDesktop};
  const char* fragment[8];
  cmaaFragmentStrings(es, pass, gamma, bgr, fragment);
  bool ok = true;
  for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
    const bool isVertex = type == GL_VERTEX_SHADER;
    const GLuint shader = compiledCmaaShader(type, isVertex ? 1 : 8, isVertex ? vertex : fragment);
    if (!shader) {
      ok = false;
      break;
    }
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  GLint status = 0;
  if (ok) {
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &status);
  }
  if (status) {
    glValidateProgram(program);
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
  }
  if (!status) {
    glDeleteProgram(program);
    record.name = 0;
    return false;
  }
  recordCmaaName(record, post.context, nullptr, program);
  glUseProgram(program);
  setCmaaPassUniforms(post, pass, program);
  glUseProgram(GLuint(previous));
  return true;
}

// ---------------------------------------------------------------------
// Resources.

/// The attachment of slot \p slot and what the objects are made for.
struct CmaaTarget {
  RenderSurface* surface;
  const GpuResource* resource;
  const PixelFormatDescriptor* format;
  uint32_t width;
  uint32_t height;
  int32_t layerKey;
};

/// The memory an attachment's pixels live in: its storage's or its
/// tracking's resource, or that of the texture image it stands for.
const GpuResource* cmaaAttachmentResource(const RenderSurface* surface) {
  if (const GpuResource* resource = surfaceImageResource(surface))
    return resource;
  if (!surface->isTexture || !surface->textureLink || !surface->textureLink->texture)
    return nullptr;
  const TextureStorage* storage = surface->textureLink->texture->storage;
  if (!storage)
    return nullptr;
  if (storage->resource)
    return storage->resource;
  return storage->planes[0] ? storage->planes[0]->binding.allocation() : nullptr;
}

bool findCmaaTarget(const CmaaPostProcess& post, uint32_t attachmentIndex, CmaaTarget& target) {
  const FramebufferState& state = post.targetFramebuffer->state;
  uint32_t slot = attachmentIndex;
  if (post.targetIsWindow)
    slot = state.slots[1] ? 1 : 0;
  if (slot >= kFramebufferSlotCount || !state.slots[slot])
    return false;
  target.surface = state.slots[slot];
  target.resource = cmaaAttachmentResource(target.surface);
  target.format = surfaceStoredFormat(target.surface);
  target.width = uint32_t(state.width);
  target.height = uint32_t(state.height);
  const TextureAttachment* link = target.surface->isTexture ? target.surface->textureLink : nullptr;
  target.layerKey = link ? link->level + link->layer : 0;
  return target.resource && target.resource->kernelBuffer && target.format && target.width && target.height;
}

/// A new texture name, recorded in \p record as the context's; 0 when
/// none could be made.
GLuint newCmaaTextureName(CmaaPostProcess& post, CmaaObjectName& record) {
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name)
    recordCmaaName(record, post.context, post.context->textureTable, name);
  return name;
}

/// Names a new 2D texture of one level for \p record, bound on the active
/// unit while it is set up; the caller's binding is put back.
bool createCmaaWorkingTexture(CmaaPostProcess& post, uint32_t width, uint32_t height, GLenum format,
                          CmaaObjectName& record) {
  const GLuint name = newCmaaTextureName(post, record);
  if (!name)
    return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexStorage2D(GL_TEXTURE_2D, 1, format, GLsizei(width), GLsizei(height));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return true;
}

/// The target of the attachment's alias and the binding it is set up
/// through: the attachment texture's array and cube targets, else 2D.
struct CmaaAliasTarget {
  uint32_t targetIndex;
  GLenum target;
  GLenum binding;
};

constexpr CmaaAliasTarget kCmaaAliasTargets[] = {
    {TextureTarget2DArray, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY},
    {TextureTargetCubeMapArray, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY},
    {TextureTargetCubeMap, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
};

CmaaAliasTarget cmaaAliasTarget(const TextureObject* texture) {
  if (texture)
    for (const CmaaAliasTarget& row : kCmaaAliasTargets)
      if (row.targetIndex == texture->targetIndex)
        return row;
  return {TextureTarget2D, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D};
}

/// The alias of the attachment: a texture of the attachment texture's
/// kind (2D for renderbuffers and window buffers) with the attachment
/// memory's own level-0 size, layers and level count, whose storage is
/// that memory. A 2D alias is based at the attachment's level; the others
/// are looked at through a 2D view of the attachment's layer in each run.
bool createCmaaAttachmentAlias(CmaaPostProcess& post, const CmaaTarget& target, CmaaObjectName& record,
                               CmaaAttachmentView& view) {
  const GLuint name = newCmaaTextureName(post, record);
  if (!name)
    return false;
  const HvqResourceInfo* info = target.resource->kernelBuffer->resourceInfo;
  if (!info)
    return false;
  const TextureAttachment* link = target.surface->isTexture ? target.surface->textureLink : nullptr;
  const TextureObject* texture = link ? link->texture : nullptr;
  const CmaaAliasTarget alias = cmaaAliasTarget(texture);
  // A view's images are numbered from its first level and layer; the
  // alias covers the whole memory.
  const int32_t firstLevel = texture && texture->isView ? texture->viewMinLevel : 0;
  const int32_t firstLayer = texture && texture->isView ? texture->viewMinLayer : 0;
  view.target = alias.target;
  view.viewName = 0;
  view.format = post.imageFormat;
  view.level = link ? link->level + firstLevel : 0;
  view.levelCount = int32_t(getMaxLod(*info)) + 1;
  view.layer = link ? link->layer + link->face + firstLayer : 0;
  const GLsizei width = GLsizei(getBaseWidth(*info)), height = GLsizei(getBaseHeight(*info));
  GLint previous = 0;
  glGetIntegerv(alias.binding, &previous);
  glBindTexture(alias.target, name);
  post.aliasStorage = const_cast<GpuResource*>(target.resource);
  if (alias.target == GL_TEXTURE_2D_ARRAY || alias.target == GL_TEXTURE_CUBE_MAP_ARRAY)
    glTexStorage3D(alias.target, view.levelCount, post.imageFormat, width, height,
                   GLsizei(texture->storage ? texture->storage->owner->allocatedDepth : texture->allocatedDepth));
  else
    glTexStorage2D(alias.target, view.levelCount, post.imageFormat, width, height);
  post.aliasStorage = nullptr;
  if (alias.target == GL_TEXTURE_2D) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, view.level);
  }
  glBindTexture(alias.target, GLuint(previous));
  return true;
}

/// For an alias of another target than 2D, the 2D view of the
/// attachment's layer the run's passes read and write; its levels are
/// the alias's, based at the attachment's level.
bool createCmaaLayerView(CmaaPostProcess& post, uint32_t record) {
  CmaaAttachmentView& view = post.attachmentViews[record];
  if (view.target == GL_TEXTURE_2D)
    return true;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (!name)
    return false;
  glTextureView(name, GL_TEXTURE_2D, post.textures[kCmaaAlias + record].name, view.format, 0,
                GLuint(view.levelCount), GLuint(view.layer), 1);
  view.viewName = name;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, view.level);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return true;
}

void deleteCmaaLayerView(CmaaPostProcess& post, uint32_t record) {
  CmaaAttachmentView& view = post.attachmentViews[record];
  if (view.viewName)
    glDeleteTextures(1, &view.viewName);
  view.viewName = 0;
}

bool createCmaaVertexArray(CmaaPostProcess& post) {
  GLint previousArray = 0, previousBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
  GLuint array = 0, buffer = 0;
  glGenVertexArrays(1, &array);
  glGenBuffers(1, &buffer);
  if (!array || !buffer) {
    glDeleteVertexArrays(1, &array);
    glDeleteBuffers(1, &buffer);
    return false;
  }
  recordCmaaName(post.vertexArray, post.context, post.context->vertexArrayTable, array);
  glBindVertexArray(array);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCmaaStrip, kCmaaStrip, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glBindVertexArray(GLuint(previousArray));
  // The vertex array keeps the buffer; the application's buffer binding
  // is put back once the name is gone.
  glDeleteBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousBuffer));
  return true;
}

bool createCmaaSampler(CmaaPostProcess& post) {
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  if (!sampler)
    return false;
  recordCmaaName(post.sampler, post.context, post.context->samplerTable, sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  return true;
}

/// The working textures, the depth mask and the pass framebuffer; both
/// edge textures start with no edge.
bool createCmaaWorkingObjects(CmaaPostProcess& post, GLenum copyFormat) {
  const uint32_t halfWidth = (post.width + 1) / 2, halfHeight = (post.height + 1) / 2;
  if (!createCmaaWorkingTexture(post, post.width, post.height, copyFormat, post.textures[kCmaaWorkingCopy]) ||
      !createCmaaWorkingTexture(post, post.width, post.height, GL_R8, post.textures[kCmaaEdges]) ||
      !createCmaaWorkingTexture(post, post.width, post.height, GL_R8, post.textures[kCmaaEdgesOther]) ||
      !createCmaaWorkingTexture(post, halfWidth, halfHeight, GL_RGBA8UI, post.textures[kCmaaEdgeDifferences]))
    return false;
  GLuint renderbuffer = 0, framebuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  if (!renderbuffer)
    return false;
  recordCmaaName(post.depthRenderbuffer, post.context, post.context->renderbufferTable, renderbuffer);
  GLint previousRenderbuffer = 0, previousDraw = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GLsizei(halfWidth), GLsizei(halfHeight));
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
  glGenFramebuffers(1, &framebuffer);
  if (!framebuffer)
    return false;
  recordCmaaName(post.framebuffer, post.context, post.context->framebufferTable, framebuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &drawBuffer);
  // The application's scissor, discard and masks would keep parts of the
  // textures from being cleared; the run puts them back afterwards.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_RASTERIZER_DISCARD);
  if (cmaaIsEs(post.context))
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  else
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const GLfloat none[4] = {0, 0, 0, 0};
  for (uint32_t slot : {uint32_t(kCmaaEdges), uint32_t(kCmaaEdgesOther)}) {
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, post.textures[slot].name, 0);
    glClearBufferfv(GL_COLOR, 0, none);
  }
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
  return true;
}

/// Every object a run needs, for the target in \p target; nothing is made
/// when the objects already fit it. Called with the application's state
/// saved and not yet replaced by the passes'.
bool prepareCmaaResources(CmaaPostProcess& post, const CmaaTarget& target, bool bgr, bool gamma) {
  CmaaAttachmentFormats formats{};
  if (!cmaaAttachmentFormats(target.format->surfaceFormat, formats))
    return false;
  const void* identity = target.resource->kernelBuffer->bo;
  const bool sameSize = post.width == target.width && post.height == target.height;
  const bool sameFormat = post.cachedFormat == target.format;
  const bool sameResource = post.cachedResource == identity;
  bool rebuildSized = true;
  if (post.ready) {
    // An unchanged target reuses every object. The alias is based at the
    // attachment's level and layer, so another image of the same memory
    // takes a new alias, as another memory does.
    if (sameSize && sameFormat && sameResource && post.cachedLayer == target.layerKey)
      return true;
    if (!restoreCmaaNames(post)) {
      post.errorFlags |= kCmaaErrorFailed;
      return false;
    }
    rebuildSized = !(sameSize && sameFormat);
    if (rebuildSized)
      releaseCmaaSizedObjects(post);
    else
      releaseCmaaAliases(post);
  }
  const bool firstPreparation = !post.vertexArray.name;
  post.width = target.width;
  post.height = target.height;
  post.cachedLayer = target.layerKey;
  post.cachedFormat = target.format;
  post.cachedResource = identity;
  post.imageFormat = formats.imageFormat;
  if (!createCmaaAttachmentAlias(post, target, post.textures[kCmaaAlias], post.attachmentViews[0]))
    return false;
  if (rebuildSized && !createCmaaWorkingObjects(post, formats.copyFormat))
    return false;
  if (firstPreparation) {
    for (uint32_t pass = 0; pass < 4; ++pass)
      if (!buildCmaaPassProgram(post, pass, bgr, gamma))
        return false;
    if (!createCmaaVertexArray(post) || !createCmaaSampler(post))
      return false;
  } else if (rebuildSized) {
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    for (uint32_t pass : {2u, 3u}) {
      const GLuint program = post.programs[cmaaProgramSlot(pass, false, gamma)].name;
      if (!program) {
        if (!buildCmaaPassProgram(post, pass, false, gamma))
          return false;
        continue;
      }
      glUseProgram(program);
      setCmaaScreenSize(post, program);
    }
    glUseProgram(GLuint(previous));
  }
  return true;
}

// ---------------------------------------------------------------------
// Passes.

GLuint cmaaPassTexture(const CmaaPostProcess& post, int32_t cell, uint32_t record) {
  if (cell == kCmaaNone)
    return 0;
  if (cell == kCmaaAttachment) {
    const CmaaAttachmentView& view = post.attachmentViews[record];
    return view.viewName ? view.viewName : post.textures[kCmaaAlias + record].name;
  }
  return post.textures[cell].name;
}

bool runCmaaPass(CmaaPostProcess& post, uint32_t pass, bool bgr, bool gamma, uint32_t record) {
  const CmaaPassBindings& bindings = kCmaaPasses[pass];
  glDepthFunc(bindings.writesDepth ? GL_ALWAYS : GL_LESS);
  glDepthMask(bindings.writesDepth ? GL_TRUE : GL_FALSE);
  for (GLuint unit = 0; unit < 2; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, cmaaPassTexture(post, bindings.units[unit], record));
  }
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         cmaaPassTexture(post, bindings.colour, record), 0);
  const CmaaAttachmentView& view = post.attachmentViews[record];
  for (GLuint unit = 0; unit < 3; ++unit) {
    const int32_t cell = bindings.images[unit];
    const GLenum format = bindings.imageInAttachmentFormat[unit] ? GLenum(post.imageFormat) : GLenum(GL_R8);
    const GLint level = cell == kCmaaAttachment ? view.level : 0;
    glBindImageTexture(unit, cmaaPassTexture(post, cell, record), level, GL_FALSE, 0, GL_WRITE_ONLY, format);
  }
  const uint32_t slot = cmaaProgramSlot(pass, bgr, gamma);
  if (!post.programs[slot].name && !buildCmaaPassProgram(post, pass, bgr, gamma))
    return false;
  glUseProgram(post.programs[slot].name);
  if (cmaaIsEs(post.context))
    glDrawArraysGles(GL_TRIANGLE_STRIP, 0, 4);
  else
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The next pass samples or writes what this one stored through images.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);
  return true;
}

/// The modes of a window-system target: BGR channel order for the
/// blue-first formats, gamma-correct output for sRGB ones.
void chooseCmaaModes(const CmaaPostProcess& post, const PixelFormatDescriptor& format, bool& bgr, bool& gamma) {
  bgr = gamma = false;
  if (!post.targetIsWindow)
    return;
  const uint32_t hw = format.surfaceFormat;
  bgr = hw == 0xC0 || hw == 0xC1 || hw == 0xE9 || hw == 0xEA;
  gamma = format.linearSurfaceFormat != format.surfaceFormat;
}

/// The four passes over the prepared objects, the state saved around
/// them by the caller. False when a name cannot be restored or a program
/// cannot be built.
bool runCmaaPasses(CmaaPostProcess& post, bool bgr, bool gamma) {
  if (!restoreCmaaNames(post))
    return false;
  attachCmaaDepthMask(post);
  setCmaaPassState(post);
  bool ok = createCmaaLayerView(post, 0);
  for (uint32_t pass = 0; pass < 4 && ok; ++pass)
    ok = runCmaaPass(post, pass, bgr, gamma, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  for (GLuint unit = 0; unit < 3; ++unit)
    glBindImageTexture(unit, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R8);
  for (GLuint unit = 0; unit < 2; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  deleteCmaaLayerView(post, 0);
  // The edge textures take turns, so that the masks this run left are
  // never read as the next run's.
  std::swap(post.textures[kCmaaEdges], post.textures[kCmaaEdgesOther]);
  return ok;
}

} // namespace

void constructCmaaPostProcess(CmaaPostProcess& object, GlContext* ctx) {
  object = CmaaPostProcess{};
  object.context = ctx;
  object.targetIsWindow = 1;
}

GpuResource* cmaaAliasStorage(const GlContext* ctx) {
  for (const CmaaPostProcess* post : {ctx->cmaaPostProcess, ctx->cmaaPostProcessOptional})
    if (post && post->aliasStorage)
      return post->aliasStorage;
  return nullptr;
}

bool applyCmaa(CmaaPostProcess& post, Framebuffer* framebuffer, uint32_t attachmentIndex) {
  GlContext* ctx = post.context;
  if (!framebuffer || !ctx)
    return false;
  post.targetFramebuffer = framebuffer;
  post.targetIsWindow = framebuffer->name == 0 ? 1 : 0;
  CmaaTarget target{};
  bool ok = findCmaaTarget(post, attachmentIndex, target);
  bool bgr = false, gamma = false;
  if (ok)
    chooseCmaaModes(post, *target.format, bgr, gamma);
  // An internal call that fails records its error: the run stops on it.
  // The application caused none of them, so they go with the run, as do
  // the debug messages they would post: the application's pending error
  // and message log are as they were.
  const uint32_t pendingError = ctx->errorCode;
  const uint8_t debugOutput = ctx->debugOutput.debugOutputEnabled;
  ctx->errorCode = 0;
  ctx->debugOutput.debugOutputEnabled = 0;
  CmaaSavedState saved{};
  saveCmaaState(ctx, saved);
  ok = ok && prepareCmaaResources(post, target, bgr, gamma) && ctx->errorCode == 0;
  ok = ok && runCmaaPasses(post, bgr, gamma) && ctx->errorCode == 0;
  restoreCmaaState(ctx, saved);
  if (ok)
    ok = hideCmaaObjectNames(post);
  if (ok) {
    post.ready = 1;
  } else {
    restoreCmaaNames(post);
    releaseCmaaResources(post, false);
    post.errorFlags |= kCmaaErrorFailed;
  }
  ctx->errorCode = pendingError;
  ctx->debugOutput.debugOutputEnabled = debugOutput;
  return ok;
}

void destroyCmaaPostProcess(CmaaPostProcess& post) {
  if (!post.context)
    return;
  CurrentContextTls& tls = currentContextTls();
  GlContext* previous = tls.currentContext;
  tls.currentContext = post.context;
  restoreCmaaNames(post);
  releaseCmaaResources(post, false);
  post.context = nullptr;
  tls.currentContext = previous;
}

} // namespace qa
