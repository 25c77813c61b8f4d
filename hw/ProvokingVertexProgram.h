//===- hw/ProvokingVertexProgram.h - Trailing provoking vertex in strips --===//
//
// Hardware that takes the leading vertex of a strip triangle as its
// provoking vertex gets GL's last-vertex convention through an internal
// geometry program that re-emits each strip triangle with its vertices
// reordered. One program per vertex-output count (1 to 32) is built on
// first need and kept for the life of the context; a failed build leaves
// the draw without it, and the next qualifying draw tries again.
//
// The programs are made by the shader side: the default-shader builder,
// the geometry variant cache and the stage binding are reached through
// ProvokingVertexGsOps.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// The bound vertex program as the internal geometry program needs it.
struct VertexProgramOutputs {
  bool bound;
  /// Its interface description; null when it has none.
  const void* interface;
  uint32_t outputCount;
};

struct ProvokingVertexGsOps {
  void* context;
  /// The internal program's intermediate form for \p stageKind from the
  /// vertex interface, or null; \p metadata receives its interface
  /// metadata (null on failure).
  void* (*buildDefaultShader)(void* context, uint32_t stageKind, const void* vertexInterface, void** metadata);
  /// Finds or compiles the program of \p shader and \p metadata under
  /// \p key in the geometry variant cache; null when none resulted. The
  /// program holds its own references to both.
  const void* (*findOrCompileVariant)(void* context, uint32_t stageKind, const uint8_t* key, void* shader,
                                      void* metadata);
  void (*releaseMetadata)(void* metadata);
  /// Drops this caller's reference to the intermediate form.
  void (*releaseIntermediateShader)(void* shader);
  void (*setPipelineShape)(GpuContextState& gpu, int32_t shape);
  void (*bindGeometryProgram)(GpuContextState& gpu, const void* program);
};

/// Binds the internal geometry program for the vertex program's output
/// count, building it first when the cache has none, and switches the
/// pipeline to the vertex, geometry and fragment shape. Nothing happens
/// without a vertex program, its interface, or with more than 32 outputs.
void insertProvokingVertexGs(GpuContextState& gpu, const VertexProgramOutputs& vs, const ProvokingVertexGsOps& ops);

} // namespace qa
