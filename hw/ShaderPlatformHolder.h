//===- hw/ShaderPlatformHolder.h - The process's shader platform block ----===//
//
// One shader platform block exists while at least one hardware context
// does: the first live context has it built from its platform records, the
// last one to go destroys it. The count of holders and the block are kept
// under the context-count mutex, so contexts created and destroyed at the
// same time never see the block missing or freed.
//
// The block belongs to the shader compiler, a layer above this one: its
// builder and destroyer are operations installed at load.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"

namespace qa {

struct ShaderPlatformBlock;

struct ShaderPlatformOps {
  /// A block for the records, or null.
  ShaderPlatformBlock* (*build)(const SkuFeatureTable* sku, const GtSystemInfo* gt, const PLATFORM& platform);
  /// Frees the block in the slot and clears it.
  void (*destroy)(ShaderPlatformBlock** slot);
};

/// Installs the operations every later attach and detach uses.
void setShaderPlatformOps(const ShaderPlatformOps& ops);

/// Counts one holder of the process's block, building it for the first
/// holder. Null (and no holder counted) when it cannot be built or no
/// builder is installed.
ShaderPlatformBlock* attachShaderPlatform(const PLATFORM& platform, const SkuFeatureTable* sku,
                                          const GtSystemInfo* gt);

/// Drops one holder; the last one destroys the block.
void detachShaderPlatform();

/// The process's block, or null.
ShaderPlatformBlock* currentShaderPlatform();

} // namespace qa
