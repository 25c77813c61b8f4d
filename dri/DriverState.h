// The process-wide DRI state: the dummy context a thread sees when no
// context is current, and the registries of screens and bound contexts.
#pragma once

#include <map>
#include <memory>

namespace qa {
struct GlContext;
}

namespace qa::dri {

class DriScreen;
class DriContext;

struct DriverState {
  /// The context of threads without a current context; made at load.
  GlContext* dummyContext = nullptr;
  /// Every registered screen; the map's reference is the only long-lived
  /// strong one.
  std::map<DriScreen*, std::shared_ptr<DriScreen>> screenMap;
  /// Every context current on at least one thread; keeps it alive meanwhile.
  std::map<DriContext*, std::shared_ptr<DriContext>> boundContextMap;
};

/// The one DriverState of the process, constructed at library load.
DriverState& driverState();

}  // namespace qa::dri
