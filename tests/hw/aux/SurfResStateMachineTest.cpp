// The subresource state machines of a tracking: how many a surface gets and
// which one an id reaches, transitions and their hooks, the event lists,
// delivery to one machine, a range and a list, the bounded detach, and the
// last release.
#include "core/context/DriverMutexes.h"
#include "core/context/Settings.h"
#include "hw/SurfRes.h"
#include "hw/aux/SurfResStateMachine.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <thread>
#include <vector>

namespace qa {
namespace {

// --- A small path of the tests' own: states 1-3, recording handlers. ---

struct MachineCall {
  // Held for identity only; the tests compare it with the address of a machine they own or with an
  // entry of a tracking's array.
  const SurfResStateMachine* machine;
  uint32_t entry;
  int32_t state;
  // Copied at the moment of the call, as is the state. In a transition from 1 to 2 the leave call
  // records state 1 and depth 1, and the enter call records state 2 and depth 0.
  int32_t leaveDepth;
};
// Shared by all recording handlers, in call order. Transitions append enter and leave calls too,
// so a test either clears it after its setup moves or filters by entry before counting deliveries.
std::vector<MachineCall> machineCalls;
/// The machine a handler moves, and the state it moves it to.
SurfResStateMachine* movedByHandler = nullptr;
// Read only while movedByHandler is set. SetUp resets that pointer but not this value, so a test
// that sets the pointer has to set the state as well.
int32_t movedToState = 0;
/// Set by a handler that finds SurfResMutex held.
bool handlerSawLock = false;

// Copies state and depth instead of reading them later through the pointer, because the machine
// usually moves on before the test looks.
void recordMachineCall(SurfResStateMachine& m, uint32_t entry) {
  machineCalls.push_back({&m, entry, m.state, m.leaveDepth});
}
void onEnter(SurfResStateMachine& m, const SurfResEventArgs&) { recordMachineCall(m, kSurfResEnterEntry); }
void onLeave(SurfResStateMachine& m, const SurfResEventArgs&) { recordMachineCall(m, kSurfResLeaveEntry); }
// Probes the lock with trylock, which returns EBUSY on an error-checking mutex even when the
// calling thread is the owner, so the probe neither blocks nor fails the program. If the probe
// does get the lock, it gives it back at once. Each call overwrites handlerSawLock, so a test sees
// the result of the last sample.
void onSample(SurfResStateMachine& m, const SurfResEventArgs&) {
  recordMachineCall(m, kSurfResSampleWithAux);
  const int locked = SurfResMutex ? pthread_mutex_trylock(SurfResMutex) : 0;
  if (locked == 0 && SurfResMutex) pthread_mutex_unlock(SurfResMutex);
  handlerSawLock = locked == EBUSY;
  // Runs in the middle of a delivery, which lets a test change another machine's subscriptions
  // while a list or a range is being walked.
  if (movedByHandler) movedByHandler->changeState(movedToState);
}
/// Event 5 moves the machine it reached to state 2, which drops event 5.
void onSampleLeave(SurfResStateMachine& m, const SurfResEventArgs&) {
  // Recorded before the move, so the sample entry comes ahead of the leave and enter calls that
  // changeState adds.
  recordMachineCall(m, kSurfResSampleWithAux);
  m.changeState(2);
}
// State 0 has an empty mask in kTestMasks, so moving there takes the machine off the detach list
// as well as the others.
void onDetachLeave(SurfResStateMachine& m, const SurfResEventArgs&) {
  recordMachineCall(m, kSurfResDetach);
  m.changeState(0);
}
// Stays subscribed, so the detach list never empties through this handler. It exists to exercise
// the retry bound.
void onDetachStay(SurfResStateMachine& m, const SurfResEventArgs&) { recordMachineCall(m, kSurfResDetach); }

// Subscribable events are numbered from 2, so a mask bit is the event number less 2. An event
// numbered 5 has bit 3, value 8, and the list at index 3; listOf uses the same offset.
constexpr uint32_t kSampleBit = 1u << (kSurfResSampleWithAux - 2);
constexpr uint32_t kReadBit = 1u << (kSurfResRead - 2);
constexpr uint32_t kDetachBit = 1u << (kSurfResDetach - 2);
// State 1: sample and read; 2: read only; 3: sample and detach.
constexpr SurfResTransitionTable kTestMasks = {{0, kSampleBit | kReadBit, kReadBit, kSampleBit | kDetachBit}};
// Differs from kTestMasks in state 1, which reads but does not sample here. A machine rebound to
// this table in state 1 therefore shows by its mask whether the new table was read.
constexpr SurfResTransitionTable kOtherMasks = {{0, kReadBit, kReadBit, kReadBit}};

// Entries not set here stay empty, kSurfResRead among them, although kTestMasks subscribes states
// 1 and 2 to reads. That subscription is there to check list membership, not delivery, so a test
// that sends reads to these machines must add a handler first.
SurfResHandlerTable testHandlers(SurfResHandler sample, SurfResHandler detach) {
  SurfResHandlerTable t{};
  t.entries[kSurfResEnterEntry] = onEnter;
  t.entries[kSurfResLeaveEntry] = onLeave;
  t.entries[kSurfResSampleWithAux] = sample;
  t.entries[kSurfResDetach] = detach;
  return t;
}

// Replaces the global SurfResMutex for the length of one test and keeps machines on plain local
// lists, so transitions and deliveries can be checked without creating a tracking. Tests that do
// need one create it themselves and rebind its machines to these tables.
class SurfResMachines : public ::testing::Test {
protected:
  void SetUp() override {
    // The recorders are globals and outlive a test, so each test has to start by emptying them.
    machineCalls.clear();
    movedByHandler = nullptr;
    handlerSawLock = false;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // An error-checking mutex: a lock taken while the test holds it fails,
    // which ends the program, so "takes no lock" is checked by holding it.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    // The mutex takes over the attributes at initialisation, which is why the attribute object can
    // be destroyed right after.
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    savedMutex = SurfResMutex;
    SurfResMutex = &mutex;
  }
  void TearDown() override {
    // The global is put back before the mutex is destroyed, so SurfResMutex never names a dead
    // mutex.
    SurfResMutex = savedMutex;
    pthread_mutex_destroy(&mutex);
  }
  /// Attaches \p count machines to \p lists and binds them to \p tables in
  /// \p state, then forgets the calls that made.
  void attachAll(SurfResStateMachine* machines, uint32_t count, EventListHead* lists,
                 const SurfResPathTables& tables, int32_t state) {
    // attach comes first because it hands the machine the lists that bindTables then links it
    // into, according to the mask of the chosen state. Machines are bound in index order and join
    // a list at its front, so three of them in state 1 give the sample list 2, 1, 0.
    for (uint32_t i = 0; i < count; ++i) {
      machines[i].attach(nullptr, 0, 0, lists, 0, 0, i, 0, 0);
      machines[i].bindTables(tables, state);
    }
    machineCalls.clear();
  }
  // Returns the machines in link order, so a comparison checks order and duplicates as well as
  // membership. The event must be at least 2, or the index wraps. It takes no lock and is meant
  // for a list nobody is changing.
  static std::vector<const SurfResStateMachine*> listOf(EventListHead* lists, uint32_t event) {
    std::vector<const SurfResStateMachine*> out;
    for (EventListNode* n = lists[event - 2].first; n; n = n->next) out.push_back(n->machine);
    return out;
  }

  pthread_mutex_t mutex;
  pthread_mutex_t* savedMutex = nullptr;
  // The default pair samples and stays, and detaches by leaving. A test that needs other behaviour
  // builds its own handler table and its own SurfResPathTables pointing at it.
  SurfResHandlerTable handlers = testHandlers(onSample, onDetachLeave);
  SurfResPathTables tables{&kTestMasks, &handlers};
};

// One row of the lookup table: a shape, the number of machines it must get, and one id to look up
// in it.
struct ShapeCase {
  const char* what;
  SurfResCreateInfo info;
  uint32_t machines;
  /// A subresource and the machine index it reaches (-1: none).
  uint32_t id;
  int32_t index;
};

// Builds a single-sampled GL_RGBA8 texture description. The tests pass kind 1 for 2D textures and
// their arrays, 2 for 3D and 3 for cubes. Settings are loaded here because createSurfRes consults
// them when it decides whether a resource is tracked.
SurfResCreateInfo shapeInfo(uint32_t kind, uint32_t levels, uint32_t faces, uint32_t layers, uint32_t depth) {
  loadSettings();
  SurfResCreateInfo info{};
  info.resourceKind = kSurfResTexturePlane;
  info.glInternalFormat = GL_RGBA8;
  info.samples = 1;
  info.layoutKind = kind;
  info.levels = levels;
  info.faces = faces;
  info.layers = layers;
  info.depth = depth;
  return info;
}

TEST(SurfResShapes, MachineCountsAndLookups) {
  // Machines lie level by level, and within a level by face, layer or slice. The 10-level cube has
  // 60, and level 3 face 5 is 3 * 6 + 5 = 23. A volume of depth 8 halves per level, 8 + 4 + 2 + 1
  // = 15, so level 2 starts at 12 and its slice 1 is 13, while level 3 is 14 alone. The array of 4
  // layers starts level 1 at 4, so layer 3 is 7.
  const ShapeCase cases[] = {
      {"10-level cube, level 3 face 5", shapeInfo(3, 10, 6, 1, 1), 60, makeSubresourceId(3, 5, 0), 23},
      {"10-level cube, level 0 face 0", shapeInfo(3, 10, 6, 1, 1), 60, makeSubresourceId(0, 0, 0), 0},
      {"10-level cube, face 6 is past the level", shapeInfo(3, 10, 6, 1, 1), 60, makeSubresourceId(3, 6, 0), -1},
      {"10-level cube, level 10 has no run", shapeInfo(3, 10, 6, 1, 1), 60, makeSubresourceId(10, 0, 0), -1},
      {"3D depth 8, 4 levels: slice 1 of level 2", shapeInfo(2, 4, 1, 1, 8), 15, makeSubresourceId(2, 0, 1), 13},
      {"3D depth 8, 4 levels: slice 0 of level 3", shapeInfo(2, 4, 1, 1, 8), 15, makeSubresourceId(3, 0, 0), 14},
      {"3D depth 8, 4 levels: level 3 has one slice", shapeInfo(2, 4, 1, 1, 8), 15, makeSubresourceId(3, 0, 1), -1},
      {"2D array of 4, 2 levels: layer 3 of level 1", shapeInfo(1, 2, 1, 4, 1), 8, makeSubresourceId(1, 0, 3), 7},
      // A cube array's machines are named as a layered surface names its
      // layer-faces: cube 1 face 3 is layer-face 9.
      {"2-cube array: layer-face 9", shapeInfo(3, 1, 6, 2, 1), 12, makeSubresourceId(0, 0, 9), 9},
      {"2-cube array: layer-face 5", shapeInfo(3, 1, 6, 2, 1), 12, makeSubresourceId(0, 0, 5), 5},
      {"2-cube array: layer-face 6", shapeInfo(3, 1, 6, 2, 1), 12, makeSubresourceId(0, 0, 6), 6},
      {"2-cube array: layer-face 12 is past the level", shapeInfo(3, 1, 6, 2, 1), 12, makeSubresourceId(0, 0, 12),
       -1},
      {"a renderbuffer: one machine", shapeInfo(1, 1, 1, 1, 1), 1, 0, 0},
      {"a renderbuffer: level 1 has none", shapeInfo(1, 1, 1, 1, 1), 1, makeSubresourceId(1, 0, 0), -1},
      {"no counts given: one machine", SurfResCreateInfo{kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr}, 1, 0,
       0},
  };
  for (const ShapeCase& c : cases) {
    SurfRes* s = createSurfRes(c.info);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->machineCount, c.machines) << c.what;
    const SurfResStateMachine* m = s->findStateMachine(c.id);
    if (c.index < 0) {
      EXPECT_EQ(m, nullptr) << c.what;
    } else {
      ASSERT_NE(m, nullptr) << c.what;
      // The machines form one contiguous array, so the pointer difference is the index. Checking
      // the index rather than mere presence catches a level offset that lands on a neighbour.
      EXPECT_EQ(m - s->machines, c.index) << c.what;
      EXPECT_EQ(m->owner, s) << c.what;
    }
    // Every machine is found again by the id it was attached with.
    for (uint32_t i = 0; i < s->machineCount; ++i)
      EXPECT_EQ(s->findStateMachine(s->machines[i].id), s->machines + i) << c.what << ", machine " << i;
    releaseSurfRes(s);
  }
}

// Each row changes at most one setting from a common baseline and states the creation status and
// path that must follow. Path -1 in a row means that no tracking is returned.
TEST(SurfResShapes, PathAndTrackingByFormatKindAndSettings) {
  loadSettings();
  // Copied after loading, so the copy holds the loaded values and not defaults from before. The
  // reference returned by settings() is written in the loop below.
  const SettingsValues saved = settings();
  enum Tweak { None, StencilMsaa2, DepthMsaaOff, DefaultFboOff, ColorNonMsaaOff };
  struct Case {
    const char* what;
    int32_t kind;
    uint32_t format, samples, layers;
    Tweak tweak;
    SurfResCreateStatus status;
    int32_t path;
  } const cases[] = {
      {"renderbuffer GL_DEPTH24_STENCIL8", kSurfResRenderbuffer, GL_DEPTH24_STENCIL8, 1, 1, None, kSurfResUntracked,
       -1},
      {"renderbuffer GL_DEPTH_COMPONENT24", kSurfResRenderbuffer, GL_DEPTH_COMPONENT24, 1, 1, None, kSurfResCreated, 5},
      {"renderbuffer GL_DEPTH_COMPONENT16 x4", kSurfResRenderbuffer, GL_DEPTH_COMPONENT16, 4, 1, None, kSurfResCreated,
       6},
      {"renderbuffer GL_RGBA8", kSurfResRenderbuffer, GL_RGBA8, 1, 1, None, kSurfResCreated, 0},
      {"renderbuffer GL_RGBA8 x4", kSurfResRenderbuffer, GL_RGBA8, 4, 1, None, kSurfResCreated, 4},
      {"renderbuffer GL_STENCIL_INDEX8", kSurfResRenderbuffer, GL_STENCIL_INDEX8, 1, 1, None, kSurfResCreated, 7},
      {"renderbuffer GL_STENCIL_INDEX8 x2", kSurfResRenderbuffer, GL_STENCIL_INDEX8, 2, 1, None, kSurfResCreated, 8},
      {"texture GL_STENCIL_INDEX8", kSurfResTexturePlane, GL_STENCIL_INDEX8, 1, 1, None, kSurfResCreated, 9},
      {"texture GL_STENCIL_INDEX8 x2", kSurfResTexturePlane, GL_STENCIL_INDEX8, 2, 1, None, kSurfResUntracked, -1},
      {"texture GL_STENCIL_INDEX8 x2, setting 2", kSurfResTexturePlane, GL_STENCIL_INDEX8, 2, 1, StencilMsaa2,
       kSurfResCreated, 10},
      {"texture GL_DEPTH_COMPONENT32F x4", kSurfResTexturePlane, GL_DEPTH_COMPONENT32F, 4, 1, None, kSurfResCreated, 6},
      {"texture depth x4, setting off", kSurfResTexturePlane, GL_DEPTH_COMPONENT32F, 4, 1, DepthMsaaOff,
       kSurfResUntracked, -1},
      {"texture GL_RGBA8, setting off", kSurfResTexturePlane, GL_RGBA8, 1, 1, ColorNonMsaaOff, kSurfResUntracked, -1},
      {"multisampled colour array", kSurfResTexturePlane, GL_RGBA8, 4, 2, None, kSurfResCreated, 4},
      {"multisampled depth array", kSurfResTexturePlane, GL_DEPTH_COMPONENT24, 4, 2, None, kSurfResUntracked, -1},
      {"window GL_RGBA8", kSurfResWindowBuffer, GL_RGBA8, 1, 1, None, kSurfResCreated, 0},
      {"window GL_RGBA8, default FBO off", kSurfResWindowBuffer, GL_RGBA8, 1, 1, DefaultFboOff, kSurfResUntracked, -1},
      {"window GL_DEPTH_STENCIL", kSurfResWindowBufferAlt, GL_DEPTH_STENCIL, 1, 1, None, kSurfResUntracked, -1},
      {"renderbuffer ignores the default FBO setting", kSurfResRenderbuffer, GL_RGBA8, 1, 1, DefaultFboOff,
       kSurfResCreated, 0},
      {"kind -1", -1, GL_RGBA8, 1, 1, None, kSurfResInvalidKind, -1},
  };
  for (const Case& c : cases) {
    // Every case starts from the saved values and then sets all four settings itself, so neither
    // the previous case nor the loaded values of these four can sway a result.
    settings() = saved;
    // This setting takes more than on and off: at the baseline of 1 a two-sample stencil texture
    // is untracked, and at 2 it gets path 10.
    settings().OGL_surfResPathTextureResourceStencilMsaa = c.tweak == StencilMsaa2 ? 2 : 1;
    settings().OGL_surfResPathTextureResourceDepthMsaa = c.tweak == DepthMsaaOff ? 0 : 1;
    settings().OGL_surfResPathDefaultFbo = c.tweak == DefaultFboOff ? 0 : 1;
    settings().OGL_surfResPathTextureResourceColorNonMsaa = c.tweak == ColorNonMsaaOff ? 0 : 1;
    SurfResCreateInfo info{c.kind, c.format, c.samples, 0, nullptr, nullptr};
    info.layers = c.layers;
    // Seeded with a status no row expects, so a createSurfRes that returned without writing the
    // status would fail the comparison.
    SurfResCreateStatus status = kSurfResOutOfMemory;
    SurfRes* s = createSurfRes(info, &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(s != nullptr, c.status == kSurfResCreated) << c.what;
    EXPECT_EQ(s ? s->path : -1, c.path) << c.what;
    // For the untracked and invalid rows s is null here, so the loop relies on releaseSurfRes
    // accepting null.
    releaseSurfRes(s);
  }
  // The checks in the loop are all EXPECT, which carry on after a failure, so this restore is
  // reached even when a row fails and later tests see the loaded settings.
  settings() = saved;
}

// As a texture this shape would get 4 * 6 = 24 machines. Only the resource kind is changed, which
// shows that the kind overrides the level and face counts, and that face 3 then has no machine.
TEST(SurfResShapes, RenderbuffersAndWindowBuffersAreOneSubresource) {
  SurfResCreateInfo info = shapeInfo(3, 4, 6, 1, 1);
  info.resourceKind = kSurfResRenderbuffer;
  SurfRes* s = createSurfRes(info);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->machineCount, 1u);
  EXPECT_EQ(s->findStateMachine(makeSubresourceId(0, 3, 0)), nullptr);
  releaseSurfRes(s);
}

// Checks the ids against fixed indices, since a round trip through findStateMachine alone would
// also pass if storing and searching shared the same mistake. Cube index 59 is 9 * 6 + 5, the last
// face of the last level; volume index 13 is the 8 + 4 slices of levels 0 and 1 plus slice 1.
TEST(SurfResShapes, MachinesCarryTheirSubresourceIds) {
  SurfRes* cube = createSurfRes(shapeInfo(3, 10, 6, 1, 1));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->machines[23].id, makeSubresourceId(3, 5, 0));
  EXPECT_EQ(cube->machines[59].id, makeSubresourceId(9, 5, 0));
  releaseSurfRes(cube);
  SurfRes* volume = createSurfRes(shapeInfo(2, 4, 1, 1, 8));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->machines[13].id, makeSubresourceId(2, 0, 1));
  EXPECT_EQ(volume->machines[7].id, makeSubresourceId(0, 0, 7));
  releaseSurfRes(volume);
}

// Apart from the level count this is the plain one-machine shape that is accepted elsewhere, so
// the null can be put down to the levels.
TEST(SurfResShapes, SixteenLevelsAreRefused) { EXPECT_EQ(createSurfRes(shapeInfo(1, 16, 1, 1, 1)), nullptr); }

TEST_F(SurfResMachines, TransitionsRunLeaveThenEnterAndSameStateRunsNothing) {
  // Zeroed heads are empty lists. Each test owns a full set, so subscriptions do not carry over
  // from one test to another.
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m;
  attachAll(&m, 1, lists, tables, 1);
  m.changeState(2);
  ASSERT_EQ(machineCalls.size(), 2u);
  EXPECT_EQ(machineCalls[0].entry, kSurfResLeaveEntry);
  EXPECT_EQ(machineCalls[0].state, 1);
  EXPECT_EQ(machineCalls[0].leaveDepth, 1);
  EXPECT_EQ(machineCalls[1].entry, kSurfResEnterEntry);
  EXPECT_EQ(machineCalls[1].state, 2);
  EXPECT_EQ(machineCalls[1].leaveDepth, 0);
  // State 2 reads only. The machine must be gone from the sample list and still be on the read
  // list exactly once, since state 1 read as well and a second link would show as size 2.
  EXPECT_EQ(m.eventMask, kReadBit);
  EXPECT_EQ(m.transitionDepth, 0);
  EXPECT_EQ(listOf(lists, kSurfResSampleWithAux).size(), 0u);
  EXPECT_EQ(listOf(lists, kSurfResRead).size(), 1u);

  machineCalls.clear();
  // A move to the current state must leave no trace: no hooks, a leave depth back at 0, and no
  // second link on the read list.
  m.changeState(2);
  EXPECT_TRUE(machineCalls.empty());
  EXPECT_EQ(m.leaveDepth, 0);
  EXPECT_EQ(m.targetState, 2);
  EXPECT_EQ(listOf(lists, kSurfResRead).size(), 1u);
}

TEST_F(SurfResMachines, BindPathToTheCurrentStatePassesThroughStateZero) {
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m;
  attachAll(&m, 1, lists, tables, 1);
  SurfResPathTables other{&kOtherMasks, &handlers};
  // A plain move from 1 to 1 would run nothing and keep the old mask, so binding goes 1 to 0 and
  // then 0 to 1. Both table pairs share one handler table, so all four hook calls are recorded
  // whichever pair is in force at the time.
  m.bindTables(other, 1);
  // Pairs of the entry called and the state the machine was in during that call.
  const int32_t expected[][2] = {{kSurfResLeaveEntry, 1}, {kSurfResEnterEntry, 0},
                                 {kSurfResLeaveEntry, 0}, {kSurfResEnterEntry, 1}};
  ASSERT_EQ(machineCalls.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(int32_t(machineCalls[i].entry), expected[i][0]) << i;
    EXPECT_EQ(machineCalls[i].state, expected[i][1]) << i;
  }
  // The new path's mask is read again: state 1 no longer samples.
  EXPECT_EQ(m.eventMask, kReadBit);
  EXPECT_TRUE(listOf(lists, kSurfResSampleWithAux).empty());
}

TEST_F(SurfResMachines, ListsFollowMasksMostRecentFirst) {
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m[3];
  attachAll(m, 3, lists, tables, 1);
  EXPECT_EQ(listOf(lists, kSurfResSampleWithAux), (std::vector<const SurfResStateMachine*>{&m[2], &m[1], &m[0]}));
  // State 2 still reads, so only the sample link goes. The read list is compared by size here,
  // because its order after a move that keeps the subscription is not what this step is about.
  m[1].changeState(2);
  EXPECT_EQ(listOf(lists, kSurfResSampleWithAux), (std::vector<const SurfResStateMachine*>{&m[2], &m[0]}));
  EXPECT_EQ(listOf(lists, kSurfResRead).size(), 3u);
  // Coming back to sampling puts machine 1 at the front, not in its former place between 2 and 0.
  // State 3 does not read, so it drops out of the read list in the same move.
  m[1].changeState(3);
  EXPECT_EQ(listOf(lists, kSurfResSampleWithAux), (std::vector<const SurfResStateMachine*>{&m[1], &m[2], &m[0]}));
  EXPECT_EQ(listOf(lists, kSurfResRead), (std::vector<const SurfResStateMachine*>{&m[2], &m[0]}));
  // State -1 lies before the first row of the table; the machine must end with an empty mask and
  // on no list.
  m[0].changeState(-1);
  EXPECT_EQ(m[0].eventMask, 0u);
  EXPECT_EQ(listOf(lists, kSurfResRead), (std::vector<const SurfResStateMachine*>{&m[2]}));
}

TEST_F(SurfResMachines, ListWalkSurvivesAHandlerThatUnsubscribesItself) {
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m[3];
  SurfResHandlerTable leaving = testHandlers(onSampleLeave, onDetachLeave);
  attachAll(m, 3, lists, SurfResPathTables{&kTestMasks, &leaving}, 1);
  // Each handler unlinks the very node the walk stands on, so the walk cannot take its next step
  // from that node afterwards. Losing the thread would show as fewer than three samples.
  EXPECT_TRUE(deliverSurfResEventToList(lists, kSurfResSampleWithAux, SurfResEventArgs{}));
  std::vector<const SurfResStateMachine*> sampled;
  for (const MachineCall& c : machineCalls)
    if (c.entry == kSurfResSampleWithAux) sampled.push_back(c.machine);
  EXPECT_EQ(sampled, (std::vector<const SurfResStateMachine*>{&m[2], &m[1], &m[0]}));
  EXPECT_TRUE(listOf(lists, kSurfResSampleWithAux).empty());
  // All three machines are in state 2 by now, so the list is empty and the result turns to false.
  EXPECT_FALSE(deliverSurfResEventToList(lists, kSurfResSampleWithAux, SurfResEventArgs{}));
}

TEST_F(SurfResMachines, MachinesSubscribedDuringAWalkAreNotVisited) {
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m[2];
  attachAll(m, 2, lists, tables, 1);
  // Leaves machine 0 as the sole sampler. Its handler then moves machine 1 back to state 1, which
  // links it into the list being walked.
  m[1].changeState(2);
  machineCalls.clear();
  movedByHandler = &m[1];
  movedToState = 1;
  EXPECT_TRUE(deliverSurfResEventToList(lists, kSurfResSampleWithAux, SurfResEventArgs{}));
  size_t samples = 0;
  for (const MachineCall& c : machineCalls) samples += c.entry == kSurfResSampleWithAux;
  // Two samples would mean the walk had picked up machine 1. It sits in its target state already,
  // so its own handler call would move nothing and would simply be counted.
  EXPECT_EQ(samples, 1u);
  EXPECT_TRUE(handlerSawLock);
}

TEST_F(SurfResMachines, RangeWithoutSubscribersIsFalseAndTakesNoLock) {
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m[4];
  // State 2 reads but does not sample, so the machines are attached and listening, just not to
  // this event.
  attachAll(m, 4, lists, tables, 2);
  ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
  // A lock taken now would fail and end the program.
  EXPECT_FALSE(deliverSurfResEventRange(m, 4, kSurfResSampleWithAux, SurfResEventArgs{}));
  EXPECT_FALSE(deliverSurfResEvent(&m[0], kSurfResSampleWithAux, SurfResEventArgs{}));
  EXPECT_FALSE(deliverSurfResEvent(nullptr, kSurfResSampleWithAux, SurfResEventArgs{}));
  EXPECT_FALSE(deliverSurfResEventToList(lists, kSurfResSampleWithAux, SurfResEventArgs{}));
  // Released before TearDown, which destroys the mutex. The deliveries above are checked with
  // EXPECT, so a failure there does not skip this line.
  pthread_mutex_unlock(&mutex);
  EXPECT_TRUE(machineCalls.empty());
}

TEST_F(SurfResMachines, RangeReachesOnlyItsSubscribersUnderTheLock) {
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m[4];
  attachAll(m, 4, lists, tables, 2);
  // Machine 3 joins the sample list last and so stands at its front. The range must nevertheless
  // deliver 1 before 3, because it follows the array and not the list.
  m[1].changeState(1);
  m[3].changeState(1);
  machineCalls.clear();
  EXPECT_TRUE(deliverSurfResEventRange(m, 4, kSurfResSampleWithAux, SurfResEventArgs{}));
  ASSERT_EQ(machineCalls.size(), 2u);
  EXPECT_EQ(machineCalls[0].machine, &m[1]);
  EXPECT_EQ(machineCalls[1].machine, &m[3]);
  EXPECT_TRUE(handlerSawLock);
}

TEST_F(SurfResMachines, RangeRereadsMasksOnceLocked) {
  // The first handler moves the second subscriber out of its sampling
  // state: the mask the range was prepared against is stale for it.
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine m[2];
  attachAll(m, 2, lists, tables, 1);
  movedByHandler = &m[1];
  movedToState = 2;
  // Both machines sample when the call is made. Machine 0 goes first and moves machine 1 to state
  // 2, so a delivery that trusted the earlier look would count two samples instead of one.
  EXPECT_TRUE(deliverSurfResEventRange(m, 2, kSurfResSampleWithAux, SurfResEventArgs{}));
  size_t samples = 0;
  for (const MachineCall& c : machineCalls) samples += c.entry == kSurfResSampleWithAux;
  EXPECT_EQ(samples, 1u);
}

// Two machines start in state 3, which subscribes to detach. Handlers that leave give one delivery
// per machine, 2 in all; a handler that stays gives one delivery plus kSurfResDetachRetries more,
// after which the loop gives up.
TEST_F(SurfResMachines, DetachIsBoundedWhenAHandlerStaysOnTheList) {
  struct Case {
    const char* what;
    SurfResHandler detach;
    size_t deliveries;
  } const cases[] = {
      {"handlers that leave", onDetachLeave, 2},
      {"a handler that stays", onDetachStay, 1 + kSurfResDetachRetries},
  };
  for (const Case& c : cases) {
    EventListHead lists[kSurfResEventListCount] = {};
    SurfResStateMachine m[2];
    SurfResHandlerTable h = testHandlers(onSample, c.detach);
    attachAll(m, 2, lists, SurfResPathTables{&kTestMasks, &h}, 3);
    detachSurfResMachines(lists);
    size_t detaches = 0;
    for (const MachineCall& call : machineCalls) detaches += call.entry == kSurfResDetach;
    EXPECT_EQ(detaches, c.deliveries) << c.what;
    // In the second case nodes are still linked after the detach, so the lists are emptied while
    // both the heads and the machines are alive.
    for (EventListHead& head : lists) unlinkAllListNodes(head);
  }
}

/// Counts the releases of the primary resource a tracking owns.
uint32_t primaryReleases = 0;
// All bits set means that no detach handler has run yet, which is distinct from 0, a handler that
// ran before any release.
uint32_t releasesSeenAtDetach = ~0u;
void countPrimaryRelease(GpuResource*) { ++primaryReleases; }
void onDetachNoteReleases(SurfResStateMachine& m, const SurfResEventArgs&) {
  releasesSeenAtDetach = primaryReleases;
  m.changeState(0);
}

/// Rebinds every machine of \p s to \p tables in \p state.
void rebindSurfRes(SurfRes& s, const SurfResPathTables& tables, int32_t state) {
  // Binding runs enter and leave hooks where the tables have them, so tests that count
  // machineCalls clear it after this.
  for (uint32_t i = 0; i < s.machineCount; ++i) s.machines[i].bindTables(tables, state);
}

TEST_F(SurfResMachines, LastReleaseDetachesBeforeFreeing) {
  primaryReleases = 0;
  releasesSeenAtDetach = ~0u;
  SurfResCreateInfo info = shapeInfo(1, 1, 1, 1, 1);
  SurfRes* s = createSurfRes(info);
  ASSERT_NE(s, nullptr);
  // A stand-in the release hook counts; never read.
  s->binding.primary = reinterpret_cast<GpuResource*>(&info);
  s->releasePrimary = countPrimaryRelease;
  SurfResHandlerTable h = testHandlers(onSample, onDetachNoteReleases);
  // State 3 is the one that subscribes to detach, so the teardown has a handler to call.
  rebindSurfRes(*s, SurfResPathTables{&kTestMasks, &h}, 3);
  // Creation gives one reference and this makes two. The first release below brings the count to 1
  // and must do nothing; the second brings it to 0, runs the detach while the primary count is
  // still 0, and only then releases the primary.
  s->addRef();
  releaseSurfRes(s);
  EXPECT_EQ(releasesSeenAtDetach, ~0u) << "a release that is not the last detaches nothing";
  releaseSurfRes(s);
  EXPECT_EQ(releasesSeenAtDetach, 0u);
  EXPECT_EQ(primaryReleases, 1u);
}

TEST_F(SurfResMachines, LayeredSendReachesEveryFaceOfTheRange) {
  SurfRes* cube = createSurfRes(shapeInfo(3, 2, 6, 1, 1));
  ASSERT_NE(cube, nullptr);
  rebindSurfRes(*cube, tables, 1);
  machineCalls.clear();
  SurfaceSubresource sub{};
  sub.level = 1;
  sub.layered = 1;
  sub.firstLayer = 0;
  // The range is given as its count less one, so 5 covers the six faces 0 to 5. With two levels of
  // six faces, level 1 holds machines 6 to 11.
  sub.layerCountMinusOne = 5;
  cube->notifySampleWithAux(nullptr, &sub);
  std::vector<const SurfResStateMachine*> sampled;
  for (const MachineCall& c : machineCalls)
    if (c.entry == kSurfResSampleWithAux) sampled.push_back(c.machine);
  ASSERT_EQ(sampled.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(sampled[i], &cube->machines[6 + i]) << i;

  machineCalls.clear();
  SurfaceSubresource one{};
  one.level = 1;
  // Without the layered flag the face alone picks the machine: level 1 face 4 is 6 + 4 = 10, and
  // no other machine may be called.
  one.face = 4;
  cube->notifySampleWithAux(nullptr, &one);
  ASSERT_EQ(machineCalls.size(), 1u);
  EXPECT_EQ(machineCalls[0].machine, &cube->machines[10]);
  releaseSurfRes(cube);
}

TEST_F(SurfResMachines, CubeArrayLayerFaceReachesItsOwnMachineOnly) {
  SurfRes* array = createSurfRes(shapeInfo(3, 1, 6, 2, 1));
  ASSERT_NE(array, nullptr);
  rebindSurfRes(*array, tables, 1);
  machineCalls.clear();
  // Face 3 of the second cube, named as a surface names it: layer-face 9.
  SurfaceSubresource sub{};
  // The level and face stay 0, so the layer alone carries the position: 1 * 6 + 3 = 9.
  sub.layer = 9;
  array->notifySampleWithAux(nullptr, &sub);
  ASSERT_EQ(machineCalls.size(), 1u);
  EXPECT_EQ(machineCalls[0].machine, &array->machines[9]);
  releaseSurfRes(array);
}

// Gives every machine its own state, so one switch shows the decision for states 0 to 13 together.
// Every state has the same mask, so the states differ in nothing but their number.
TEST_F(SurfResMachines, AccessModeSwitchRebindsOnlyStatesThreeNineElevenTwelve) {
  constexpr SurfResTransitionTable kEveryState = {{kReadBit, kReadBit, kReadBit, kReadBit, kReadBit, kReadBit,
                                                   kReadBit, kReadBit, kReadBit, kReadBit, kReadBit, kReadBit,
                                                   kReadBit, kReadBit, kReadBit}};
  const SurfResPathTables own{&kEveryState, &handlers};
  SurfRes* s = createSurfRes(shapeInfo(1, 1, 1, 14, 1));
  ASSERT_NE(s, nullptr);
  for (uint32_t i = 0; i < s->machineCount; ++i) s->machines[i].bindTables(own, int32_t(i));
  const SurfaceAccessContext access{};
  // Picks whichever of modes 1 and 2 is not in use, because a switch to the current mode does
  // nothing.
  s->switchAccessMode(access, s->accessMode == 1 ? 2 : 1, nullptr);
  for (uint32_t i = 0; i < s->machineCount; ++i) {
    const bool rebound = i == 3 || i == 9 || i == 11 || i == 12;
    // A rebound machine is recognised by its mask table pointer, which no longer names the test's
    // table. The state number must survive the rebinding.
    EXPECT_EQ(s->machines[i].stateMasks == own.masks, !rebound) << "state " << i;
    EXPECT_EQ(s->machines[i].state, int32_t(i));
  }
  releaseSurfRes(s);
}

// --- Senders. ---

struct ClearSeen {
  const SurfResStateMachine* machine;
  // The rectangle and the depth are copied out of the arguments, so the check does not depend on
  // how long those live. The companion is kept as a pointer, because its identity is what is
  // compared.
  SurfResRect rect;
  double depth;
  uint32_t channel;
  const SurfResCompanion* companion;
};
std::vector<ClearSeen> clearsSeen;
std::vector<std::pair<const SurfResStateMachine*, uint32_t>> eventsSeen;
// Dereferences the rectangle and the value, so it may only be entered for events that carry both.
// senderHandlers installs it for clears alone.
void onClearSeen(SurfResStateMachine& m, const SurfResEventArgs& a) {
  clearsSeen.push_back({&m, *a.rect, a.value->depth, a.channel, a.companion});
}
void onChangeSeen(SurfResStateMachine& m, const SurfResEventArgs&) {
  eventsSeen.push_back({&m, kSurfResExternalChange});
}
void onAccessSeen(SurfResStateMachine& m, const SurfResEventArgs&) {
  eventsSeen.push_back({&m, kSurfResExternalAccess});
}
void onReadWriteSeen(SurfResStateMachine& m, const SurfResEventArgs&) { eventsSeen.push_back({&m, kSurfResReadWrite}); }

constexpr uint32_t kClearBit = 1u << (kSurfResClear - 2);
constexpr uint32_t kChangeBit = 1u << (kSurfResExternalChange - 2);
constexpr uint32_t kAccessBit = 1u << (kSurfResExternalAccess - 2);
constexpr uint32_t kReadWriteBit = 1u << (kSurfResReadWrite - 2);
// State 1 subscribes to clears, changes, untracked accesses and read-write
// accesses; state 2 to nothing.
constexpr SurfResTransitionTable kSenderMasks = {{0, kClearBit | kChangeBit | kAccessBit | kReadWriteBit, 0}};

// Has no enter or leave entries, so binding and changeState record nothing and eventsSeen holds
// deliveries only.
SurfResHandlerTable senderHandlers() {
  SurfResHandlerTable t{};
  t.entries[kSurfResClear] = onClearSeen;
  t.entries[kSurfResExternalChange] = onChangeSeen;
  t.entries[kSurfResExternalAccess] = onAccessSeen;
  t.entries[kSurfResReadWrite] = onReadWriteSeen;
  return t;
}

// Hands back a non-null pointer, so realising the aux surface succeeds without a GPU. The tests
// look at the lifecycle state and at null or not null; the pointer must not be read through as a
// GpuResource.
GpuResource* senderAux(SurfRes&) { return reinterpret_cast<GpuResource*>(&clearsSeen); }
constexpr AuxSurfaceAllocator kSenderAllocator = {senderAux, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr,   nullptr, nullptr, nullptr};

// Adds one tracking of a single-level cube, whose six machines match faces 0 to 5 by index. All
// start in state 2, which subscribes to nothing, and a test opts a machine in by moving it to
// state 1.
class SurfResSenders : public SurfResMachines {
protected:
  void SetUp() override {
    // The base goes first because it installs the mutex that is to be in place while surfRes is
    // created and bound.
    SurfResMachines::SetUp();
    clearsSeen.clear();
    eventsSeen.clear();
    surfRes = createSurfRes(shapeInfo(3, 1, 6, 1, 1));
    ASSERT_NE(surfRes, nullptr);
    rebindSurfRes(*surfRes, SurfResPathTables{&kSenderMasks, &senderTables}, 2);
  }
  void TearDown() override {
    // Tests may leave the lifecycle holding the pointer from senderAux. It is reset first, so the
    // last release starts from a reset lifecycle, and the base teardown comes last because it
    // destroys the mutex.
    surfRes->lifecycle.reset();
    releaseSurfRes(surfRes);
    SurfResMachines::TearDown();
  }
  SurfResHandlerTable senderTables = senderHandlers();
  SurfRes* surfRes = nullptr;
};

TEST_F(SurfResSenders, ClearReachesItsSubresourceWithItsArguments) {
  surfRes->machines[4].changeState(1);
  const SurfResRect rect{1, 2, 30, 40};
  const ClearValue value{{0, 0, 0, 0}, 0.75, 3, kClearValueFloat, 0};
  const SurfResCompanion companion{surfRes, 7};
  SurfaceSubresource face4{};
  face4.face = 4;
  // Level 0 face 4 is machine 4, the only subscriber. Rectangle, value, channel and companion all
  // differ from zero, so an argument that got lost or swapped on the way shows up.
  EXPECT_TRUE(surfRes->notifyClear(nullptr, rect, value, 2, &companion, &face4));
  ASSERT_EQ(clearsSeen.size(), 1u);
  EXPECT_EQ(clearsSeen[0].machine, &surfRes->machines[4]);
  EXPECT_EQ(clearsSeen[0].rect.width, 30);
  EXPECT_EQ(clearsSeen[0].rect.y, 2);
  EXPECT_EQ(clearsSeen[0].depth, 0.75);
  EXPECT_EQ(clearsSeen[0].channel, 2u);
  EXPECT_EQ(clearsSeen[0].companion, &companion);

  SurfaceSubresource face3{};
  face3.face = 3;
  ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
  // No subscriber: false, and no lock (a lock would now end the program).
  EXPECT_FALSE(surfRes->notifyClear(nullptr, rect, value, 0, nullptr, &face3));
  // A null part does not stand for the whole surface: machine 4 still subscribes to clears, yet
  // this returns false.
  EXPECT_FALSE(surfRes->notifyClear(nullptr, rect, value, 0, nullptr, nullptr));
  SurfaceSubresource face7{};
  face7.face = 7;
  EXPECT_FALSE(surfRes->notifyClear(nullptr, rect, value, 0, nullptr, &face7)) << "no such machine";
  pthread_mutex_unlock(&mutex);
  EXPECT_EQ(clearsSeen.size(), 1u);
}

// Goes through three steps that each change one thing: no subscriber, then a subscriber with the
// default allocator, which yields no surface here, then the same subscriber with an allocator that
// succeeds. Only the last may move the lifecycle to kAuxAllocated and tell machine 2.
TEST_F(SurfResSenders, ExternalChangeRealisesOnlyForSubscribers) {
  AuxLifecycle& l = surfRes->lifecycle;
  l.allocator = &kSenderAllocator;
  l.auxKind = kAuxKindColor;
  l.changeState(kAuxWanted);
  surfRes->notifyExternalChange(nullptr);
  EXPECT_EQ(l.state, kAuxWanted) << "an empty change list realises nothing";
  EXPECT_EQ(surfRes->aux.allocation, nullptr);

  surfRes->machines[2].changeState(1);
  l.allocator = defaultAuxSurfaceAllocator();
  surfRes->notifyExternalChange(nullptr);
  EXPECT_EQ(l.state, kAuxWanted);
  EXPECT_TRUE(eventsSeen.empty()) << "no aux surface: the subscribers are not told";

  l.allocator = &kSenderAllocator;
  surfRes->notifyExternalChange(nullptr);
  EXPECT_EQ(l.state, kAuxAllocated);
  ASSERT_EQ(eventsSeen.size(), 1u);
  EXPECT_EQ(eventsSeen[0].first, &surfRes->machines[2]);
}

TEST_F(SurfResSenders, ExternalAccessWholeDisablesEvenWithoutSubscribers) {
  AuxLifecycle& l = surfRes->lifecycle;
  l.auxKind = kAuxKindColor;
  l.changeState(kAuxWanted);
  // The final true asks for the disable, which must take effect although no machine listens. The
  // later call leaves that argument out and checks delivery alone, to machines 0 and 5.
  surfRes->notifyExternalAccessWhole(nullptr, nullptr, true);
  EXPECT_EQ(l.state, kAuxDisabled);
  EXPECT_EQ(l.auxKind, kAuxKindNone);
  EXPECT_TRUE(eventsSeen.empty());

  surfRes->machines[0].changeState(1);
  surfRes->machines[5].changeState(1);
  surfRes->notifyExternalAccessWhole(nullptr, nullptr);
  EXPECT_EQ(eventsSeen.size(), 2u);
}

TEST_F(SurfResSenders, WholeSendersAndTheAccessModeSwitch) {
  EXPECT_FALSE(surfRes->notifyReadWriteWhole(nullptr));
  surfRes->machines[1].changeState(1);
  EXPECT_TRUE(surfRes->notifyReadWriteWhole(nullptr));
  ASSERT_EQ(eventsSeen.size(), 1u);
  eventsSeen.clear();
  const uint32_t generation = surfRes->generation;
  const SurfaceAccessContext access{};
  // Machine 1 is in state 1, which is not among the states a switch rebinds, so it keeps the
  // test's tables and its subscription afterwards.
  surfRes->switchAccessMode(access, surfRes->accessMode == 1 ? 2 : 1, nullptr);
  ASSERT_EQ(eventsSeen.size(), 1u) << "read-write subscribers are told before the switch";
  EXPECT_EQ(eventsSeen[0].first, &surfRes->machines[1]);
  EXPECT_EQ(eventsSeen[0].second, uint32_t(kSurfResReadWrite));
  EXPECT_NE(surfRes->generation, generation);
  eventsSeen.clear();
  // Machine 1 still subscribes to read-write accesses, so the empty list comes from the unchanged
  // mode and not from a lack of listeners.
  surfRes->switchAccessMode(access, surfRes->accessMode, nullptr);
  EXPECT_TRUE(eventsSeen.empty()) << "no switch to the mode already in use";
}

/// What a sampling sink was handed: the texture and the tracking's
/// generation at that moment.
struct SinkCall {
  void* texture;
  uint32_t generation;
};
struct SinkRecord {
  // Lets the sink read the generation during the call; read afterwards it could not show whether
  // the handover came before or after the change.
  const SurfRes* tracking;
  std::vector<SinkCall> calls;
};
void recordSinkCall(void* context, void* texture) {
  auto& record = *static_cast<SinkRecord*>(context);
  record.calls.push_back({texture, record.tracking->generation});
}

// A delivery some machine took hands the texture it concerned to the
// context's sampling sink; one nobody took hands nothing, except for the
// untracked access and the access-mode switch, which change the tracking
// whether or not a machine listens (the switch only after its generation
// moved, so that the texture sees the new one).
TEST_F(SurfResSenders, DeliveriesHandTheirTextureToTheSamplingSink) {
  int named = 0;
  // The address of a local serves as the texture's identity. It is only passed along and compared.
  void* const texture = &named;
  TextureSurfaceFields fields{};
  fields.owner = texture;
  using Send = void (*)(SurfRes&, const SurfaceAccessContext&, const SurfaceSubresource&,
                        const TextureSurfaceFields&, void*);
  struct Case {
    const char* what;
    // Index of the machine put in state 1 before the send, or -1 for none.
    int32_t subscriber;
    // Whether the part passed to the send points at the texture fields. Without them a delivery
    // that was taken still has no texture to hand over.
    bool partNamesTexture;
    Send send;
    bool handed;
  };
  // Static because the sends are lambdas without captures, as conversion to a plain function
  // pointer requires, and such a lambda can still use a static local.
  static const SurfResRect clearRect{0, 0, 4, 4};
  static const ClearValue clearValue{};
  const Case cases[] = {
      {"a read-write its face's machine takes", 4, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource& p, const TextureSurfaceFields&,
          void*) { s.notifyReadWrite(&a, &p); },
       true},
      {"a read-write nobody takes", -1, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource& p, const TextureSurfaceFields&,
          void*) { s.notifyReadWrite(&a, &p); },
       false},
      {"a read-write of a part naming no texture", 4, false,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource& p, const TextureSurfaceFields&,
          void*) { s.notifyReadWrite(&a, &p); },
       false},
      {"a clear its face's machine takes", 4, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource& p, const TextureSurfaceFields&,
          void*) { s.notifyClear(&a, clearRect, clearValue, 0, nullptr, &p); },
       true},
      {"a whole read-write taken", 1, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource&, const TextureSurfaceFields&,
          void* t) { s.notifyReadWriteWhole(&a, t); },
       true},
      {"a whole read-write nobody takes", -1, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource&, const TextureSurfaceFields&,
          void* t) { s.notifyReadWriteWhole(&a, t); },
       false},
      {"an untracked access nobody listens to", -1, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource&, const TextureSurfaceFields& f,
          void*) { s.notifyExternalAccessWhole(&a, &f); },
       true},
      {"an access-mode switch nobody listens to", -1, true,
       [](SurfRes& s, const SurfaceAccessContext& a, const SurfaceSubresource&, const TextureSurfaceFields& f,
          void*) { s.switchAccessMode(a, s.accessMode == 1 ? 2 : 1, &f); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Returns all six machines to state 2 and to the test's tables, so the subscriber of one case
    // does not listen in the next.
    rebindSurfRes(*surfRes, SurfResPathTables{&kSenderMasks, &senderTables}, 2);
    if (c.subscriber >= 0) surfRes->machines[c.subscriber].changeState(1);
    SinkRecord record{surfRes, {}};
    SurfaceAccessContext access{};
    access.samplingSink = TextureSamplingSink{recordSinkCall, &record};
    SurfaceSubresource face4{};
    face4.face = 4;
    face4.texture = c.partNamesTexture ? &fields : nullptr;
    // Every send gets the full set of arguments and uses what its call needs: the part for single
    // deliveries, the bare texture for whole read-writes, the fields for the untracked access and
    // the switch.
    c.send(*surfRes, access, face4, fields, texture);
    if (!c.handed) {
      EXPECT_TRUE(record.calls.empty());
      continue;
    }
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].texture, texture);
    // For the mode switch, which moves the generation, equality with the final value proves that
    // the sink ran after the move. In the other cases it confirms that nothing changed after the
    // handover.
    EXPECT_EQ(record.calls[0].generation, surfRes->generation) << "handed after the tracking changed";
  }
  // The entries point at machines of surfRes, which TearDown releases next.
  eventsSeen.clear();
  clearsSeen.clear();
}

TEST(SurfResThreads, SharedTrackingIsTornDownOnce) {
  primaryReleases = 0;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t* saved = SurfResMutex;
  SurfResMutex = &mutex;
  SurfResCreateInfo info = shapeInfo(1, 1, 1, 1, 1);
  SurfRes* s = createSurfRes(info);
  ASSERT_NE(s, nullptr);
  // A stand-in the release hook counts; never read.
  s->binding.primary = reinterpret_cast<GpuResource*>(&info);
  s->releasePrimary = countPrimaryRelease;
  // Each pass takes a reference before it touches the tracking and drops it after. The creating
  // thread keeps its own reference throughout, so the count stays at 1 or more and none of these
  // releases may tear anything down.
  auto work = [s] {
    for (int i = 0; i < 2000; ++i) {
      s->addRef();
      s->notifyRead(nullptr, nullptr, 0);
      s->notifySampleWithAux(nullptr, nullptr);
      releaseSurfRes(s);
    }
  };
  std::thread a(work), b(work);
  // Both joins come before the checks, so the counters are read once neither thread can change
  // them.
  a.join();
  b.join();
  EXPECT_EQ(primaryReleases, 0u);
  // Two threads of 2000 passes with one read each make 4000; a smaller number would mean lost
  // increments.
  EXPECT_EQ(s->readEvents, 4000u);
  releaseSurfRes(s);
  EXPECT_EQ(primaryReleases, 1u);
  // The mutex is a local of this test, so the global must stop naming it before the function
  // returns.
  SurfResMutex = saved;
}

} // namespace
} // namespace qa
