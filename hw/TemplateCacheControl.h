//===- hw/TemplateCacheControl.h - Cache-control fields of the templates --===//
//
// Every command that carries a memory address also carries a 7-bit
// memory-object-control value. The cache policy knows the platform's values
// only at run time, so the templates are built with these fields zero and
// applyTemplateCacheControls fills them in before any context copies a
// template. The values are process-wide and the same on every run, so the
// pass may run at every context initialisation.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The cache-policy usage of buffer-object storage, which the vertex-buffer
/// states point at.
constexpr uint32_t kBufferObjectUsageKind = 60;

/// Answers the control value of a cache-policy usage index.
using CacheControlSource = uint32_t (*)(uint32_t usage);

/// Writes every cache-control field of the templates from the memory
/// library's cache policy.
void applyTemplateCacheControls();

/// The same pass with the control values taken from \p source.
void applyTemplateCacheControlsFrom(CacheControlSource source);

} // namespace qa
