//===- bench/glsl_fe/ProgramMetadataBench.cpp - Program metadata records ---===//
//
// A program of four stages (vertex, tessellation control and evaluation,
// fragment) with 128 uniforms, 32 varyings per stage, 8 storage blocks of
// 16 members and 16 transform-feedback captures: writing its record (as the
// program binary's measuring pass does, the cache dropped each time) and
// reading it back. The record size is reported as a counter.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl/UniformStore.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace qa;

// Index 3 is left out, so per-stage arrays must be indexed with these values and not with a
// running count.
constexpr uint32_t kStages[] = {0, 1, 2, 4};
constexpr uint32_t kEvaluation = 2;
constexpr uint32_t kUniforms = 128;
constexpr uint32_t kVaryings = 32;
constexpr uint32_t kBlocks = 8;
// Each member is a vec4 of 16 bytes, so a block takes 16 * 16 = 256 bytes and its members start at
// 0, 16 and so on up to 240.
constexpr uint32_t kMembers = 16;
constexpr uint32_t kCaptures = 16;

__GLSLvariableType vec4Type() {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = 4;
  return type;
}

// Builds the program in dependency order: varyings are added, then linked, and the captures are
// resolved against the evaluation stage's list. The caller owns the result and gives it back with
// ProgramMetadata::release.
ProgramMetadataImpl *buildProgram() {
  ProgramMetadataImpl *pm = ProgramMetadata::create();
  const __GLSLvariableType vec4 = vec4Type();
  for (uint32_t s : kStages) {
    pm->setShaderMetadata(s, &createShaderMetadata(uint8_t(s))->impl());
    pm->createStageVaryingLists(s);
    for (uint32_t v = 0; v < kVaryings; ++v)
      pm->mOutVaryingList[s]->addVarying("v" + std::to_string(v), vec4, 0, v << 2, kUserVaryingUsage, 0, false);
  }
  // This is a second pass over the stages, so that every list is complete before the first one is
  // linked. The stages use the same names, v0 to v31.
  for (uint32_t s : kStages)
    pm->linkStageVaryingLists(s, false);
  for (uint32_t u = 0; u < kUniforms; ++u)
    uniformStoreOf(*pm).registerUniform("u" + std::to_string(u), u, vec4, GL_FLOAT_VEC4);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    const std::string name = "Block" + std::to_string(b);
    // addStorageBlock reports the new block's index through this variable, and the member loop
    // below needs it to attach variables to the right block.
    int32_t index = -1;
    pm->mStorageBlocks.addStorageBlock(0, name.c_str(), uint32_t(name.size()), &index, kMembers * 16, -1, b);
    for (uint32_t m = 0; m < kMembers; ++m) {
      const BufferVariableShape member{&vec4, GL_FLOAT_VEC4, true};
      pm->mStorageBlocks.addBufferVariable(0, uint32_t(index), "m" + std::to_string(m), member, member, m * 16);
    }
  }
  std::vector<std::string> names;
  for (uint32_t c = 0; c < kCaptures; ++c)
    names.push_back("v" + std::to_string(c));
  // The pointers are taken only once names is complete. A later push_back could reallocate the
  // vector and move the strings, leaving earlier c_str() results dangling.
  std::vector<const char *> pointers;
  for (const std::string &name : names)
    pointers.push_back(name.c_str());
  pm->xfbVaryings = new XfbVaryingList;
  pm->xfbVaryings->init(pm);
  pm->xfbVaryings->setFromProgram(kCaptures, pointers.data(), kXfbInterleavedAttribs, false);
  // The captured names v0 to v15 are all among the 32 varyings of the evaluation stage, the last
  // one before the fragment stage here.
  pm->xfbVaryings->resolve(*pm->mOutVaryingList[kEvaluation]);
  pm->updateGeometryPipelineKind();
  pm->linked = 1;
  return pm;
}

void BM_SerializeProgramMetadata(benchmark::State &state) {
  ProgramMetadataImpl *pm = buildProgram();
  uint64_t size = 0;
  for (auto _ : state) {
    // Without the drop, later iterations could be answered from the cached record and would not
    // time the writing.
    pm->dropSerializedCache();
    size = pm->getSerializedSize();
    benchmark::DoNotOptimize(size);
  }
  state.counters["record_bytes"] = double(size);
  ProgramMetadata::release(pm);
}
BENCHMARK(BM_SerializeProgramMetadata);

// The record is copied out and its program released before timing starts, so the loop reads from
// the bytes alone.
void BM_ReadProgramMetadata(benchmark::State &state) {
  ProgramMetadataImpl *pm = buildProgram();
  std::vector<uint8_t> bytes(pm->getSerializedSize());
  uint64_t written = 0;
  pm->copySerialized(bytes.data(), bytes.size(), &written);
  ProgramMetadata::release(pm);
  for (auto _ : state) {
    ProgramMetadataImpl *loaded = nullptr;
    uint64_t consumed = 0;
    // The read has to use up the whole record; one that succeeds but stops short counts as a
    // failure too.
    if (!readProgramMetadata(bytes.data(), bytes.size(), &loaded, &consumed) || consumed != bytes.size()) {
      state.SkipWithError("the record did not load");
      break;
    }
    // The release is inside the loop, so the reported time covers freeing the loaded program as
    // well as reading it.
    ProgramMetadata::release(loaded);
  }
  state.counters["record_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReadProgramMetadata);

} // namespace
