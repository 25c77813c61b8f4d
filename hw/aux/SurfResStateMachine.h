//===- hw/aux/SurfResStateMachine.h - Subresource state machines ---------===//
//
// Every subresource of a tracked surface has a state machine that says
// where its current contents live (the main surface, the compression aux,
// a pending clear value, a copy surface). Accesses arrive as numbered
// events; an event reaches only the machines whose current state subscribes
// to it, through one intrusive list per event, and the path's handler for
// that event decides the transition.
//
// Handlers run with SurfResMutex held and never send events themselves.
// Binding a machine to a path only points it at constant tables, so it
// neither allocates nor fails.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct SurfRes;
struct SurfaceAccessContext;
struct SurfResStateMachine;

/// The events an access sends before it happens; each is also the entry
/// of its handler in a SurfResHandlerTable.
enum SurfResEvent : uint32_t {
  /// Not an event: an access-mode switch in a SurfRes's access log.
  kSurfResModeSwitch = 0,
  kSurfResClear = 2,
  /// About to be rendered into by a blit, copy or pixel draw.
  kSurfResBindRenderTarget = 3,
  kSurfResRender = 4,
  kSurfResSampleWithAux = 5,
  kSurfResSampleWithoutAux = 6,
  kSurfResRead = 7,
  kSurfResOverwrite = 8,
  kSurfResReadWrite = 9,
  /// About to be handed to the window system for presentation.
  kSurfResPresent = 10,
  /// Accessed by an agent the tracking cannot follow (a shader image
  /// written or read through its own SurfaceState).
  kSurfResExternalAccess = 11,
  /// The contents changed where the tracking could not follow.
  kSurfResExternalChange = 12,
  /// Another machine takes the copy surface over.
  kSurfResCopyTakenOver = 13,
  /// The tracking is being torn down.
  kSurfResDetach = 14,
};
constexpr uint32_t kFirstSurfResEvent = kSurfResClear;
constexpr uint32_t kLastSurfResEvent = kSurfResDetach;
constexpr uint32_t kSurfResEventListCount = kLastSurfResEvent - kFirstSurfResEvent + 1;

/// The bit of \p event in an event mask: bit (event - 2).
constexpr uint32_t surfResEventBit(uint32_t event) { return 1u << (event - kFirstSurfResEvent); }

/// Events 3 to 12, which every surface followed before its tracking had
/// path families.
constexpr uint32_t kEverySurfResEvent = 0x7FEu;

/// Handler entries 0 and 1 run after a state is entered and before one is
/// left; entry k (2-14) handles event k.
constexpr uint32_t kSurfResEnterEntry = 0;
constexpr uint32_t kSurfResLeaveEntry = 1;
constexpr uint32_t kSurfResHandlerEntries = 16;
constexpr uint32_t kSurfResStateCount = 15;

/// The base of every tracking state machine. changeState is the only way a
/// state changes; the hooks run around it.
class StateMachine {
public:
  explicit StateMachine(int32_t initial) : state(initial), targetState(initial), initialState(initial) {}
  virtual ~StateMachine() = default;
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;

  bool isInInitialState() const { return state == initialState; }
  /// Leaves the current state and enters \p target; a change to the
  /// current state runs no hook.
  void changeState(int32_t target);

  int32_t state;
  /// The state a transition in progress is heading for.
  int32_t targetState;
  int32_t initialState;
  /// Above 0 for the whole of a transition request.
  int32_t transitionDepth = 0;
  /// Above 0 exactly while the leave hook runs.
  int32_t leaveDepth = 0;

protected:
  virtual void stateEntered() {}
  virtual void stateLeft() {}
};

/// One link of an intrusive event list; each machine has one per event.
struct EventListNode {
  EventListNode* next;
  EventListNode* previous;
  SurfResStateMachine* machine;
};
struct EventListHead {
  EventListNode* first;
};

void initListNode(EventListNode& node);
void clearListHead(EventListHead& head);
/// Makes \p node the first of \p head's list.
void pushFrontListNode(EventListHead& head, EventListNode& node);
/// Takes \p node out of \p head's list and clears its links.
void unlinkListNode(EventListHead& head, EventListNode& node);
void unlinkAllListNodes(EventListHead& head);

/// A clear rectangle in the subresource's pixels.
struct SurfResRect {
  int32_t x, y, width, height;
};

/// ClearValue::valueType values.
constexpr uint8_t kClearValueSignedInt = 4;
constexpr uint8_t kClearValueUnsignedInt = 5;
constexpr uint8_t kClearValueFloat = 7;

/// A clear as the GL call gave it: four raw 32-bit colour components
/// (float or integer bits, by valueType), the depth and stencil values and
/// whether sRGB writes were on.
struct ClearValue {
  uint32_t color[4];
  double depth;
  uint8_t stencil;
  uint8_t valueType;
  uint8_t srgbWrite;
};

/// The other plane a depth-stencil clear also clears.
struct SurfResCompanion {
  SurfRes* surfRes;
  uint32_t id;
};

/// What a handler is told of the access: the context of every event but
/// 4, 13 and 14; the clear's rectangle, value, channel word (colour: the
/// draw-buffer index) and companion (event 2); the read flag (event 7);
/// the machine that takes the copy surface over (event 13).
struct SurfResEventArgs {
  const SurfaceAccessContext* ctx = nullptr;
  const SurfResRect* rect = nullptr;
  const ClearValue* value = nullptr;
  uint32_t channel = 0;
  const SurfResCompanion* companion = nullptr;
  uint8_t readFlag = 0;
  SurfResStateMachine* taker = nullptr;
};

using SurfResHandler = void (*)(SurfResStateMachine& machine, const SurfResEventArgs& args);

/// The handlers of a path, by entry; any may be null.
struct SurfResHandlerTable {
  SurfResHandler entries[kSurfResHandlerEntries];
};
/// The events each state 0-14 of a path subscribes to.
struct SurfResTransitionTable {
  uint32_t masks[kSurfResStateCount];
};
/// The constant tables a machine of one path follows.
struct SurfResPathTables {
  const SurfResTransitionTable* masks;
  const SurfResHandlerTable* handlers;
};

/// The packed subresource id: bits 0-3 level, 4-6 face, 7-20 layer or
/// depth slice. Id 0 names the first machine of every tracking.
constexpr uint32_t kSubresourceLevelMask = 0xFu;
constexpr uint32_t kSubresourceFaceShift = 4;
constexpr uint32_t kSubresourceFaceMask = 0x7u;
constexpr uint32_t kSubresourceLayerShift = 7;
constexpr uint32_t kSubresourceLayerMask = 0x3FFFu;
constexpr uint32_t makeSubresourceId(uint32_t level, uint32_t face, uint32_t layer) {
  return (level & kSubresourceLevelMask) | (face & kSubresourceFaceMask) << kSubresourceFaceShift |
         (layer & kSubresourceLayerMask) << kSubresourceLayerShift;
}

/// The state machine of one subresource of a SurfRes.
struct SurfResStateMachine final : StateMachine {
  SurfResStateMachine();

  /// Joins \p surfRes's lists as subresource (level, face, layer or, for
  /// layer 0, slice) and binds the machine to \p path in \p state.
  void attach(SurfRes* surfRes, int32_t path, int32_t state, EventListHead* lists, uint32_t level, uint32_t face,
              uint32_t layer, uint32_t slice, uint8_t alternate);
  /// Moves the machine to \p path's tables in \p state (the second tables
  /// of a colour path when the owner's primary has a kind word); a machine
  /// already in \p state passes through state 0, so that it re-reads the
  /// new masks.
  void bindPath(int32_t path, int32_t state);
  /// bindPath with the tables given rather than a path's.
  void bindTables(const SurfResPathTables& tables, int32_t state);
  /// Leaves the lists alone but forgets them and the mask.
  void unbindEventLists();

  bool subscribes(uint32_t event) const { return (eventMask & surfResEventBit(event)) != 0; }

  // The aux actions of the path handlers (hw/aux/AuxActions.h), on this
  // machine's subresource; each returns what its operation returns. The
  // colour clear's mode 0 is a fast clear, mode 1 a fill without aux; the
  // depth clear's mode 0 the depth-buffer operation, others drawn.
  int32_t clearColor(const SurfaceAccessContext& ctx, int32_t mode, const SurfResRect& rect, const ClearValue& value,
                     uint32_t channelMask);
  int32_t decompressMsaaColor(const SurfaceAccessContext& ctx);
  int32_t resolveColor(const SurfaceAccessContext& ctx, int32_t op);
  int32_t copyColorToCopySurface(const SurfaceAccessContext& ctx);
  int32_t copyColorFromCopySurface(const SurfaceAccessContext& ctx);
  int32_t clearDepth(const SurfaceAccessContext& ctx, int32_t mode, const SurfResRect& rect, const ClearValue& value,
                     const SurfResCompanion* companion);
  int32_t resolveDepth(const SurfaceAccessContext& ctx);
  int32_t resolveHiz(const SurfaceAccessContext& ctx);
  int32_t copyDepthToCopySurface(const SurfaceAccessContext& ctx);
  int32_t copyDepthFromCopySurface(const SurfaceAccessContext& ctx);
  int32_t clearStencil(const SurfaceAccessContext& ctx, const SurfResRect& rect, const ClearValue& value);
  int32_t copyStencilToCopySurface(const SurfaceAccessContext& ctx);
  int32_t copyStencilFromCopySurface(const SurfaceAccessContext& ctx);
  int32_t copyTextureToStencil(const SurfaceAccessContext& ctx);
  int32_t copyStencilToTexture(const SurfaceAccessContext& ctx);
  /// Calls the handler of entry \p entry, if the path has one.
  void runHandler(uint32_t entry, const SurfResEventArgs& args);

  SurfRes* owner = nullptr;
  /// Node i serves event i + 2.
  EventListNode eventNodes[kSurfResEventListCount];
  EventListHead* eventLists = nullptr;
  /// Bit i: subscribed to event i + 2.
  uint32_t eventMask = 0;
  const SurfResTransitionTable* stateMasks = nullptr;
  const SurfResHandlerTable* handlers = nullptr;

  // Path data: the handlers' own.
  uint8_t pathFlag = 0;
  SurfResRect lazyClearRect{0, 0, 0, 0};
  ClearValue lazyClearValue{{0, 0, 0, 0x3F800000u}, 0.0, 0, kClearValueFloat, 0};
  uint32_t lazyClearMask = 0;
  uint8_t clearedWithSrgb = 0;

  uint32_t id = 0;
  uint8_t alternate = 0;

protected:
  void stateEntered() override;
  void stateLeft() override;
};

/// The constant tables of path 0-10 and of the untyped path (-1); colour
/// paths 0-3 take their second tables for a non-zero \p primaryKind.
const SurfResPathTables& surfResPathTables(int32_t path, uint32_t primaryKind = 0);

/// Delivery of \p event. Each tests the masks without the lock first, so a
/// sender whose machines do not subscribe costs no lock, then again once
/// SurfResMutex is held: a machine that stopped subscribing meanwhile gets
/// no handler call. True when a handler was called.
/// deliverSurfResEvent past its unlocked test, which it keeps inline.
bool deliverSubscribedSurfResEvent(SurfResStateMachine& machine, uint32_t event, const SurfResEventArgs& args);
inline bool deliverSurfResEvent(SurfResStateMachine* machine, uint32_t event, const SurfResEventArgs& args) {
  return machine && machine->subscribes(event) && deliverSubscribedSurfResEvent(*machine, event, args);
}
/// To the \p count machines from \p first, under one lock.
bool deliverSurfResEventRange(SurfResStateMachine* first, uint32_t count, uint32_t event,
                              const SurfResEventArgs& args);
/// To every subscriber on \p lists' list of \p event, under one lock; a
/// handler may unsubscribe its own machine.
bool deliverSurfResEventToList(EventListHead* lists, uint32_t event, const SurfResEventArgs& args);
/// The walk of deliverSurfResEventToList, with SurfResMutex held by the
/// caller.
bool runSurfResEventList(EventListHead* lists, uint32_t event, const SurfResEventArgs& args);
inline bool hasSurfResSubscribers(const EventListHead* lists, uint32_t event) {
  return lists[event - kFirstSurfResEvent].first != nullptr;
}
/// Event 14 to the head of the detach list until it is empty, with
/// SurfResMutex held by the caller; a handler that never leaves the list
/// ends the loop after kSurfResDetachRetries more deliveries.
void detachSurfResMachines(EventListHead* lists);
constexpr uint32_t kSurfResDetachRetries = 30721;

} // namespace qa
