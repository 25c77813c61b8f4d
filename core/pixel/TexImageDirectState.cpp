// The image, sub-image and copy calls that name their texture instead of
// using the active unit's binding: the glMultiTex*EXT forms take the
// texture bound to a given unit, the glTexture*EXT forms the texture of a
// name. Each finds its texture, checks the target with the plain call's
// function kind and runs the plain call's core on that texture. The
// compressed forms refuse a unit past the last with GL_INVALID_ENUM.
#include "core/pixel/detail/TexImageCores.h"

#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

/// The texture of one EXT image call and its target index; a texture
/// found by name is held until the call is over.
class ImageCallTexture {
public:
  // The context is read once here and then reused, so the checks, the lookup and the core of one
  // call work on the same context. It may be null; onUnit and byName turn that into a false
  // result.
  ImageCallTexture() : ctx_(getCurrentGlContext()), lookup_(ctx_) {}

  /// The texture bound to target on unit texunit - GL_TEXTURE0; a unit
  /// past the last is refused with \p unitError before the target is
  /// looked at. False after recording the call's error.
  bool onUnit(GLenum texunit, GLenum target, uint32_t kind, GLenum unitError = GL_INVALID_OPERATION) {
    // Without a current context there is nowhere to record an error, so the call ends silently.
    if (!ctx_)
      return false;
    // The subtraction is unsigned, so one comparison covers both ends of the range. GL_TEXTURE3
    // (0x84C3) minus GL_TEXTURE0 (0x84C0) gives unit 3, while a texunit of 0 wraps to 4294933312
    // and fails the test below just like a unit past the last.
    const uint32_t unit = texunit - GL_TEXTURE0;
    // This has to come before textureUnits is indexed further down, since unit comes straight from
    // the caller.
    if (unit >= kTextureUnitCount) {
      // The code is a parameter because the entry points differ in it: image, sub-image and copy
      // calls keep the default GL_INVALID_OPERATION, the compressed ones pass their own. When both
      // unit and target are bad, only the unit's error is recorded.
      recordGlError(ctx_, unitError);
      return false;
    }
    // Must succeed before the next statement, which uses the index it stores to pick the binding.
    if (!findIndex(target, kind))
      return false;
    // Reads the binding of the given unit directly; the active unit is neither consulted nor
    // changed. A unit has one binding per target index, so both numbers are needed. lookup_ takes
    // no part on this path.
    texture = ctx_->texture.textureUnits[unit].boundTexture[index];
    // The last condition, checked once unit and target are accepted, so their errors take
    // precedence. texture and index are already set when this fails, which is why callers must go
    // by the returned value and not by the fields.
    return detail::readyForStateChange(ctx_);
  }

  /// The texture of name: the target's default texture for 0, a new
  /// texture of the target for a name without one. False after recording
  /// the call's error.
  bool byName(GLuint name, GLenum target, uint32_t kind) {
    // The order of the two tests matters: findIndex needs a context. Checking the target before
    // looking up the name also means that a refused target never reaches the lookup, so it cannot
    // bring a new texture into being for an unused name.
    if (!ctx_ || !findIndex(target, kind))
      return false;
    // The lookup takes the validated index and not the GL enum, because the default texture for
    // name 0 and the kind of a newly made texture both depend on it.
    texture = lookup_.find(index, name);
    // A null result stops the call before the readiness check, so no core is run with a null
    // texture from this path.
    return texture && detail::readyForStateChange(ctx_);
  }

  // Non-null once onUnit or byName has returned true, as both refuse a null context first. The
  // entry points use it only after that.
  GlContext* context() const { return ctx_; }

  // Not owned through this pointer. A texture found by name is kept by lookup_, so the pointer
  // must not be used after this object is gone. Meaningful only after onUnit or byName has
  // returned true.
  TextureObject* texture = nullptr;
  // The target index the cores take beside or instead of the GL target. The initial 0 is only a
  // filler and does not mean that a target was found.
  uint32_t index = 0;

private:
  // The target check shared by both ways of finding a texture, so a given call kind accepts the
  // same targets whether it names a unit or a texture. It sets index only on success.
  bool findIndex(GLenum target, uint32_t kind) {
    // kind makes the check specific to the call, so a target can be valid for one entry point and
    // refused by another. GL_INVALID_ENUM is handed in as the error for a refusal.
    const int32_t found = validateTextureTarget(ctx_, target, kind, GL_INVALID_ENUM);
    // The sign has to be tested before the conversion to unsigned: a result of -1 would otherwise
    // become index 4294967295.
    if (found < 0)
      return false;
    index = uint32_t(found);
    return true;
  }

  // Must stay declared before lookup_: members are initialised in declaration order, and lookup_
  // is constructed from this pointer.
  GlContext* ctx_;
  // Its lifetime is what holds a texture found by name. Each entry point keeps the enclosing
  // object in a local variable, so the hold lasts until the core has returned and ends when the
  // function is left.
  HeldTextureLookup lookup_;
};

} // namespace

// The pattern of the entry points below: find the texture, then run the core only on success. A
// false result needs no else branch, since whatever had to be recorded was recorded during the
// search. Level, sizes, border, format and type are passed on without being checked here.
void APIENTRY glMultiTexImage1DEXT(GLenum texunit, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                   GLint border, GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncImage1D))
    pixel::texImage1DCore(found.context(), found.texture, target, found.index, level, internalformat, width, border,
                          format, type, pixels);
}

// Differs from the unit form only in how the texture is found; kind, core and arguments are the
// same. The two must be changed together to keep behaving alike.
void APIENTRY glTextureImage1DEXT(GLuint texture, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                  GLint border, GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncImage1D))
    pixel::texImage1DCore(found.context(), found.texture, target, found.index, level, internalformat, width, border,
                          format, type, pixels);
}

// The GL target goes to the core along with the index because the index alone loses information:
// the six cube map face targets belong to one cube map texture, and only the enum tells which face
// is being defined.
void APIENTRY glMultiTexImage2DEXT(GLenum texunit, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                   GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncImage2D))
    pixel::texImage2DCore(found.context(), found.texture, target, found.index, level, internalformat, width, height,
                          border, format, type, pixels);
}

// The name selects the whole texture, so for a cube map the face still comes from target, as in
// the unit form.
void APIENTRY glTextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                  GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncImage2D))
    pixel::texImage2DCore(found.context(), found.texture, target, found.index, level, internalformat, width, height,
                          border, format, type, pixels);
}

// depth is the number of slices of a 3D texture or of layers of an array texture; which of the two
// applies follows from the target, so it is passed on unchanged.
void APIENTRY glMultiTexImage3DEXT(GLenum texunit, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                   GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                                   const void* pixels) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncImage3D))
    pixel::texImage3DCore(found.context(), found.texture, target, found.index, level, internalformat, width, height,
                          depth, border, format, type, pixels);
}

void APIENTRY glTextureImage3DEXT(GLuint texture, GLenum target, GLint level, GLint internalformat, GLsizei width,
                                  GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                                  const void* pixels) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncImage3D))
    pixel::texImage3DCore(found.context(), found.texture, target, found.index, level, internalformat, width, height,
                          depth, border, format, type, pixels);
}

// Uses the sub-image kind, not the image kind, so the set of accepted targets is the one for
// updating an existing level.
void APIENTRY glMultiTexSubImage1DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset, GLsizei width,
                                      GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncSubImage1D))
    pixel::texSubImage1DCore(found.context(), found.texture, target, found.index, level, xoffset, width, format, type,
                             pixels);
}

// The name lookup is the same as for a definition, so a name without a texture gets one here too,
// before the core looks at the level to update.
void APIENTRY glTextureSubImage1DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLsizei width,
                                     GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncSubImage1D))
    pixel::texSubImage1DCore(found.context(), found.texture, target, found.index, level, xoffset, width, format, type,
                             pixels);
}

void APIENTRY glMultiTexSubImage2DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncSubImage2D))
    pixel::texSubImage2DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset, width,
                             height, format, type, pixels);
}

void APIENTRY glTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                     GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncSubImage2D))
    pixel::texSubImage2DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset, width,
                             height, format, type, pixels);
}

// For array textures zoffset and depth select a range of layers, for 3D textures a range of
// slices.
void APIENTRY glMultiTexSubImage3DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                      GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncSubImage3D))
    pixel::texSubImage3DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset, zoffset,
                             width, height, depth, format, type, pixels);
}

void APIENTRY glTextureSubImage3DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                     GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                     GLenum type, const void* pixels) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncSubImage3D))
    pixel::texSubImage3DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset, zoffset,
                             width, height, depth, format, type, pixels);
}

// A copy into an existing image is checked with the plain sub-image kind; there is no separate
// copy kind here, unlike for the copies that define an image. x and y are the source position in
// the read framebuffer, xoffset the destination in the texture.
void APIENTRY glCopyMultiTexSubImage1DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                          GLsizei width) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncSubImage1D))
    pixel::copyTexSubImage1DCore(found.context(), found.texture, found.index, level, xoffset, x, y, width);
}

void APIENTRY glCopyTextureSubImage1DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                         GLsizei width) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncSubImage1D))
    pixel::copyTexSubImage1DCore(found.context(), found.texture, found.index, level, xoffset, x, y, width);
}

// This core takes the GL target as well as the index, unlike the 1D and 3D copy cores, because a
// 2D copy may go to a single cube map face that only the enum identifies.
void APIENTRY glCopyMultiTexSubImage2DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                          GLint x, GLint y, GLsizei width, GLsizei height) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncSubImage2D))
    pixel::copyTexSubImage2DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset, x, y,
                                 width, height);
}

void APIENTRY glCopyTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                         GLint x, GLint y, GLsizei width, GLsizei height) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncSubImage2D))
    pixel::copyTexSubImage2DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset, x, y,
                                 width, height);
}

// There is a zoffset but no depth: a framebuffer copy is two-dimensional and fills part of one
// slice or layer. The core gets only the index, since the layer is chosen by zoffset and not by a
// face target.
void APIENTRY glCopyMultiTexSubImage3DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                          GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncSubImage3D))
    pixel::copyTexSubImage3DCore(found.context(), found.texture, found.index, level, xoffset, yoffset, zoffset, x, y,
                                 width, height);
}

void APIENTRY glCopyTextureSubImage3DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                         GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncSubImage3D))
    pixel::copyTexSubImage3DCore(found.context(), found.texture, found.index, level, xoffset, yoffset, zoffset, x, y,
                                 width, height);
}

// The 1D and 2D forms share one core. A 1D copy is passed as a copy of height 1, so a width of 64
// reads a 64 x 1 strip starting at x, y.
void APIENTRY glCopyMultiTexImage1DEXT(GLenum texunit, GLenum target, GLint level, GLenum internalformat, GLint x,
                                       GLint y, GLsizei width, GLint border) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCopyImage1D))
    pixel::copyTexImageCore(found.context(), found.texture, target, found.index, level, internalformat, x, y, width, 1,
                            border);
}

// The literal 1 is the height, as in the unit form; the border is still the caller's.
void APIENTRY glCopyTextureImage1DEXT(GLuint texture, GLenum target, GLint level, GLenum internalformat, GLint x,
                                      GLint y, GLsizei width, GLint border) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCopyImage1D))
    pixel::copyTexImageCore(found.context(), found.texture, target, found.index, level, internalformat, x, y, width, 1,
                            border);
}

// The same core as the 1D form, here with the caller's height; target and index tell the core
// which of the two it serves. The kind is the copy-image one, not the kind of glTexImage2D.
void APIENTRY glCopyMultiTexImage2DEXT(GLenum texunit, GLenum target, GLint level, GLenum internalformat, GLint x,
                                       GLint y, GLsizei width, GLsizei height, GLint border) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCopyImage2D))
    pixel::copyTexImageCore(found.context(), found.texture, target, found.index, level, internalformat, x, y, width,
                            height, border);
}

void APIENTRY glCopyTextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLenum internalformat, GLint x,
                                      GLint y, GLsizei width, GLsizei height, GLint border) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCopyImage2D))
    pixel::copyTexImageCore(found.context(), found.texture, target, found.index, level, internalformat, x, y, width,
                            height, border);
}

// Most parameters are unnamed because they are never read: once unit and target pass, the call
// ends in a refusal that needs only the context. The search is still made first, so a bad unit or
// target reports its own error and not the refusal's.
void APIENTRY glCompressedMultiTexImage1DEXT(GLenum texunit, GLenum target, GLint, GLenum, GLsizei, GLint, GLsizei,
                                             const void*) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCompressedImage1D, GL_INVALID_ENUM))
    pixel::compressedTexImage1DRefusal(found.context());
}

// The lookup comes before the refusal, so a name without a texture is given one even though no
// image is defined.
void APIENTRY glCompressedTextureImage1DEXT(GLuint texture, GLenum target, GLint, GLenum, GLsizei, GLint, GLsizei,
                                            const void*) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCompressedImage1D))
    pixel::compressedTexImage1DRefusal(found.context());
}

// format is the one image argument with a name here, because this refusal depends on it; the
// level, offset, width, size and data are ignored.
void APIENTRY glCompressedMultiTexSubImage1DEXT(GLenum texunit, GLenum target, GLint, GLint, GLsizei, GLenum format,
                                                GLsizei, const void*) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCompressedSubImage1D, GL_INVALID_ENUM))
    pixel::compressedTexSubImage1DRefusal(found.context(), format);
}

void APIENTRY glCompressedTextureSubImage1DEXT(GLuint texture, GLenum target, GLint, GLint, GLsizei, GLenum format,
                                               GLsizei, const void*) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCompressedSubImage1D))
    pixel::compressedTexSubImage1DRefusal(found.context(), format);
}

// imageSize and bits travel together to the checked core: the byte count the caller states has to
// be compared with what the format and extents need before the data is read.
void APIENTRY glCompressedMultiTexImage2DEXT(GLenum texunit, GLenum target, GLint level, GLenum internalformat,
                                             GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                                             const void* bits) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCompressedImage2D, GL_INVALID_ENUM))
    pixel::compressedTexImage2DChecked(found.context(), found.texture, target, found.index, level, internalformat,
                                       width, height, border, imageSize, bits);
}

void APIENTRY glCompressedTextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLenum internalformat,
                                            GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                                            const void* bits) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCompressedImage2D))
    pixel::compressedTexImage2DChecked(found.context(), found.texture, target, found.index, level, internalformat,
                                       width, height, border, imageSize, bits);
}

// Same path as the 2D form with depth added. The order width, height, depth, border, imageSize
// must be kept: these are plain integers, so the compiler would not notice a swap.
void APIENTRY glCompressedMultiTexImage3DEXT(GLenum texunit, GLenum target, GLint level, GLenum internalformat,
                                             GLsizei width, GLsizei height, GLsizei depth, GLint border,
                                             GLsizei imageSize, const void* bits) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCompressedImage3D, GL_INVALID_ENUM))
    pixel::compressedTexImage3DChecked(found.context(), found.texture, target, found.index, level, internalformat,
                                       width, height, depth, border, imageSize, bits);
}

void APIENTRY glCompressedTextureImage3DEXT(GLuint texture, GLenum target, GLint level, GLenum internalformat,
                                            GLsizei width, GLsizei height, GLsizei depth, GLint border,
                                            GLsizei imageSize, const void* bits) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCompressedImage3D))
    pixel::compressedTexImage3DChecked(found.context(), found.texture, target, found.index, level, internalformat,
                                       width, height, depth, border, imageSize, bits);
}

// The format argument is the compressed format of the supplied data; there is no type argument,
// since compressed blocks are not described by one.
void APIENTRY glCompressedMultiTexSubImage2DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset,
                                                GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                                                GLsizei imageSize, const void* bits) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCompressedSubImage2D, GL_INVALID_ENUM))
    pixel::compressedTexSubImage2DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset,
                                       width, height, format, imageSize, bits);
}

void APIENTRY glCompressedTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                               GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                                               GLsizei imageSize, const void* bits) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCompressedSubImage2D))
    pixel::compressedTexSubImage2DCore(found.context(), found.texture, target, found.index, level, xoffset, yoffset,
                                       width, height, format, imageSize, bits);
}

// As with the 3D copy, the core takes the index without the GL target; zoffset and depth already
// say which slices or layers are updated.
void APIENTRY glCompressedMultiTexSubImage3DEXT(GLenum texunit, GLenum target, GLint level, GLint xoffset,
                                                GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                                                GLsizei depth, GLenum format, GLsizei imageSize, const void* bits) {
  ImageCallTexture found;
  if (found.onUnit(texunit, target, TexFuncCompressedSubImage3D, GL_INVALID_ENUM))
    pixel::compressedTexSubImage3DCore(found.context(), found.texture, found.index, level, xoffset, yoffset, zoffset,
                                       width, height, depth, format, imageSize, bits);
}

// The texture stays held while the core reads bits and updates the region; the hold ends as found
// goes out of scope on return.
void APIENTRY glCompressedTextureSubImage3DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                               GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                                               GLsizei depth, GLenum format, GLsizei imageSize, const void* bits) {
  ImageCallTexture found;
  if (found.byName(texture, target, TexFuncCompressedSubImage3D))
    pixel::compressedTexSubImage3DCore(found.context(), found.texture, found.index, level, xoffset, yoffset, zoffset,
                                       width, height, depth, format, imageSize, bits);
}

} // namespace qa
