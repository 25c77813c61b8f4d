//===- core/glsl_fe/link/TransformFeedbackLayoutChecks.cpp - xfb merge ---===//
#include "core/glsl_fe/link/inc/TransformFeedbackLayoutChecks.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <string>

namespace qa {
namespace {

// Merges the transform feedback layouts of the shaders linked into one stage and checks the
// result. Each shader's record is tested for shape, then its buffers go into the merged layout,
// and after them the captures that lie in those buffers. Strides are judged only when every shader
// has been merged, because later captures can still enlarge a buffer. A failure ends the work at
// once with a link result code.
uint32_t report(ObjectInfoLog &log, const std::string &message) {
  log.appendLine(kLinkerCategory, "", 0, message.c_str());
  return LinkResult::LinkError;
}

/// The front end bounds buffer numbers by assertions only: a record whose
/// buffers or captures lie outside the merged four, or whose capture names
/// a range it does not have, cannot be merged.
bool fitsMergedBuffers(const XfbBufferLayouts &layouts) {
  if (layouts.buffers.size() > kMergedXfbBufferCount)
    return false;
  // The buffer test must stand before the range test, which uses that number to index buffers.
  // mergeShaderLayouts later reads the range through the same two indexes with no test of its own.
  for (const XfbCapture &capture : layouts.captures)
    if (capture.buffer < 0 || uint32_t(capture.buffer) >= layouts.buffers.size() || capture.rangeIndex < 0 ||
        uint32_t(capture.rangeIndex) >= layouts.buffers[uint32_t(capture.buffer)].ranges.size())
      return false;
  return true;
}

uint32_t mergeShaderLayouts(XfbBufferLayouts &merged, const XfbBufferLayouts &shader, ObjectInfoLog &log) {
  if (!fitsMergedBuffers(shader))
    return LinkResult::LinkError;
  for (uint32_t i = 0; i < shader.buffers.size(); ++i)
    if (!merged.mergeBuffer(i, shader))
      return report(log, "xfb_stride for buffer " + std::to_string(i) + " has different value in different shaders.\n");
  for (uint32_t k = 0; k < shader.captures.size(); ++k) {
    const XfbCapture &capture = shader.captures[k];
    int32_t comparison = merged.compareCapture(shader, k);
    if (comparison == 1)
      return report(log, "xfb_offset or xfb_buffer is contradictory across different shaders for \"" + capture.name +
                             "\".");
    if (comparison == 0)
      continue;
    const XfbRange &range = shader.buffers[uint32_t(capture.buffer)].ranges[uint32_t(capture.rangeIndex)];
    // Both ends of a range are included, so 8 to 23 gives 16. The subtraction runs in 64 bits to
    // keep it from overflowing.
    uint32_t length = uint32_t(int64_t(range.last) - range.first + 1);
    // A result of zero or more reports a clash with an entry already there; a negative one means
    // there was none.
    if (merged.addCapture(uint32_t(capture.buffer), range.first, capture.name.c_str(), length, capture.flags) >= 0)
      return report(log, "xfb_offset for \"" + capture.name + "\" overlaps other buffer entries.");
  }
  return LinkResult::Ok;
}

uint32_t checkStrides(const XfbBufferLayouts &merged, ObjectInfoLog &log) {
  for (uint32_t i = 0; i < merged.buffers.size(); ++i) {
    // Size takes precedence: a stride that is both too small and misaligned is reported as too
    // small.
    bool largeEnough = merged.strideCoversSize(i);
    if (largeEnough && merged.isStrideAligned(i))
      continue;
    std::string message = "xfb_stride " + std::to_string(merged.getStride(i)) + " for buffer " + std::to_string(i);
    return report(log, message + (largeEnough ? " must be 4-byte aligned for buffers without doubles and 8-byte "
                                                "aligned for buffers with doubles.\n"
                                              : " is too small to hold all contents.\n"));
  }
  return LinkResult::Ok;
}

} // namespace

uint32_t checkTransformFeedbackLayouts(const std::vector<ShaderMetadataImpl *> &linkRecords,
                                       ShaderMetadataImpl &stageMetadata, ObjectInfoLog &infoLog) {
  stageMetadata.destroyXfbLayouts();
  bool anyLayouts = false;
  for (const ShaderMetadataImpl *record : linkRecords)
    anyLayouts |= record->getXfbLayouts() != nullptr;
  if (!anyLayouts)
    return LinkResult::Ok;
  XfbBufferLayouts *merged = XfbBufferLayouts::create(kMergedXfbBufferCount);
  if (!merged)
    return LinkResult::OutOfMemory;
  // The stage gets the merged layouts before they are filled, so after an error it still holds
  // what was merged up to then.
  stageMetadata.setXfbLayouts(merged);
  // A nonzero code ends the loop, which relies on LinkResult::Ok being zero.
  for (const ShaderMetadataImpl *record : linkRecords)
    if (const XfbBufferLayouts *layouts = record->getXfbLayouts())
      if (uint32_t code = mergeShaderLayouts(*merged, *layouts, infoLog))
        return code;
  return checkStrides(*merged, infoLog);
}

} // namespace qa
