//===- bench/glsl_fe/ExecutableShaderBench.cpp - Executable shader records -===//
//
// A fragment stage output with 64 KiB of kernel blobs, the size of a large
// real kernel: its serialisation as a program binary takes it, and its
// reload as a program binary or the shader cache gives it back. The copies
// of the blobs dominate both.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ExecutableShader.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace qa;

constexpr uint32_t kFragment = 4;
constexpr uint32_t kBlobBytes = 64 * 1024;
// Pointer and length fields of the fragment stage's three blobs.
constexpr uint32_t kBlobFields[3][2] = {{688, 712}, {696, 716}, {704, 720}};

/// A fragment output laid out as the back end makes it, kept by the
/// benchmark (the object holding it is detached before it is freed).
struct FragmentOutput {
  FragmentOutput() : holder(8 + 64), record(1160), entries12(4 * 12), entries16(16) {
    const uint32_t sizes[3] = {kBlobBytes / 2, kBlobBytes / 4, kBlobBytes / 4};
    uint8_t *recordBytes = record.data();
    std::memcpy(holder.data(), &recordBytes, sizeof recordBytes);
    for (uint32_t b = 0; b < 3; ++b) {
      blobs[b].assign(sizes[b], uint8_t(b + 1));
      const uint8_t *bytes = blobs[b].data();
      std::memcpy(record.data() + kBlobFields[b][0], &bytes, sizeof bytes);
      std::memcpy(record.data() + kBlobFields[b][1], &sizes[b], 4);
    }
    const uint16_t *e16 = entries16.data();
    const uint8_t *e12 = entries12.data();
    const uint32_t count16 = uint32_t(entries16.size()), count12 = uint32_t(entries12.size() / 12);
    std::memcpy(record.data() + 32, &e16, sizeof e16);
    std::memcpy(record.data() + 40, &count16, 4);
    std::memcpy(record.data() + 60, &count12, 4);
    std::memcpy(record.data() + 64, &e12, sizeof e12);
  }

  std::vector<uint8_t> holder, record, entries12;
  std::vector<uint16_t> entries16;
  std::vector<uint8_t> blobs[3];
};

std::vector<uint8_t> serialise(ExecutableShader &object) {
  std::vector<uint8_t> bytes(object.getSerializedSize());
  uint64_t length = 0;
  object.copySerialized(bytes.data(), bytes.size(), &length);
  return bytes;
}

void BM_SerialiseFragmentOutput(benchmark::State &state) {
  FragmentOutput output;
  ExecutableShader *object = ExecutableShader::create(nullptr, kFragment);
  object->holder = output.holder.data();
  // The program binary's buffer is the writer's; it is made once.
  std::vector<uint8_t> bytes(object->getSerializedSize());
  for (auto _ : state) {
    uint64_t length = 0;
    object->getSerializedSize();
    object->copySerialized(bytes.data(), bytes.size(), &length);
    benchmark::DoNotOptimize(bytes.data());
  }
  object->holder = nullptr;
  object->destroyAndFree();
}
BENCHMARK(BM_SerialiseFragmentOutput);

void BM_LoadFragmentOutput(benchmark::State &state) {
  FragmentOutput output;
  ExecutableShader *object = ExecutableShader::create(nullptr, kFragment);
  object->holder = output.holder.data();
  const std::vector<uint8_t> bytes = serialise(*object);
  object->holder = nullptr;
  object->destroyAndFree();
  for (auto _ : state) {
    ExecutableShader *loaded = nullptr;
    uint64_t consumed = 0;
    if (!loadExecutableShader(nullptr, bytes.data(), bytes.size(), &loaded, &consumed)) {
      state.SkipWithError("the record did not load");
      break;
    }
    loaded->destroyAndFree();
  }
}
BENCHMARK(BM_LoadFragmentOutput);

} // namespace
