// The FXT1 encoders with the compression hint given as a flag rather than
// read from a context: the block codec entries read the hint and call
// these, and so can callers (tests, benchmarks) that have no context.
#pragma once

#include "core/pixel/codecs/BlockCodecTable.h"

#include <cstdint>

namespace qa::pixel {

void encodeFxt1Rgb(uint8_t* destination, const BlockTexel* texels, uint32_t validMask, bool nicest);

/// alpha as for a BlockEncodeFn: alpha x 255 per slot, or null when opaque.
void encodeFxt1Rgba(uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha, uint32_t validMask,
                    bool nicest);

} // namespace qa::pixel
