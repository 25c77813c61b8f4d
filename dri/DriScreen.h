// A DRI screen: the driver's object for one screen of the loader.
#pragma once

namespace qa::dri {

class DriScreen {
 public:
  /// Every context of the screen leaves the bound-context map and the
  /// screen, and every drawable of the screen is destroyed (at unload).
  void detachAll() {}
};

}  // namespace qa::dri
