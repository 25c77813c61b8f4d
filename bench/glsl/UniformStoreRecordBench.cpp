// The uniform store of a large program, 1000 uniforms in 20 blocks, written
// to its serialised record and read back with the consistency check: the
// store's share of every program binary and link-cache entry.
#include "core/glsl/UniformStore.h"

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kBlocks = 20;
constexpr uint32_t kMembersPerBlock = 50;

void buildLargeStore(ProgramUniformsImpl &store) {
  __GLSLvariableType member;
  member.baseTypeCode = 0x1406;
  member.rows = 4;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    // Fifteen blocks fill the vertex stage's slots; the rest go to the
    // fragment stage.
    uint32_t stage = b < kStageUniformBlockLimit ? 0 : 4;
    std::string blockName = "Block" + std::to_string(b);
    int32_t index = -1;
    store.registerUniformBlock(stage, blockName, uint32_t(blockName.size()), index, 16 * kMembersPerBlock, -1, 255);
    for (uint32_t m = 0; m < kMembersPerBlock; ++m) {
      std::string name = blockName + ".member" + std::to_string(m);
      int32_t location = -1;
      store.addUniform(stage, index, false, location, name, &name, UniformLinkVariable{&member, GL_FLOAT_VEC4, 1, 0},
                       0, 0);
    }
  }
  store.sealUniformBlocks();
  std::string failed;
  store.checkExplicitLocationOverlaps(failed);
  store.assignUniformLocations();
  store.finalizeActiveUniforms();
}

// As a program binary is written: a measuring pass, then the record into
// the caller's buffer of that size.
void BM_MeasureThenWriteUniformStoreRecord(benchmark::State &state) {
  ProgramUniformsImpl store;
  buildLargeStore(store);
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    BinaryWriteStream counting;
    store.writeSerialized(counting);
    buffer.resize(counting.getSize());
    BinaryWriteStream stream(buffer.data(), buffer.size());
    store.writeSerialized(stream);
    if (!stream.ok())
      state.SkipWithError("the record did not fit its measured size");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_MeasureThenWriteUniformStoreRecord)->Unit(benchmark::kMicrosecond);

// Into a stream that grows its own block from the default capacity.
void BM_WriteUniformStoreRecordGrowing(benchmark::State &state) {
  ProgramUniformsImpl store;
  buildLargeStore(store);
  for (auto _ : state) {
    BinaryWriteStream stream(true);
    store.writeSerialized(stream);
    benchmark::DoNotOptimize(stream.getSize());
  }
}
BENCHMARK(BM_WriteUniformStoreRecordGrowing)->Unit(benchmark::kMicrosecond);

void BM_ReadUniformStoreRecord(benchmark::State &state) {
  ProgramUniformsImpl store;
  buildLargeStore(store);
  BinaryWriteStream written(true);
  store.writeSerialized(written);
  std::vector<uint8_t> bytes(written.getData(), written.getData() + written.getSize());
  for (auto _ : state) {
    ProgramUniformsImpl copy;
    BinaryReadStream stream(bytes.data(), bytes.size());
    copy.readSerialized(stream);
    if (!stream.ok())
      state.SkipWithError("the record did not read back");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadUniformStoreRecord)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qa
