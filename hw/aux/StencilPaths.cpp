//===- hw/aux/StencilPaths.cpp - The stencil path families ----------------===//
//
// Every handler tests its machine's state first and returns for a state it
// does not handle. A transition sets the target, runs its operations in
// the old state and then completes the change (begin ... finish).
//
//===----------------------------------------------------------------------===//
#include "hw/aux/StencilPaths.h"

#include "hw/SurfRes.h"
#include "hw/aux/PathConventions.h"

namespace qa {
namespace stencilpaths {

constexpr int32_t kStencilPlaneClearPlain = 1;
constexpr uint32_t kStencilPlaneChannels = 15;

enum : int32_t {
  T0 = kPathStateDetached,
  T1 = kPathStateDepthUndefinedHiz,
  T3 = kPathStateLazyClear,
  T7 = kPathStateCompressed,
  T9 = kPathStateMain,
  T14 = kPathStateStencilTexturePlane,
};

template <typename... E> constexpr uint32_t stencilEvents(E... e) {
  return (0u | ... | surfResEventBit(uint32_t(e)));
}

CopySurfaceMachine& secondImageOf(SurfResStateMachine& m) { return m.owner->copyMachine; }

void beginStencil(SurfResStateMachine& m, int32_t target) { m.targetState = target; }
void finishStencil(SurfResStateMachine& m) { m.changeState(m.targetState); }

/// A stencil clear as the paths see it.
struct StencilClear {
  PathClearRect area;
  ClearValue value;
  /// The depth machine of the same clear draws the stencil part.
  bool companion;
  bool deferrable;
};

StencilClear stencilClearOf(SurfResStateMachine& m, const SurfResEventArgs& args) {
  StencilClear c{pathClearRect(m, *args.rect), *args.value, args.companion && args.companion->surfRes, false};
  c.deferrable = lazyAllowed(m.owner->path) && c.area.covers && !c.companion;
  return c;
}

bool sameStencil(const SurfResStateMachine& m, const StencilClear& c) {
  return c.value.stencil == m.lazyClearValue.stencil;
}
void recordStencil(SurfResStateMachine& m, const StencilClear& c) { recordLazyClear(m, c.area.rect, c.value, false); }
void drawRecordStencil(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  m.clearStencil(ctx, m.lazyClearRect, m.lazyClearValue);
}
/// The clear itself, unless its companion draws it.
void drawClearStencil(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const StencilClear& c) {
  if (!c.companion) m.clearStencil(ctx, c.area.rect, c.value);
}

/// States 7 and 9 (and 14 on the texture paths): a deferrable clear is
/// recorded, any other drawn, the second image stale.
void clearStencilSurface(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const StencilClear& c) {
  if (c.deferrable) {
    beginStencil(m, T3);
    recordStencil(m, c);
    finishStencil(m);
    return;
  }
  beginStencil(m, T7);
  if (m.state == T14 && !c.area.covers) m.copyTextureToStencil(ctx);
  drawClearStencil(m, ctx, c);
  secondImageOf(m).markEmpty();
  finishStencil(m);
}

// --- Paths 7 and 8: the copy surface is the second image. ---

void clearWithCopy(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!args.rect || !args.value) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  const StencilClear c = stencilClearOf(m, args);
  switch (m.state) {
  case T3:
    if (c.area.covers && !c.companion) {
      recordStencil(m, c);
      return;
    }
    if (!c.area.covers && !c.companion && sameStencil(m, c)) return;
    beginStencil(m, T7);
    if (!c.area.covers) drawRecordStencil(m, ctx);
    drawClearStencil(m, ctx, c);
    secondImageOf(m).markEmpty();
    finishStencil(m);
    return;
  case T7:
  case T9: clearStencilSurface(m, ctx, c); return;
  default: return;
  }
}

/// Events 3, 5 and 6 of paths 7 and 8; 3 and 5 of paths 9 and 10: the
/// stencil surface is made whole for rendering or sampling.
void flushStencil(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  if (m.state == T3) {
    beginStencil(m, T7);
    drawRecordStencil(m, ctx);
    secondImageOf(m).markEmpty();
    finishStencil(m);
  } else if (m.state == T14) {
    beginStencil(m, T9);
    m.copyTextureToStencil(ctx);
    secondImageOf(m).markEmpty();
    finishStencil(m);
  }
}

/// Event 4: the second image no longer matches.
void renderedStencil(SurfResStateMachine& m, const SurfResEventArgs&) {
  if (m.state != T9) return;
  beginStencil(m, T7);
  secondImageOf(m).markEmpty();
  finishStencil(m);
}

/// Events 7, 9 and 10 of paths 7 and 8: the copy surface takes the
/// stencil data.
void copyOutStencil(SurfResStateMachine& m, const SurfResEventArgs& args, bool read) {
  if (m.state != T3 && m.state != T7) return;
  if (!takeCopySurface(m)) return;
  if (read && wholeOverwrite(args)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  beginStencil(m, T9);
  if (m.state == T3) drawRecordStencil(m, ctx);
  m.copyStencilToCopySurface(ctx);
  secondImageOf(m).markHolding();
  finishStencil(m);
}
void readWithCopy(SurfResStateMachine& m, const SurfResEventArgs& args) { copyOutStencil(m, args, true); }
void readWriteWithCopy(SurfResStateMachine& m, const SurfResEventArgs& args) { copyOutStencil(m, args, false); }

/// Event 8 of paths 7 and 8: the new contents are in the copy surface.
void overwrittenWithCopy(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != T3 && m.state != T7 && m.state != T9) return;
  beginStencil(m, T9);
  m.copyStencilFromCopySurface(pathAccessOf(args));
  secondImageOf(m).markHolding();
  finishStencil(m);
}

void detachStencil(SurfResStateMachine& m, const SurfResEventArgs&) {
  if (m.state == T0) return;
  beginStencil(m, T0);
  secondImageOf(m).markEmpty();
  finishStencil(m);
}

// --- Paths 9 and 10: the texture plane is the second image. ---

/// A stencil clear of the plane alone, drawn as a clear of a signed
/// integer colour surface with the stencil byte as its first channel.
void clearTexturePlane(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const StencilClear& c) {
  const ClearValue asColour{{uint32_t(c.value.stencil), 0, 0, 0}, 0.0, 0, kClearValueSignedInt, 0};
  m.clearColor(ctx, kStencilPlaneClearPlain, c.area.rect, asColour, kStencilPlaneChannels);
}

void clearWithTexture(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!args.rect || !args.value) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  const StencilClear c = stencilClearOf(m, args);
  switch (m.state) {
  case T1: clearTexturePlane(m, ctx, c); return;
  case T3:
    if (c.area.covers) {
      recordStencil(m, c);
      return;
    }
    if (sameStencil(m, c)) return;
    beginStencil(m, T7);
    drawRecordStencil(m, ctx);
    drawClearStencil(m, ctx, c);
    secondImageOf(m).markEmpty();
    finishStencil(m);
    return;
  case T7:
  case T9:
  case T14: clearStencilSurface(m, ctx, c); return;
  default: return;
  }
}

/// Events 6, 7, 9, 10 and 11 of paths 9 and 10: the texture plane takes
/// the stencil data.
void copyToPlane(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != T3 && m.state != T7) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  beginStencil(m, T9);
  if (m.state == T3) drawRecordStencil(m, ctx);
  m.copyStencilToTexture(ctx);
  finishStencil(m);
}
void readWithTexture(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!wholeOverwrite(args)) copyToPlane(m, args);
}

/// Event 8 of paths 9 and 10: the new contents are in the texture plane;
/// a recorded clear is dropped.
void overwrittenWithTexture(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != T3 && m.state != T7 && m.state != T9) return;
  beginStencil(m, T9);
  m.copyTextureToStencil(pathAccessOf(args));
  finishStencil(m);
}

/// Event 12 of paths 9 and 10: the plane changed, so a stencil surface is
/// needed. When it cannot be made the machine stays with the plane as the
/// only image, and the next change tries again: copies between the
/// stencil views of one allocation would have nothing to move.
void changedOutsideWithTexture(SurfResStateMachine& m, const SurfResEventArgs&) {
  if (m.state != T1) return;
  if (!m.owner->binding.primary && !createStencilSurfaceForTexture(*m.owner)) return;
  beginStencil(m, T14);
  finishStencil(m);
}

// --- The tables. ---

constexpr uint32_t E2 = kSurfResClear, E3 = kSurfResBindRenderTarget, E4 = kSurfResRender,
                   E5 = kSurfResSampleWithAux, E6 = kSurfResSampleWithoutAux, E7 = kSurfResRead,
                   E8 = kSurfResOverwrite, E9 = kSurfResReadWrite, E10 = kSurfResPresent,
                   E11 = kSurfResExternalAccess, E12 = kSurfResExternalChange, E14 = kSurfResDetach;

constexpr SurfResTransitionTable kStencilCopyMasks = {{0, 0, 0, stencilEvents(E2, E3, E5, E6, E7, E8, E9, E10, E14),
                                                       0, 0, 0, stencilEvents(E2, E7, E8, E9, E10, E14), 0,
                                                       stencilEvents(E2, E4, E8, E14), 0, 0, 0, 0, 0}};
constexpr SurfResTransitionTable kStencilTextureMasks = {
    {0, stencilEvents(E2, E12, E14), 0, stencilEvents(E2, E3, E5, E6, E7, E8, E9, E10, E11, E14), 0, 0, 0,
     stencilEvents(E2, E6, E7, E8, E9, E10, E11, E14), 0, stencilEvents(E2, E4, E8, E14), 0, 0, 0, 0,
     stencilEvents(E2, E3, E5, E14)}};

constexpr SurfResHandlerTable kStencilCopyHandlers = {
    {nullptr, ignorePathHook, clearWithCopy, flushStencil, renderedStencil, flushStencil, flushStencil, readWithCopy,
     overwrittenWithCopy, readWriteWithCopy, readWriteWithCopy, nullptr, nullptr, nullptr, detachStencil, nullptr}};
constexpr SurfResHandlerTable kStencilTextureHandlers = {
    {nullptr, ignorePathHook, clearWithTexture, flushStencil, renderedStencil, flushStencil, copyToPlane,
     readWithTexture, overwrittenWithTexture, copyToPlane, copyToPlane, copyToPlane, changedOutsideWithTexture,
     nullptr, detachStencil, nullptr}};

constexpr SurfResPathTables kStencilCopyTables = {&kStencilCopyMasks, &kStencilCopyHandlers};
constexpr SurfResPathTables kStencilTextureTables = {&kStencilTextureMasks, &kStencilTextureHandlers};

} // namespace stencilpaths

const SurfResPathTables* stencilPathTables(int32_t path) {
  switch (path) {
  case kSurfResPathStencil:
  case kSurfResPathMultisampleStencil: return &stencilpaths::kStencilCopyTables;
  case kSurfResPathStencilTexture:
  case kSurfResPathMultisampleStencilTexture: return &stencilpaths::kStencilTextureTables;
  default: return nullptr;
  }
}

bool createStencilSurfaceForTexture(SurfRes& surfRes) {
  const AuxSurfaceAllocator* allocator = surfRes.copyMachine.allocator;
  GpuResource* made =
      allocator && allocator->allocateStencilSurface ? allocator->allocateStencilSurface(surfRes) : nullptr;
  surfRes.binding.primary = made;
  if (!made) return false;
  surfRes.renewGeneration();
  return true;
}

} // namespace qa
