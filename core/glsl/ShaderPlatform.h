//===- core/glsl/ShaderPlatform.h - The GPU the back end compiles for -----===//
//
// The back end compiles for one GPU, described by two records that travel
// together: the device's PLATFORM record and SQzuAdapterInfo, derived from
// the SKU feature table and the GT system information. The shader platform
// block holds both and the process's back-end interface; one block exists
// while at least one hardware context exists. Program binaries carry the two
// records as the 100-byte "PlatformInfo" record and are accepted only where
// that record equals the running block's.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_SHADERPLATFORM_H
#define QA_CORE_GLSL_SHADERPLATFORM_H

#include "device/PlatformRecords.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct ContextVersion;
struct ShaderCompilerContext;
struct VxcInterface;

/// The GPU's features and execution resources as the back end reads them.
/// 68 bytes: feature bits in bytes 0-2, GT counts from byte 4.
struct SQzuAdapterInfo {
  uint8_t featureBits[4];
  uint32_t EUCount;
  uint32_t ThreadCount;
  uint32_t SliceCount;
  uint32_t SubSliceCount;
  uint32_t IsDynamicallyPopulated;
  uint32_t TotalPsThreadsWindowerRange;
  uint32_t TotalVsThreads;
  uint32_t TotalGsThreads;
  uint32_t TotalDsThreads;
  uint32_t TotalHsThreads;
  uint32_t MaxEuPerSubSlice;
  uint32_t EuCountPerPoolMax;
  uint32_t EuCountPerPoolMin;
  uint32_t MaxSlicesSupported;
  uint32_t MaxSubSlicesSupported;
  /// Two workaround bits the driver leaves clear.
  uint8_t workaroundBits;
  uint8_t reserved[3];
};
static_assert(sizeof(SQzuAdapterInfo) == 68, "SQzuAdapterInfo is a fixed 68-byte layout");
static_assert(offsetof(SQzuAdapterInfo, MaxSubSlicesSupported) == 60, "SQzuAdapterInfo layout");

/// The process's shader platform block. The first 100 bytes are the
/// "PlatformInfo" record.
struct ShaderPlatformBlock {
  PLATFORM platform;
  SQzuAdapterInfo adapterInfo;
  VxcInterface *interface;
  /// The platform text, made on its first request and kept (malloc'd).
  char *infoText;
};
static_assert(offsetof(ShaderPlatformBlock, interface) >= 100, "the record precedes the interface");

/// Bytes of the "PlatformInfo" record.
constexpr uint32_t kPlatformInfoSize = 100;

/// The adapter info of a SKU table and GT system information.
SQzuAdapterInfo buildAdapterInfo(const SkuFeatureTable &sku, const GtSystemInfo &gt);

/// Builds a block and makes sure the process's back-end interface exists
/// (the library is not opened). Null when either table is null or memory is
/// short.
ShaderPlatformBlock *buildPlatformInfo(const SkuFeatureTable *sku, const GtSystemInfo *gt,
                                       const PLATFORM &platform);

/// Frees the block in \p slot and clears it; the interface stays until unload.
void destroyShaderPlatformBlock(ShaderPlatformBlock **slot);

/// The block's back-end interface; null for a null block.
VxcInterface *getShaderPlatformDesc(const ShaderPlatformBlock *block);

/// 100.
uint32_t platformInfoSize();

/// Writes the "PlatformInfo" record and copies min(100, capacity) bytes to
/// \p dst; \p outLength gets the count (0 when the record cannot be made).
void writePlatformInfo(const ShaderPlatformBlock &block, void *dst, uint32_t capacity, uint32_t *outLength);

/// True only when \p bytes hold a whole record equal to the block's.
bool matchesPlatformInfo(const ShaderPlatformBlock *block, const void *bytes, uint64_t length);

/// Prints one "name=value" line per adapter feature flag and count, then
/// "eRenderCoreFamily=" with the family's name, into \p text of 4096
/// bytes; answers the text's length.
size_t printPlatformInfo(const ShaderPlatformBlock &block, char *text);

/// The block's platform text, printed on the first request and kept with
/// the block; null for a null block or an empty text. The caller holds the
/// shader mutex.
const char *getPlatformInfoText(ShaderPlatformBlock *block);

/// The program-binary inspection's handler of a "PlatformInfo" section:
/// 0 when \p length is below 100; else writes the record's numbered
/// platform file (dumpPlatformInfoFile) and answers 1.
int32_t dumpPlatformInfoRecord(const void *bytes, uint64_t length);

/// Installs buildPlatformInfo and destroyShaderPlatformBlock as the
/// operations hardware contexts make and free the process's block with.
void installShaderPlatformOps();

/// Whether a context offers transform-feedback streams: the capability
/// override when non-zero, else whether the version row is above 17.
bool supportsXfbStreams(const ContextVersion *version, uint8_t capabilityOverride);

/// A GL context's compiler context against a "PlatformInfo" record read
/// from a program binary: true only when the record equals the block the
/// compiler context was made with. False for a null compiler context.
bool matchesPlatformInfo(const ShaderCompilerContext *compiler, const void *bytes, uint64_t length);

/// Whether the GL context of a compiler context offers transform-feedback
/// streams, from its capability record and version record; false for a
/// null compiler context.
bool supportsXfbStreams(const ShaderCompilerContext *compiler);

} // namespace qa

#endif // QA_CORE_GLSL_SHADERPLATFORM_H
