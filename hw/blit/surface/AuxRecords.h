//===- hw/blit/surface/AuxRecords.h - Colour aux and HiZ records ----------===//
//
// The two records that hold a surface's compression auxiliaries, and the
// rules that fill a SurfaceState's aux fields from them.
//
// A ColorAuxRecord describes a colour surface's multisample control surface
// or single-sample colour aux and keeps its fast-clear colour. All render
// surfaces of one texture share one record: the texture holds a reference
// and every surface that stores the record holds one; the last release
// frees the record and its aux allocation.
//
// A HizRecord describes a depth surface's hierarchical-depth buffer and the
// depth it was last fast-cleared to. It has one owner (a surface or a
// texture storage).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"
#include "hw/SurfaceInputs.h"

#include <atomic>
#include <cstdint>

namespace qa {

class GpuResource;
class KernelPort;
struct HvqResourceInfo;
struct ColorAuxRecord;

/// The texture target index whose surfaces keep a list of the users of the
/// shared clear colour (the layers of one texture fast-cleared one by one).
constexpr uint32_t kClearColorUserListTarget = 10;

/// What the aux records keep of a texture whose surfaces share one record.
struct AuxTextureFields {
  uint32_t targetIndex;
  /// The texture's internal-format record; null: none.
  const PixelFormatFields* internalFormat;
  /// The record the texture's storage holds; null: none yet.
  ColorAuxRecord* colorAux;
};

/// ColorAuxRecord::flags.
constexpr uint8_t kColorAuxKindMask = 0x3;
constexpr uint8_t kColorAuxSingleSample = 2;
constexpr uint8_t kColorAuxMultisampleControl = 1;
constexpr uint8_t kColorAuxClearColorInvalid = 0x4;

/// One render surface whose surface states carry the shared clear colour.
struct ColorAuxUser {
  ColorAuxUser* next;
  const RenderSurfaceFields* surface;
};

struct ColorAuxRecord {
  uint32_t kind = 2;
  /// The aux allocation; null until one is made.
  GpuResource* auxAllocation = nullptr;
  const void* owner = nullptr;
  /// The texture whose surfaces share the record; null for a lone surface.
  AuxTextureFields* texture = nullptr;
  uint8_t flags = 0;
  /// Red, green, blue, alpha: the first 16 bytes of a FastClearValue.
  float clearColor[4] = {};
  ColorAuxUser* users = nullptr;
  std::atomic<int32_t> references{0};

  uint8_t auxKind() const { return flags & kColorAuxKindMask; }
  bool clearColorInvalid() const { return (flags & kColorAuxClearColorInvalid) != 0; }

  /// Stores \p rgba as the fast-clear colour and returns 1. On a record of
  /// a texture of target kClearColorUserListTarget, a valid stored colour
  /// with any component other than the new one (a NaN never equals)
  /// refuses (0, nothing changed): the blocks already cleared resolve to
  /// the stored colour. Accepted there, \p surface joins the users once;
  /// 0 as well when that entry cannot be allocated.
  uint32_t setClearColor(const float rgba[4], const RenderSurfaceFields* surface);
  /// Takes every entry of \p surface off the users of a list-keeping
  /// record, marking the colour invalid when none is left; any other record
  /// only marks it invalid.
  void removeSurface(const RenderSurfaceFields* surface);
  bool hasUser(const RenderSurfaceFields* surface) const;
};

/// Attaches a ColorAuxRecord to \p surface, a surface of the resource
/// \p info describes: the shared record of \p texture when it has one
/// (null: a surface of no texture), else a new one, kind by sample count,
/// that a given texture then shares. A single-sampled resource is eligible
/// at tiling class 0 unless bit 0 of OGL_disableNonMsaaColorFastClear is
/// set, class 1 unless bit 1 is, never at another class, and only at 32,
/// 64 or 128 bits per pixel and with a colour-aux-capable format of the
/// texture's internal-format record; a multisampled one unless
/// OGL_disableMsaaCompression. 0 attached, 1 not eligible (nothing
/// changed), 2 out of memory.
uint32_t attachColorAuxRecord(AuxTextureFields* texture, const void* owner, const HvqResourceInfo& info,
                              RenderSurfaceFields& surface);

/// Drops one reference; the last one clears the texture's link, frees the
/// users and the record and disposes of the aux allocation through
/// \p commands (null: the buffer's own device).
void releaseColorAuxRecord(ColorAuxRecord* record, KernelPort* commands);

/// The colour aux fields of \p state from \p record: with an aux
/// allocation, aux mode 1, the aux pitch in tiles (0 taken as 1) minus
/// one, the aux array pitch / 4 and the record's clear colour as given;
/// without a record or allocation, no aux and a zero clear colour. Either
/// way bits 12-63 of the aux base are 0 (relocation supplies the address).
void setSurfaceStateAuxFromAllocation(const ColorAuxRecord* record, SurfaceState& state);
/// The same rule on the primary prepared state of \p surface's storage
/// (nothing without a storage).
void updateStorageStateAuxTemplate(const ColorAuxRecord* record, RenderSurfaceFields& surface);

/// HizRecord::clearDepthState.
enum HizClearDepthState : uint32_t {
  kHizNoClearDepth = 0,
  kHizClearDepthOfRenderbuffer = 1,
  kHizClearDepthOfTexture = 2,
};

struct HizRecord {
  uint32_t kind = 1;
  /// The hierarchical-depth allocation; null: none.
  GpuResource* allocation = nullptr;
  uint32_t clearDepthState = kHizNoClearDepth;
  double clearDepth = 0.0;

  /// Whether \p surface may be fast-cleared to \p depth, storing it as the
  /// clear depth when it may change. The first depth is taken and names
  /// the surface kind. Later, while \p surface is resolve-tracked and
  /// pending (or OGL_forceResolve asks), only the stored depth is accepted
  /// without storing, except that a renderbuffer's record takes a new depth
  /// unless \p refuseChange; otherwise every depth is stored and accepted.
  bool acceptClearDepth(bool refuseChange, const RenderSurfaceFields& surface, double depth);
};

/// True when a depth image of hardware format \p format (266, 217 or 216)
/// whose main allocation is \p mainSize bytes may be sampled through its
/// HiZ buffer: the format's OGL_enableHizSamplingDepthResMinSize* setting,
/// in KiB, is not -1 and the allocation reaches it. False for any other
/// format.
bool hizSamplingSizeAllowed(uint32_t format, uint64_t mainSize);

/// The HiZ sampling fields of the depth surface \p state from \p record
/// and the main allocation's size: set (aux sampling bit, aux mode 3, the
/// clear depth in dword 12, the HiZ pitch and array pitch) when the record
/// has an allocation, the product family is not PRODUCT_HESTORA, the
/// format's OGL_enableHizSamplingDepthResMinSize* setting is not -1 and
/// \p mainSize reaches it in KiB, the state is single-sampled, 2D or cube,
/// and at offset 0 in both directions; else cleared. The aux base keeps
/// its value when set.
void setHizSamplingAux(const HizRecord* record, uint64_t mainSize, ProductFamily family, SurfaceState& state);

/// A depth fast-clear rectangle, right and bottom exclusive.
struct ClearRect {
  int32_t x0, x1, y0, y1;
};

/// The rectangle a depth fast clear of format code \p formatCode covers:
/// the one asked for, on every platform this driver runs on.
void alignDepthClearRect(uint32_t ignored, uint32_t formatCode, const ClearRect& in, ClearRect& out);
/// True when an aligned rectangle refuses the fast clear: empty, or a zero
/// right or bottom edge.
bool depthClearRectRefused(const ClearRect& rect);

} // namespace qa
