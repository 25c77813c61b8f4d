// The image units of a context (glBindImageTexture): eight units and one
// scratch record for image handles, each holding at most one texture level
// with its access and image format, and the surface state the per-draw
// validation asks for, rebuilt only when the unit or its texture changed.
//
// A unit holds one reference on its texture; the texture's
// imageUnitBindCount and imageUnitMask count the units that hold it and
// change only under the texture table's lock, since textures are shared.
#pragma once

#include "hw/ImageUnitSurfaceState.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// cachedStorageStamp before any build.
constexpr uint32_t kNoStorageStamp = 0xffffffffu;

/// Units 0-7, then the scratch record.
constexpr uint32_t kImageUnitCount = 8;
constexpr uint32_t kImageUnitRecords = kImageUnitCount + 1;
constexpr uint32_t kScratchImageUnit = kImageUnitCount;

struct ImageUnit {
  /// 0-7, the unit's bit in its texture's imageUnitMask; -1 for the
  /// scratch record.
  int32_t index;
  /// The name last bound (0 = none).
  uint32_t textureName;
  int32_t level;
  uint8_t layered;
  int32_t layer;
  GLenum access;
  GLenum format;
  /// Holds one reference; null for none.
  TextureObject* texture;
  uint8_t imageFormatCode;
  /// The number of the last surface state built, and that state.
  uint32_t surfaceStateSerial;
  ImageUnitBinding surfaceState;
  /// What the build reads of the texture, and the copy of the texture's
  /// main surface state it reads it from.
  ImageUnitTexture surfaceTexture;
  SurfaceState textureState;
  /// Set by every change; cleared when the surface state is rebuilt.
  uint8_t dirty;
  /// The last build was for an image that is only read (the variant
  /// prepareSurfaceState was asked for).
  uint8_t builtReadOnly;
  /// The texture's storage stamp (the stamp of its main surface state,
  /// renewed by every rebuild of it) when the unit's state was last built;
  /// kNoStorageStamp initially.
  uint32_t cachedStorageStamp;
  /// The texture's changeCount at the last build (which moves on every
  /// storage change too); 0 after a bind.
  uint32_t cachedChangeCount;
  /// The image-format code the current program declares for the unit
  /// (0 = none).
  uint8_t declaredFormatCode;
  /// The scratch record was filled from an image handle.
  uint8_t fromHandle;

  /// Index -1, nothing bound, dirty, no storage stamp.
  void init();

  /// glBindImageTexture's bind; records GL_INVALID_VALUE (an unknown name,
  /// a level outside the context's levels, a format that is no image
  /// format) or GL_INVALID_OPERATION (an OpenGL ES 3.1 texture that is not
  /// immutable) and changes nothing then. Called under the texture table's
  /// lock when the unit's texture changes.
  void bind(GlContext* ctx, uint32_t name, int32_t level, bool layered, int32_t layer, GLenum access,
            GLenum format);
  /// Empties the unit (glDeleteTextures of its name); the reference goes
  /// last.
  void unbind(GlContext* ctx);
  void setDeclaredFormat(uint8_t code) { declaredFormatCode = code; }

  /// The unit's surface state for a draw, rebuilt when the unit changed,
  /// the texture's contents changed, its surface state was dropped or
  /// rebuilt since (sampling rebuilds it too), or \p variant differs from
  /// the last build's. \p variant is passed to the build (the image is
  /// only read), which tells the texture how it will be accessed: a build
  /// for reading must not serve a program that writes.
  const ImageUnitBinding& prepareSurfaceState(bool variant, GlContext* ctx);

  /// The scratch record's fill for an image handle: no reference is taken.
  /// False after GL_INVALID_VALUE for a level outside the context's levels
  /// or a format that is no image format.
  bool fillFromHandle(GlContext* ctx, uint32_t name, int32_t level, bool layered, int32_t layer, GLenum access,
                      GLenum format);
  /// Builds the state of a handle's record (no format mismatch, variant
  /// off).
  const ImageUnitBinding& buildSurfaceState(GlContext* ctx);
};

/// Fills \p unit's surface-state record for its texture level. With
/// \p mismatch set the record is the empty one: no texture behind it and
/// never valid. \p variant tells the build the image is only read.
void buildImageSurfaceState(GlContext* ctx, ImageUnit& unit, bool mismatch, bool variant);

/// The units' records of a new context: eight numbered units and the
/// scratch record, none holding a texture.
void initImageUnits(GlContext* ctx);

/// Empties every unit holding the texture named \p name.
void unbindImageUnitsOfName(GlContext* ctx, uint32_t name);

/// At context destruction: gives back every unit's reference.
void releaseImageUnits(GlContext* ctx);

/// The process-wide serial of image surface states; advanced atomically
/// by every build, from any context's thread. Never 0, the marker of a
/// surface entry that holds no unit.
uint32_t nextImageSurfaceStateSerial();

} // namespace qa
