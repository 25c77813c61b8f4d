//===- core/glsl_fe/base/StageCodes.h - Shader stage codes ------*- C++ -*-===//
//
// The stage codes that stage records, stage metadata and the code generator
// carry in their stage bytes, in pipeline order.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_STAGECODES_H
#define QA_CORE_GLSL_FE_BASE_STAGECODES_H

#include <cstdint>

namespace qa {

/// Stage codes.
enum StageCode : int32_t {
  kVertexStage = 0,
  kTessControlStage = 1,
  kTessEvaluationStage = 2,
  kGeometryStage = 3,
  kFragmentStage = 4,
  kComputeStage = 5,
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_STAGECODES_H
