// The depth and stencil path families: every transition of paths 5-10
// against a recording double of the aux actions, with the aux lifecycle's
// holds and the copy surface followed; the subscriptions of each state;
// the stencil render surface a stencil texture makes when its plane
// changes outside tracking.
#include "core/context/Settings.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxActions.h"
#include "hw/aux/DepthPaths.h"
#include "hw/aux/PathConventions.h"
#include "hw/aux/StencilPaths.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

// The values of the rows, by the name the recorded operations carry: the
// recorded lazy clear (R), another value (A) and the pending clear a
// fast-cleared depth machine starts with (Z). Depth and stencil differ
// between all three.
struct NamedValue {
  char name;
  double depth;
  uint8_t stencil;
};
const NamedValue kValues[] = {{'R', 0.25, 0x25}, {'A', 0.5, 0x50}, {'Z', 1.0, 0x00}};

ClearValue valueNamed(char name) {
  for (const NamedValue& v : kValues)
    if (v.name == name) return ClearValue{{0, 0, 0, 0}, v.depth, v.stencil, kClearValueFloat, 0};
  return ClearValue{{0, 0, 0, 0}, -7.0, 0xEE, kClearValueFloat, 0};
}
char depthName(double depth) {
  for (const NamedValue& v : kValues)
    if (v.depth == depth) return v.name;
  return '?';
}
char stencilName(uint8_t stencil) {
  for (const NamedValue& v : kValues)
    if (v.stencil == stencil) return v.name;
  return '?';
}

// --- The recording double of the actions' operations. ---

SurfRes* watched = nullptr;
std::vector<std::string> recorded;

/// "<operation>@<active holds>/<pending-clear holds>" at the time of the
/// call.
void note(std::string what) {
  what += "@" + std::to_string(watched->lifecycle.activeCount) + "/" +
          std::to_string(watched->lifecycle.pendingClearCount);
  recorded.push_back(what);
}

int32_t recordDepthClear(const SurfaceAccessContext&, int32_t mode, const SurfResRect&, const ClearValue& value,
                         const DepthAuxOperands&, const SurfaceState*) {
  note(std::string(mode == 0 ? "fast " : "plain ") + depthName(value.depth));
  return 0;
}
int32_t recordDepthResolve(const SurfaceAccessContext&, GpuResource*, GpuResource*, const DepthBufferCommand*,
                           const ClearParamsCommand*, bool hizResolve) {
  note(hizResolve ? "resolve hiz" : "resolve depth");
  return 0;
}
int32_t recordStencilClear(const SurfaceAccessContext&, const SurfResRect&, const StencilAuxOperands&,
                           double value) {
  note(std::string("stencil ") + stencilName(uint8_t(value)));
  return 0;
}
/// The colour clear of a stencil texture's plane: value type, first
/// channel and channel mask.
int32_t recordPlaneFill(const SurfaceAccessContext&, const SurfResRect*, const ClearValue& value, uint32_t mask, bool,
                        const SurfaceState&, GpuResource*, GpuResource*) {
  note("plane " + std::to_string(value.valueType) + ":" + std::to_string(value.color[0]) + "," +
       std::to_string(value.color[1] | value.color[2] | value.color[3]) + "/" + std::to_string(mask));
  return 0;
}
int32_t recordCopy(const SurfaceAccessContext&, AuxBlit kind, const AuxBlitOperands&) {
  switch (kind) {
  case AuxBlit::Shader55: note("depth to copy"); break;
  case AuxBlit::LevelShader8: note("depth from copy"); break;
  case AuxBlit::StencilToCopy: note("stencil to copy"); break;
  case AuxBlit::StencilFromCopy: note("stencil from copy"); break;
  case AuxBlit::StencilFromTexture: note("texture to stencil"); break;
  case AuxBlit::StencilToTexture: note("stencil to texture"); break;
  default: note("other blit"); break;
  }
  return 0;
}
constexpr AuxActionServices kRecordingServices = {nullptr, recordPlaneFill, nullptr, recordDepthResolve,
                                                  recordDepthClear, recordStencilClear, recordCopy};

/// The copy surface and the HiZ surface: resources without memory.
LinearBufferResource copySurface;
LinearBufferResource hizSurface;
bool refuseCopy = false;
GpuResource* copyAt(SurfRes&, uint32_t) { return refuseCopy ? nullptr : &copySurface; }
void keepCopyAt(GpuResource*) {}

/// The stencil surfaces a texture tracking asks for.
LinearBufferResource stencilSurface;
bool refuseStencilSurface = false;
int stencilSurfacesAsked = 0;
GpuResource* stencilSurfaceFor(SurfRes&) {
  ++stencilSurfacesAsked;
  return refuseStencilSurface ? nullptr : &stencilSurface;
}
constexpr AuxSurfaceAllocator kRowAllocator = {nullptr, nullptr, nullptr,   nullptr,          nullptr,
                                               copyAt,  keepCopyAt, stencilSurfaceFor, nullptr};

constexpr PixelFormatFields kDepth24 = {GL_DEPTH_COMPONENT, GL_UNSIGNED_NORMALIZED, 0, 0, 0, 0, 24, 24, 0, 0, 0, 0};

enum class Clear { None, Cover, Partial };

// Row flags.
constexpr uint32_t kLazyOn = 1;           // the family's lazy-clear setting 1
constexpr uint32_t kWholeRead = 2;        // event 7 with wholeOverwrite
constexpr uint32_t kNoHiz = 4;            // no HiZ allocation: no join test passes
constexpr uint32_t kEmptyRecord = 8;      // the record's rectangle is empty: it never joins
constexpr uint32_t kRecordIsPending = 16; // the record's value is the pending clear's (Z)
constexpr uint32_t kCopyRefused = 32;     // the copy surface cannot be allocated
constexpr uint32_t kCopyHeldByOther = 64; // another machine's image is in the copy surface
constexpr uint32_t kCopyHeld = 128;       // this machine's image is in the copy surface
constexpr uint32_t kRecordsClear = 256;   // the clear becomes the record
constexpr uint32_t kUnsubscribed = 512;   // the state does not subscribe to the event
constexpr uint32_t kWithCompanion = 1024; // the clear has a companion
constexpr int32_t kAnyState = -9;

struct PathRow {
  int32_t path;
  int32_t from;
  uint32_t event;
  Clear clear;
  char value;
  int32_t to;
  const char* ops;
  uint32_t active, pending;
  uint32_t flags = 0;
  /// The copy machine's state afterwards; when it is 2 the holder is this
  /// machine (another one when it held the copy; none on the stencil
  /// paths).
  int32_t copyAfter = kAnyState;
  /// The pending clear's value afterwards ('-': not checked).
  char pendingAfter = '-';
};

/// The holds a depth state keeps, from the family's state table.
std::pair<uint32_t, uint32_t> depthHoldsOf(int32_t path, int32_t state) {
  if (path > 6) return {0, 0};
  if (state == 4 || state == 5) return {1, 1};
  if (state == 3 || state == 7 || state == 9) return {1, 0};
  return {0, 0};
}

std::string joinedOps() {
  std::string out;
  for (const std::string& p : recorded) out += (out.empty() ? "" : "; ") + p;
  return out;
}

class DepthStencilPaths : public ::testing::Test {
protected:
  void SetUp() override {
    loadSettings();
    recorded.clear();
    refuseCopy = refuseStencilSurface = false;
    stencilSurfacesAsked = 0;
    watched = &surfRes;
    surfRes.format = &kDepth24;
    surfRes.actionServices = &kRecordingServices;
    surfRes.copyMachine.allocator = &kRowAllocator;
    surfRes.binding.levelSize[0] = {640, 480};
  }
  void TearDown() override {
    other.changeState(0);
    machine().changeState(0);
    surfRes.copyMachine.release();
    surfRes.aux.allocation = nullptr;
    surfRes.lifecycle.reset();
    surfRes.binding.primary = nullptr;
    settings().OGL_enableDepthLazyClear = 0;
    settings().OGL_enableStencilLazyClear = 0;
    watched = nullptr;
  }
  SurfResStateMachine& machine() { return surfRes.singleMachine; }

  void start(const PathRow& row) {
    settings().OGL_enableDepthLazyClear = row.flags & kLazyOn ? 1 : 0;
    settings().OGL_enableStencilLazyClear = row.flags & kLazyOn ? 1 : 0;
    surfRes.path = row.path;
    surfRes.samples = row.path == 6 || row.path == 8 || row.path == 10 ? 4 : 1;
    surfRes.aux.allocation = row.path <= 6 && !(row.flags & kNoHiz) ? &hizSurface : nullptr;
    surfRes.lifecycle.changeState(kAuxAllocated);
    const auto holds = depthHoldsOf(row.path, row.from);
    if (holds.first) surfRes.lifecycle.beginActive();
    if (holds.second) surfRes.lifecycle.beginPendingClear(valueNamed('Z'));
    surfRes.copyMachine.reset();
    machine().attach(&surfRes, row.path, row.from, surfRes.eventLists, 0, 0, 0, 0, 0);
    const SurfResRect whole{0, 0, 640, 480}, empty{0, 0, 0, 0};
    recordLazyClear(machine(), row.flags & kEmptyRecord ? empty : whole,
                    valueNamed(row.flags & kRecordIsPending ? 'Z' : 'R'), false);
    if (row.flags & (kCopyHeld | kCopyHeldByOther)) {
      if (row.flags & kCopyHeldByOther) other.attach(&surfRes, row.path, 9, surfRes.eventLists, 1, 0, 0, 0, 0);
      surfRes.copyMachine.acquire();
      surfRes.copyMachine.markHolding();
      if (row.path <= 6) surfRes.copyMachine.holder = row.flags & kCopyHeldByOther ? &other : &machine();
    }
    refuseCopy = (row.flags & kCopyRefused) != 0;
    recorded.clear();
  }

  bool send(const PathRow& row) {
    SurfResEventArgs args;
    args.ctx = &access;
    args.readFlag = row.flags & kWholeRead ? 1 : 0;
    const SurfResRect cover{0, 0, 4096, 4096}, partial{0, 0, 100, 100};
    const ClearValue value = valueNamed(row.value);
    const SurfResCompanion companion{&companionRes, 0};
    if (row.event == kSurfResClear) {
      args.rect = row.clear == Clear::Partial ? &partial : &cover;
      args.value = &value;
      if (row.flags & kWithCompanion) args.companion = &companion;
    }
    return deliverSurfResEvent(&machine(), row.event, args);
  }

  void check(const PathRow& row) {
    SCOPED_TRACE("path " + std::to_string(row.path) + ", state " + std::to_string(row.from) + ", event " +
                 std::to_string(row.event) + ", flags " + std::to_string(row.flags));
    start(row);
    EXPECT_EQ(send(row), (row.flags & kUnsubscribed) == 0);
    EXPECT_EQ(machine().state, row.to);
    EXPECT_EQ(joinedOps(), row.ops);
    EXPECT_EQ(surfRes.lifecycle.activeCount, row.active);
    EXPECT_EQ(uint32_t(surfRes.lifecycle.pendingClearCount), row.pending);
    // The lifecycle follows its holds only when they are returned clear
    // hold first: an active hold returned before the clear hold leaves it
    // active without one.
    EXPECT_EQ(surfRes.lifecycle.state, row.pending ? kAuxPendingClear : row.active ? kAuxActive : kAuxAllocated);
    const char recordName = row.path <= 6 ? depthName(machine().lazyClearValue.depth)
                                          : stencilName(machine().lazyClearValue.stencil);
    if (row.flags & kRecordsClear) {
      EXPECT_EQ(recordName, row.value);
      EXPECT_EQ(machine().lazyClearRect.width, 640);
      EXPECT_EQ(machine().lazyClearRect.height, 480);
    } else {
      EXPECT_EQ(recordName, row.flags & kRecordIsPending ? 'Z' : 'R') << "the record stays";
    }
    if (row.pendingAfter != '-') {
      EXPECT_EQ(depthName(surfRes.lifecycle.pendingClear.depth), row.pendingAfter);
    }
    if (row.copyAfter != kAnyState) {
      EXPECT_EQ(surfRes.copyMachine.state, row.copyAfter);
      if (row.copyAfter == kCopySurfaceHolding) {
        // The stencil families never name a holder.
        SurfResStateMachine* holder = row.path >= 7 ? nullptr : row.flags & kCopyHeldByOther ? &other : &machine();
        EXPECT_EQ(surfRes.copyMachine.holder, holder);
      }
    }
    TearDown();
    SetUp();
  }

  SurfRes surfRes;
  SurfRes companionRes;
  SurfResStateMachine other;
  SurfaceAccessContext access{};
};

constexpr uint32_t E2 = 2, E3 = 3, E4 = 4, E5 = 5, E6 = 6, E7 = 7, E8 = 8, E9 = 9, E10 = 10, E11 = 11, E12 = 12,
                   E14 = 14;
constexpr Clear N = Clear::None, C = Clear::Cover, P = Clear::Partial;
constexpr int32_t kEmpty = kCopySurfaceEmpty, kHolding = kCopySurfaceHolding, kAllowed = kCopySurfaceAllowed;

// Clears on both depth paths; path 6 marks the copy surface empty after
// every clear it draws, and returns the clear hold before drawing where
// path 5 returns it after.
TEST_F(DepthStencilPaths, DepthClearsJoinTheFastClearOrAreDrawn) {
  const PathRow rows[] = {
      // Undefined contents, HiZ usable.
      {5, 1, E2, C, 'A', 3, "", 1, 0, kLazyOn | kRecordsClear},
      {5, 1, E2, C, 'A', 5, "fast A@1/1", 1, 1, 0, kAnyState, 'A'},
      {5, 1, E2, C, 'A', 7, "plain A@1/0", 1, 0, kNoHiz},
      {6, 1, E2, C, 'A', 5, "fast A@1/1", 1, 1, kCopyHeld, kEmpty, 'A'},
      {6, 1, E2, C, 'A', 3, "", 1, 0, kLazyOn | kRecordsClear | kCopyHeld, kHolding},
      // Undefined, HiZ not in use.
      {5, 2, E2, C, 'A', 11, "", 0, 0, kLazyOn | kRecordsClear},
      {5, 2, E2, C, 'A', 12, "plain A@0/0", 0, 0},
      // A lazy clear recorded: a covering clear replaces it (the setting
      // off), a partial one to the recorded depth does nothing.
      {5, 3, E2, C, 'A', 3, "", 1, 0, kRecordsClear},
      {5, 3, E2, P, 'R', 3, "", 1, 0},
      {6, 3, E2, P, 'R', 3, "", 1, 0, kCopyHeld, kHolding},
      {5, 3, E2, P, 'A', 5, "fast R@1/1; plain A@1/1", 1, 1, 0, kAnyState, 'R'},
      {5, 3, E2, P, 'A', 5, "plain R@1/0; fast A@1/1", 1, 1, kEmptyRecord, kAnyState, 'A'},
      {5, 3, E2, P, 'A', 7, "plain R@1/0; plain A@1/0", 1, 0, kNoHiz},
      {6, 3, E2, P, 'A', 7, "plain R@1/0; plain A@1/0", 1, 0, kNoHiz | kCopyHeld, kEmpty},
      // A lazy clear over a fast clear (pending Z).
      {5, 4, E2, C, 'A', 4, "", 1, 1, kRecordsClear, kAnyState, 'Z'},
      {5, 4, E2, P, 'R', 4, "", 1, 1, 0, kAnyState, 'Z'},
      {5, 4, E2, P, 'A', 5, "fast Z@1/1; plain A@1/1", 1, 1, kRecordIsPending, kAnyState, 'Z'},
      {5, 4, E2, P, 'A', 5, "fast R@1/1; plain A@1/1", 1, 1, 0, kAnyState, 'R'},
      {5, 4, E2, P, 'Z', 5, "plain R@1/1; fast Z@1/1", 1, 1, kEmptyRecord, kAnyState, 'Z'},
      {5, 4, E2, P, 'A', 7, "plain R@1/1; plain A@1/1", 1, 0, kEmptyRecord},
      {6, 4, E2, P, 'A', 7, "plain R@1/1; plain A@1/0", 1, 0, kEmptyRecord | kCopyHeld, kEmpty},
      // Fast-cleared: a covering clear with lazy clears on is recorded and
      // keeps the clear hold.
      {5, 5, E2, C, 'A', 4, "", 1, 1, kLazyOn | kRecordsClear, kAnyState, 'Z'},
      {5, 5, E2, C, 'Z', 5, "fast Z@1/1", 1, 1, 0, kAnyState, 'Z'},
      {5, 5, E2, C, 'A', 5, "fast A@1/1", 1, 1, 0, kAnyState, 'A'},
      {5, 5, E2, P, 'A', 5, "plain A@1/1", 1, 1, 0, kAnyState, 'Z'},
      {5, 5, E2, C, 'A', 7, "plain A@1/1", 1, 0, kNoHiz},
      {6, 5, E2, C, 'A', 7, "plain A@1/0", 1, 0, kNoHiz | kCopyHeld, kEmpty},
      // HiZ ahead of the depth surface, and both agreeing.
      {5, 7, E2, C, 'A', 3, "", 1, 0, kLazyOn | kRecordsClear},
      {5, 7, E2, C, 'A', 5, "fast A@1/1", 1, 1, 0, kAnyState, 'A'},
      {5, 7, E2, C, 'A', 7, "plain A@1/0", 1, 0, kNoHiz},
      {5, 9, E2, C, 'A', 3, "", 1, 0, kLazyOn | kRecordsClear},
      {5, 9, E2, P, 'A', 5, "fast A@1/1", 1, 1, 0, kAnyState, 'A'},
      {5, 9, E2, C, 'A', 7, "plain A@1/0", 1, 0, kNoHiz},
      {6, 9, E2, C, 'A', 7, "plain A@1/0", 1, 0, kNoHiz | kCopyHeld, kEmpty},
      // A lazy clear without HiZ, and the plain depth surface.
      {5, 11, E2, C, 'A', 11, "", 0, 0, kRecordsClear},
      {5, 11, E2, P, 'R', 11, "", 0, 0},
      {5, 11, E2, P, 'A', 12, "plain R@0/0; plain A@0/0", 0, 0},
      {5, 12, E2, C, 'A', 11, "", 0, 0, kLazyOn | kRecordsClear},
      {5, 12, E2, P, 'A', 12, "plain A@0/0", 0, 0, kLazyOn},
      {6, 12, E2, C, 'A', 12, "plain A@0/0", 0, 0, kCopyHeld, kEmpty},
  };
  for (const PathRow& row : rows) check(row);
}

// The other events of path 5.
TEST_F(DepthStencilPaths, TheDepthPathFlushesResolvesAndRebuildsHiz) {
  const PathRow rows[] = {
      // Bind as a render target.
      {5, 1, E3, N, 0, 9, "", 1, 0},
      {5, 3, E3, N, 0, 5, "fast R@1/1", 1, 1, 0, kAnyState, 'R'},
      {5, 3, E3, N, 0, 7, "plain R@1/0", 1, 0, kNoHiz},
      {5, 4, E3, N, 0, 5, "fast R@1/1", 1, 1, 0, kAnyState, 'R'},
      {5, 4, E3, N, 0, 7, "plain R@1/1", 1, 0, kEmptyRecord},
      {5, 11, E3, N, 0, 12, "plain R@0/0", 0, 0},
      {5, 9, E3, N, 0, 9, "", 1, 0, kUnsubscribed},
      // Rendered.
      {5, 2, E4, N, 0, 12, "", 0, 0},
      {5, 9, E4, N, 0, 7, "", 1, 0},
      // Sampled with HiZ: a drawn record leaves the surfaces agreeing.
      {5, 1, E5, N, 0, 9, "", 1, 0},
      {5, 3, E5, N, 0, 5, "fast R@1/1", 1, 1},
      {5, 3, E5, N, 0, 9, "plain R@1/0", 1, 0, kNoHiz},
      {5, 4, E5, N, 0, 7, "plain R@1/1", 1, 0, kEmptyRecord},
      {5, 11, E5, N, 0, 12, "plain R@0/0", 0, 0},
      // Sampled without HiZ, read, read and written, presented.
      {5, 1, E6, N, 0, 9, "", 1, 0},
      {5, 1, E7, N, 0, 9, "", 1, 0},
      {5, 1, E7, N, 0, 9, "", 1, 0, kWholeRead},
      {5, 3, E6, N, 0, 9, "fast R@1/1; resolve depth@1/1", 1, 0},
      {5, 3, E7, N, 0, 9, "plain R@1/0; resolve depth@1/0", 1, 0, kNoHiz},
      {5, 4, E9, N, 0, 9, "fast R@1/1; resolve depth@1/1", 1, 0},
      {5, 4, E10, N, 0, 9, "plain R@1/1; resolve depth@1/1", 1, 0, kEmptyRecord},
      {5, 5, E6, N, 0, 9, "resolve depth@1/1", 1, 0},
      {5, 7, E9, N, 0, 9, "resolve depth@1/0", 1, 0},
      {5, 11, E10, N, 0, 12, "plain R@0/0", 0, 0},
      {5, 5, E7, N, 0, 5, "", 1, 1, kWholeRead},
      {5, 11, E7, N, 0, 11, "", 0, 0, kWholeRead},
      {5, 1, E9, N, 0, 1, "", 0, 0, kUnsubscribed},
      {5, 9, E7, N, 0, 9, "", 1, 0, kUnsubscribed},
      // Overwritten: HiZ rebuilt from the depth surface.
      {5, 2, E8, N, 0, 12, "", 0, 0},
      {5, 11, E8, N, 0, 12, "", 0, 0},
      {5, 3, E8, N, 0, 9, "resolve hiz@1/0", 1, 0},
      {5, 4, E8, N, 0, 9, "resolve hiz@1/1", 1, 0},
      {5, 5, E8, N, 0, 9, "resolve hiz@1/1", 1, 0},
      {5, 7, E8, N, 0, 9, "resolve hiz@1/0", 1, 0},
      {5, 9, E8, N, 0, 9, "resolve hiz@1/0", 1, 0},
      // Untracked access and back.
      {5, 1, E11, N, 0, 2, "", 0, 0},
      {5, 3, E11, N, 0, 11, "", 0, 0},
      {5, 4, E11, N, 0, 11, "", 0, 0},
      {5, 5, E11, N, 0, 12, "resolve depth@1/1", 0, 0},
      {5, 7, E11, N, 0, 12, "resolve depth@1/0", 0, 0},
      {5, 9, E11, N, 0, 12, "", 0, 0},
      {5, 2, E12, N, 0, 1, "", 0, 0},
      {5, 11, E12, N, 0, 3, "", 1, 0},
      {5, 12, E12, N, 0, 9, "resolve hiz@1/0", 1, 0},
      // Detach returns what the state holds.
      {5, 1, E14, N, 0, 0, "", 0, 0},
      {5, 3, E14, N, 0, 0, "", 0, 0},
      {5, 4, E14, N, 0, 0, "", 0, 0},
      {5, 5, E14, N, 0, 0, "", 0, 0},
      {5, 9, E14, N, 0, 0, "", 0, 0},
      {5, 12, E14, N, 0, 0, "", 0, 0},
  };
  for (const PathRow& row : rows) check(row);
}

// Path 6 adds the copy surface: reads copy the depth into it, overwrites
// copy it back.
TEST_F(DepthStencilPaths, TheMultisampleDepthPathKeepsTheCopySurface) {
  const PathRow rows[] = {
      {6, 3, E3, N, 0, 5, "fast R@1/1", 1, 1, kCopyHeld, kEmpty},
      {6, 4, E3, N, 0, 7, "plain R@1/0", 1, 0, kEmptyRecord | kCopyHeld, kEmpty},
      {6, 11, E3, N, 0, 12, "plain R@0/0", 0, 0, kCopyHeld, kEmpty},
      {6, 1, E3, N, 0, 9, "", 1, 0, kCopyHeld, kHolding},
      {6, 1, E5, N, 0, 1, "", 0, 0, kUnsubscribed},
      {6, 2, E4, N, 0, 12, "", 0, 0, kCopyHeld, kEmpty},
      {6, 9, E4, N, 0, 7, "", 1, 0, kCopyHeld, kEmpty},
      // Sampled without HiZ: a flush marks the copy empty, a resolve not.
      {6, 3, E6, N, 0, 9, "fast R@1/1; resolve depth@1/1", 1, 0, kCopyHeld, kEmpty},
      {6, 11, E6, N, 0, 12, "plain R@0/0", 0, 0, kCopyHeld, kEmpty},
      {6, 5, E6, N, 0, 9, "resolve depth@1/1", 1, 0, kCopyHeld, kHolding},
      {6, 7, E6, N, 0, 9, "resolve depth@1/0", 1, 0, kCopyHeld, kHolding},
      // Reads allocate the copy surface first and copy into it.
      {6, 1, E7, N, 0, 9, "", 1, 0, 0, kEmpty},
      {6, 1, E7, N, 0, 1, "", 0, 0, kCopyRefused, kAllowed},
      {6, 3, E7, N, 0, 9, "fast R@1/1; resolve depth@1/1; depth to copy@1/0", 1, 0, 0, kHolding},
      {6, 4, E9, N, 0, 9, "fast R@1/1; resolve depth@1/1; depth to copy@1/0", 1, 0, 0, kHolding},
      {6, 5, E10, N, 0, 9, "resolve depth@1/1; depth to copy@1/0", 1, 0, 0, kHolding},
      {6, 7, E9, N, 0, 9, "resolve depth@1/0; depth to copy@1/0", 1, 0, 0, kHolding},
      {6, 11, E7, N, 0, 12, "plain R@0/0; depth to copy@0/0", 0, 0, 0, kHolding},
      {6, 7, E7, N, 0, 7, "", 1, 0, kCopyRefused, kAllowed},
      {6, 9, E7, N, 0, 9, "depth to copy@1/0", 1, 0, 0, kHolding},
      {6, 12, E7, N, 0, 12, "depth to copy@0/0", 0, 0, 0, kHolding},
      {6, 9, E7, N, 0, 9, "", 1, 0, kCopyHeldByOther, kHolding},
      {6, 9, E7, N, 0, 9, "", 1, 0, kCopyRefused, kAllowed},
      {6, 5, E7, N, 0, 5, "", 1, 1, kWholeRead, kEmpty},
      {6, 9, E9, N, 0, 9, "", 1, 0, kUnsubscribed},
      // Overwritten: the new contents come from the copy surface.
      {6, 2, E8, N, 0, 12, "", 0, 0},
      {6, 3, E8, N, 0, 7, "depth from copy@1/0", 1, 0, kCopyHeld, kHolding},
      {6, 4, E8, N, 0, 7, "depth from copy@1/1", 1, 0, kCopyHeld, kHolding},
      {6, 5, E8, N, 0, 7, "depth from copy@1/1", 1, 0, kCopyHeld, kHolding},
      {6, 9, E8, N, 0, 7, "depth from copy@1/0", 1, 0, kCopyHeld, kHolding},
      {6, 11, E8, N, 0, 12, "depth from copy@0/0", 0, 0, kCopyHeld, kHolding},
      {6, 12, E8, N, 0, 12, "depth from copy@0/0", 0, 0, kCopyHeld, kHolding},
      // Detach: the copy empty in the states without a clear hold or
      // pending HiZ data.
      {6, 9, E14, N, 0, 0, "", 0, 0, kCopyHeld, kEmpty},
      {6, 12, E14, N, 0, 0, "", 0, 0, kCopyHeld, kEmpty},
      {6, 7, E14, N, 0, 0, "", 0, 0, kCopyHeld, kHolding},
      {6, 5, E14, N, 0, 0, "", 0, 0, kCopyHeld, kHolding},
  };
  for (const PathRow& row : rows) check(row);
}

// Paths 7 and 8: the copy surface is the stencil's second image; a clear
// with a companion is drawn by the depth machine.
TEST_F(DepthStencilPaths, StencilBuffersKeepTheirSecondImageInTheCopySurface) {
  const PathRow rows[] = {
      {7, 3, E2, C, 'A', 3, "", 0, 0, kRecordsClear},
      {7, 3, E2, C, 'A', 7, "", 0, 0, kWithCompanion | kCopyHeld, kEmpty},
      {8, 3, E2, P, 'R', 7, "stencil R@0/0", 0, 0, kWithCompanion | kCopyHeld, kEmpty},
      {7, 3, E2, P, 'R', 3, "", 0, 0, kCopyHeld, kHolding},
      {7, 3, E2, P, 'A', 7, "stencil R@0/0; stencil A@0/0", 0, 0, kCopyHeld, kEmpty},
      {7, 7, E2, C, 'A', 3, "", 0, 0, kLazyOn | kRecordsClear},
      {7, 7, E2, C, 'A', 7, "", 0, 0, kLazyOn | kWithCompanion | kCopyHeld, kEmpty},
      {7, 7, E2, P, 'A', 7, "stencil A@0/0", 0, 0, kCopyHeld, kEmpty},
      {8, 9, E2, C, 'A', 3, "", 0, 0, kLazyOn | kRecordsClear | kCopyHeld, kHolding},
      {8, 9, E2, P, 'A', 7, "stencil A@0/0", 0, 0, kLazyOn | kCopyHeld, kEmpty},
      {7, 3, E3, N, 0, 7, "stencil R@0/0", 0, 0, kCopyHeld, kEmpty},
      {7, 3, E5, N, 0, 7, "stencil R@0/0", 0, 0},
      {7, 3, E6, N, 0, 7, "stencil R@0/0", 0, 0},
      {7, 9, E4, N, 0, 7, "", 0, 0, kCopyHeld, kEmpty},
      {7, 3, E7, N, 0, 9, "stencil R@0/0; stencil to copy@0/0", 0, 0, 0, kHolding},
      {7, 7, E7, N, 0, 9, "stencil to copy@0/0", 0, 0, 0, kHolding},
      {7, 7, E7, N, 0, 7, "", 0, 0, kWholeRead, kEmpty},
      {7, 7, E7, N, 0, 7, "", 0, 0, kCopyRefused, kAllowed},
      {8, 3, E9, N, 0, 9, "stencil R@0/0; stencil to copy@0/0", 0, 0, 0, kHolding},
      {8, 7, E10, N, 0, 9, "stencil to copy@0/0", 0, 0, 0, kHolding},
      {7, 3, E8, N, 0, 9, "stencil from copy@0/0", 0, 0, kCopyHeld, kHolding},
      {7, 7, E8, N, 0, 9, "stencil from copy@0/0", 0, 0, kCopyHeld, kHolding},
      {7, 9, E8, N, 0, 9, "stencil from copy@0/0", 0, 0, kCopyHeld, kHolding},
      {7, 9, E7, N, 0, 9, "", 0, 0, kUnsubscribed},
      {7, 7, E11, N, 0, 7, "", 0, 0, kUnsubscribed},
      {7, 7, E12, N, 0, 7, "", 0, 0, kUnsubscribed},
      {7, 3, E14, N, 0, 0, "", 0, 0, kCopyHeld, kEmpty},
      {7, 7, E14, N, 0, 0, "", 0, 0, kCopyHeld, kEmpty},
      {7, 9, E14, N, 0, 0, "", 0, 0, kCopyHeld, kEmpty},
  };
  for (const PathRow& row : rows) check(row);
}

// Paths 9 and 10: the texture plane is the second image.
TEST_F(DepthStencilPaths, StencilTexturesCopyBetweenThePlaneAndTheStencilSurface) {
  const PathRow rows[] = {
      // Before a stencil surface exists the plane is cleared as a signed
      // integer colour surface, the stencil byte (0x50) its first channel.
      {9, 1, E2, P, 'A', 1, "plane 4:80,0/15@0/0", 0, 0},
      {10, 1, E2, C, 'A', 1, "plane 4:80,0/15@0/0", 0, 0, kLazyOn},
      // A record is replaced by a covering clear even with a companion.
      {9, 3, E2, C, 'A', 3, "", 0, 0, kWithCompanion | kRecordsClear},
      {9, 3, E2, P, 'R', 3, "", 0, 0, kWithCompanion},
      {9, 3, E2, P, 'A', 7, "stencil R@0/0", 0, 0, kWithCompanion | kCopyHeld, kEmpty},
      {9, 3, E2, P, 'A', 7, "stencil R@0/0; stencil A@0/0", 0, 0},
      {9, 7, E2, C, 'A', 3, "", 0, 0, kLazyOn | kRecordsClear},
      {9, 7, E2, P, 'A', 7, "stencil A@0/0", 0, 0},
      {9, 9, E2, P, 'A', 7, "stencil A@0/0", 0, 0},
      {9, 9, E2, C, 'A', 7, "", 0, 0, kLazyOn | kWithCompanion},
      // A partial clear copies the newer plane in first; a covering one
      // does not need it.
      {9, 14, E2, P, 'A', 7, "texture to stencil@0/0; stencil A@0/0", 0, 0},
      {9, 14, E2, C, 'A', 7, "stencil A@0/0", 0, 0},
      {9, 14, E2, C, 'A', 3, "", 0, 0, kLazyOn | kRecordsClear},
      {9, 3, E3, N, 0, 7, "stencil R@0/0", 0, 0},
      {10, 3, E5, N, 0, 7, "stencil R@0/0", 0, 0},
      {9, 14, E3, N, 0, 9, "texture to stencil@0/0", 0, 0},
      {9, 14, E5, N, 0, 9, "texture to stencil@0/0", 0, 0},
      {9, 9, E4, N, 0, 7, "", 0, 0},
      {9, 3, E6, N, 0, 9, "stencil R@0/0; stencil to texture@0/0", 0, 0},
      {9, 3, E7, N, 0, 9, "stencil R@0/0; stencil to texture@0/0", 0, 0},
      {9, 7, E7, N, 0, 7, "", 0, 0, kWholeRead},
      {9, 7, E9, N, 0, 9, "stencil to texture@0/0", 0, 0},
      {10, 7, E10, N, 0, 9, "stencil to texture@0/0", 0, 0},
      {9, 7, E11, N, 0, 9, "stencil to texture@0/0", 0, 0},
      // Overwritten: the new contents are in the plane; a record is
      // dropped.
      {9, 3, E8, N, 0, 9, "texture to stencil@0/0", 0, 0},
      {9, 7, E8, N, 0, 9, "texture to stencil@0/0", 0, 0},
      {9, 9, E8, N, 0, 9, "texture to stencil@0/0", 0, 0},
      {9, 14, E6, N, 0, 14, "", 0, 0, kUnsubscribed},
      {9, 1, E3, N, 0, 1, "", 0, 0, kUnsubscribed},
      {9, 1, E14, N, 0, 0, "", 0, 0},
      {9, 3, E14, N, 0, 0, "", 0, 0},
      {9, 14, E14, N, 0, 0, "", 0, 0},
  };
  for (const PathRow& row : rows) check(row);
}

// Event 12 in state 1 makes the stencil surface: a binding with one
// already creates nothing; a refused allocation leaves the machine in
// state 1 with the plane its only image, and the next change tries again.
TEST_F(DepthStencilPaths, AStencilTextureMakesItsStencilSurfaceWhenThePlaneChanges) {
  struct Case {
    bool hasPrimary;
    bool refused;
    int32_t to;
    int asked;
    bool primaryAfter;
  };
  const Case cases[] = {
      {true, false, 14, 0, true},
      {false, false, 14, 1, true},
      {false, true, 1, 1, false},
  };
  LinearBufferResource own;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hasPrimary ? "with" : "without") + " a primary" + (c.refused ? ", refused" : ""));
    const PathRow row{9, 1, E12, N, 0, c.to, "", 0, 0};
    start(row);
    surfRes.binding.primary = c.hasPrimary ? &own : nullptr;
    refuseStencilSurface = c.refused;
    const uint32_t generation = surfRes.generation;
    EXPECT_TRUE(send(row));
    EXPECT_EQ(machine().state, c.to);
    EXPECT_EQ(stencilSurfacesAsked, c.asked);
    EXPECT_EQ(surfRes.binding.primary != nullptr, c.primaryAfter);
    EXPECT_EQ(surfRes.generation != generation, c.asked == 1 && !c.refused);
    EXPECT_EQ(joinedOps(), "");
    TearDown();
    SetUp();
  }
  // Refused, then allowed.
  const PathRow row{10, 1, E12, N, 0, 1, "", 0, 0};
  start(row);
  refuseStencilSurface = true;
  send(row);
  EXPECT_EQ(machine().state, 1);
  refuseStencilSurface = false;
  EXPECT_TRUE(send(row));
  EXPECT_EQ(machine().state, 14);
  EXPECT_EQ(surfRes.binding.primary, &stencilSurface);
}

// The subscriptions of every state of paths 5-10, from the families'
// lists.
TEST(DepthStencilPathMasks, EachStateSubscribesToItsListedEvents) {
  struct Case {
    int32_t path;
    int32_t state;
    std::vector<uint32_t> events;
  };
  std::vector<Case> cases;
  for (int32_t path : {5, 6}) {
    const bool ms = path == 6;
    cases.push_back({path, 1, ms ? std::vector<uint32_t>{2, 3, 6, 7, 11, 14} : std::vector<uint32_t>{2, 3, 5, 6, 7, 11, 14}});
    cases.push_back({path, 2, {2, 4, 8, 12, 14}});
    for (int32_t s : {3, 4})
      cases.push_back({path, s, ms ? std::vector<uint32_t>{2, 3, 6, 7, 8, 9, 10, 11, 14}
                                   : std::vector<uint32_t>{2, 3, 5, 6, 7, 8, 9, 10, 11, 14}});
    for (int32_t s : {5, 7}) cases.push_back({path, s, {2, 6, 7, 8, 9, 10, 11, 14}});
    cases.push_back({path, 9, ms ? std::vector<uint32_t>{2, 4, 7, 8, 11, 14} : std::vector<uint32_t>{2, 4, 8, 11, 14}});
    cases.push_back({path, 11, ms ? std::vector<uint32_t>{2, 3, 6, 7, 8, 9, 10, 12, 14}
                                  : std::vector<uint32_t>{2, 3, 5, 6, 7, 8, 9, 10, 12, 14}});
    cases.push_back({path, 12, ms ? std::vector<uint32_t>{2, 7, 8, 12, 14} : std::vector<uint32_t>{2, 12, 14}});
  }
  for (int32_t path : {7, 8}) {
    cases.push_back({path, 3, {2, 3, 5, 6, 7, 8, 9, 10, 14}});
    cases.push_back({path, 7, {2, 7, 8, 9, 10, 14}});
    cases.push_back({path, 9, {2, 4, 8, 14}});
  }
  for (int32_t path : {9, 10}) {
    cases.push_back({path, 1, {2, 12, 14}});
    cases.push_back({path, 3, {2, 3, 5, 6, 7, 8, 9, 10, 11, 14}});
    cases.push_back({path, 7, {2, 6, 7, 8, 9, 10, 11, 14}});
    cases.push_back({path, 9, {2, 4, 8, 14}});
    cases.push_back({path, 14, {2, 3, 5, 14}});
  }
  for (int32_t path = 5; path <= 10; ++path)
    for (int32_t state = 0; state < 15; ++state) {
      SCOPED_TRACE("path " + std::to_string(path) + ", state " + std::to_string(state));
      uint32_t expected = 0;
      for (const Case& c : cases)
        if (c.path == path && c.state == state)
          for (uint32_t e : c.events) expected |= 1u << (e - 2);
      EXPECT_EQ(surfResPathTables(path, 2).masks->masks[state], expected);
    }
}

// The hook entries: entry 0 on the depth paths and entry 1 on the stencil
// paths do nothing; no family has a taken-over handler.
TEST(DepthStencilPathMasks, HookEntriesAndTheTakenOverEntry) {
  for (int32_t path = 5; path <= 10; ++path) {
    SCOPED_TRACE("path " + std::to_string(path));
    const SurfResHandlerTable& handlers = *surfResPathTables(path).handlers;
    EXPECT_EQ(handlers.entries[kSurfResEnterEntry] != nullptr, path <= 6);
    EXPECT_EQ(handlers.entries[kSurfResLeaveEntry] != nullptr, path >= 7);
    EXPECT_EQ(handlers.entries[kSurfResCopyTakenOver], nullptr);
    EXPECT_EQ(handlers.entries[kSurfResDetach] != nullptr, true);
  }
  // A machine without a path subscribes to nothing.
  for (int32_t state = 0; state < 15; ++state) EXPECT_EQ(surfResPathTables(kSurfResNoPath).masks->masks[state], 0u);
}

} // namespace
} // namespace qa
