// The platform's DRI loader, as far as the driver needs one: loads the
// driver library by path and walks the records it hands out.
#pragma once

#include "platform/interface/DriInterface.h"

#include <string>

namespace qa::platform {

class DriLoader {
 public:
  DriLoader() = default;
  DriLoader(const DriLoader&) = delete;
  DriLoader& operator=(const DriLoader&) = delete;
  ~DriLoader() { unload(); }

  /// The driver library built with this tree: $QA_RUNTIME_DIR (or the build's
  /// runtime folder) / qa7m2_dri.so.1.
  static std::string defaultDriverPath();

  /// dlopens the driver and fetches its records through the exported entry
  /// point. On failure, error() says why.
  bool load(const std::string& path);
  void unload();
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  /// The null-terminated list of driver records.
  const DriExtension* const* driverExtensions() const { return extensions_; }

  /// The driver record with this name, or null.
  const DriExtension* findDriverExtension(const char* name) const;

  template <typename Record>
  const Record* driverRecord(const char* name) const {
    return reinterpret_cast<const Record*>(findDriverExtension(name));
  }

  /// A symbol of the driver library, or null.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  const DriExtension* const* extensions_ = nullptr;
  std::string error_;
};

/// Finds a record by name in a null-terminated list.
const DriExtension* findExtension(const DriExtension* const* list, const char* name);

}  // namespace qa::platform
