//===- hw/aux/ColorPaths.cpp - The colour path families -------------------===//
//
// Every handler tests its machine's state first and returns for a state it
// does not handle. A transition sets the target, runs its operations in
// the old state and then completes the change (begin ... finish).
//
//===----------------------------------------------------------------------===//
#include "hw/aux/ColorPaths.h"

#include "hw/SurfRes.h"
#include "hw/aux/AuxActions.h"
#include "hw/aux/AuxRules.h"
#include "hw/aux/PathConventions.h"
#include "hw/KernelPort.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa {
namespace colorpaths {

constexpr uint32_t kAllChannels = 15;
constexpr int32_t kClearFast = 0;
constexpr int32_t kClearPlain = 1;
constexpr int32_t kResolveFastClearData = 1;
constexpr int32_t kResolveEverything = 2;

// The state tells which lifecycle holds a machine owns, and each transition must keep that true.
// On the single-sampled paths S5 owns an active and a pending-clear hold, S7 an active one, the
// others none. On the multisampled path S3, S7 and S8 own an active hold, S5 and S6 both kinds,
// S11 to S13 none. S6 and S8 occur only on the multisampled path, S9 and S10 only on the others.
enum : int32_t {
  S0 = kPathStateDetached,
  S3 = kPathStateLazyClear,
  S5 = kPathStateFastCleared,
  S6 = kPathStateFastClearedCopy,
  S7 = kPathStateCompressed,
  S8 = kPathStateCompressedCopy,
  S9 = kPathStateMain,
  S10 = kPathStateMainCopy,
  S11 = kPathStateLazyClearNoAux,
  S12 = kPathStateMainNoAux,
  S13 = kPathStateMainNoAuxCopy,
};

// Folds the event numbers into one mask by or-ing their bits; an empty list gives 0.
template <typename... E> constexpr uint32_t events(E... e) { return (0u | ... | surfResEventBit(uint32_t(e))); }

AuxLifecycle& lifecycleOf(SurfResStateMachine& m) { return m.owner->lifecycle; }
CopySurfaceMachine& copyOf(SurfResStateMachine& m) { return m.owner->copyMachine; }

// Only the target is set here. m.state keeps the old state until finish, and handlers rely on that
// when they test m.state between the two calls, as readWriteCopyNoAux does.
void begin(SurfResStateMachine& m, int32_t target) { m.targetState = target; }
void finish(SurfResStateMachine& m) { m.changeState(m.targetState); }

/// A colour clear as the paths see it.
struct ColorClear {
  PathClearRect area;
  ClearValue value;
  uint32_t mask;
  /// The clear may be only recorded.
  bool deferrable;
  // True only for the full rectangle with all four channels (mask 15). Such a clear leaves nothing
  // of the old image, so an older record or pending clear can be dropped without being drawn.
  bool coversAll() const { return area.covers && mask == kAllChannels; }
};

/// The clear of event 2: its rectangle by the level rule, its value
/// (clamped to the format on the single-sampled paths), the draw buffer's
/// channel mask. The aux paths remember the sRGB-write flag first.
ColorClear colorClearOf(SurfResStateMachine& m, const SurfResEventArgs& args, bool singleSampled, bool keepsSrgb) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  if (keepsSrgb) m.clearedWithSrgb = ctx.srgbWrite;
  ColorClear c{pathClearRect(m, *args.rect), preparedColorClearValue(*m.owner, *args.value, singleSampled),
               drawBufferClearMask(ctx, args.channel), false};
  // A clear that leaves part of the old image in place cannot be deferred, since a record stands
  // for the whole subresource.
  c.deferrable = lazyAllowed(m.owner->path) && c.coversAll();
  return c;
}

// Clear handlers call this before colorClearOf, which dereferences both pointers; an event lacking
// either is ignored and the state stays.
bool isClearEvent(const SurfResEventArgs& args) { return args.rect && args.value; }

/// Whether the layers (or cube faces) of the machine's allocation share
/// 4 KiB tiles: an array pitch that is no whole number of tile rows. One
/// aux entry stands for a whole tile, so a fast clear of one layer there
/// would be resolved into its neighbours' texels, or a resolve of a
/// neighbour would leave it unwritten: such layers are cleared plainly.
bool layersShareAuxTiles(const SurfResStateMachine& m) {
  const GpuResource* main = m.owner->binding.allocation();
  const HvqResourceInfo* info = main ? resourceInfoOf(main) : nullptr;
  // A surface with a single layer has no neighbours to share tiles with, but a cube has faces even
  // when its array size is 1.
  if (!info || (info->main.arraySize <= 1 && info->main.type != ResourceCube))
    return false;
  const uint32_t tileMode = getResourceTileMode(*info);
  const uint32_t tileRows = tileMode == 3 ? 32 : tileMode == 2 ? 8 : 0;
  // In tile mode 2 a tile has 8 rows: an array pitch of 100 leaves 100 % 8 = 4, so the next layer
  // starts inside a tile and the layers share it, while 104 leaves 0 and they do not. Tile mode 3
  // counts 32 rows. Other modes give 0 rows, which also keeps the modulo from dividing by zero.
  return tileRows != 0 && getArrayPitch(*info) % tileRows != 0;
}

/// The fast-clear test of \p value against the lifecycle's pending clear.
bool fastClearAllowed(SurfResStateMachine& m, const SurfaceAccessContext& ctx, bool enabled, const ClearValue& value,
                      uint32_t mask, bool replaceAllowed, bool* valueDiffers) {
  // Gathers what isFastClearColorSupported needs from the machine, its owner and the access. The
  // pending count and value belong to the lifecycle, which all subresources share, so the answer
  // depends on the other machines too. Handlers for a new clear pass whether its rectangle covers
  // the level as enabled, which keeps partial clears from being fast.
  const AuxLifecycle& life = lifecycleOf(m);
  const FastClearQuery query{enabled && !layersShareAuxTiles(m),
                             &value,
                             mask,
                             replaceAllowed,
                             uint32_t(life.pendingClearCount),
                             &life.pendingClear,
                             m.owner->samples,
                             uint32_t(life.auxMode),
                             m.owner->binding.primaryKindWord(),
                             ctx.auxCapabilityA};
  bool differs = false;
  const bool allowed = isFastClearColorSupported(query, differs);
  if (valueDiffers) *valueDiffers = differs;
  return allowed;
}

/// The test a lazy-clear flush makes of the record.
bool recordIsFast(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  // Replacing is not allowed here because a machine with a record owns no pending-clear hold. A
  // pending clear found now belongs to other subresources, so the record is fast only if its value
  // matches theirs.
  return fastClearAllowed(m, ctx, true, m.lazyClearValue, m.lazyClearMask, false, nullptr);
}

void drawRecord(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t mode) {
  m.clearColor(ctx, mode, m.lazyClearRect, m.lazyClearValue, m.lazyClearMask);
}

void drawClear(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t mode, const ColorClear& c) {
  m.clearColor(ctx, mode, c.area.rect, c.value, c.mask);
}

// No channel mask is handed over, so this may be called only for a clear that covers the whole
// level in all channels. The callers ensure it by testing coversAll or deferrable.
void record(SurfResStateMachine& m, const ColorClear& c) { recordLazyClear(m, c.area.rect, c.value, true); }

/// The copy surface takes this subresource's image.
void makeCopy(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  // The image is copied before the surface is marked as holding it. The holder is stored so that
  // takeOver can later tell this machine, by event 13, that its copy is gone.
  m.copyColorToCopySurface(ctx);
  copyOf(m).markHolding();
  copyOf(m).holder = &m;
}

// The pending-clear hold goes first: the lifecycle has to leave its pending-clear state before the
// last active hold can bring it back to idle. Holds are taken in the opposite order.
void endHolds(SurfResStateMachine& m) {
  lifecycleOf(m).endPendingClear();
  lifecycleOf(m).endActive();
}

void markCopyEmpty(SurfResStateMachine& m) { copyOf(m).markEmpty(); }

/// A plain move with nothing else to do.
void moveTo(SurfResStateMachine& m, int32_t target) {
  begin(m, target);
  finish(m);
}

// --- Path 0: no aux. ---

/// Event 2 in states 11-13 of the single-sampled families; \p keepsSrgb:
/// an aux family, which remembers the sRGB-write flag.
void clearWithoutAux(SurfResStateMachine& m, const SurfResEventArgs& args, bool keepsSrgb) {
  if (!isClearEvent(args)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case S11: {
    const ColorClear c = colorClearOf(m, args, true, keepsSrgb);
    // A whole clear replaces the older record, which is then never drawn; the state stays S11.
    if (c.coversAll()) {
      record(m, c);
      return;
    }
    // The older record must reach the surface before the partial clear. Otherwise the texels
    // outside the new rectangle, or the channels outside its mask, would lose the recorded colour.
    begin(m, S12);
    drawRecord(m, ctx, kClearPlain);
    drawClear(m, ctx, kClearPlain, c);
    finish(m);
    return;
  }
  case S12: {
    const ColorClear c = colorClearOf(m, args, true, keepsSrgb);
    if (c.deferrable) {
      begin(m, S11);
      record(m, c);
      finish(m);
      return;
    }
    drawClear(m, ctx, kClearPlain, c);
    return;
  }
  case S13: {
    const ColorClear c = colorClearOf(m, args, true, keepsSrgb);
    begin(m, c.deferrable ? S11 : S12);
    if (c.deferrable)
      record(m, c);
    else
      drawClear(m, ctx, kClearPlain, c);
    // The main surface gets a new image whether the clear is recorded or drawn, so the copy is out
    // of date in both cases.
    markCopyEmpty(m);
    finish(m);
    return;
  }
  default:
    return;
  }
}

void clearNoAux(SurfResStateMachine& m, const SurfResEventArgs& args) { clearWithoutAux(m, args, false); }

/// Events 3, 5, 6, 10 and the first table's 9: the record is drawn.
void flushNoAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != S11) return;
  begin(m, S12);
  drawRecord(m, pathAccessOf(args), kClearPlain);
  finish(m);
}

void readNoAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != S11) return;
  begin(m, S12);
  // When the access overwrites everything, the recorded clear would not be seen, so it is dropped.
  // The state still moves to S12, or a later flush would draw the stale record over the new
  // contents.
  if (!wholeOverwrite(args)) drawRecord(m, pathAccessOf(args), kClearPlain);
  finish(m);
}

/// Events 4 and 8 in a copy state: the copy no longer matches.
void writtenAfterCopy(SurfResStateMachine& m, const SurfResEventArgs&) {
  // S9 and S12 are the states S10 and S13 would be in without a copy. None of the four owns a
  // lifecycle hold, so only the copy's mark has to change.
  int32_t target;
  switch (m.state) {
  case S10: target = S9; break;
  case S13: target = S12; break;
  default: return;
  }
  begin(m, target);
  markCopyEmpty(m);
  finish(m);
}

void readWriteCopyNoAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != S11 && m.state != S12) return;
  // If the copy surface cannot be had, the handler returns before begin, leaving the state and any
  // record as they were.
  if (!takeCopySurface(m)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  begin(m, S13);
  // The record has to be drawn before makeCopy, or the copy would receive the image from before
  // the clear. m.state is still the old state here.
  if (m.state == S11) drawRecord(m, ctx, kClearPlain);
  makeCopy(m, ctx);
  finish(m);
}

/// Detach of a state that holds nothing.
void detachHoldingNothing(SurfResStateMachine& m, const SurfResEventArgs&) {
  // Suits path 0, where no state owns a lifecycle hold. A record still waiting in S11 is dropped
  // undrawn.
  if (m.state != S0) moveTo(m, S0);
}

// --- Paths 1 and 2: fast-clear aux. ---

/// The flush of state 3 on paths 1 and 2: fast (-> 5) when the record
/// passes the test, else drawn plainly (-> 9).
int32_t fastClearFlushTarget(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  // The plain outcome is S9, without a hold on the aux; on the lossless path losslessFlushTarget
  // gives S7 instead.
  return recordIsFast(m, ctx) ? S5 : S9;
}
void flushToFastClear(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t target) {
  if (target == S5) {
    // Both holds are taken before the draw, active first, since a pending clear can only begin on
    // an active aux. The lifecycle thus already holds the clear value when the fast clear is
    // drawn.
    lifecycleOf(m).beginActive();
    lifecycleOf(m).beginPendingClear(m.lazyClearValue);
    drawRecord(m, ctx, kClearFast);
  } else {
    drawRecord(m, ctx, kClearPlain);
  }
}

/// A fresh fast clear of \p c: both holds taken.
void startFastClear(SurfResStateMachine& m, const SurfaceAccessContext& ctx, const ColorClear& c) {
  // Meant for states without holds (S9 and S10); from S5 it would count the machine twice. When
  // other subresources already have a clear pending, beginPendingClear only adds to the count and
  // keeps their value, so the caller must first have passed fastClearAllowed.
  lifecycleOf(m).beginActive();
  lifecycleOf(m).beginPendingClear(c.value);
  drawClear(m, ctx, kClearFast, c);
}

void clearFastClearAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!isClearEvent(args)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case S3: {
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.coversAll()) {
      record(m, c);
      return;
    }
    // The target is worked out before the flush because it depends on the pending clears of that
    // moment. The record goes out first, then the new clear is drawn plainly on top; if the record
    // was fast, the state is S5 and the aux stays in use.
    begin(m, fastClearFlushTarget(m, ctx));
    flushToFastClear(m, ctx, m.targetState);
    drawClear(m, ctx, kClearPlain, c);
    finish(m);
    return;
  }
  case S5: {
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.deferrable) {
      // The new record replaces everything the fast clear stood for, so both holds are returned
      // without a resolve.
      begin(m, S3);
      record(m, c);
      endHolds(m);
      finish(m);
      return;
    }
    bool differs = false;
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, true, &differs)) {
      // beginPendingClear keeps the first value while any hold is pending, so a new value needs
      // the old hold returned first. This works because a differing value passes the test only
      // when the count is 1, which is this machine's own hold.
      if (differs) {
        endHolds(m);
        lifecycleOf(m).beginActive();
        lifecycleOf(m).beginPendingClear(c.value);
      }
      drawClear(m, ctx, kClearFast, c);
      return;
    }
    // A partial rectangle leaves fast-cleared texels around it, so the machine stays in S5 with
    // its holds and only the rectangle is drawn.
    if (!c.area.covers) {
      drawClear(m, ctx, kClearPlain, c);
      return;
    }
    begin(m, S9);
    if (c.mask == kAllChannels) {
      endHolds(m);
      drawClear(m, ctx, kClearPlain, c);
    } else {
      drawClear(m, ctx, kClearPlain, c);
      endHolds(m);
    }
    finish(m);
    return;
  }
  case S9:
  case S10: {
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.deferrable) {
      begin(m, S3);
      record(m, c);
      finish(m);
      return;
    }
    // In S9 and S10 this machine has no pending clear of its own, so replacing is not allowed: a
    // pending value of other subresources has to match.
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, false, nullptr)) {
      begin(m, S5);
      startFastClear(m, ctx, c);
      finish(m);
      return;
    }
    begin(m, S9);
    drawClear(m, ctx, kClearPlain, c);
    if (m.state == S10) markCopyEmpty(m);
    finish(m);
    return;
  }
  case S11:
  case S12:
  case S13:
    clearWithoutAux(m, args, true);
    return;
  default:
    return;
  }
}

/// Events 3 and 5: the record is flushed.
void flushFastClearAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  // With the aux out of use (S11) a fast clear is not considered; the record is drawn plainly by
  // the path 0 handler.
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  if (m.state == S3) {
    begin(m, fastClearFlushTarget(m, ctx));
    flushToFastClear(m, ctx, m.targetState);
    finish(m);
  } else if (m.state == S11) {
    flushNoAux(m, args);
  }
}

/// Event 6, the first table's 9 and event 10: the plain surface is made
/// whole.
void plainFastClearAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case S3:
    // The fast-clear test is skipped on purpose here: this access needs a plain surface, so a fast
    // clear would have to be resolved at once.
    begin(m, S9);
    drawRecord(m, ctx, kClearPlain);
    finish(m);
    return;
  case S5:
    begin(m, S9);
    // The resolve reads what the aux surface holds, so it has to come before the holds are
    // returned.
    m.resolveColor(ctx, kResolveFastClearData);
    endHolds(m);
    finish(m);
    return;
  case S11:
    flushNoAux(m, args);
    return;
  default:
    return;
  }
}

/// Event 7: with wholeOverwrite the old contents are dropped unread.
void readFastClearAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!wholeOverwrite(args)) {
    plainFastClearAux(m, args);
    return;
  }
  // No draw or resolve is made, since the access replaces the contents. The states still move on,
  // and S5 still returns its holds, so that the lifecycle's counts stay right.
  switch (m.state) {
  case S3: moveTo(m, S9); return;
  case S11: moveTo(m, S12); return;
  case S5:
    begin(m, S9);
    endHolds(m);
    finish(m);
    return;
  default:
    return;
  }
}

/// The second table's event 9: the plain surface made whole, then copied.
void readWriteCopyFastClearAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const int32_t from = m.state;
  // S10 and S13 are left out because their copy already matches the main surface.
  if (from != S3 && from != S5 && from != S9 && from != S11 && from != S12) return;
  if (!takeCopySurface(m)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  // The target keeps track of whether the aux may be used: S10 when it may, S13 when it is out of
  // use.
  begin(m, from == S11 || from == S12 ? S13 : S10);
  // The main surface is made whole before makeCopy, by drawing the record or by resolving the fast
  // clear. With the two steps swapped the copy would miss the clear.
  if (from == S3 || from == S11) drawRecord(m, ctx, kClearPlain);
  if (from == S5) {
    m.resolveColor(ctx, kResolveFastClearData);
    endHolds(m);
  }
  makeCopy(m, ctx);
  finish(m);
}

/// Event 11 on paths 1-3: the aux stops being used; \p resolveOp makes the
/// main surface whole first.
void untrackedAccess(SurfResStateMachine& m, const SurfResEventArgs& args, int32_t resolveOp) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  // The record moves along undrawn. In S11 it can only be drawn plainly, so it no longer needs the
  // aux.
  case S3: moveTo(m, S11); return;
  case S9: moveTo(m, S12); return;
  case S10: moveTo(m, S13); return;
  // The resolve differs by path: on paths 1 and 2 only fast-clear data has to go, while on path 3
  // the surface may also be compressed and is resolved in full. The holds are returned once the
  // aux data has been used.
  case S5:
    begin(m, S12);
    m.resolveColor(ctx, resolveOp);
    endHolds(m);
    finish(m);
    return;
  case S7:
    begin(m, S12);
    m.resolveColor(ctx, kResolveEverything);
    lifecycleOf(m).endActive();
    finish(m);
    return;
  default:
    return;
  }
}

void untrackedFastClearAux(SurfResStateMachine& m, const SurfResEventArgs& args) {
  untrackedAccess(m, args, kResolveFastClearData);
}

/// Event 12 on paths 1-3: tracked again.
void trackedAgain(SurfResStateMachine& m, const SurfResEventArgs&) {
  // No holds are taken, because S3, S9 and S10 own none on the single-sampled paths. The aux is
  // taken again by a later clear, flush or, on path 3, render target bind.
  switch (m.state) {
  case S11: moveTo(m, S3); return;
  case S12: moveTo(m, S9); return;
  case S13: moveTo(m, S10); return;
  default: return;
  }
}

/// Event 14 on paths 1-3: the holds of the state returned.
void detachSingleSampled(SurfResStateMachine& m, const SurfResEventArgs&) {
  // Nothing is resolved or drawn: pending contents are dropped with the tracking. Only S5 and S7
  // own holds, and an unreturned one would keep the aux surface counted as in use.
  switch (m.state) {
  case S0: return;
  case S5:
    begin(m, S0);
    endHolds(m);
    finish(m);
    return;
  case S7:
    begin(m, S0);
    lifecycleOf(m).endActive();
    finish(m);
    return;
  default:
    moveTo(m, S0);
    return;
  }
}

// --- Path 3: lossless compression. ---

/// The flush of state 3 on path 3: the aux is taken either way; fast
/// (-> 5) or drawn compressed (-> 7).
int32_t losslessFlushTarget(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  return recordIsFast(m, ctx) ? S5 : S7;
}
void flushToLossless(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t target) {
  // Both outcomes, S5 and S7, own an active hold, so it is taken before the choice. Only the fast
  // one adds a pending-clear hold.
  lifecycleOf(m).beginActive();
  if (target == S5) {
    lifecycleOf(m).beginPendingClear(m.lazyClearValue);
    drawRecord(m, ctx, kClearFast);
  } else {
    drawRecord(m, ctx, kClearPlain);
  }
}

void clearLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!isClearEvent(args)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case S3: {
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.coversAll()) {
      record(m, c);
      return;
    }
    begin(m, losslessFlushTarget(m, ctx));
    flushToLossless(m, ctx, m.targetState);
    drawClear(m, ctx, kClearPlain, c);
    finish(m);
    return;
  }
  case S5: {
    const ColorClear c = colorClearOf(m, args, true, true);
    // The record replaces both the compressed data and the fast clear, and S3 owns no hold on this
    // path, so both are returned.
    if (c.deferrable) {
      begin(m, S3);
      record(m, c);
      endHolds(m);
      finish(m);
      return;
    }
    bool differs = false;
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, true, &differs)) {
      // Only the pending-clear hold is exchanged to bring in the new value. The active hold stays,
      // as the surface remains in its aux throughout.
      if (differs) {
        lifecycleOf(m).endPendingClear();
        lifecycleOf(m).beginPendingClear(c.value);
      }
      drawClear(m, ctx, kClearFast, c);
      return;
    }
    // Any part of the old image that survives, outside the rectangle or in a masked channel, may
    // still be fast-cleared data. The machine therefore stays in S5 with both holds.
    if (!c.coversAll()) {
      drawClear(m, ctx, kClearPlain, c);
      return;
    }
    // The whole image is replaced by a colour that cannot be fast, so the pending clear is given
    // up without a resolve. The active hold is kept for S7.
    begin(m, S7);
    lifecycleOf(m).endPendingClear();
    drawClear(m, ctx, kClearPlain, c);
    finish(m);
    return;
  }
  case S7: {
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.deferrable) {
      begin(m, S3);
      record(m, c);
      lifecycleOf(m).endActive();
      finish(m);
      return;
    }
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, false, nullptr)) {
      begin(m, S5);
      // S7 already owns the active hold, so only the pending-clear one is added; startFastClear
      // would count the machine twice.
      lifecycleOf(m).beginPendingClear(c.value);
      drawClear(m, ctx, kClearFast, c);
      finish(m);
      return;
    }
    drawClear(m, ctx, kClearPlain, c);
    return;
  }
  case S9:
  case S10: {
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.deferrable) {
      begin(m, S3);
      record(m, c);
      finish(m);
      return;
    }
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, false, nullptr)) {
      begin(m, S5);
      startFastClear(m, ctx, c);
      finish(m);
      return;
    }
    // Unlike on paths 1 and 2, a plain clear also takes the aux into use: the hold comes before
    // the draw and the state becomes S7.
    begin(m, S7);
    lifecycleOf(m).beginActive();
    drawClear(m, ctx, kClearPlain, c);
    finish(m);
    return;
  }
  case S11:
  case S12:
    clearWithoutAux(m, args, true);
    return;
  case S13: {
    // Unlike the other families, a recorded clear here leaves the copy
    // surface marked as it was.
    const ColorClear c = colorClearOf(m, args, true, true);
    if (c.deferrable) {
      begin(m, S11);
      record(m, c);
      finish(m);
      return;
    }
    begin(m, S12);
    drawClear(m, ctx, kClearPlain, c);
    markCopyEmpty(m);
    finish(m);
    return;
  }
  default:
    return;
  }
}

/// Event 5 on path 3: the record is flushed.
void flushLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  if (m.state == S3) {
    begin(m, losslessFlushTarget(m, ctx));
    flushToLossless(m, ctx, m.targetState);
    finish(m);
  } else if (m.state == S11) {
    flushNoAux(m, args);
  }
}

/// Event 3 on path 3: rendering keeps the aux from here on.
void bindLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  // The contents are already in the main surface, so nothing is drawn or resolved. Taking the
  // active hold is what moves the surface to S7; the remaining states are handled as for event 5.
  if (m.state == S9 || m.state == S10) {
    begin(m, S7);
    lifecycleOf(m).beginActive();
    finish(m);
    return;
  }
  flushLossless(m, args);
}

/// Event 6 on path 3: sampled without aux, the data stays compressed.
void sampleWithoutAuxLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case S3:
    // The record is drawn plainly without asking whether it could be fast, since fast-clear data
    // would have to be resolved again for this access.
    begin(m, S7);
    lifecycleOf(m).beginActive();
    drawRecord(m, ctx, kClearPlain);
    finish(m);
    return;
  case S5:
    begin(m, S7);
    // Only the fast-clear data is resolved, so the surface stays compressed and the active hold is
    // kept. This is the difference from plainLossless, which resolves everything and ends in S9.
    m.resolveColor(ctx, kResolveFastClearData);
    lifecycleOf(m).endPendingClear();
    finish(m);
    return;
  case S11:
    flushNoAux(m, args);
    return;
  default:
    return;
  }
}

/// Events 7, the first table's 9 and 10 on path 3: resolved in full.
void plainLossless(SurfResStateMachine& m, const SurfaceAccessContext& ctx, bool skipRecord) {
  // skipRecord matters only in S11. In S3 the record is drawn, and in S5 and S7 the surface is
  // resolved, even when the access overwrites everything. S9, S10, S12 and S13 are already plain
  // and are left alone.
  switch (m.state) {
  case S3:
    begin(m, S9);
    drawRecord(m, ctx, kClearPlain);
    finish(m);
    return;
  case S5:
    begin(m, S9);
    m.resolveColor(ctx, kResolveEverything);
    endHolds(m);
    finish(m);
    return;
  case S7:
    begin(m, S9);
    m.resolveColor(ctx, kResolveEverything);
    lifecycleOf(m).endActive();
    finish(m);
    return;
  case S11:
    begin(m, S12);
    if (!skipRecord) drawRecord(m, ctx, kClearPlain);
    finish(m);
    return;
  default:
    return;
  }
}

void readLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  plainLossless(m, pathAccessOf(args), wholeOverwrite(args));
}

void plainAccessLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  plainLossless(m, pathAccessOf(args), false);
}

void readWriteCopyLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const int32_t from = m.state;
  // S10 and S13 are missing because they already have a matching copy.
  if (from != S3 && from != S5 && from != S7 && from != S9 && from != S11 && from != S12) return;
  if (!takeCopySurface(m)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  begin(m, from == S11 || from == S12 ? S13 : S10);
  if (from == S3 || from == S11) drawRecord(m, ctx, kClearPlain);
  // The compressed or fast-cleared data is resolved before the holds are returned and before the
  // copy is made, so that the copy gets the finished image. S9 and S12 need neither step.
  if (from == S5 || from == S7) m.resolveColor(ctx, kResolveEverything);
  if (from == S5) endHolds(m);
  if (from == S7) lifecycleOf(m).endActive();
  makeCopy(m, ctx);
  finish(m);
}

void untrackedLossless(SurfResStateMachine& m, const SurfResEventArgs& args) {
  untrackedAccess(m, args, kResolveEverything);
}

// --- Path 4: multisampled. ---

/// The flush of state 3 on path 4: a pending-clear hold when the record
/// is fast (-> 5), else drawn (-> 7); the active hold is already held.
void flushMultisample(SurfResStateMachine& m, const SurfaceAccessContext& ctx, bool fast) {
  // The caller makes the fast test before begin and passes the result, because the same answer
  // also selects the target state. No active hold is taken: on this path S3 already owns one, and
  // a second would not be returned.
  if (fast) {
    lifecycleOf(m).beginPendingClear(m.lazyClearValue);
    drawRecord(m, ctx, kClearFast);
  } else {
    drawRecord(m, ctx, kClearPlain);
  }
}

/// The copy surface taken over from its holder and filled from this
/// subresource.
void copyIntoMultisampleCopy(SurfResStateMachine& m, const SurfaceAccessContext& ctx) {
  // The take-over must come before makeCopy. It sends event 13 to the former holder, whose handler
  // marks the copy surface empty; done later, that would wipe out the mark for this machine's
  // image.
  copyOf(m).takeOver(&m);
  makeCopy(m, ctx);
}

void clearMultisample(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (!isClearEvent(args)) return;
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  const int32_t from = m.state;
  switch (from) {
  case S3: {
    const ColorClear c = colorClearOf(m, args, false, true);
    if (c.coversAll()) {
      record(m, c);
      return;
    }
    const bool fast = recordIsFast(m, ctx);
    // The partial clear follows the record and is drawn plainly on either target. The active hold
    // passes from S3 to S5 or S7 unchanged.
    begin(m, fast ? S5 : S7);
    flushMultisample(m, ctx, fast);
    drawClear(m, ctx, kClearPlain, c);
    finish(m);
    return;
  }
  case S5:
  case S6: {
    const ColorClear c = colorClearOf(m, args, false, true);
    // Only the pending-clear hold is returned, as S3 keeps its active hold on this path. From S6
    // the copy is also marked empty, since it shows the image from before the clear.
    if (c.deferrable) {
      begin(m, S3);
      if (from == S6) {
        lifecycleOf(m).endPendingClear();
        record(m, c);
        markCopyEmpty(m);
      } else {
        record(m, c);
        lifecycleOf(m).endPendingClear();
      }
      finish(m);
      return;
    }
    bool differs = false;
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, true, &differs)) {
      // All three outcomes leave S6, because the main surface changes. A fast clear or a partial
      // plain one ends in S5 with the pending hold kept, while a whole plain clear drops the
      // pending value and ends in S7.
      begin(m, S5);
      // The old hold must go first, since beginPendingClear would otherwise keep the earlier
      // value. The test lets a different value through only when this machine is the sole holder.
      if (differs) {
        lifecycleOf(m).endPendingClear();
        lifecycleOf(m).beginPendingClear(c.value);
      }
      drawClear(m, ctx, kClearFast, c);
    } else if (c.coversAll()) {
      begin(m, S7);
      lifecycleOf(m).endPendingClear();
      drawClear(m, ctx, kClearPlain, c);
    } else {
      begin(m, S5);
      drawClear(m, ctx, kClearPlain, c);
    }
    if (from == S6) markCopyEmpty(m);
    finish(m);
    return;
  }
  case S7:
  case S8: {
    const ColorClear c = colorClearOf(m, args, false, true);
    if (c.deferrable) {
      begin(m, S3);
      record(m, c);
      if (from == S8) markCopyEmpty(m);
      finish(m);
      return;
    }
    if (fastClearAllowed(m, ctx, c.area.covers, c.value, c.mask, false, nullptr)) {
      begin(m, S5);
      // S7 and S8 already own the active hold, so the move to S5 adds just the pending-clear one.
      // The value either starts a new pending clear or equals the one other subresources hold.
      lifecycleOf(m).beginPendingClear(c.value);
      drawClear(m, ctx, kClearFast, c);
    } else {
      begin(m, S7);
      drawClear(m, ctx, kClearPlain, c);
    }
    markCopyEmpty(m);
    finish(m);
    return;
  }
  case S11: {
    const ColorClear c = colorClearOf(m, args, false, true);
    if (c.coversAll()) {
      record(m, c);
      return;
    }
    begin(m, S12);
    // As in the other families, the old record is drawn first, so that texels and channels the new
    // clear leaves out still get the recorded colour.
    drawRecord(m, ctx, kClearPlain);
    drawClear(m, ctx, kClearPlain, c);
    markCopyEmpty(m);
    finish(m);
    return;
  }
  case S12:
  case S13: {
    const ColorClear c = colorClearOf(m, args, false, true);
    begin(m, c.deferrable ? S11 : S12);
    if (c.deferrable)
      record(m, c);
    else
      drawClear(m, ctx, kClearPlain, c);
    markCopyEmpty(m);
    finish(m);
    return;
  }
  default:
    return;
  }
}

/// Events 3 and 5 on path 4: the record is drawn.
void flushRecordMultisample(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  if (m.state == S3) {
    // The test runs before flushMultisample takes this machine's pending-clear hold, so it sees
    // only the clears of other subresources.
    const bool fast = recordIsFast(m, ctx);
    begin(m, fast ? S5 : S7);
    flushMultisample(m, ctx, fast);
  } else if (m.state == S11) {
    begin(m, S12);
    drawRecord(m, ctx, kClearPlain);
  } else {
    return;
  }
  markCopyEmpty(m);
  finish(m);
}

/// Event 4 and event 13 on path 4: the copy no longer holds this
/// subresource.
void leaveCopyMultisample(SurfResStateMachine& m, const SurfResEventArgs&) {
  // Each target owns the same lifecycle holds as the state it replaces: S6 and S5 both kinds, S8
  // and S7 the active one, S13 and S12 none. Only the copy's mark changes, and no pixels are
  // moved.
  int32_t target;
  switch (m.state) {
  case S6: target = S5; break;
  case S8: target = S7; break;
  case S13: target = S12; break;
  default: return;
  }
  begin(m, target);
  markCopyEmpty(m);
  finish(m);
}

/// Events 7 (without wholeOverwrite), 9 and 10 on path 4: the copy
/// surface takes the subresource's image; \p lazyNoAuxTarget is where
/// state 11 ends.
void copyForAccessMultisample(SurfResStateMachine& m, const SurfaceAccessContext& ctx, int32_t lazyNoAuxTarget) {
  switch (m.state) {
  case S3: {
    const bool fast = recordIsFast(m, ctx);
    begin(m, fast ? S6 : S8);
    // The former holder is told before anything is drawn, and its handler marks the copy empty.
    // makeCopy comes last, so the copy includes the recorded clear and the holding mark stays.
    copyOf(m).takeOver(&m);
    flushMultisample(m, ctx, fast);
    makeCopy(m, ctx);
    finish(m);
    return;
  }
  case S5:
  case S7:
  case S12:
    // Each state moves to its twin with a copy. The main surface stays compressed or fast-cleared,
    // so no hold changes hands and nothing is decompressed in place.
    begin(m, m.state == S5 ? S6 : m.state == S7 ? S8 : S13);
    copyIntoMultisampleCopy(m, ctx);
    finish(m);
    return;
  case S11:
    begin(m, lazyNoAuxTarget);
    drawRecord(m, ctx, kClearPlain);
    copyIntoMultisampleCopy(m, ctx);
    finish(m);
    return;
  default:
    return;
  }
}

void readMultisample(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != S3 && m.state != S5 && m.state != S7 && m.state != S11 && m.state != S12) return;
  // The order of the two tests matters: the copy surface is acquired even when the access
  // overwrites everything. In that case the old image is not copied into it and the state stays;
  // overwriteMultisample brings the new contents back on event 8.
  if (!takeCopySurface(m) || wholeOverwrite(args)) return;
  copyForAccessMultisample(m, pathAccessOf(args), S12);
}

void readWriteMultisample(SurfResStateMachine& m, const SurfResEventArgs& args) {
  if (m.state != S3 && m.state != S5 && m.state != S7 && m.state != S11 && m.state != S12) return;
  if (!takeCopySurface(m)) return;
  copyForAccessMultisample(m, pathAccessOf(args), S13);
}

/// Event 8 on path 4: the new contents are in the copy surface and go
/// back into the main surface.
void overwriteMultisample(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  switch (m.state) {
  case S6:
  case S8:
  case S13:
    // This machine already has the copy, so the state stays and the copy surface still matches the
    // main one afterwards.
    m.copyColorFromCopySurface(ctx);
    return;
  case S3:
  case S5:
  case S7:
  case S11:
  case S12: {
    const int32_t from = m.state;
    // The copy surface now holds this subresource's newest image, so a record in S3 or S11 is
    // dropped undrawn. S3, S5 and S7 end in S8 with the active hold they had; S11 and S12 end in
    // S13 without one.
    begin(m, from == S11 || from == S12 ? S13 : S8);
    // Event 13 makes the former holder mark the surface empty, so it has to be sent before
    // markHolding below.
    copyOf(m).takeOver(&m);
    // The new contents replace the fast-cleared ones, and S8 owns no pending-clear hold.
    if (from == S5) lifecycleOf(m).endPendingClear();
    m.copyColorFromCopySurface(ctx);
    copyOf(m).markHolding();
    copyOf(m).holder = &m;
    finish(m);
    return;
  }
  default:
    return;
  }
}

/// Event 11 on path 4: compressed data decompressed in place, the holds
/// returned.
void untrackedMultisample(SurfResStateMachine& m, const SurfResEventArgs& args) {
  const SurfaceAccessContext& ctx = pathAccessOf(args);
  const int32_t from = m.state;
  switch (from) {
  case S3:
  case S8:
    // A record in S3 goes on to S11 undrawn; nothing is decompressed for it, and only the active
    // hold is returned.
    begin(m, from == S3 ? S11 : S13);
    lifecycleOf(m).endActive();
    finish(m);
    return;
  case S5:
  case S6:
    begin(m, from == S5 ? S12 : S13);
    // The decompression needs the compression surface and the pending clear, so both holds are
    // returned only afterwards.
    m.decompressMsaaColor(ctx);
    endHolds(m);
    finish(m);
    return;
  case S7:
    begin(m, S12);
    m.decompressMsaaColor(ctx);
    lifecycleOf(m).endActive();
    finish(m);
    return;
  default:
    return;
  }
}

/// Event 12 on path 4: the compression surface is in use again.
void trackedAgainMultisample(SurfResStateMachine& m, const SurfResEventArgs&) {
  // Takes back the active hold that untrackedMultisample returned, since S3, S7 and S8 each own
  // one. The single-sampled trackedAgain takes none, because its target states own none.
  int32_t target;
  switch (m.state) {
  case S11: target = S3; break;
  case S12: target = S7; break;
  case S13: target = S8; break;
  default: return;
  }
  begin(m, target);
  lifecycleOf(m).beginActive();
  finish(m);
}

// Returns exactly the holds the old state owns, the pending-clear one first so that the lifecycle
// can go idle on the last active one. S11 to S13 own none. Records and compressed data are dropped
// without a draw or a decompression.
void detachMultisample(SurfResStateMachine& m, const SurfResEventArgs&) {
  const int32_t from = m.state;
  if (from == S0) return;
  begin(m, S0);
  if (from == S5 || from == S6) lifecycleOf(m).endPendingClear();
  if (from == S3 || from == S5 || from == S6 || from == S7 || from == S8) lifecycleOf(m).endActive();
  if (from == S6 || from == S8) markCopyEmpty(m);
  finish(m);
}

// --- The tables. ---

constexpr uint32_t E2 = kSurfResClear, E3 = kSurfResBindRenderTarget, E4 = kSurfResRender,
                   E5 = kSurfResSampleWithAux, E6 = kSurfResSampleWithoutAux, E7 = kSurfResRead,
                   E8 = kSurfResOverwrite, E9 = kSurfResReadWrite, E10 = kSurfResPresent,
                   E11 = kSurfResExternalAccess, E12 = kSurfResExternalChange, E13 = kSurfResCopyTakenOver,
                   E14 = kSurfResDetach;

/// Masks by state 0-14.
constexpr SurfResTransitionTable masksOf(uint32_t s3, uint32_t s5, uint32_t s6, uint32_t s7, uint32_t s8,
                                         uint32_t s9, uint32_t s10, uint32_t s11, uint32_t s12, uint32_t s13) {
  // The position in the array is the state number. States 0, 1, 2, 4 and 14 get an empty mask, so
  // no event is listed for them, detach in S0 included.
  return SurfResTransitionTable{{0, 0, 0, s3, 0, s5, s6, s7, s8, s9, s10, s11, s12, s13, 0}};
}

// S3 and S11 list the same events except for one: S3 can be taken out of aux use (E11), S11 can be
// brought back (E12). The multisampled path has its own lists.
constexpr uint32_t kLazyRecordedMask = events(E2, E3, E5, E6, E7, E9, E10, E11, E14);
constexpr uint32_t kLazyNoAuxMask = events(E2, E3, E5, E6, E7, E9, E10, E12, E14);
constexpr uint32_t kCopyNoAuxMask = events(E2, E4, E8, E12, E14);

constexpr SurfResTransitionTable kNoAuxMasks =
    masksOf(0, 0, 0, 0, 0, 0, 0, events(E2, E3, E5, E6, E7, E9, E10, E14), events(E2, E14),
            events(E2, E4, E8, E14));
// Differs from the first table only by E9 in S12: a plain surface needs no work for a read-write
// access unless a copy has to be made. The copying tables of the other two families add E9 to S9
// and S12 for the same reason.
constexpr SurfResTransitionTable kNoAuxCopyingMasks =
    masksOf(0, 0, 0, 0, 0, 0, 0, events(E2, E3, E5, E6, E7, E9, E10, E14), events(E2, E9, E14),
            events(E2, E4, E8, E14));

constexpr SurfResTransitionTable kFastClearMasks =
    masksOf(kLazyRecordedMask, events(E2, E6, E7, E9, E10, E11, E14), 0, 0, 0, events(E2, E11, E14),
            events(E2, E4, E8, E11, E14), kLazyNoAuxMask, events(E2, E12, E14), kCopyNoAuxMask);
constexpr SurfResTransitionTable kFastClearCopyingMasks =
    masksOf(kLazyRecordedMask, events(E2, E6, E7, E9, E10, E11, E14), 0, 0, 0, events(E2, E9, E11, E14),
            events(E2, E4, E8, E11, E14), kLazyNoAuxMask, events(E2, E9, E12, E14), kCopyNoAuxMask);

// S7 lacks E6, as sampling without aux leaves compressed data as it is. S9 and S10 list E3,
// because binding as a render target moves them to S7.
constexpr SurfResTransitionTable kLosslessMasks =
    masksOf(kLazyRecordedMask, events(E2, E6, E7, E9, E10, E11, E14), 0, events(E2, E7, E9, E10, E11, E14), 0,
            events(E2, E3, E11, E14), events(E2, E3, E4, E8, E11, E14), kLazyNoAuxMask, events(E2, E12, E14),
            kCopyNoAuxMask);
constexpr SurfResTransitionTable kLosslessCopyingMasks =
    masksOf(kLazyRecordedMask, events(E2, E6, E7, E9, E10, E11, E14), 0, events(E2, E7, E9, E10, E11, E14), 0,
            events(E2, E3, E9, E11, E14), events(E2, E3, E4, E8, E11, E14), kLazyNoAuxMask,
            events(E2, E9, E12, E14), kCopyNoAuxMask);

// E6 appears in no state, and the matching handler entry is null. S9 and S10 are empty, as this
// path does not enter them. E13 is listed only for S6, S8 and S13, the states with a copy to lose.
constexpr SurfResTransitionTable kMultisampleMasks =
    masksOf(events(E2, E3, E5, E7, E8, E9, E10, E11, E14), events(E2, E7, E8, E9, E10, E11, E14),
            events(E2, E4, E8, E11, E13, E14), events(E2, E7, E8, E9, E10, E11, E14),
            events(E2, E4, E8, E11, E13, E14), 0, 0, events(E2, E3, E5, E7, E8, E9, E10, E12, E14),
            events(E2, E7, E8, E9, E10, E12, E14), events(E2, E4, E8, E12, E13, E14));

/// A handler table from its entries 0-14.
struct HandlerEntries {
  // The order of the members is the event number, 0 to 14, and the entry lists below are filled by
  // position. A handler added or moved out of order would answer the wrong event. handlersOf adds
  // a null sixteenth entry.
  SurfResHandler entered, left, clear, bind, rendered, sampleWithAux, sampleWithoutAux, read, overwritten,
      readWrite, presented, untracked, changedOutside, takenOver, detach;
};
constexpr SurfResHandlerTable handlersOf(const HandlerEntries& e) {
  return SurfResHandlerTable{{e.entered, e.left, e.clear, e.bind, e.rendered, e.sampleWithAux, e.sampleWithoutAux,
                              e.read, e.overwritten, e.readWrite, e.presented, e.untracked, e.changedOutside,
                              e.takenOver, e.detach, nullptr}};
}

// Events 11 to 13 have no handler: there is no aux to stop or resume using, and no state of this
// table lists them.
constexpr HandlerEntries kNoAuxEntries = {nullptr,         nullptr,    clearNoAux, flushNoAux, writtenAfterCopy,
                                          flushNoAux,      flushNoAux, readNoAux,  writtenAfterCopy,
                                          flushNoAux,      flushNoAux, nullptr,    nullptr,
                                          nullptr,         detachHoldingNothing};
// Also serves path 2, whose table row is the same as that of path 1.
constexpr HandlerEntries kFastClearEntries = {ignorePathHook,    nullptr,           clearFastClearAux,
                                              flushFastClearAux, writtenAfterCopy,  flushFastClearAux,
                                              plainFastClearAux, readFastClearAux,  writtenAfterCopy,
                                              plainFastClearAux, plainFastClearAux, untrackedFastClearAux,
                                              trackedAgain,      nullptr,           detachSingleSampled};
// Shares trackedAgain, detachSingleSampled and writtenAfterCopy with the fast-clear family. The
// detach handler covers S7 for this list's sake, as the fast-clear family does not enter that
// state.
constexpr HandlerEntries kLosslessEntries = {ignorePathHook,      nullptr,             clearLossless,
                                             bindLossless,        writtenAfterCopy,    flushLossless,
                                             sampleWithoutAuxLossless, readLossless,   writtenAfterCopy,
                                             plainAccessLossless, plainAccessLossless, untrackedLossless,
                                             trackedAgain,        nullptr,             detachSingleSampled};
// Event 13 has a handler only in this list, the same one as event 4: in both cases the copy stops
// matching and the machine falls back to the twin state without a copy.
constexpr HandlerEntries kMultisampleEntries = {nullptr,         ignorePathHook,         clearMultisample,
                                                flushRecordMultisample, leaveCopyMultisample, flushRecordMultisample,
                                                nullptr,         readMultisample,        overwriteMultisample,
                                                readWriteMultisample, readWriteMultisample, untrackedMultisample,
                                                trackedAgainMultisample, leaveCopyMultisample, detachMultisample};

/// The second table of a single-sampled family: its event-9 entry copies.
constexpr HandlerEntries copyingOnReadWrite(HandlerEntries e, SurfResHandler readWrite) {
  // The entries are passed by value, so the first table's list stays unchanged and only event 9
  // differs in the result.
  e.readWrite = readWrite;
  return e;
}

constexpr SurfResHandlerTable kNoAuxHandlers = handlersOf(kNoAuxEntries);
constexpr SurfResHandlerTable kNoAuxCopyingHandlers =
    handlersOf(copyingOnReadWrite(kNoAuxEntries, readWriteCopyNoAux));
constexpr SurfResHandlerTable kFastClearHandlers = handlersOf(kFastClearEntries);
constexpr SurfResHandlerTable kFastClearCopyingHandlers =
    handlersOf(copyingOnReadWrite(kFastClearEntries, readWriteCopyFastClearAux));
constexpr SurfResHandlerTable kLosslessHandlers = handlersOf(kLosslessEntries);
constexpr SurfResHandlerTable kLosslessCopyingHandlers =
    handlersOf(copyingOnReadWrite(kLosslessEntries, readWriteCopyLossless));
constexpr SurfResHandlerTable kMultisampleHandlers = handlersOf(kMultisampleEntries);

/// By path 0-4, first and second tables.
constexpr SurfResPathTables kColorPathTables[5][2] = {
    {{&kNoAuxMasks, &kNoAuxHandlers}, {&kNoAuxCopyingMasks, &kNoAuxCopyingHandlers}},
    {{&kFastClearMasks, &kFastClearHandlers}, {&kFastClearCopyingMasks, &kFastClearCopyingHandlers}},
    {{&kFastClearMasks, &kFastClearHandlers}, {&kFastClearCopyingMasks, &kFastClearCopyingHandlers}},
    {{&kLosslessMasks, &kLosslessHandlers}, {&kLosslessCopyingMasks, &kLosslessCopyingHandlers}},
    {{&kMultisampleMasks, &kMultisampleHandlers}, {&kMultisampleMasks, &kMultisampleHandlers}},
};

} // namespace colorpaths

const SurfResPathTables* colorPathTables(int32_t path, uint32_t primaryKind) {
  // The check keeps the index within the five rows; a path outside the colour range gives null,
  // which the caller has to expect.
  if (path < 0 || path > kSurfResPathMultisampleColor) return nullptr;
  // A nonzero primary kind selects the second tables, in which a read-write access works on a
  // copy. On path 4 both columns are the same, since that family copies for such accesses anyway.
  return &colorpaths::kColorPathTables[path][primaryKind != 0 ? 1 : 0];
}

} // namespace qa
