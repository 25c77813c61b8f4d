// The colour path families: every transition of paths 0-4 against a
// recording double of the aux actions, with the aux lifecycle's holds and
// the copy surface followed; the subscriptions of each state; the shared
// conventions (the clear rectangle, value preparation, lazy records, the
// hooks that do nothing); and machines of every family made on two
// threads at once.
#include "core/context/Settings.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "hw/aux/AuxActions.h"
#include "hw/aux/AuxRules.h"
#include "hw/aux/PathConventions.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace qa {
namespace {

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

ClearValue colour(float r, float g, float b, float a) {
  return ClearValue{{bitsOf(r), bitsOf(g), bitsOf(b), bitsOf(a)}, 0.0, 0, kClearValueFloat, 0};
}

// The colours of the rows, by the name the recorded operations carry: the
// pending clear a fast-cleared machine starts with (Z), another fast-clear
// colour (O), one the restricted fast-clear test refuses (H), and the two
// recorded lazy clears, one fast (R) and one not (S).
struct NamedColour {
  char name;
  ClearValue value;
};
const NamedColour kColours[] = {
    {'Z', colour(0, 0, 0, 0)},   {'O', colour(1, 1, 1, 1)},    {'H', colour(0.5f, 0.5f, 0.5f, 0.5f)},
    {'R', colour(1, 0, 0, 1)},   {'S', colour(0.25f, 0, 0, 1)},
};
const ClearValue& named(char name) {
  for (const NamedColour& c : kColours)
    if (c.name == name) return c.value;
  return kColours[0].value;
}
char nameOf(const ClearValue* value) {
  if (!value) return '-';
  for (const NamedColour& c : kColours)
    if (std::memcmp(c.value.color, value->color, sizeof c.value.color) == 0) return c.name;
  return '?';
}

// --- The recording double of the actions' operations. ---

SurfRes* observed = nullptr;
std::vector<std::string> operations;

/// "<operation>@<active holds>/<pending-clear holds>" at the time of the
/// call, so that the order of holds and drawing shows.
void noteOperation(std::string what) {
  what += "@" + std::to_string(observed->lifecycle.activeCount) + "/" +
          std::to_string(observed->lifecycle.pendingClearCount);
  operations.push_back(what);
}
std::string maskSuffix(uint32_t mask) { return mask == 15 ? "" : "/" + std::to_string(mask); }

int32_t recordAuxOp(const SurfaceAccessContext&, uint32_t, int32_t op, const ClearValue* value, uint32_t mask,
                    const SurfaceState&, GpuResource*, GpuResource*) {
  noteOperation(op == kColorAuxFastClear ? std::string("fast ") + nameOf(value) + maskSuffix(mask)
                                         : "resolve " + std::to_string(op));
  return 0;
}
int32_t recordFill(const SurfaceAccessContext&, const SurfResRect*, const ClearValue& value, uint32_t mask, bool,
                   const SurfaceState&, GpuResource*, GpuResource*) {
  noteOperation(std::string("plain ") + nameOf(&value) + maskSuffix(mask));
  return 0;
}
int32_t recordSplit(const SurfaceAccessContext&, const ActionSplitClear&, const ClearValue& value,
                    const SurfaceState&, GpuResource*) {
  noteOperation(std::string("plain ") + nameOf(&value));
  return 0;
}
int32_t recordBlit(const SurfaceAccessContext&, AuxBlit kind, const AuxBlitOperands&) {
  switch (kind) {
  case AuxBlit::ResolveByDraw: noteOperation("decompress"); break;
  case AuxBlit::ResolveIntoCopy: noteOperation("copy to"); break;
  case AuxBlit::LevelShader5: noteOperation("copy from"); break;
  default: noteOperation("other blit"); break;
  }
  return 0;
}
constexpr AuxActionServices kRecordingActions = {recordAuxOp, recordFill, recordSplit, nullptr,
                                                 nullptr,     nullptr,    recordBlit};

/// The copy surface: an address only, never dereferenced.
alignas(8) char copyStandIn[1];
bool copyAllocationFails = false;
GpuResource* makeCopy(SurfRes&, uint32_t) {
  return copyAllocationFails ? nullptr : reinterpret_cast<GpuResource*>(copyStandIn);
}
void keepCopy(GpuResource*) {}
constexpr AuxSurfaceAllocator kCopyAllocator = {nullptr,  nullptr,  nullptr, nullptr, nullptr,
                                                 makeCopy, keepCopy, nullptr, nullptr};

constexpr PixelFormatFields kRgba8 = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 0, 0, 0};

// The clears of the rows: covering {0, 0, 4096, 4096} or partial, with
// the draw buffer's mask 15 or 7, and the colour named.
enum class Clear { None, Cover, Cover7, Partial };

// Row flags.
constexpr uint32_t kLazy = 1;          // "OGL_enableNonMsaaColorLazyClear" 1
constexpr uint32_t kWhole = 2;         // event 7 with wholeOverwrite
constexpr uint32_t kSecond = 4;        // the primary has a kind word: second tables
constexpr uint32_t kSlowRecord = 8;    // the recorded lazy clear is S, not R
constexpr uint32_t kCopyFails = 16;    // the copy surface cannot be allocated
constexpr uint32_t kCopyOther = 32;    // another machine holds the copy surface
constexpr uint32_t kRecords = 64;      // the clear is recorded as the lazy clear
constexpr uint32_t kPendingTakes = 128;  // the lifecycle's pending clear becomes the clear's value
constexpr uint32_t kNotDelivered = 256;  // the state does not subscribe to the event
constexpr uint32_t kCopyMade = 512;      // the copy surface exists, holding nothing
constexpr int32_t kNoCheck = -9;

struct Row {
  int32_t path;
  int32_t from;
  uint32_t event;
  Clear clear;
  char value;
  int32_t to;
  const char* ops;
  uint32_t active, pending;
  uint32_t flags = 0;
  /// The copy machine's state afterwards; the holder is checked to be this
  /// machine when it is 2.
  int32_t copyAfter = kNoCheck;
  /// With kCopyOther: the holder's state before and after.
  int32_t otherFrom = kNoCheck, otherAfter = kNoCheck;
};

bool isCopyState(int32_t path, int32_t state) {
  if (path == 4) return state == 6 || state == 8 || state == 13;
  return state == 10 || state == 13;
}

/// The holds a state keeps, from the families' state tables: {active,
/// pending clear}.
std::pair<uint32_t, uint32_t> holdsOf(int32_t path, int32_t state) {
  if (path == 4) {
    if (state == 5 || state == 6) return {1, 1};
    if (state == 3 || state == 7 || state == 8) return {1, 0};
    return {0, 0};
  }
  if (path == 0) return {0, 0};
  if (state == 5) return {1, 1};
  if (state == 7) return {1, 0};
  return {0, 0};
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

class ColorPaths : public ::testing::Test {
protected:
  void SetUp() override {
    loadSettings();
    operations.clear();
    copyAllocationFails = false;
    observed = &surfRes;
    surfRes.format = &kRgba8;
    surfRes.actionServices = &kRecordingActions;
    surfRes.copyMachine.allocator = &kCopyAllocator;
    surfRes.binding.levelSize[0] = {640, 480};
    surfRes.binding.levelSize[1] = {320, 240};
    access.auxCapabilityA = kAuxCapClearZeroOneOnly;
  }
  void TearDown() override {
    other.changeState(0);
    machine().changeState(0);
    surfRes.copyMachine.release();
    surfRes.lifecycle.reset();
    settings().OGL_enableNonMsaaColorLazyClear = 0;
    observed = nullptr;
  }
  SurfResStateMachine& machine() { return surfRes.singleMachine; }

  /// The machine on \p path in \p state with the holds of the state, its
  /// recorded lazy clear, and the copy surface as \p flags say.
  void start(const Row& row) {
    settings().OGL_enableNonMsaaColorLazyClear = row.flags & kLazy ? 1 : 0;
    surfRes.path = row.path;
    surfRes.samples = row.path == 4 ? 4 : 1;
    surfRes.lifecycle.auxMode = row.path == 4 ? 3 : row.path == 3 ? 8 : row.path == 0 ? 0 : 2;
    surfRes.binding.primary = row.flags & kSecond ? &primary : nullptr;
    surfRes.binding.primaryKind = row.flags & kSecond ? 2 : 0;
    surfRes.lifecycle.changeState(kAuxAllocated);
    const auto holds = holdsOf(row.path, row.from);
    if (holds.first) surfRes.lifecycle.beginActive();
    if (holds.second) surfRes.lifecycle.beginPendingClear(named('Z'));
    surfRes.copyMachine.reset();
    machine().attach(&surfRes, row.path, row.from, surfRes.eventLists, 0, 0, 0, 0, 0);
    recordLazyClear(machine(), SurfResRect{0, 0, 640, 480}, named(row.flags & kSlowRecord ? 'S' : 'R'), true);
    if (row.flags & kCopyOther) {
      other.attach(&surfRes, row.path, row.otherFrom, surfRes.eventLists, 1, 0, 0, 0, 0);
      surfRes.copyMachine.acquire();
      surfRes.copyMachine.markHolding();
      surfRes.copyMachine.holder = &other;
    } else if (row.flags & kCopyMade) {
      surfRes.copyMachine.acquire();
    } else if (isCopyState(row.path, row.from)) {
      surfRes.copyMachine.acquire();
      surfRes.copyMachine.markHolding();
      surfRes.copyMachine.holder = &machine();
    }
    copyAllocationFails = (row.flags & kCopyFails) != 0;
    operations.clear();
  }

  /// Sends the row's event to the machine; true when it was delivered.
  bool send(const Row& row) {
    SurfResEventArgs args;
    args.ctx = &access;
    args.readFlag = row.flags & kWhole ? 1 : 0;
    const SurfResRect cover{0, 0, 4096, 4096}, partial{0, 0, 100, 100};
    if (row.event == kSurfResClear) {
      args.rect = row.clear == Clear::Partial ? &partial : &cover;
      args.value = &named(row.value);
      access.drawBufferColorMasks[0] = row.clear == Clear::Cover7 ? 7 : 15;
    }
    if (row.event == kSurfResCopyTakenOver) args.taker = &other;
    return deliverSurfResEvent(&machine(), row.event, args);
  }

  void check(const Row& row) {
    SCOPED_TRACE("path " + std::to_string(row.path) + ", state " + std::to_string(row.from) + ", event " +
                 std::to_string(row.event) + (row.flags & kSecond ? ", second table" : ""));
    start(row);
    EXPECT_EQ(send(row), (row.flags & kNotDelivered) == 0);
    EXPECT_EQ(machine().state, row.to);
    EXPECT_EQ(joined(operations), row.ops);
    EXPECT_EQ(surfRes.lifecycle.activeCount, row.active);
    EXPECT_EQ(uint32_t(surfRes.lifecycle.pendingClearCount), row.pending);
    if (row.flags & kRecords) {
      EXPECT_EQ(nameOf(&machine().lazyClearValue), row.value);
      EXPECT_EQ(machine().lazyClearMask, 15u);
      EXPECT_EQ(machine().lazyClearRect.width, 640);
      EXPECT_EQ(machine().lazyClearRect.height, 480);
    } else {
      EXPECT_EQ(nameOf(&machine().lazyClearValue), row.flags & kSlowRecord ? 'S' : 'R') << "the record stays";
    }
    if (row.flags & kPendingTakes) {
      EXPECT_EQ(nameOf(&surfRes.lifecycle.pendingClear), row.value);
    }
    if (row.copyAfter != kNoCheck) {
      EXPECT_EQ(surfRes.copyMachine.state, row.copyAfter);
      if (row.copyAfter == kCopySurfaceHolding) {
        EXPECT_EQ(surfRes.copyMachine.holder, &machine());
      }
    }
    if (row.otherAfter != kNoCheck) {
      EXPECT_EQ(other.state, row.otherAfter);
    }
    TearDown();
    SetUp();
  }

  SurfRes surfRes;
  SurfResStateMachine other;
  LinearBufferResource primary;
  SurfaceAccessContext access{};
};

constexpr uint32_t E2 = 2, E3 = 3, E4 = 4, E5 = 5, E6 = 6, E7 = 7, E8 = 8, E9 = 9, E10 = 10, E11 = 11, E12 = 12,
                   E13 = 13, E14 = 14;
constexpr Clear N = Clear::None, C = Clear::Cover, C7 = Clear::Cover7, P = Clear::Partial;

// Path 0: no aux; it never takes a hold (every row ends 0/0).
TEST_F(ColorPaths, PathZeroRecordsAndFlushesLazyClearsAndCopies) {
  const Row rows[] = {
      {0, 11, E2, C, 'O', 11, "", 0, 0, kRecords},
      {0, 11, E2, P, 'O', 12, "plain R@0/0; plain O@0/0", 0, 0},
      {0, 11, E2, C7, 'O', 12, "plain R@0/0; plain O/7@0/0", 0, 0},
      {0, 12, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords},
      {0, 12, E2, C, 'O', 12, "plain O@0/0", 0, 0},
      {0, 12, E2, C7, 'O', 12, "plain O/7@0/0", 0, 0, kLazy},
      {0, 13, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords, kCopySurfaceEmpty},
      {0, 13, E2, P, 'O', 12, "plain O@0/0", 0, 0, kLazy, kCopySurfaceEmpty},
      {0, 11, E3, N, 0, 12, "plain R@0/0", 0, 0},
      {0, 11, E5, N, 0, 12, "plain R@0/0", 0, 0},
      {0, 11, E6, N, 0, 12, "plain R@0/0", 0, 0},
      {0, 11, E9, N, 0, 12, "plain R@0/0", 0, 0},
      {0, 11, E10, N, 0, 12, "plain R@0/0", 0, 0},
      {0, 11, E7, N, 0, 12, "plain R@0/0", 0, 0},
      {0, 11, E7, N, 0, 12, "", 0, 0, kWhole},
      {0, 13, E4, N, 0, 12, "", 0, 0, 0, kCopySurfaceEmpty},
      {0, 13, E8, N, 0, 12, "", 0, 0, 0, kCopySurfaceEmpty},
      {0, 12, E3, N, 0, 12, "", 0, 0, kNotDelivered},
      {0, 12, E9, N, 0, 12, "", 0, 0, kNotDelivered},
      {0, 11, E9, N, 0, 13, "plain R@0/0; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {0, 12, E9, N, 0, 13, "copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {0, 12, E9, N, 0, 12, "", 0, 0, kSecond | kCopyFails, kCopySurfaceAllowed},
      {0, 11, E14, N, 0, 0, "", 0, 0},
      {0, 12, E14, N, 0, 0, "", 0, 0},
      {0, 13, E14, N, 0, 0, "", 0, 0},
  };
  for (const Row& row : rows) check(row);
}

// Paths 1 and 2: the aux is used only while fast-cleared.
TEST_F(ColorPaths, FastClearPathsUseTheAuxOnlyWhileFastCleared) {
  const Row rows[] = {
      // Clears.
      {1, 3, E2, C, 'O', 3, "", 0, 0, kRecords},
      {1, 3, E2, P, 'O', 5, "fast R@1/1; plain O@1/1", 1, 1},
      {1, 3, E2, P, 'O', 9, "plain S@0/0; plain O@0/0", 0, 0, kSlowRecord},
      {1, 5, E2, C, 'O', 3, "", 0, 0, kLazy | kRecords},
      {1, 5, E2, C, 'Z', 5, "fast Z@1/1", 1, 1},
      {1, 5, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      // A covering clear the fast test refuses: with mask 15 the holds go
      // before the clear is drawn, with mask 7 after it.
      {1, 5, E2, C, 'H', 9, "plain H@0/0", 0, 0},
      {1, 5, E2, C7, 'O', 9, "plain O/7@1/1", 0, 0},
      {1, 5, E2, P, 'O', 5, "plain O@1/1", 1, 1},
      {1, 9, E2, C, 'O', 3, "", 0, 0, kLazy | kRecords},
      {1, 9, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      {1, 9, E2, C, 'H', 9, "plain H@0/0", 0, 0},
      {1, 10, E2, C, 'O', 3, "", 0, 0, kLazy | kRecords, kCopySurfaceHolding},
      {1, 10, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes, kCopySurfaceHolding},
      {1, 10, E2, C, 'H', 9, "plain H@0/0", 0, 0, 0, kCopySurfaceEmpty},
      {1, 11, E2, C, 'O', 11, "", 0, 0, kRecords},
      {1, 11, E2, P, 'O', 12, "plain R@0/0; plain O@0/0", 0, 0},
      {1, 12, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords},
      {1, 12, E2, C, 'O', 12, "plain O@0/0", 0, 0},
      {1, 13, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords, kCopySurfaceEmpty},
      {1, 13, E2, P, 'O', 12, "plain O@0/0", 0, 0, 0, kCopySurfaceEmpty},
      // Binding and sampling with aux flush the record.
      {1, 3, E3, N, 0, 5, "fast R@1/1", 1, 1},
      {2, 3, E5, N, 0, 9, "plain S@0/0", 0, 0, kSlowRecord},
      {1, 11, E3, N, 0, 12, "plain R@0/0", 0, 0},
      {1, 9, E3, N, 0, 9, "", 0, 0, kNotDelivered},
      // Writes after a copy.
      {1, 10, E4, N, 0, 9, "", 0, 0, 0, kCopySurfaceEmpty},
      {1, 13, E8, N, 0, 12, "", 0, 0, 0, kCopySurfaceEmpty},
      // Plain-pixel accesses: 6, 7, the first table's 9, 10.
      {1, 3, E6, N, 0, 9, "plain R@0/0", 0, 0},
      {1, 5, E6, N, 0, 9, "resolve 1@1/1", 0, 0},
      {1, 11, E6, N, 0, 12, "plain R@0/0", 0, 0},
      {1, 3, E7, N, 0, 9, "plain R@0/0", 0, 0},
      {1, 5, E7, N, 0, 9, "resolve 1@1/1", 0, 0},
      {1, 11, E7, N, 0, 12, "plain R@0/0", 0, 0},
      {1, 3, E7, N, 0, 9, "", 0, 0, kWhole},
      {1, 5, E7, N, 0, 9, "", 0, 0, kWhole},
      {1, 11, E7, N, 0, 12, "", 0, 0, kWhole},
      {2, 5, E9, N, 0, 9, "resolve 1@1/1", 0, 0},
      {1, 3, E10, N, 0, 9, "plain R@0/0", 0, 0},
      {1, 9, E9, N, 0, 9, "", 0, 0, kNotDelivered},
      // The second tables copy on event 9; a copy state does not take it.
      {2, 3, E9, N, 0, 10, "plain R@0/0; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {2, 5, E9, N, 0, 10, "resolve 1@1/1; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {2, 9, E9, N, 0, 10, "copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {2, 11, E9, N, 0, 13, "plain R@0/0; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {2, 12, E9, N, 0, 13, "copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {2, 10, E9, N, 0, 10, "", 0, 0, kSecond | kNotDelivered, kCopySurfaceHolding},
      {2, 9, E9, N, 0, 9, "", 0, 0, kSecond | kCopyFails, kCopySurfaceAllowed},
      // Untracked accesses and back.
      {1, 3, E11, N, 0, 11, "", 0, 0},
      {1, 5, E11, N, 0, 12, "resolve 1@1/1", 0, 0},
      {1, 9, E11, N, 0, 12, "", 0, 0},
      {1, 10, E11, N, 0, 13, "", 0, 0, 0, kCopySurfaceHolding},
      {1, 11, E12, N, 0, 3, "", 0, 0},
      {1, 12, E12, N, 0, 9, "", 0, 0},
      {1, 13, E12, N, 0, 10, "", 0, 0},
      // Detach returns the holds.
      {1, 5, E14, N, 0, 0, "", 0, 0},
      {1, 3, E14, N, 0, 0, "", 0, 0},
      {1, 9, E14, N, 0, 0, "", 0, 0},
      {1, 10, E14, N, 0, 0, "", 0, 0},
      {1, 11, E14, N, 0, 0, "", 0, 0},
      {1, 12, E14, N, 0, 0, "", 0, 0},
      {1, 13, E14, N, 0, 0, "", 0, 0},
  };
  for (const Row& row : rows) check(row);
}

// Path 3: lossless compression, kept from the first render.
TEST_F(ColorPaths, TheLosslessPathKeepsTheAuxUntilPlainPixelsAreNeeded) {
  const Row rows[] = {
      {3, 3, E2, C, 'O', 3, "", 0, 0, kRecords},
      {3, 3, E2, P, 'O', 5, "fast R@1/1; plain O@1/1", 1, 1},
      {3, 3, E2, P, 'O', 7, "plain S@1/0; plain O@1/0", 1, 0, kSlowRecord},
      {3, 5, E2, C, 'O', 3, "", 0, 0, kLazy | kRecords},
      {3, 5, E2, C, 'Z', 5, "fast Z@1/1", 1, 1},
      {3, 5, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      // The refused covering clear keeps the active hold.
      {3, 5, E2, C, 'H', 7, "plain H@1/0", 1, 0},
      {3, 5, E2, C7, 'O', 5, "plain O/7@1/1", 1, 1},
      {3, 5, E2, P, 'O', 5, "plain O@1/1", 1, 1},
      {3, 7, E2, C, 'O', 3, "", 0, 0, kLazy | kRecords},
      {3, 7, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      {3, 7, E2, C, 'H', 7, "plain H@1/0", 1, 0},
      {3, 9, E2, C, 'O', 3, "", 0, 0, kLazy | kRecords},
      {3, 9, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      {3, 9, E2, C, 'H', 7, "plain H@1/0", 1, 0},
      {3, 10, E2, C, 'H', 7, "plain H@1/0", 1, 0, 0, kCopySurfaceHolding},
      {3, 11, E2, C, 'O', 11, "", 0, 0, kRecords},
      {3, 11, E2, P, 'O', 12, "plain R@0/0; plain O@0/0", 0, 0},
      {3, 12, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords},
      {3, 12, E2, P, 'O', 12, "plain O@0/0", 0, 0},
      {3, 13, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords, kCopySurfaceHolding},
      {3, 13, E2, P, 'O', 12, "plain O@0/0", 0, 0, 0, kCopySurfaceEmpty},
      // Binding: a plain subresource takes the active hold, nothing drawn.
      {3, 3, E3, N, 0, 5, "fast R@1/1", 1, 1},
      {3, 3, E3, N, 0, 7, "plain S@1/0", 1, 0, kSlowRecord},
      {3, 9, E3, N, 0, 7, "", 1, 0},
      {3, 10, E3, N, 0, 7, "", 1, 0, 0, kCopySurfaceHolding},
      {3, 11, E3, N, 0, 12, "plain R@0/0", 0, 0},
      {3, 3, E5, N, 0, 5, "fast R@1/1", 1, 1},
      {3, 11, E5, N, 0, 12, "plain R@0/0", 0, 0},
      {3, 10, E4, N, 0, 9, "", 0, 0, 0, kCopySurfaceEmpty},
      {3, 13, E8, N, 0, 12, "", 0, 0, 0, kCopySurfaceEmpty},
      // Sampling without aux keeps the data compressed.
      {3, 3, E6, N, 0, 7, "plain R@1/0", 1, 0},
      {3, 5, E6, N, 0, 7, "resolve 1@1/1", 1, 0},
      {3, 11, E6, N, 0, 12, "plain R@0/0", 0, 0},
      {3, 7, E6, N, 0, 7, "", 1, 0, kNotDelivered},
      // Reads resolve everything; wholeOverwrite is looked at only in 11.
      {3, 3, E7, N, 0, 9, "plain R@0/0", 0, 0},
      {3, 5, E7, N, 0, 9, "resolve 2@1/1", 0, 0},
      {3, 7, E7, N, 0, 9, "resolve 2@1/0", 0, 0},
      {3, 11, E7, N, 0, 12, "plain R@0/0", 0, 0},
      {3, 3, E7, N, 0, 9, "plain R@0/0", 0, 0, kWhole},
      {3, 5, E7, N, 0, 9, "resolve 2@1/1", 0, 0, kWhole},
      {3, 11, E7, N, 0, 12, "", 0, 0, kWhole},
      {3, 7, E9, N, 0, 9, "resolve 2@1/0", 0, 0},
      {3, 5, E10, N, 0, 9, "resolve 2@1/1", 0, 0},
      {3, 11, E10, N, 0, 12, "plain R@0/0", 0, 0},
      // Second tables.
      {3, 3, E9, N, 0, 10, "plain R@0/0; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {3, 5, E9, N, 0, 10, "resolve 2@1/1; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {3, 7, E9, N, 0, 10, "resolve 2@1/0; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {3, 9, E9, N, 0, 10, "copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {3, 11, E9, N, 0, 13, "plain R@0/0; copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {3, 12, E9, N, 0, 13, "copy to@0/0", 0, 0, kSecond, kCopySurfaceHolding},
      {3, 7, E9, N, 0, 7, "", 1, 0, kSecond | kCopyFails, kCopySurfaceAllowed},
      // Untracked accesses and back.
      {3, 3, E11, N, 0, 11, "", 0, 0},
      {3, 5, E11, N, 0, 12, "resolve 2@1/1", 0, 0},
      {3, 7, E11, N, 0, 12, "resolve 2@1/0", 0, 0},
      {3, 9, E11, N, 0, 12, "", 0, 0},
      {3, 10, E11, N, 0, 13, "", 0, 0, 0, kCopySurfaceHolding},
      {3, 11, E12, N, 0, 3, "", 0, 0},
      {3, 12, E12, N, 0, 9, "", 0, 0},
      {3, 13, E12, N, 0, 10, "", 0, 0},
      {3, 5, E14, N, 0, 0, "", 0, 0},
      {3, 7, E14, N, 0, 0, "", 0, 0},
      {3, 3, E14, N, 0, 0, "", 0, 0},
      {3, 9, E14, N, 0, 0, "", 0, 0},
      {3, 13, E14, N, 0, 0, "", 0, 0},
  };
  for (const Row& row : rows) check(row);
}

// Path 4: the compression surface always in use, the copy surface shared
// and taken over from its holder.
TEST_F(ColorPaths, TheMultisamplePathSharesItsCopySurface) {
  const Row rows[] = {
      {4, 3, E2, C, 'O', 3, "", 1, 0, kRecords},
      {4, 3, E2, P, 'O', 5, "fast R@1/1; plain O@1/1", 1, 1},
      {4, 3, E2, P, 'O', 7, "plain S@1/0; plain O@1/0", 1, 0, kSlowRecord},
      {4, 5, E2, C, 'O', 3, "", 1, 0, kLazy | kRecords},
      {4, 5, E2, C, 'Z', 5, "fast Z@1/1", 1, 1},
      {4, 5, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      {4, 5, E2, C, 'H', 7, "plain H@1/0", 1, 0},
      {4, 5, E2, P, 'O', 5, "plain O@1/1", 1, 1},
      {4, 6, E2, C, 'O', 3, "", 1, 0, kLazy | kRecords, kCopySurfaceEmpty},
      {4, 6, E2, C, 'Z', 5, "fast Z@1/1", 1, 1, 0, kCopySurfaceEmpty},
      {4, 6, E2, C, 'H', 7, "plain H@1/0", 1, 0, 0, kCopySurfaceEmpty},
      {4, 6, E2, P, 'O', 5, "plain O@1/1", 1, 1, 0, kCopySurfaceEmpty},
      // A deferred covering clear in 7, drawn by the next bind.
      {4, 7, E2, C, 'O', 3, "", 1, 0, kLazy | kRecords},
      {4, 7, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes},
      {4, 7, E2, C, 'H', 7, "plain H@1/0", 1, 0},
      {4, 8, E2, C, 'O', 3, "", 1, 0, kLazy | kRecords, kCopySurfaceEmpty},
      {4, 8, E2, C, 'O', 5, "fast O@1/1", 1, 1, kPendingTakes, kCopySurfaceEmpty},
      {4, 8, E2, C, 'H', 7, "plain H@1/0", 1, 0, 0, kCopySurfaceEmpty},
      {4, 11, E2, C, 'O', 11, "", 0, 0, kRecords},
      {4, 11, E2, P, 'O', 12, "plain R@0/0; plain O@0/0", 0, 0},
      {4, 12, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords},
      {4, 12, E2, P, 'O', 12, "plain O@0/0", 0, 0},
      {4, 13, E2, C, 'O', 11, "", 0, 0, kLazy | kRecords, kCopySurfaceEmpty},
      {4, 13, E2, P, 'O', 12, "plain O@0/0", 0, 0, 0, kCopySurfaceEmpty},
      // Bind and sampling with aux draw the record.
      {4, 3, E3, N, 0, 5, "fast R@1/1", 1, 1},
      {4, 3, E3, N, 0, 7, "plain S@1/0", 1, 0, kSlowRecord},
      {4, 3, E5, N, 0, 5, "fast R@1/1", 1, 1},
      {4, 11, E3, N, 0, 12, "plain R@0/0", 0, 0},
      {4, 6, E4, N, 0, 5, "", 1, 1, 0, kCopySurfaceEmpty},
      {4, 8, E4, N, 0, 7, "", 1, 0, 0, kCopySurfaceEmpty},
      {4, 13, E4, N, 0, 12, "", 0, 0, 0, kCopySurfaceEmpty},
      // Reads copy into the copy surface.
      {4, 3, E7, N, 0, 6, "fast R@1/1; copy to@1/1", 1, 1, 0, kCopySurfaceHolding},
      {4, 3, E7, N, 0, 8, "plain S@1/0; copy to@1/0", 1, 0, kSlowRecord, kCopySurfaceHolding},
      {4, 5, E7, N, 0, 6, "copy to@1/1", 1, 1, 0, kCopySurfaceHolding},
      {4, 7, E7, N, 0, 8, "copy to@1/0", 1, 0, 0, kCopySurfaceHolding},
      {4, 12, E7, N, 0, 13, "copy to@0/0", 0, 0, 0, kCopySurfaceHolding},
      {4, 11, E7, N, 0, 12, "plain R@0/0; copy to@0/0", 0, 0, 0, kCopySurfaceHolding},
      // wholeOverwrite in 5 only allocates the copy surface.
      {4, 5, E7, N, 0, 5, "", 1, 1, kWhole, kCopySurfaceEmpty},
      {4, 5, E7, N, 0, 5, "", 1, 1, kCopyFails, kCopySurfaceAllowed},
      // The holder is told first: 6 -> 5, 8 -> 7, 13 -> 12.
      {4, 5, E7, N, 0, 6, "copy to@1/1", 1, 1, kCopyOther, kCopySurfaceHolding, 8, 7},
      {4, 5, E7, N, 0, 6, "copy to@1/1", 1, 1, kCopyOther, kCopySurfaceHolding, 13, 12},
      {4, 7, E9, N, 0, 8, "copy to@1/0", 1, 0, kCopyOther, kCopySurfaceHolding, 6, 5},
      // Overwrites come back from the copy surface, which holds them.
      {4, 3, E8, N, 0, 8, "copy from@1/0", 1, 0, kCopyMade, kCopySurfaceHolding},
      {4, 7, E8, N, 0, 8, "copy from@1/0", 1, 0, kCopyMade, kCopySurfaceHolding},
      {4, 5, E8, N, 0, 8, "copy from@1/0", 1, 0, kCopyMade, kCopySurfaceHolding},
      {4, 11, E8, N, 0, 13, "copy from@0/0", 0, 0, kCopyMade, kCopySurfaceHolding},
      {4, 12, E8, N, 0, 13, "copy from@0/0", 0, 0, kCopyMade, kCopySurfaceHolding},
      {4, 6, E8, N, 0, 6, "copy from@1/1", 1, 1, 0, kCopySurfaceHolding},
      {4, 8, E8, N, 0, 8, "copy from@1/0", 1, 0, 0, kCopySurfaceHolding},
      {4, 13, E8, N, 0, 13, "copy from@0/0", 0, 0, 0, kCopySurfaceHolding},
      {4, 12, E8, N, 0, 13, "copy from@0/0", 0, 0, kCopyOther, kCopySurfaceHolding, 8, 7},
      // Read-write and presentation.
      {4, 3, E9, N, 0, 6, "fast R@1/1; copy to@1/1", 1, 1, 0, kCopySurfaceHolding},
      {4, 5, E10, N, 0, 6, "copy to@1/1", 1, 1, 0, kCopySurfaceHolding},
      {4, 12, E9, N, 0, 13, "copy to@0/0", 0, 0, 0, kCopySurfaceHolding},
      {4, 11, E9, N, 0, 13, "plain R@0/0; copy to@0/0", 0, 0, 0, kCopySurfaceHolding},
      {4, 11, E10, N, 0, 13, "plain R@0/0; copy to@0/0", 0, 0, 0, kCopySurfaceHolding},
      {4, 7, E10, N, 0, 7, "", 1, 0, kCopyFails, kCopySurfaceAllowed},
      // Nothing subscribes to sampling without aux.
      {4, 7, E6, N, 0, 7, "", 1, 0, kNotDelivered},
      // Untracked access: 8 only returns its hold, 7 decompresses first.
      {4, 3, E11, N, 0, 11, "", 0, 0},
      {4, 5, E11, N, 0, 12, "decompress@1/1", 0, 0},
      {4, 6, E11, N, 0, 13, "decompress@1/1", 0, 0, 0, kCopySurfaceHolding},
      {4, 7, E11, N, 0, 12, "decompress@1/0", 0, 0},
      {4, 8, E11, N, 0, 13, "", 0, 0, 0, kCopySurfaceHolding},
      {4, 11, E12, N, 0, 3, "", 1, 0},
      {4, 12, E12, N, 0, 7, "", 1, 0},
      {4, 13, E12, N, 0, 8, "", 1, 0, 0, kCopySurfaceHolding},
      {4, 6, E13, N, 0, 5, "", 1, 1, 0, kCopySurfaceEmpty},
      {4, 8, E13, N, 0, 7, "", 1, 0, 0, kCopySurfaceEmpty},
      {4, 13, E13, N, 0, 12, "", 0, 0, 0, kCopySurfaceEmpty},
      {4, 3, E14, N, 0, 0, "", 0, 0},
      {4, 5, E14, N, 0, 0, "", 0, 0},
      {4, 6, E14, N, 0, 0, "", 0, 0, 0, kCopySurfaceEmpty},
      {4, 7, E14, N, 0, 0, "", 0, 0},
      {4, 8, E14, N, 0, 0, "", 0, 0, 0, kCopySurfaceEmpty},
      {4, 11, E14, N, 0, 0, "", 0, 0},
      {4, 13, E14, N, 0, 0, "", 0, 0, 0, kCopySurfaceHolding},
  };
  for (const Row& row : rows) check(row);
}

// A lazy clear recorded in 7 is drawn by the next bind, fast when the
// colour allows; a read of a lazy clear without aux draws, copies and
// ends in 12, a read-write ends in 13.
TEST_F(ColorPaths, MultisampleSequences) {
  struct Step {
    uint32_t event;
    int32_t to;
    const char* ops;
  };
  struct Case {
    const char* what;
    int32_t from;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"deferred clear then bind", 7, {{E2, 3, ""}, {E3, 5, "fast O@1/1"}}},
      {"deferred clear then read", 7, {{E2, 3, ""}, {E7, 6, "fast O@1/1; copy to@1/1"}}},
      {"read in 11", 11, {{E7, 12, "plain R@0/0; copy to@0/0"}}},
      {"read-write in 11", 11, {{E9, 13, "plain R@0/0; copy to@0/0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Row row{4, c.from, E2, C, 'O', 0, "", 0, 0, kLazy};
    start(row);
    for (const Step& s : c.steps) {
      operations.clear();
      row.event = s.event;
      EXPECT_TRUE(send(row));
      EXPECT_EQ(machine().state, s.to);
      EXPECT_EQ(joined(operations), s.ops);
    }
    TearDown();
    SetUp();
  }
}

// The subscriptions of every state of every family, from the families'
// state tables; every state not listed has mask 0.
TEST(ColorPathMasks, EachStateSubscribesToItsListedEvents) {
  struct Case {
    int32_t path;
    bool second;
    int32_t state;
    std::vector<uint32_t> events;
  };
  const std::vector<uint32_t> lazy = {2, 3, 5, 6, 7, 9, 10, 11, 14}, lazyNoAux = {2, 3, 5, 6, 7, 9, 10, 12, 14};
  std::vector<Case> cases;
  for (bool second : {false, true}) {
    cases.push_back({0, second, 11, {2, 3, 5, 6, 7, 9, 10, 14}});
    cases.push_back({0, second, 12, second ? std::vector<uint32_t>{2, 9, 14} : std::vector<uint32_t>{2, 14}});
    cases.push_back({0, second, 13, {2, 4, 8, 14}});
    for (int32_t path : {1, 2}) {
      cases.push_back({path, second, 3, lazy});
      cases.push_back({path, second, 5, {2, 6, 7, 9, 10, 11, 14}});
      cases.push_back({path, second, 9, second ? std::vector<uint32_t>{2, 9, 11, 14} : std::vector<uint32_t>{2, 11, 14}});
      cases.push_back({path, second, 10, {2, 4, 8, 11, 14}});
      cases.push_back({path, second, 11, lazyNoAux});
      cases.push_back({path, second, 12, second ? std::vector<uint32_t>{2, 9, 12, 14} : std::vector<uint32_t>{2, 12, 14}});
      cases.push_back({path, second, 13, {2, 4, 8, 12, 14}});
    }
    cases.push_back({3, second, 3, lazy});
    cases.push_back({3, second, 5, {2, 6, 7, 9, 10, 11, 14}});
    cases.push_back({3, second, 7, {2, 7, 9, 10, 11, 14}});
    cases.push_back({3, second, 9, second ? std::vector<uint32_t>{2, 3, 9, 11, 14} : std::vector<uint32_t>{2, 3, 11, 14}});
    cases.push_back({3, second, 10, {2, 3, 4, 8, 11, 14}});
    cases.push_back({3, second, 11, lazyNoAux});
    cases.push_back({3, second, 12, second ? std::vector<uint32_t>{2, 9, 12, 14} : std::vector<uint32_t>{2, 12, 14}});
    cases.push_back({3, second, 13, {2, 4, 8, 12, 14}});
    // Path 4 has one table, whatever the kind word.
    cases.push_back({4, second, 3, {2, 3, 5, 7, 8, 9, 10, 11, 14}});
    cases.push_back({4, second, 5, {2, 7, 8, 9, 10, 11, 14}});
    cases.push_back({4, second, 6, {2, 4, 8, 11, 13, 14}});
    cases.push_back({4, second, 7, {2, 7, 8, 9, 10, 11, 14}});
    cases.push_back({4, second, 8, {2, 4, 8, 11, 13, 14}});
    cases.push_back({4, second, 11, {2, 3, 5, 7, 8, 9, 10, 12, 14}});
    cases.push_back({4, second, 12, {2, 7, 8, 9, 10, 12, 14}});
    cases.push_back({4, second, 13, {2, 4, 8, 12, 13, 14}});
  }
  for (int32_t path = 0; path <= 4; ++path)
    for (bool second : {false, true})
      for (int32_t state = 0; state < 15; ++state) {
        SCOPED_TRACE("path " + std::to_string(path) + (second ? " second" : " first") + ", state " +
                     std::to_string(state));
        uint32_t expected = 0;
        for (const Case& c : cases)
          if (c.path == path && c.second == second && c.state == state)
            for (uint32_t e : c.events) expected |= 1u << (e - 2);
        EXPECT_EQ(surfResPathTables(path, second ? 5 : 0).masks->masks[state], expected);
      }
}

// Entries 0 and 1 (state entered and left) change nothing in any family:
// a machine in each state runs them and keeps its state, its mask, its
// lists, the lifecycle's holds, and asks for nothing.
TEST_F(ColorPaths, StateHooksChangeNothing) {
  for (int32_t path = 0; path <= 4; ++path)
    for (uint32_t kind : {0u, 2u}) {
      const SurfResHandlerTable& handlers = *surfResPathTables(path, kind).handlers;
      EXPECT_EQ(handlers.entries[kSurfResCopyTakenOver] != nullptr, path == 4) << "path " << path;
      for (int32_t state : {3, 5, 6, 7, 8, 9, 10, 11, 12, 13}) {
        SCOPED_TRACE("path " + std::to_string(path) + ", state " + std::to_string(state));
        start(Row{path, state, E2, N, 0, 0, "", 0, 0, kind ? kSecond : 0});
        const uint32_t mask = machine().eventMask;
        const uint32_t active = surfRes.lifecycle.activeCount;
        const EventListNode* firstClear = surfRes.eventLists[0].first;
        for (uint32_t entry : {kSurfResEnterEntry, kSurfResLeaveEntry}) machine().runHandler(entry, SurfResEventArgs{});
        EXPECT_EQ(machine().state, state);
        EXPECT_EQ(machine().eventMask, mask);
        EXPECT_EQ(surfRes.eventLists[0].first, firstClear);
        EXPECT_EQ(surfRes.lifecycle.activeCount, active);
        EXPECT_TRUE(operations.empty());
        TearDown();
        SetUp();
      }
    }
}

// The clear rectangle: a covering clear is cut to the level ({0, 0, 4096,
// 4096} on 640 x 480 is {0, 0, 640, 480}; with kind word 1 or 3 the level
// is 480 wide and 640 high); one starting at x = 1 or y = 1 never covers.
TEST_F(ColorPaths, ClearRectanglesCoverFromTheOriginAndAreCutToTheLevel) {
  struct Case {
    SurfResRect rect;
    uint32_t kind;
    uint32_t level;
    bool covers;
    SurfResRect after;
  };
  const Case cases[] = {
      {{0, 0, 4096, 4096}, 0, 0, true, {0, 0, 640, 480}},
      {{0, 0, 640, 480}, 0, 0, true, {0, 0, 640, 480}},
      {{0, 0, 639, 480}, 0, 0, false, {0, 0, 639, 480}},
      {{1, 0, 4096, 4096}, 0, 0, false, {1, 0, 4096, 4096}},
      {{0, 1, 4096, 4096}, 0, 0, false, {0, 1, 4096, 4096}},
      {{0, 0, 4096, 4096}, 1, 0, true, {0, 0, 480, 640}},
      {{0, 0, 4096, 4096}, 3, 0, true, {0, 0, 480, 640}},
      {{0, 0, 4096, 4096}, 2, 0, true, {0, 0, 640, 480}},
      {{0, 0, 640, 480}, 1, 0, false, {0, 0, 640, 480}},
      {{0, 0, 4096, 4096}, 0, 1, true, {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + " " + std::to_string(c.rect.width) +
                 "x" + std::to_string(c.rect.height) + " kind " + std::to_string(c.kind));
    surfRes.binding.primary = &primary;
    surfRes.binding.primaryKind = c.kind;
    machine().id = makeSubresourceId(c.level, 0, 0);
    machine().owner = &surfRes;
    const PathClearRect r = pathClearRect(machine(), c.rect);
    EXPECT_EQ(r.covers, c.covers);
    EXPECT_EQ(r.rect.x, c.after.x);
    EXPECT_EQ(r.rect.y, c.after.y);
    EXPECT_EQ(r.rect.width, c.after.width);
    EXPECT_EQ(r.rect.height, c.after.height);
  }
  // A tracking without a primary resource measures without the exchange.
  surfRes.binding.primary = nullptr;
  surfRes.binding.primaryKind = 1;
  machine().id = 0;
  EXPECT_EQ(pathClearRect(machine(), {0, 0, 4096, 4096}).rect.width, 640);
}

// A recorded lazy clear keeps the cut rectangle, the prepared value with
// its sRGB byte and type, and mask 15; paths 1-4 remember the sRGB-write
// flag at every clear, path 0 does not.
TEST_F(ColorPaths, RecordedClearsKeepTheirPreparedValueAndTheSrgbFlag) {
  for (int32_t path = 0; path <= 4; ++path) {
    SCOPED_TRACE("path " + std::to_string(path));
    start(Row{path, 12, E2, C, 'O', 0, "", 0, 0, kLazy});
    access.srgbWrite = 1;
    ClearValue value = colour(1.5f, -0.5f, 0.25f, 1);
    value.srgbWrite = 1;
    const SurfResRect rect{0, 0, 4096, 4096};
    SurfResEventArgs args;
    args.ctx = &access;
    args.rect = &rect;
    args.value = &value;
    ASSERT_TRUE(deliverSurfResEvent(&machine(), kSurfResClear, args));
    EXPECT_EQ(machine().state, 11);
    EXPECT_EQ(machine().lazyClearRect.width, 640);
    EXPECT_EQ(machine().lazyClearRect.height, 480);
    EXPECT_EQ(machine().lazyClearMask, 15u);
    EXPECT_EQ(machine().lazyClearValue.srgbWrite, 1);
    EXPECT_EQ(machine().lazyClearValue.valueType, kClearValueFloat);
    // The single-sampled paths clamp to the unsigned-normalised format;
    // the multisampled path keeps the value.
    EXPECT_EQ(floatOf(machine().lazyClearValue.color[0]), path == 4 ? 1.5f : 1.0f);
    EXPECT_EQ(floatOf(machine().lazyClearValue.color[1]), path == 4 ? -0.5f : 0.0f);
    EXPECT_EQ(floatOf(machine().lazyClearValue.color[2]), 0.25f);
    EXPECT_EQ(machine().clearedWithSrgb, path == 0 ? 0 : 1);
    access.srgbWrite = 0;
    TearDown();
    SetUp();
  }
}

TEST(ColorPathValues, ClearColoursAreClampedToTheFormat) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    PixelFormatFields format;
    float in[4];
    float out[4];
  };
  const Case cases[] = {
      {"unsigned normalised", {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 0, 0, 0},
       {-0.5f, 2.0f, 0.3f, 1.0f}, {0.0f, 1.0f, 0.3f, 1.0f}},
      {"signed normalised", {GL_RGBA, GL_SIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 0, 0, 0},
       {-2.0f, 2.0f, -0.5f, 0.0f}, {-1.0f, 1.0f, -0.5f, 0.0f}},
      {"no alpha bits", {GL_RGB, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 0, 32, 0, 0, 0, 0, 0},
       {0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.0f}},
      {"red only", {GL_RED, GL_UNSIGNED_NORMALIZED, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0},
       {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.0f, 0.0f}},
      {"float", {GL_RGBA, GL_FLOAT, 32, 32, 32, 32, 128, 0, 0, 0, 0, 0},
       {-0.5f, 2.0f, 7.0f, 1.0f}, {-0.5f, 2.0f, 7.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t colourBits[4];
    for (int i = 0; i < 4; ++i) colourBits[i] = bitsOf(c.in[i]);
    clampClearColorToFormat(&c.format, colourBits);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(floatOf(colourBits[i]), c.out[i]) << "channel " << i;
  }
  const PixelFormatFields unorm = cases[0].format;
  uint32_t withNan[4] = {bitsOf(nan), bitsOf(0.5f), bitsOf(0.5f), bitsOf(0.5f)};
  clampClearColorToFormat(&unorm, withNan);
  EXPECT_TRUE(std::isnan(floatOf(withNan[0]))) << "a NaN stays";
}

TEST(ColorPathValues, DepthValuesAreClampedOnUnsignedNormalisedFormats) {
  const PixelFormatFields unorm = {GL_DEPTH_COMPONENT, GL_UNSIGNED_NORMALIZED, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0};
  const PixelFormatFields floating = {GL_DEPTH_COMPONENT, GL_FLOAT, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0};
  struct Case {
    const PixelFormatFields* format;
    double in, out;
  };
  const Case cases[] = {
      {&unorm, -0.5, 0.0}, {&unorm, 2.0, 1.0}, {&unorm, 0.25, 0.25}, {&unorm, std::nan(""), 1.0},
      {&floating, -0.5, -0.5}, {&floating, 2.0, 2.0},
  };
  for (const Case& c : cases) {
    SurfRes surfRes;
    surfRes.format = c.format;
    ClearValue value{};
    value.depth = c.in;
    EXPECT_EQ(preparedDepthClearValue(surfRes, value).depth, c.out) << c.in;
  }
}

TEST(ColorPathValues, EachFamilyHasItsLazySetting) {
  loadSettings();
  struct Case {
    int32_t path;
    int32_t colour, depth, stencil;
    bool allowed;
  };
  const Case cases[] = {
      {0, 1, 0, 0, true},  {2, 1, 0, 0, true},  {4, 1, 0, 0, true},  {4, 0, 1, 1, false},
      {5, 0, 1, 0, true},  {6, 1, 0, 1, false}, {7, 0, 0, 1, true},  {10, 0, 0, 1, true},
      {9, 1, 1, 0, false}, {-1, 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    settings().OGL_enableNonMsaaColorLazyClear = c.colour;
    settings().OGL_enableDepthLazyClear = c.depth;
    settings().OGL_enableStencilLazyClear = c.stencil;
    EXPECT_EQ(lazyAllowed(c.path), c.allowed) << "path " << c.path;
  }
  settings().OGL_enableNonMsaaColorLazyClear = 0;
  settings().OGL_enableDepthLazyClear = 0;
  settings().OGL_enableStencilLazyClear = 0;
}

// Two threads make trackings of every colour family, texture planes with
// several levels, at once: every machine starts with the mask of its
// family's first state.
TEST(ColorPathThreads, TrackingsMadeOnTwoThreadsHaveCompleteMasks) {
  loadSettings();
  const uint32_t samplesOf[] = {1, 4};
  auto work = [&](uint32_t samples, std::vector<uint32_t>& masks) {
    for (int round = 0; round < 50; ++round) {
      SurfResCreateInfo info{};
      info.resourceKind = kSurfResTexturePlane;
      info.glInternalFormat = GL_RGBA8;
      info.samples = samples;
      info.levels = 3;
      SurfRes* s = createSurfRes(info);
      if (!s) {
        masks.push_back(~0u);
        continue;
      }
      for (uint32_t i = 0; i < s->machineCount; ++i) masks.push_back(s->machines[i].eventMask);
      releaseSurfRes(s);
    }
  };
  std::vector<uint32_t> single, multi;
  std::thread a(work, samplesOf[0], std::ref(single));
  std::thread b(work, samplesOf[1], std::ref(multi));
  a.join();
  b.join();
  // Both start in state 12: path 0's mask {2, 14}, path 4's {2, 7, 8, 9, 10, 12, 14}.
  const uint32_t pathZero = 1u << 0 | 1u << 12;
  const uint32_t pathFour = 1u << 0 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 12;
  ASSERT_EQ(single.size(), 150u);
  ASSERT_EQ(multi.size(), 150u);
  for (uint32_t m : single) EXPECT_EQ(m, pathZero);
  for (uint32_t m : multi) EXPECT_EQ(m, pathFour);
}

} // namespace
} // namespace qa
