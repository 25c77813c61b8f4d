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

#include "core/shader_ir/ShaderPlatformBlock.h"
#include "device/PlatformRecords.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct ContextVersion;
struct ShaderCompilerContext;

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
/// streams, from its capability record and the version row of its
/// environment record; false for a null compiler context.
bool supportsXfbStreams(const ShaderCompilerContext *compiler);

} // namespace qa

#endif // QA_CORE_GLSL_SHADERPLATFORM_H
