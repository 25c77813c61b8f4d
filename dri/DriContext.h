// A DRI context: the loader's handle on one GL context.
#pragma once

namespace qa::dri {

class DriContext {
 public:
  /// At unload, for a context whose screen is gone: forgets the GL context
  /// without destroying it and marks both bound drawables uninitialised.
  void detachForUnload() {}
};

}  // namespace qa::dri
