//===- core/glsl_fe/link/inc/TransformFeedbackLayoutChecks.h - xfb merge -===//
//
// The shaders of a stage may each place outputs into transform-feedback
// buffers with xfb_buffer, xfb_offset and xfb_stride. The stage's metadata
// receives one merged layout of four buffers: the shaders must agree on
// every explicit stride and on where a captured output lies, no two
// outputs may share bytes, and every stride must hold its buffer and be
// aligned (8 bytes with doubles, else 4).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_TRANSFORMFEEDBACKLAYOUTCHECKS_H
#define QA_CORE_GLSL_FE_LINK_INC_TRANSFORMFEEDBACKLAYOUTCHECKS_H

#include <cstdint>
#include <vector>

namespace qa {

class ObjectInfoLog;
class ShaderMetadataImpl;

/// Buffers of a stage's merged layout.
constexpr uint32_t kMergedXfbBufferCount = 4;

/// Merges the layouts of \p linkRecords (the stage's shaders, in order)
/// into a new layout owned by \p stageMetadata, which drops the one it
/// held; a stage whose shaders have none is left without. Returns 0, or 9
/// after the disagreement's one log line. A shader record naming a buffer
/// past the merged four fails with 9 and no line.
uint32_t checkTransformFeedbackLayouts(const std::vector<ShaderMetadataImpl *> &linkRecords,
                                       ShaderMetadataImpl &stageMetadata, ObjectInfoLog &infoLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_TRANSFORMFEEDBACKLAYOUTCHECKS_H
