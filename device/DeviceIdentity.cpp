//===- device/DeviceIdentity.cpp - The platform records of one device -----===//

#include "device/DeviceIdentity.h"

#include "device/GtSystemInfo.h"
#include "device/Platform.h"
#include "device/SkuWaTables.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

// The simulated device of a test process can need workarounds no
// platform's table sets, so that their paths can be seen in the batches.
// The test host defines this; in any other process it is absent, and the
// tables stay as the platform's initialiser filled them.
extern "C" __attribute__((weak, visibility("default"))) void qa_sim_device_workarounds(uint8_t *Table,
                                                                                     uint32_t Bytes);

namespace qa {

namespace {

void reportUnrecognised(const PLATFORM &Platform) {
  char Message[128];
  std::snprintf(Message, sizeof(Message),
                "eProductFamily=%d and PlatformType=%d have not been properly recognized",
                int(Platform.eProductFamily), int(Platform.ePlatformType));
  syslog(LOG_USER | LOG_DEBUG, "%s", Message);
  std::fputs("Fatal error - unsuccesfull Sku/Wa initialization", stdout);
  std::fflush(stdout);
}

} // namespace

int identifyDevice(int Fd, DeviceIdentity &Id) {
  std::memset(&Id, 0, sizeof(Id));
  int Result = identifyPlatform(Fd, Id.Platform);
  if (Result == 0)
    Result = initGtSystemInfo(Fd, Id.Platform, Id.GtInfo);
  if (Result == 0)
    Result = initSkuWaTables(Fd, Id.Platform, Id.GtInfo, Id.Sku, Id.Wa);
  if (Result == 0 && qa_sim_device_workarounds)
    qa_sim_device_workarounds(Id.Wa.Bytes, uint32_t(WaTable::Size));
  if (Result != 0)
    reportUnrecognised(Id.Platform);
  return Result;
}

} // namespace qa
