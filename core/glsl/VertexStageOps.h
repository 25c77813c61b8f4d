//===- core/glsl/VertexStageOps.h - The vertex caches behind the validators ===//
//
// The draw validators of the hardware half select the vertex variant of
// each draw through operations they are given at driver load
// (hw/VertexStageVariants.h); these are the vertex stage caches' side of
// them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_VERTEXSTAGEOPS_H
#define QA_CORE_GLSL_VERTEXSTAGEOPS_H

namespace qa {

/// Installs the vertex caches' operations for every later draw validation.
void installVertexStageOps();

} // namespace qa

#endif // QA_CORE_GLSL_VERTEXSTAGEOPS_H
