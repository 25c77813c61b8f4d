//===- LinkedProgramRecordTest.cpp - Records of linked programs -----------===//
//
// The "ProgramMetadata" records of programs compiled from GLSL and linked by
// the link entry, as "OGL_testGlslSerialization" passes them through a write
// and a read: every program of the corpus passes roundTrip, and the object
// read back writes the very bytes it was read from.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes linkedProgramRecordRecordOf(ProgramMetadataImpl &pm) {
  Bytes bytes(size_t(pm.getSerializedSize()));
  uint64_t written = 0;
  pm.copySerialized(bytes.data(), bytes.size(), &written);
  EXPECT_EQ(written, bytes.size());
  return bytes;
}

/// One program of the corpus: its shaders and what its link is asked for.
struct CorpusProgram {
  const char *what;
  std::vector<StageSource> sources;
  std::vector<const char *> captures = {};
  uint8_t separable = 0;
};

// Each program stresses some rows of the record: attributes and fragment
// outputs (rows 3, 11, 12), uniforms and blocks (row 9), varyings and patch
// constants (rows 5, 6), captures (row 13) and each stage kind's metadata
// (row 8); the built-in state and the storage block are there for the day
// the linker keeps them (rows 2, 4, 10).
const std::vector<CorpusProgram> kCorpus = {
    {"attributes, varyings, explicit outputs and uniforms",
     {{kVertex, "#version 440\nlayout(location = 2) in vec4 p;\nin vec2 t;\nin mat2 m;\nout vec4 v;\nout vec2 w;\n"
                "uniform vec4 offset;\nuniform float weights[3];\n"
                "void main() { v = p + offset * weights[2]; w = m * t; gl_Position = p; }\n"},
      {kFragment, "#version 440\nin vec4 v;\nin vec2 w;\nlayout(location = 1) out vec4 c;\n"
                  "layout(location = 3) out vec4 d[2];\n"
                  "layout(std140) uniform Light { vec4 colour; float power; } light;\n"
                  "void main() { c = vec4(w, 0.0, 1.0) * light.colour; d[0] = v; d[1] = v * light.power; }\n"}}},
    {"built-in state uniforms and attributes",
     {{kVertex, "#version 120\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                "  gl_FrontColor = gl_Color * gl_LightSource[0].diffuse; }\n"},
      {kFragment, "#version 120\nvoid main() { gl_FragColor = gl_Color + gl_Fog.color; }\n"}}},
    {"geometry with a varying",
     {{kVertex, "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n"},
      {kGeometry, "#version 440\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\nin vec4 v[];\n"
                  "out vec3 g;\nvoid main() { g = v[0].xyz; gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
                  "  g = vec3(2.0); gl_Position = gl_in[0].gl_Position + vec4(1.0); EmitVertex(); EndPrimitive(); }\n"},
      {kFragment, "#version 440\nin vec3 g;\nout vec4 c;\nvoid main() { c = vec4(g, 1.0); }\n"}}},
    {"tessellation with a patch constant",
     {{kVertex, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
      {kTessControl, "#version 440\nlayout(vertices = 3) out;\npatch out float level;\n"
                     "void main() { level = 2.0; gl_TessLevelOuter[0] = level;\n"
                     "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n"},
      {kTessEvaluation, "#version 440\nlayout(triangles, equal_spacing, ccw) in;\npatch in float level;\n"
                        "void main() { gl_Position = gl_in[0].gl_Position * gl_TessCoord.x * level; }\n"},
      {kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}}},
    {"tessellation evaluation without a control stage",
     {{kVertex, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
      {kTessEvaluation, "#version 440\nlayout(triangles) in;\nvoid main() { gl_Position = gl_in[0].gl_Position; }\n"},
      {kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}}},
    {"compute with a storage block",
     {{kCompute, "#version 440\nlayout(local_size_x = 8) in;\n"
                 "layout(std430, binding = 1) buffer Values { float scale; float data[]; } values;\n"
                 "void main() { values.data[gl_GlobalInvocationID.x] *= values.scale; }\n"}}},
    {"captured varyings",
     {{kVertex, "#version 440\nin vec4 p;\nout vec4 v;\nout float s;\n"
                "void main() { v = p * 2.0; s = p.x; gl_Position = p; }\n"},
      {kFragment, "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}},
     {"v", "s"}},
    {"a separable vertex stage",
     {{kVertex, "#version 440\nin vec4 p;\nout vec4 v;\nout gl_PerVertex { vec4 gl_Position; };\n"
                "void main() { v = p; gl_Position = p; }\n"}},
     {},
     1},
};

class LinkedProgramRecords : public LinkFixture {
protected:
  ~LinkedProgramRecords() override { release(); }

  /// Links \p program; the metadata (one reference) in pm.
  bool link(const CorpusProgram &program) {
    release();
    std::vector<CompileResult *> compiles;
    for (const StageSource &source : program.sources) {
      KeptShader *shader = compileKept(source.stage, source.source);
      if (!shader)
        return false;
      compiles.push_back(shader->result);
    }
    LinkBindings bindings;
    bindings.xfbVaryings = program.captures.data();
    bindings.xfbVaryingCount = uint32_t(program.captures.size());
    const uint8_t linked =
        linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler, bindings,
                        GeometryProgramParameters(), program.separable, stages, &stageCount, &pm);
    if (linked != 1) {
      ADD_FAILURE() << (pm ? pm->infoLog.getText() : "no program") << "\n" << (pm ? pm->internalLog.getText() : "");
      return false;
    }
    return true;
  }

  void release() {
    for (IntermediateShader *&stage : stages)
      if (stage) {
        stage->release();
        stage = nullptr;
      }
    ProgramMetadata::release(pm);
    pm = nullptr;
  }

  IntermediateShader *stages[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *pm = nullptr;
};

// The built-in uniforms are the one field the reader rebuilds rather than
// reads: row 10 re-keys each uniform by the first element of its first list
// and replaces what row 4 gave. The linker keeps no built-in uniforms and
// no storage blocks in the program yet, so rows 2, 4 and 10 of these
// records are empty and the re-keying is shown on a record made by hand
// (ProgramMetadataRecord.BuiltInUniformsAreRekeyedByTheirFirstLocation).
TEST_F(LinkedProgramRecords, EveryCorpusProgramRoundTripsAndWritesTheSameBytesAgain) {
  bool sawCaptures = false;
  for (const CorpusProgram &program : kCorpus) {
    SCOPED_TRACE(program.what);
    if (!link(program))
      continue;
    sawCaptures = sawCaptures || (pm->xfbVaryings && pm->xfbVaryings->getCount() != 0);
    const std::string log = pm->infoLog.getText();
    const uint32_t stageMask = pm->getStageMask();
    const Bytes linked = linkedProgramRecordRecordOf(*pm);
    ASSERT_FALSE(linked.empty());
    ASSERT_TRUE(ProgramMetadata::roundTrip(pm));
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->getStageMask(), stageMask);
    EXPECT_EQ(pm->infoLog.getText(), log) << "the logs are carried over";
    EXPECT_EQ(linkedProgramRecordRecordOf(*pm), linked);
  }
  EXPECT_TRUE(sawCaptures) << "row 13";
}

// A link marks the program's use of uniform and storage blocks, and a read
// of its record marks it again from the lists it read.
TEST_F(LinkedProgramRecords, ALinkAndARecordReadMarkTheBlocksTheProgramUses) {
  const struct {
    const char *what;
    uint8_t uniformBlocks, storageBlocks;
  } cases[] = {
      {"attributes, varyings, explicit outputs and uniforms", 1, 0},
      {"geometry with a varying", 0, 0},
      {"compute with a storage block", 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const CorpusProgram *program = nullptr;
    for (const CorpusProgram &candidate : kCorpus)
      if (std::string(candidate.what) == c.what)
        program = &candidate;
    ASSERT_NE(program, nullptr);
    if (!link(*program))
      continue;
    EXPECT_EQ(pm->usesUniformBlocks, c.uniformBlocks);
    EXPECT_EQ(pm->usesStorageBlocks, c.storageBlocks);
    ASSERT_TRUE(ProgramMetadata::roundTrip(pm));
    EXPECT_EQ(pm->usesUniformBlocks, c.uniformBlocks);
    EXPECT_EQ(pm->usesStorageBlocks, c.storageBlocks);
  }
}

} // namespace
} // namespace qa
