//===- tests/support/VertexDefaultBlock.h - A draw's vertex uniform block --===//
//
// Where the GPU reads a compatibility program's built-in state: in its
// vertex stage's default uniform block, which each draw that changed a
// value uploads and names by the one buffer entry of the vertex binding
// table. The helpers link a program that reads the state under test,
// draw, find that block's GPU address in the batches the draw sent, and
// read it back.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_VERTEXDEFAULTBLOCK_H
#define QA_TESTS_SUPPORT_VERTEXDEFAULTBLOCK_H

#include "tests/support/LoadedContext.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {

/// A context whose tests read a compatibility program's built-in state
/// from its vertex default block.
class VertexDefaultBlockContext : public ShaderCompileContext {
protected:
  /// Links and uses a program whose vertex position is \p position, so
  /// the built-in state that expression reads lands in the block; a
  /// compile or the link that fails fails the test.
  void usePositionProgram(const std::string& position) {
    const GLuint p = gl<GLuint>("glCreateProgram");
    const std::string vertex = "#version 120\nattribute vec4 p;\nvoid main() { gl_Position = " + position + "; }\n";
    gl("glAttachShader", p, compiled(GL_VERTEX_SHADER, vertex.c_str()));
    gl("glAttachShader", p, compiled(GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n"));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
  }
};

/// Draws a triangle, flushes and answers the GPU address of the vertex
/// stage's default block as the draw's batches name it; 0 when they name
/// none (the draw uploaded nothing new).
inline uint64_t drawAndFindVertexDefaultBlock() {
  // The surface-state heap's base: dword 4 of the batch's first command.
  constexpr uint64_t kSurfaceBaseByte = 16;
  constexpr uint32_t kSurfaceBytes = 64;
  // Surface type 4: a buffer.
  constexpr uint32_t kSurfaceBuffer = 4;
  const size_t first = sim::simulatedKernel().submittedBatches().size();
  platform::glapiCall<void>("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  platform::glapiCall<void>("glFlush");
  EXPECT_EQ(platform::glapiCall<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  uint64_t block = 0;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b) {
    const sim::SubmittedRelocation* surfaces = relocationAt(batches[b], kSurfaceBaseByte);
    EXPECT_NE(surfaces, nullptr) << "the batch points at its surface states";
    if (!surfaces)
      continue;
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      if (std::string(c.name()) != "BINDING_TABLE_EDIT_VS")
        continue;
      for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
        uint32_t state[kSurfaceBytes / 4];
        EXPECT_TRUE(sim::simulatedKernel().readGpuMemory(
            surfaces->TargetAddress + (c.dword(i) & 0xFFFF) * kSurfaceBytes, state, sizeof state));
        const DecodedSurfaceState decoded = decodeSurfaceState(state);
        if (decoded.type != kSurfaceBuffer)
          continue;
        EXPECT_EQ(block, 0u) << "one buffer entry: the default block";
        block = decoded.surfaceBase;
      }
    }
  }
  return block;
}

/// \p bytes of GPU memory at \p address as floats.
inline std::vector<float> gpuFloatsAt(uint64_t address, uint64_t bytes) {
  std::vector<float> values(size_t(bytes / 4));
  EXPECT_TRUE(sim::simulatedKernel().readGpuMemory(address, values.data(), values.size() * 4));
  return values;
}

/// Where \p values stand consecutively in \p block from a 16-byte
/// boundary, each within \p tolerance (an infinity only equal to itself);
/// -1 when they do not.
inline int64_t findVec4Aligned(const std::vector<float>& block, const std::vector<float>& values,
                               float tolerance = 1e-6f) {
  for (size_t at = 0; at + values.size() <= block.size(); at += 4) {
    bool all = true;
    for (size_t k = 0; k < values.size() && all; ++k)
      all = block[at + k] == values[k] || std::fabs(block[at + k] - values[k]) <= tolerance;
    if (all)
      return int64_t(at);
  }
  return -1;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_VERTEXDEFAULTBLOCK_H
