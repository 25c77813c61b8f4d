// The demo client: loads the driver through the platform stand-ins, as a GL
// loader would, and prints what happened.
#include "platform/loader/DriLoader.h"

#include <cstdio>

using qa::platform::DriLoader;

namespace {

void printRecords(const char* title, const DriExtension* const* list) {
  std::printf("%s\n", title);
  for (; list && *list; ++list) std::printf("  %-18s version %d\n", (*list)->name, (*list)->version);
}

}  // namespace

int main() {
  DriLoader loader;
  std::string path = DriLoader::defaultDriverPath();
  if (!loader.load(path)) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loader.error().c_str());
    return 1;
  }
  std::printf("Loaded %s\n", path.c_str());
  printRecords("Driver records:", loader.driverExtensions());

  auto core = loader.driverRecord<DriCoreExtension>("DRI_Core");
  auto dri2 = loader.driverRecord<DriDri2Extension>("DRI_DRI2");
  if (!core || !dri2) {
    std::fprintf(stderr, "the driver lacks DRI_Core or DRI_DRI2\n");
    return 1;
  }
  printRecords("Screen extensions:", core->getExtensions(nullptr));
  std::printf("API mask: %u\n", dri2->getAPIMask(nullptr));
  return 0;
}
