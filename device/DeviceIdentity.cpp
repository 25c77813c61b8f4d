//===- device/DeviceIdentity.cpp - The platform records of one device -----===//

#include "device/DeviceIdentity.h"

#include "device/GtSystemInfo.h"
#include "device/Platform.h"
#include "device/SkuWaTables.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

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
  if (Result != 0)
    reportUnrecognised(Id.Platform);
  return Result;
}

} // namespace qa
