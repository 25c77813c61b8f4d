//===- hw/aux/SurfResStateMachine.cpp - Subresource state machines -------===//
#include "hw/aux/SurfResStateMachine.h"

#include "core/context/DriverMutexes.h"
#include "hw/SurfRes.h"
#include "hw/aux/ColorPaths.h"
#include "hw/aux/DepthPaths.h"
#include "hw/aux/StencilPaths.h"

namespace qa {

void StateMachine::changeState(int32_t target) {
  ++transitionDepth;
  const int32_t leaveBefore = leaveDepth++;
  targetState = target;
  if (target == state) {
    leaveDepth = leaveBefore;
    --transitionDepth;
    return;
  }
  stateLeft();
  state = target;
  --leaveDepth;
  stateEntered();
  --transitionDepth;
}

void initListNode(EventListNode& node) { node = EventListNode{nullptr, nullptr, nullptr}; }

void clearListHead(EventListHead& head) { head.first = nullptr; }

void pushFrontListNode(EventListHead& head, EventListNode& node) {
  node.previous = nullptr;
  node.next = head.first;
  if (head.first) head.first->previous = &node;
  head.first = &node;
}

void unlinkListNode(EventListHead& head, EventListNode& node) {
  if (node.previous)
    node.previous->next = node.next;
  else if (head.first == &node)
    head.first = node.next;
  if (node.next) node.next->previous = node.previous;
  node.next = nullptr;
  node.previous = nullptr;
}

void unlinkAllListNodes(EventListHead& head) {
  while (head.first) unlinkListNode(head, *head.first);
}

SurfResStateMachine::SurfResStateMachine() : StateMachine(0) {
  for (EventListNode& node : eventNodes) node = EventListNode{nullptr, nullptr, this};
}

void SurfResStateMachine::attach(SurfRes* surfRes, int32_t path, int32_t firstState, EventListHead* lists,
                                 uint32_t level, uint32_t face, uint32_t layer, uint32_t slice, uint8_t alt) {
  owner = surfRes;
  eventLists = lists;
  id = makeSubresourceId(level, face, layer ? layer : slice);
  alternate = alt;
  bindPath(path, firstState);
}

void SurfResStateMachine::bindPath(int32_t path, int32_t firstState) {
  bindTables(surfResPathTables(path, owner ? owner->binding.primaryKindWord() : 0), firstState);
}

void SurfResStateMachine::bindTables(const SurfResPathTables& tables, int32_t firstState) {
  stateMasks = tables.masks;
  handlers = tables.handlers;
  if (state == firstState && firstState != 0) changeState(0);
  changeState(firstState);
}

void SurfResStateMachine::unbindEventLists() {
  eventLists = nullptr;
  eventMask = 0;
}

void SurfResStateMachine::runHandler(uint32_t entry, const SurfResEventArgs& args) {
  if (handlers && handlers->entries[entry]) handlers->entries[entry](*this, args);
}

void SurfResStateMachine::stateLeft() { runHandler(kSurfResLeaveEntry, SurfResEventArgs{}); }

void SurfResStateMachine::stateEntered() {
  const uint32_t before = eventMask;
  eventMask = state >= 0 && state < int32_t(kSurfResStateCount) && stateMasks ? stateMasks->masks[state] : 0;
  if (eventLists) {
    for (uint32_t changed = before ^ eventMask; changed; changed &= changed - 1) {
      const uint32_t bit = uint32_t(__builtin_ctz(changed));
      if (eventMask & (1u << bit))
        pushFrontListNode(eventLists[bit], eventNodes[bit]);
      else
        unlinkListNode(eventLists[bit], eventNodes[bit]);
    }
  }
  runHandler(kSurfResEnterEntry, SurfResEventArgs{});
}

namespace {

/// A surface without a path subscribes to nothing.
constexpr SurfResTransitionTable kNoSubscriptions = {};
constexpr SurfResHandlerTable kNoHandlers = {};
constexpr SurfResPathTables kUntrackedPathTables = {&kNoSubscriptions, &kNoHandlers};

} // namespace

const SurfResPathTables& surfResPathTables(int32_t path, uint32_t primaryKind) {
  if (const SurfResPathTables* colour = colorPathTables(path, primaryKind)) return *colour;
  if (const SurfResPathTables* depth = depthPathTables(path)) return *depth;
  if (const SurfResPathTables* stencil = stencilPathTables(path)) return *stencil;
  return kUntrackedPathTables;
}

bool deliverSubscribedSurfResEvent(SurfResStateMachine& machine, uint32_t event, const SurfResEventArgs& args) {
  DriverMutexLock lock(SurfResMutex);
  if (!machine.subscribes(event)) return false;
  machine.runHandler(event, args);
  return true;
}

bool deliverSurfResEventRange(SurfResStateMachine* first, uint32_t count, uint32_t event,
                              const SurfResEventArgs& args) {
  uint32_t start = 0;
  while (start < count && !first[start].subscribes(event)) ++start;
  if (start == count) return false;
  DriverMutexLock lock(SurfResMutex);
  bool delivered = false;
  for (uint32_t i = start; i < count; ++i) {
    if (!first[i].subscribes(event)) continue;
    first[i].runHandler(event, args);
    delivered = true;
  }
  return delivered;
}

bool deliverSurfResEventToList(EventListHead* lists, uint32_t event, const SurfResEventArgs& args) {
  if (!hasSurfResSubscribers(lists, event)) return false;
  DriverMutexLock lock(SurfResMutex);
  return runSurfResEventList(lists, event, args);
}

bool runSurfResEventList(EventListHead* lists, uint32_t event, const SurfResEventArgs& args) {
  EventListHead& head = lists[event - kFirstSurfResEvent];
  bool delivered = false;
  for (EventListNode* node = head.first; node;) {
    EventListNode* next = node->next;
    node->machine->runHandler(event, args);
    delivered = true;
    node = next;
  }
  return delivered;
}

void detachSurfResMachines(EventListHead* lists) {
  EventListHead& head = lists[kSurfResDetach - kFirstSurfResEvent];
  for (uint32_t deliveries = 0; head.first && deliveries <= kSurfResDetachRetries; ++deliveries)
    head.first->machine->runHandler(kSurfResDetach, SurfResEventArgs{});
}

} // namespace qa
