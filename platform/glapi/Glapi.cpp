// The platform GL dispatch layer.
#include "platform/glapi/Glapi.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qa::platform {
namespace {

// Assigns indexes in a dispatch table to GL names and finds entries again through the calling
// thread's current table. Registrations sit in one process-wide map under a mutex, while the table
// pointer is thread-local and needs no lock. A name must be registered, its entry filled and the
// table made current on the thread before a lookup there gives a function.
struct Registration {
  int index;
  std::string signature;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, Registration> byName;
  int next = 0;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives as long as the program
  return *r;
}

thread_local void* tCurrentTable = nullptr;
std::atomic<unsigned int> gReportedSize{kGlapiTableSize};
std::atomic<uint64_t> gAddDispatchCalls{0};

}  // namespace

void setGlapiReportedTableSize(unsigned int size) { gReportedSize = size; }

uint64_t glapiAddDispatchCalls() { return gAddDispatchCalls; }

int glapiIndexOf(const char* name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? -1 : it->second.index;
}

void* glapiEntry(const char* name) {
  int index = glapiIndexOf(name);
  // The reported size can be smaller than an assigned index: with a size of 100, index 100 gives
  // null instead of a read past a 100-entry table.
  if (index < 0 || unsigned(index) >= gReportedSize || !tCurrentTable) return nullptr;
  return reinterpret_cast<void*>(static_cast<uint64_t*>(tCurrentTable)[index]);
}

}  // namespace qa::platform

using namespace qa::platform;

extern "C" {

__attribute__((visibility("default"))) void _glapi_set_dispatch(void* table) {
  tCurrentTable = table;
}

__attribute__((visibility("default"))) void* _glapi_get_dispatch() { return tCurrentTable; }

__attribute__((visibility("default"))) unsigned int _glapi_get_dispatch_table_size() {
  return gReportedSize;
}

__attribute__((visibility("default"))) int _glapi_add_dispatch(const char* const* names,
                                                               const char* signature) {
  // Counted before the checks, so rejected and repeated registrations count too.
  ++gAddDispatchCalls;
  if (!names || !names[0] || !signature) return -1;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(names[0]);
  // A repeated name uses up no new index.
  if (it != r.byName.end()) return it->second.signature == signature ? it->second.index : -1;
  if (r.next >= static_cast<int>(kGlapiTableSize)) return -1;
  int index = r.next++;
  r.byName.emplace(names[0], Registration{index, signature});
  return index;
}

}  // extern "C"
