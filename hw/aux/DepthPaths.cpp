//===- hw/aux/DepthPaths.cpp - The depth path families --------------------===//
//
// Every handler tests its machine's state first and returns for a state it
// does not handle. A transition sets the target, runs its operations in
// the old state and then completes the change (begin ... finish). Path 6
// runs path 5's steps and adds the copy-surface ones.
//
//===----------------------------------------------------------------------===//
#include "hw/aux/DepthPaths.h"

#include "hw/SurfRes.h"
#include "hw/aux/PathConventions.h"

namespace qa {
namespace depthpaths {

/// clearDepth modes: 0 through HiZ as a fast clear, 1 drawn.
constexpr int32_t kDepthClearFast = 0;
constexpr int32_t kDepthClearPlain = 1;

enum : int32_t {
  D0 = kPathStateDetached,
  D1 = kPathStateDepthUndefinedHiz,
  D2 = kPathStateDepthUndefined,
  D3 = kPathStateLazyClear,
  D4 = kPathStateDepthLazyOverFastClear,
  D5 = kPathStateFastCleared,
  D7 = kPathStateCompressed,
  D9 = kPathStateMain,
  D11 = kPathStateLazyClearNoAux,
  D12 = kPathStateMainNoAux,
};

template <typename... E> constexpr uint32_t depthEvents(E... e) {
  return (0u | ... | surfResEventBit(uint32_t(e)));
}

AuxLifecycle& holdsOf(SurfResStateMachine& m) { return m.owner->lifecycle; }
CopySurfaceMachine& copySurfaceOf(SurfResStateMachine& m) { return m.owner->copyMachine; }
bool multisampled(const SurfResStateMachine& m) { return m.owner->path == kSurfResPathMultisampleDepth; }

void beginDepth(SurfResStateMachine& m, int32_t target) { m.targetState = target; }
void finishDepth(SurfResStateMachine& m) { m.changeState(m.targetState); }
void moveDepth(SurfResStateMachine& m, int32_t target) {
  beginDepth(m, target);
  finishDepth(m);
}

/// Path 6's last step of an outcome that drew a clear or flushed the
/// record: the copy surface no longer matches.
void markCopyStale(SurfResStateMachine& m) {
  if (multisampled(m)) copySurfaceOf(m).markEmpty();
}

/// A depth clear as the paths see it.
struct DepthClear {
  PathClearRect area;
  ClearValue value;
  const SurfResCompanion* companion;
  bool deferrable;
};

DepthClear depthClearOf(SurfResStateMachine& m, const SurfResEventArgs& args) {
  DepthClear c{pathClearRect(m, *args.rect), preparedDepthClearValue(*m.owner, *args.value), args.companion, false};
  c.deferrable = lazyAllowed(m.owner->path) && c.area.covers;
  return c;
}

/// The recorded depth and the clear's compare as f64: unordered values
/// differ.
bool sameDepth(const SurfResStateMachine& m, const DepthClear& c) { return c.value.depth == m.lazyClearValue.depth; }

bool joins(SurfResStateMachine& m, const SurfResRect& rect, const ClearValue& value, bool holdsOnlyOne,
           bool* valueDiffers = nullptr) {
  uint32_t width = 0, height = 0;
  pathLevelSize(m, width, height);
  bool differs = false;
  const bool passes = holdsOf(m).canJoinPendingClear(rect, value, holdsOnlyOne, width, height, differs);
  if (valueDiffers) *valueDiffers = differs;
  return passes;
}
bool recordJoins(SurfResStateMachine& m, bool holdsOnlyOne, bool* valueDiffers = nullptr) {
  return joins(m, m.lazyClearRect, m.lazyClearValue, holdsOnlyOne, valueDiffers);
}
bool clearJoins(SurfResStateMachine& m, const DepthClear& c, bool holdsOnlyOne, bool* valueDiffers = nullptr) {
  return joins(m, c.area.rect, c.value, holdsOnlyOne, valueDiffers);
}

void drawRecordDepth(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t mode) {
  m.clearDepth(ctx, mode, m.lazyClearRect, m.lazyClearValue, nullptr);
}
void drawClearDepth(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t mode, const DepthClear& c) {
  m.clearDepth(ctx, mode, c.area.rect, c.value, c.companion);
}
void recordDepth(SurfResStateMachine& m, const DepthClear& c) { recordLazyClear(m, c.area.rect, c.value, false); }

/// Flushing the record of state 3: fast when it joins the pending clear
/// (the clear hold taken), else drawn. True when fast.
bool flushFromLazy(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  if (recordJoins(m, false)) {
    holdsOf(m).beginPendingClear(m.lazyClearValue);
    drawRecordDepth(m, ctx, kDepthClearFast);
    return true;
  }
  drawRecordDepth(m, ctx, kDepthClearPlain);
  return false;
}

/// Flushing the record of state 4, where a clear hold is already taken: a
/// differing value replaces it. True when fast. A drawn record returns the
/// clear hold when \p dropHold (path 5 after drawing, path 6 before); else
/// the caller returns it.
bool flushFromLazyOverFast(SurfResStateMachine& m, const SurfaceAccessContext& ctx, bool dropHold) {
  bool differs = false;
  if (recordJoins(m, true, &differs)) {
    if (differs) {
      holdsOf(m).endPendingClear();
      holdsOf(m).beginPendingClear(m.lazyClearValue);
    }
    drawRecordDepth(m, ctx, kDepthClearFast);
    return true;
  }
  if (dropHold && multisampled(m)) holdsOf(m).endPendingClear();
  drawRecordDepth(m, ctx, kDepthClearPlain);
  if (dropHold && !multisampled(m)) holdsOf(m).endPendingClear();
  return false;
}

/// The copy surface takes this subresource's depth.
void copyDepthOut(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  m.copyDepthToCopySurface(ctx);
  copySurfaceOf(m).markHolding();
  copySurfaceOf(m).holder = &m;
}

// --- Event 2. ---

void clearInUndefinedHiz(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const DepthClear& c) {
  if (c.deferrable) {
    beginDepth(m, D3);
    holdsOf(m).beginActive();
    recordDepth(m, c);
    finishDepth(m);
    return;
  }
  if (clearJoins(m, c, false)) {
    beginDepth(m, D5);
    holdsOf(m).beginActive();
    holdsOf(m).beginPendingClear(c.value);
    drawClearDepth(m, ctx, kDepthClearFast, c);
  } else {
    beginDepth(m, D7);
    holdsOf(m).beginActive();
    drawClearDepth(m, ctx, kDepthClearPlain, c);
  }
  markCopyStale(m);
  finishDepth(m);
}

void clearInLazy(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const DepthClear& c) {
  if (c.area.covers) {
    recordDepth(m, c);
    return;
  }
  if (sameDepth(m, c)) return;
  if (recordJoins(m, false)) {
    beginDepth(m, D5);
    holdsOf(m).beginPendingClear(m.lazyClearValue);
    drawRecordDepth(m, ctx, kDepthClearFast);
    drawClearDepth(m, ctx, kDepthClearPlain, c);
  } else if (clearJoins(m, c, true)) {
    beginDepth(m, D5);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    holdsOf(m).beginPendingClear(c.value);
    drawClearDepth(m, ctx, kDepthClearFast, c);
  } else {
    beginDepth(m, D7);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    drawClearDepth(m, ctx, kDepthClearPlain, c);
  }
  markCopyStale(m);
  finishDepth(m);
}

void clearInLazyOverFast(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const DepthClear& c) {
  if (c.area.covers) {
    recordDepth(m, c);
    return;
  }
  if (sameDepth(m, c)) return;
  bool differs = false;
  if (recordJoins(m, true, &differs)) {
    beginDepth(m, D5);
    if (differs) {
      holdsOf(m).endPendingClear();
      holdsOf(m).beginPendingClear(m.lazyClearValue);
    }
    drawRecordDepth(m, ctx, kDepthClearFast);
    drawClearDepth(m, ctx, kDepthClearPlain, c);
  } else if (clearJoins(m, c, true)) {
    beginDepth(m, D5);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    holdsOf(m).endPendingClear();
    holdsOf(m).beginPendingClear(c.value);
    drawClearDepth(m, ctx, kDepthClearFast, c);
  } else {
    beginDepth(m, D7);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    if (multisampled(m)) holdsOf(m).endPendingClear();
    drawClearDepth(m, ctx, kDepthClearPlain, c);
    if (!multisampled(m)) holdsOf(m).endPendingClear();
  }
  markCopyStale(m);
  finishDepth(m);
}

void clearInFastCleared(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const DepthClear& c) {
  if (c.deferrable) {
    beginDepth(m, D4);
    recordDepth(m, c);
    finishDepth(m);
    return;
  }
  bool differs = false;
  if (clearJoins(m, c, true, &differs)) {
    beginDepth(m, D5);
    if (differs) {
      holdsOf(m).endPendingClear();
      holdsOf(m).beginPendingClear(c.value);
    }
    drawClearDepth(m, ctx, kDepthClearFast, c);
  } else if (c.area.covers) {
    beginDepth(m, D7);
    if (multisampled(m)) holdsOf(m).endPendingClear();
    drawClearDepth(m, ctx, kDepthClearPlain, c);
    if (!multisampled(m)) holdsOf(m).endPendingClear();
  } else {
    beginDepth(m, D5);
    drawClearDepth(m, ctx, kDepthClearPlain, c);
  }
  markCopyStale(m);
  finishDepth(m);
}

/// States 7 and 9: a joining clear becomes the fast clear; any other is
/// drawn and leaves HiZ ahead of the depth surface.
void clearWithHiz(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const DepthClear& c) {
  if (c.deferrable) {
    beginDepth(m, D3);
    recordDepth(m, c);
    finishDepth(m);
    return;
  }
  if (clearJoins(m, c, false)) {
    beginDepth(m, D5);
    holdsOf(m).beginPendingClear(c.value);
    drawClearDepth(m, ctx, kDepthClearFast, c);
  } else {
    beginDepth(m, D7);
    drawClearDepth(m, ctx, kDepthClearPlain, c);
  }
  markCopyStale(m);
  finishDepth(m);
}

/// States 2, 11 and 12: HiZ is not in use, every clear is drawn.
void clearWithoutHiz(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const DepthClear& c) {
  if (m.state == D11) {
    if (c.area.covers) {
      recordDepth(m, c);
      return;
    }
    if (sameDepth(m, c)) return;
    beginDepth(m, D12);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    drawClearDepth(m, ctx, kDepthClearPlain, c);
    markCopyStale(m);
    finishDepth(m);
    return;
  }
  if (c.deferrable) {
    beginDepth(m, D11);
    recordDepth(m, c);
    finishDepth(m);
    return;
  }
  beginDepth(m, D12);
  drawClearDepth(m, ctx, kDepthClearPlain, c);
  markCopyStale(m);
  finishDepth(m);
}

void clearDepthPath(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!args.rect || !args.value) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case D1: clearInUndefinedHiz(m, ctx, depthClearOf(m, args)); return;
  case D3: clearInLazy(m, ctx, depthClearOf(m, args)); return;
  case D4: clearInLazyOverFast(m, ctx, depthClearOf(m, args)); return;
  case D5: clearInFastCleared(m, ctx, depthClearOf(m, args)); return;
  case D7:
  case D9: clearWithHiz(m, ctx, depthClearOf(m, args)); return;
  case D2:
  case D11:
  case D12: clearWithoutHiz(m, ctx, depthClearOf(m, args)); return;
  default: return;
  }
}

// --- Events 3 and 5: the record is flushed for rendering or sampling with
// HiZ. ---

/// \p failTarget: where a drawn record of state 3 leaves the machine.
void flushForHiz(SurfResStateMachine& m, const SurfResEventArgs& args, int32_t failTarget) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case D1:
    beginDepth(m, D9);
    holdsOf(m).beginActive();
    finishDepth(m);
    return;
  case D3: {
    beginDepth(m, D5);
    if (!flushFromLazy(m, ctx)) m.targetState = failTarget;
    markCopyStale(m);
    finishDepth(m);
    return;
  }
  case D4: {
    beginDepth(m, D5);
    if (!flushFromLazyOverFast(m, ctx, true)) m.targetState = D7;
    markCopyStale(m);
    finishDepth(m);
    return;
  }
  case D11:
    beginDepth(m, D12);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    markCopyStale(m);
    finishDepth(m);
    return;
  default:
    return;
  }
}
void bindDepth(SurfResStateMachine& m, const SurfResEventArgs& args) { flushForHiz(m, args, D7); }
void sampleWithHiz(SurfResStateMachine& m, const SurfResEventArgs& args) { flushForHiz(m, args, D9); }

/// Event 4: rendering leaves HiZ ahead of the depth surface.
void renderedDepth(SurfResStateMachine& m, const SurfResEventArgs&) {
  int32_t target;
  switch (m.state) {
  case D2: target = D12; break;
  case D9: target = D7; break;
  default: return;
  }
  beginDepth(m, target);
  markCopyStale(m);
  finishDepth(m);
}

// --- Events 6, 7, 9 and 10: the depth surface is made whole. ---

/// The steps of states 3, 4, 5, 7 and 11 towards a whole depth surface;
/// false for any other state. \p copyAfter: path 6's copy follows.
bool resolveForAccess(SurfResStateMachine& m, const SurfaceAccessContext& ctx, bool copyAfter) {
  switch (m.state) {
  case D3: {
    beginDepth(m, D9);
    const bool fast = flushFromLazy(m, ctx);
    m.resolveDepth(ctx);
    if (fast) holdsOf(m).endPendingClear();
    break;
  }
  case D4:
    beginDepth(m, D9);
    flushFromLazyOverFast(m, ctx, false);
    m.resolveDepth(ctx);
    holdsOf(m).endPendingClear();
    break;
  case D5:
    beginDepth(m, D9);
    m.resolveDepth(ctx);
    holdsOf(m).endPendingClear();
    break;
  case D7:
    beginDepth(m, D9);
    m.resolveDepth(ctx);
    break;
  case D11:
    beginDepth(m, D12);
    drawRecordDepth(m, ctx, kDepthClearPlain);
    break;
  default:
    return false;
  }
  if (copyAfter)
    copyDepthOut(m, ctx);
  else if (m.state == D3 || m.state == D4 || m.state == D11)
    markCopyStale(m);
  finishDepth(m);
  return true;
}

void takeActiveHold(SurfResStateMachine& m) {
  beginDepth(m, D9);
  holdsOf(m).beginActive();
  finishDepth(m);
}

void sampleWithoutHiz(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state == D1) {
    takeActiveHold(m);
    return;
  }
  resolveForAccess(m, pathAccessOf(args), false);
}

/// Events 7 (\p read), 9 and 10.
void accessDepth(SurfResStateMachine& m, const SurfResEventArgs& args, bool read) {
  const bool copies = multisampled(m);
  if (copies && !takeCopySurface(m)) return;
  if (read && m.state == D1) {
    takeActiveHold(m);
    return;
  }
  if (read && wholeOverwrite(args)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  if (resolveForAccess(m, ctx, copies) || !copies || !read) return;
  // States 9 and 12 keep their state; a copy surface that holds a
  // subresource already is left as it is.
  if ((m.state == D9 || m.state == D12) && copySurfaceOf(m).state != kCopySurfaceHolding) copyDepthOut(m, ctx);
}
void readDepth(SurfResStateMachine& m, const SurfResEventArgs& args) { accessDepth(m, args, true); }
void readWriteDepth(SurfResStateMachine& m, const SurfResEventArgs& args) { accessDepth(m, args, false); }

/// Event 8: path 5 rebuilds HiZ from the depth surface; path 6 finds the
/// new contents in the copy surface.
void overwrittenDepth(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  const int32_t from = m.state;
  if (from == D2 || (from == D11 && !multisampled(m))) {
    moveDepth(m, D12);
    return;
  }
  if (!multisampled(m)) {
    if (from != D3 && from != D4 && from != D5 && from != D7 && from != D9) return;
    beginDepth(m, D9);
    m.resolveHiz(ctx);
    if (from == D4 || from == D5) holdsOf(m).endPendingClear();
    finishDepth(m);
    return;
  }
  int32_t target;
  switch (from) {
  case D3:
  case D4:
  case D5:
  case D7:
  case D9: target = D7; break;
  case D11:
  case D12: target = D12; break;
  default: return;
  }
  beginDepth(m, target);
  m.copyDepthFromCopySurface(ctx);
  if (from == D4 || from == D5) holdsOf(m).endPendingClear();
  copySurfaceOf(m).markHolding();
  copySurfaceOf(m).holder = &m;
  finishDepth(m);
}

/// Event 11: HiZ stops being used; its data goes to the depth surface.
void untrackedDepth(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case D1: moveDepth(m, D2); return;
  case D3:
    beginDepth(m, D11);
    holdsOf(m).endActive();
    finishDepth(m);
    return;
  case D4:
    beginDepth(m, D11);
    holdsOf(m).endPendingClear();
    holdsOf(m).endActive();
    finishDepth(m);
    return;
  case D5:
  case D7:
    beginDepth(m, D12);
    m.resolveDepth(ctx);
    if (m.state == D5) holdsOf(m).endPendingClear();
    holdsOf(m).endActive();
    finishDepth(m);
    return;
  case D9:
    beginDepth(m, D12);
    holdsOf(m).endActive();
    finishDepth(m);
    return;
  default:
    return;
  }
}

/// Event 12: HiZ comes back into use.
void trackedAgainDepth(SurfResStateMachine& m, const SurfResEventArgs& args) {
  switch (m.state) {
  case D2: moveDepth(m, D1); return;
  case D11:
    beginDepth(m, D3);
    holdsOf(m).beginActive();
    finishDepth(m);
    return;
  case D12:
    beginDepth(m, D9);
    holdsOf(m).beginActive();
    m.resolveHiz(pathAccessOf(args));
    finishDepth(m);
    return;
  default:
    return;
  }
}

void detachDepth(SurfResStateMachine& m, const SurfResEventArgs&) {
  const int32_t from = m.state;
  if (from == D0) return;
  beginDepth(m, D0);
  if (from == D4 || from == D5) holdsOf(m).endPendingClear();
  if (from == D3 || from == D4 || from == D5 || from == D7 || from == D9) holdsOf(m).endActive();
  if (from == D1 || from == D2 || from == D9 || from == D11 || from == D12) markCopyStale(m);
  finishDepth(m);
}

// --- The tables. ---

constexpr uint32_t E2 = kSurfResClear, E3 = kSurfResBindRenderTarget, E4 = kSurfResRender,
                   E5 = kSurfResSampleWithAux, E6 = kSurfResSampleWithoutAux, E7 = kSurfResRead,
                   E8 = kSurfResOverwrite, E9 = kSurfResReadWrite, E10 = kSurfResPresent,
                   E11 = kSurfResExternalAccess, E12 = kSurfResExternalChange, E14 = kSurfResDetach;

/// Masks of states 1, 2, 3 (also 4), 5 (also 7), 9, 11 and 12.
constexpr SurfResTransitionTable depthMasksOf(uint32_t s1, uint32_t s2, uint32_t s3, uint32_t s5, uint32_t s9,
                                              uint32_t s11, uint32_t s12) {
  return SurfResTransitionTable{{0, s1, s2, s3, s3, s5, 0, s5, 0, s9, 0, s11, s12, 0, 0}};
}

constexpr SurfResTransitionTable kDepthMasks = depthMasksOf(
    depthEvents(E2, E3, E5, E6, E7, E11, E14), depthEvents(E2, E4, E8, E12, E14),
    depthEvents(E2, E3, E5, E6, E7, E8, E9, E10, E11, E14), depthEvents(E2, E6, E7, E8, E9, E10, E11, E14),
    depthEvents(E2, E4, E8, E11, E14), depthEvents(E2, E3, E5, E6, E7, E8, E9, E10, E12, E14),
    depthEvents(E2, E12, E14));
// Path 6 never samples with HiZ, and reads states 9 and 12 into the copy
// surface.
constexpr SurfResTransitionTable kMultisampleDepthMasks = depthMasksOf(
    depthEvents(E2, E3, E6, E7, E11, E14), depthEvents(E2, E4, E8, E12, E14),
    depthEvents(E2, E3, E6, E7, E8, E9, E10, E11, E14), depthEvents(E2, E6, E7, E8, E9, E10, E11, E14),
    depthEvents(E2, E4, E7, E8, E11, E14), depthEvents(E2, E3, E6, E7, E8, E9, E10, E12, E14),
    depthEvents(E2, E7, E8, E12, E14));

constexpr SurfResHandlerTable kDepthHandlers = {{ignorePathHook, nullptr, clearDepthPath, bindDepth, renderedDepth,
                                                 sampleWithHiz, sampleWithoutHiz, readDepth, overwrittenDepth,
                                                 readWriteDepth, readWriteDepth, untrackedDepth, trackedAgainDepth,
                                                 nullptr, detachDepth, nullptr}};

constexpr SurfResPathTables kDepthPathTables[2] = {{&kDepthMasks, &kDepthHandlers},
                                                   {&kMultisampleDepthMasks, &kDepthHandlers}};

} // namespace depthpaths

const SurfResPathTables* depthPathTables(int32_t path) {
  if (path != kSurfResPathDepth && path != kSurfResPathMultisampleDepth) return nullptr;
  return &depthpaths::kDepthPathTables[path - kSurfResPathDepth];
}

} // namespace qa
