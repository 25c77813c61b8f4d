//===- hw/aux/PathConventions.cpp - What every path family shares --------===//
#include "hw/aux/PathConventions.h"

#include "core/context/Settings.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxRules.h"

#include <GL/glcorearb.h>

#include <utility>

namespace qa {

void pathLevelSize(const SurfResStateMachine& machine, uint32_t& width, uint32_t& height) {
  // Set before the early returns, so a machine with no owner or an out-of-range level measures as
  // 1x1.
  width = height = 1;
  const SurfRes* owner = machine.owner;
  if (!owner) return;
  const uint32_t level = machine.id & kSubresourceLevelMask;
  if (level >= kSurfResMaxLevels) return;
  width = owner->binding.levelSize[level].width;
  height = owner->binding.levelSize[level].height;
  const uint32_t kind = owner->binding.primaryKindWord();
  // A level stored as 64x32 is then measured as 32x64, so a 32x64 clear at the origin covers it.
  if (kind == 1 || kind == 3) std::swap(width, height);
}

PathClearRect pathClearRect(const SurfResStateMachine& machine, const SurfResRect& rect) {
  uint32_t width = 0, height = 0;
  pathLevelSize(machine, width, height);
  PathClearRect out{rect, false};
  // The sign tests must come before the casts: a width of -1 would become 4294967295 and pass as
  // covering.
  out.covers = rect.x == 0 && rect.y == 0 && rect.width >= 0 && rect.height >= 0 &&
               uint32_t(rect.width) >= width && uint32_t(rect.height) >= height;
  if (out.covers) {
    out.rect.width = int32_t(width);
    out.rect.height = int32_t(height);
  }
  return out;
}

ClearValue preparedColorClearValue(const SurfRes& surfRes, const ClearValue& value, bool clamp) {
  ClearValue out = value;
  if (clamp) clampClearColorToFormat(surfRes.format, out.color);
  return out;
}

ClearValue preparedDepthClearValue(const SurfRes& surfRes, const ClearValue& value) {
  ClearValue out = value;
  // -0.5 gives 0.0 and 0.25 stays. NaN fails both comparisons and so falls through to 1.0. Without
  // a format the depth is kept.
  if (surfRes.format && surfRes.format->componentType == GL_UNSIGNED_NORMALIZED)
    out.depth = value.depth < 0.0 ? 0.0 : value.depth < 1.0 ? value.depth : 1.0;
  return out;
}

bool lazyAllowed(int32_t path) {
  const SettingsValues& s = settings();
  if (path >= 0 && path <= kSurfResPathMultisampleColor) return s.OGL_enableNonMsaaColorLazyClear != 0;
  if (path == 5 || path == 6) return s.OGL_enableDepthLazyClear != 0;
  if (path >= 7 && path <= 10) return s.OGL_enableStencilLazyClear != 0;
  return false;
}

void recordLazyClear(SurfResStateMachine& machine, const SurfResRect& rect, const ClearValue& value, bool colour) {
  machine.lazyClearRect = rect;
  machine.lazyClearValue = value;
  // A depth or stencil record leaves the mask as it was.
  if (colour) machine.lazyClearMask = 15;
}

bool takeCopySurface(SurfResStateMachine& machine) {
  CopySurfaceMachine& copy = machine.owner->copyMachine;
  // acquire() runs only in kCopySurfaceAllowed. copyOutStencil calls this before beginStencil, so
  // a failure leaves its state and target untouched.
  return copy.state != kCopySurfaceAllowed || copy.acquire();
}

const SurfaceAccessContext& pathAccessOf(const SurfResEventArgs& args) {
  // Static, so the returned reference stays valid after the call.
  static const SurfaceAccessContext kNoContext{};
  return args.ctx ? *args.ctx : kNoContext;
}

void ignorePathHook(SurfResStateMachine&, const SurfResEventArgs&) {}

} // namespace qa
