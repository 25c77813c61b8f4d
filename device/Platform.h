//===- device/Platform.h - Platform identification and kernel queries -----===//
//
// Opening the kernel graphics driver, identifying the GPU from its PCI
// device id, and the thin wrappers around the kernel's parameter query and
// register read that identification, the GT information and the SKU
// selection use.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_PLATFORM_H
#define QA_DEVICE_PLATFORM_H

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

/// One row of the table of supported devices. 28 bytes.
struct DeviceIdEntry {
  uint16_t DeviceId;
  uint16_t Zero;
  PlatformType Type;
  ProductFamily Product;
  CoreFamily DisplayCore;
  CoreFamily RenderCore;
  GtType Gt;
  /// Read only by the SKU and workaround selection; 0 or 9.
  int32_t SelectionValue;
};
static_assert(sizeof(DeviceIdEntry) == 28, "DeviceIdEntry is 28 bytes");

/// The supported devices in search order, then a row whose device id is 0.
extern const DeviceIdEntry DeviceIdTable[];
/// Rows of DeviceIdTable before its terminating row.
extern const unsigned NumDeviceIds;

/// Kernel requests of the m407 driver.
enum : unsigned long {
  KernelGetParamRequest = 0xc0106446,
  KernelRegisterReadRequest = 0xc0106471,
};

/// The wire record of the parameter query. 16 bytes.
struct GetParamRecord {
  int32_t Param;
  uint32_t Pad;
  /// Address of a 32-bit signed result.
  uint64_t ValuePtr;
};
static_assert(sizeof(GetParamRecord) == 16, "GetParamRecord is 16 bytes");

/// The wire record of the register read. 16 bytes.
struct RegisterReadRecord {
  uint64_t Offset;
  uint64_t Value;
};
static_assert(sizeof(RegisterReadRecord) == 16, "RegisterReadRecord is 16 bytes");

/// Kernel parameters the device layer asks for.
enum KernelParam : int32_t {
  ParamDeviceId = 4,
  ParamRevisionId = 32,
  ParamSubsliceTotal = 33,
  ParamEuTotal = 34,
  Param37 = 37,
  ParamPooledEu = 38,
  ParamMinEuInPool = 39,
  Param2054 = 2054,
};

/// The register whose value describes the level-4 cache.
constexpr uint64_t L4CacheRegister = 0x120010;

/// Opens the m407 driver: its render node, else its primary node. Returns
/// the fd or the negated errno.
int openDrmDevice();
/// Closes a device opened by openDrmDevice.
void closeDrmDevice(int Fd);

/// Fills Platform from the kernel's device id and revision. Returns 0, -6
/// (no device id; Platform untouched) or -19 (id not in the table).
int identifyPlatform(int Fd, PLATFORM &Platform);

/// The table row of DeviceId, or null.
const DeviceIdEntry *findDeviceIdEntry(uint16_t DeviceId);

/// Issues the kernel's parameter query; false when the ioctl fails.
bool getKernelParam(int Fd, int32_t Param, int32_t &Value);

/// Parameter queries, each with its own answer when the query fails.
int32_t queryDeviceId(int Fd);    ///< 0 on failure.
int32_t queryRevisionId(int Fd);  ///< 4 on failure.
int32_t querySubsliceTotal(int Fd); ///< 0 on failure.
int32_t queryEuTotal(int Fd);     ///< 0 on failure.
int32_t queryParam37(int Fd);     ///< 0 on failure.
int32_t queryPooledEu(int Fd);    ///< 1 for non-zero, 0, or -1 on failure.
int32_t queryMinEuInPool(int Fd); ///< -1 on failure.
int32_t queryParam2054(int Fd);   ///< 0 on failure.

/// Decodes the level-4 cache register into MiB (0 when the read fails or
/// the cache is absent).
uint32_t readL4CacheSizeMb(int Fd);
/// The level-4 cache size in MiB that a register value describes.
uint32_t decodeL4CacheSizeMb(uint64_t Value);

/// Half the configured processor count (rounded down), 1 when the system
/// reports none.
int32_t queryHalfCpuCount();

} // namespace qa

#endif // QA_DEVICE_PLATFORM_H
