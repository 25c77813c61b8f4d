// A compatibility context over the simulated kernel whose draws refresh
// the built-in state uniforms: programs made current from a vertex
// position expression, draws, and the values the hardware context's
// built-in storage holds for an id (word w of value slot c).
#pragma once

#include "tests/core/glsl/DrawingProgramsOnKernel.h"

#include "core/glsl/ProgramUniformStorage.h"
#include "hw/GpuContextState.h"

#include <cstring>
#include <string>

namespace qa::test {

class BuiltInStorageOnKernel : public DrawingProgramsOnKernel {
protected:
  BuiltInStorageOnKernel() : DrawingProgramsOnKernel(4, 4, ProfileCompatibility) {}

  /// A linked program whose vertex position is \p position, in use.
  GLuint use(const char* position) {
    static constexpr const char* kFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    const std::string vertex = std::string("#version 120\nattribute vec4 p;\nvoid main() { gl_Position = ") +
                               position + "; }\n";
    const GLuint program = linkedProgram(vertex.c_str(), kFragment);
    glUseProgram(program);
    return program;
  }

  void draw() { glDrawArrays(GL_TRIANGLES, 0, 3); }

  const ProgramUniformStorage& builtIns() { return *gpu().hardware.builtInUniforms; }

  /// Word \p word of value slot \p slot of built-in \p id.
  float valueOf(uint32_t id, uint32_t slot = 0, uint32_t word = 0) {
    const UniformLocationEntry* entry = builtIns().entryAt(id);
    EXPECT_NE(entry, nullptr) << "built-in " << id;
    if (!entry)
      return -1;
    float value;
    std::memcpy(&value, &builtIns().valueSlots.at(entry->valueSlotIndex + slot).value[word], sizeof value);
    return value;
  }

  /// The four words of built-in \p id's first value slot equal \p v.
  void expectVector(uint32_t id, const float* v, uint32_t words = 4) {
    for (uint32_t w = 0; w < words; ++w)
      EXPECT_FLOAT_EQ(valueOf(id, 0, w), v[w]) << "built-in " << id << " word " << w;
  }

  /// The 4 x 4 built-in \p id holds \p m: value slot c holds source
  /// elements c, 4 + c, 8 + c and 12 + c.
  void expectMatrix(uint32_t id, const float* m) {
    for (uint32_t c = 0; c < 4; ++c)
      for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(valueOf(id, c, r), m[4 * r + c]) << "built-in " << id << " slot " << c << " word " << r;
  }
};

} // namespace qa::test
