// The process-wide DRI state: the dummy context a thread sees when no
// context is current, and the registries of screens and bound contexts.
#pragma once

#include "dri/DriContext.h"

#include <map>
#include <memory>
#include <mutex>

namespace qa {
struct GlContext;
}

namespace qa::dri {

class DriScreen;
struct DriImage;

struct DriverState {
  /// The context of threads without a current context; made at load.
  GlContext* dummyContext = nullptr;
  /// Guards screenMap, boundContexts, liveImages and every screen's context
  /// list.
  /// Held only while an entry is looked up, added or taken out, never while
  /// a screen, context or drawable is destroyed or a loader callback runs.
  std::mutex registryMutex;
  /// Every registered screen; the map's reference is the only long-lived
  /// strong one.
  std::map<DriScreen*, std::shared_ptr<DriScreen>> screenMap;
  /// Every context current on at least one thread; keeps it alive meanwhile.
  ContextList boundContexts{RegistryBound};
  /// Every image made and not yet destroyed, newest first: the loader
  /// destroys its images before their screen, but at unload the driver
  /// destroys the screens itself and releases whatever images are left.
  DriImage* liveImages = nullptr;
};

/// The one DriverState of the process, constructed at library load.
DriverState& driverState();

/// Takes key's entry out of map under the registry lock and hands its
/// reference to the caller, who drops it after the lock is released (it
/// may be the last one).
template <typename Key, typename Value>
std::shared_ptr<Value> takeRegistryEntry(std::map<Key*, std::shared_ptr<Value>>& map, Key* key) {
  std::lock_guard<std::mutex> lock(driverState().registryMutex);
  auto it = map.find(key);
  if (it == map.end()) return nullptr;
  std::shared_ptr<Value> entry = std::move(it->second);
  map.erase(it);
  return entry;
}

/// Adds key's entry to map under the registry lock; an entry already there
/// stays.
template <typename Key, typename Value>
void addRegistryEntry(std::map<Key*, std::shared_ptr<Value>>& map, Key* key,
                      std::shared_ptr<Value> value) {
  std::lock_guard<std::mutex> lock(driverState().registryMutex);
  map.emplace(key, std::move(value));
}

/// Takes context out of list under the registry lock and hands the list's
/// reference to the caller, who drops it after the lock is released (it may
/// be the last one).
ContextRef takeRegistryEntry(ContextList& list, DriContext* context);

/// Adds context to list under the registry lock; a listed context stays.
void addRegistryEntry(ContextList& list, DriContext& context);

/// The registered screen after `after` in the registry's order (the first
/// for null), or null: walks the screens without holding the lock across
/// whatever the caller does with each.
std::shared_ptr<DriScreen> nextRegisteredScreen(const DriScreen* after);

/// True when context is current on some thread.
bool isBoundContext(const DriContext* context);

}  // namespace qa::dri
