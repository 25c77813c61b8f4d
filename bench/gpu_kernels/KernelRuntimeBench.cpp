// The kernel runtime's costs: compiling a textured fragment kernel of the
// shape the driver's code generator gives (inputs, a sample with an
// implicit level of detail, the blending placeholder, the colour output)
// once with the JIT, and shading a 256 x 256 frame with it, quad by quad,
// from a 64 x 64 texture with linear filtering.
#include "platform/gpu/kernels/KernelRuntime.h"

#include <benchmark/benchmark.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <cstring>
#include <vector>

namespace {

// Inputs 0 and 1 become the sample coordinates, and the four sampled channels pass through the
// blending call to the output. The suffix of each overloaded name repeats the types in its
// declaration, as in p196608v4f32 for a pointer to <4 x float> in address space 196608, so a type
// and its suffix have to change together.
constexpr const char kTexturedFragment[] = R"(
declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare <4 x float> addrspace(196608)* @orvx.OrvISA.GetBufferPtr.p196608v4f32(i32, i32)
declare i32 addrspace(524288)* @orvx.OrvISA.GetBufferPtr.p524288i32(i32, i32)
declare <4 x float> @orvx.OrvISA.sampleptr.v4f32.f32.p196608v4f32.p524288i32(float, float, float, float, float, <4 x float> addrspace(196608)*, i32 addrspace(524288)*, i32, i32, i32)
declare <4 x float> @OGL.NOS.advancedBlending.float(float, float, float, float, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
CodeBB0:
  %u = call float @orvx.OrvISA.DCL.inputVec.f32(i32 0, i32 2)
  %v = call float @orvx.OrvISA.DCL.inputVec.f32(i32 1, i32 2)
  %t = call <4 x float> addrspace(196608)* @orvx.OrvISA.GetBufferPtr.p196608v4f32(i32 0, i32 2)
  %s = call i32 addrspace(524288)* @orvx.OrvISA.GetBufferPtr.p524288i32(i32 0, i32 7)
  %c = call <4 x float> @orvx.OrvISA.sampleptr.v4f32.f32.p196608v4f32.p524288i32(float %u, float %v, float 0.0, float 0.0, float 0.0, <4 x float> addrspace(196608)* %t, i32 addrspace(524288)* %s, i32 0, i32 0, i32 0)
  %r = extractelement <4 x float> %c, i32 0
  %g = extractelement <4 x float> %c, i32 1
  %b = extractelement <4 x float> %c, i32 2
  %a = extractelement <4 x float> %c, i32 3
  %o = call <4 x float> @OGL.NOS.advancedBlending.float(float %r, float %g, float %b, float %a, i32 0)
  %o0 = extractelement <4 x float> %o, i64 0
  %o1 = extractelement <4 x float> %o, i64 1
  %o2 = extractelement <4 x float> %o, i64 2
  %o3 = extractelement <4 x float> %o, i64 3
  call void @orvx.OrvISA.OUTPUT.f32(float %o0, float %o1, float %o2, float %o3, i32 0, i32 0)
  ret void
}
)";

// Parses the assembly text and serializes the module. The stream writes straight into bytes
// without a buffer, so no flush is needed before the copy. The returned vector does not depend on
// the context or module, which end with this function.
std::vector<char> bitcode() {
  llvm::LLVMContext context;
  llvm::SMDiagnostic diagnostic;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(kTexturedFragment, diagnostic, context);
  llvm::SmallVector<char, 0> bytes;
  llvm::raw_svector_ostream stream(bytes);
  llvm::WriteBitcodeToFile(*module, stream);
  return std::vector<char>(bytes.begin(), bytes.end());
}

// A single-level image held as raw 32-bit words, four per texel, each carrying the bits of a
// float.
class Texture : public qa::gpu::KernelImage {
public:
  Texture() : texels(64 * 64 * 4) {
    // Seven values cycle over four channels, so neighbouring texels differ: texel 0 holds 0, 1/7,
    // 2/7, 3/7 and texel 1 holds 4/7, 5/7, 6/7, 0. Linear filtering thus has unequal values to
    // blend.
    for (uint32_t i = 0; i < texels.size(); ++i) {
      const float value = float(i % 7) / 7.0f;
      std::memcpy(&texels[i], &value, 4);
    }
  }
  qa::gpu::ImageShape shape() const override {
    qa::gpu::ImageShape s;
    s.width = s.height = 64;
    return s;
  }
  // Serves level 0 only. Texel (1, 2) starts at word (2 * 64 + 1) * 4 = 516, and its 16 bytes are
  // words 516 to 519. Outside the image it returns false and leaves the output untouched.
  bool read(uint32_t level, uint32_t x, uint32_t y, uint32_t, uint32_t, uint32_t texel[4]) const override {
    if (level || x >= 64 || y >= 64)
      return false;
    std::memcpy(texel, &texels[(y * 64 + x) * 4], 16);
    return true;
  }
  bool write(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *) override { return false; }

private:
  std::vector<uint32_t> texels;
};

// Supplies the resources the kernel asks for while it runs: the texture at image entry 16, a
// linear sampler at index 0, and an empty range for any buffer. The image pointer refers to a
// member, so it is valid only as long as this object lives.
class Bound : public qa::gpu::KernelAccess {
public:
  qa::gpu::BufferRange buffer(uint32_t) override { return {}; }
  qa::gpu::KernelImage *image(uint32_t entry) override { return entry == 16 ? &texture : nullptr; }
  // The description is filled in for every index; only the return value tells whether the sampler
  // exists.
  bool sampler(uint32_t index, qa::gpu::SamplerDescription &out) override {
    out = qa::gpu::SamplerDescription();
    out.minFilter = out.magFilter = qa::gpu::TexelFilter::Linear;
    return index == 0;
  }
  Texture texture;
};

// The bitcode is prepared once. The kernel is declared inside the loop, so each iteration compiles
// into a fresh object and its destruction is timed too.
void CompileTexturedFragmentKernel(benchmark::State &state) {
  const std::vector<char> code = bitcode();
  for (auto _ : state) {
    qa::gpu::Kernel kernel;
    const qa::gpu::RunStatus status =
        qa::gpu::kernelFromBitcode(code.data(), code.size(), qa::gpu::KernelStage::Pixel, nullptr, kernel);
    if (!status.ok)
      state.SkipWithError(status.problem.c_str());
    benchmark::DoNotOptimize(kernel.code);
  }
}
BENCHMARK(CompileTexturedFragmentKernel)->Unit(benchmark::kMillisecond);

// The kernel is compiled before the loop, so only shading is timed. One iteration covers the frame
// in steps of two pixels each way, which makes 128 * 128 = 16384 quads.
void ShadeTexturedFrame256(benchmark::State &state) {
  const std::vector<char> code = bitcode();
  qa::gpu::Kernel kernel;
  const qa::gpu::RunStatus status =
      qa::gpu::kernelFromBitcode(code.data(), code.size(), qa::gpu::KernelStage::Pixel, nullptr, kernel);
  if (!status.ok) {
    state.SkipWithError(status.problem.c_str());
    return;
  }
  Bound access;
  qa::gpu::PixelQuad quad;
  qa::gpu::PixelResult result;
  for (auto _ : state) {
    for (uint32_t y = 0; y < 256; y += 2)
      for (uint32_t x = 0; x < 256; x += 2) {
        quad.x = x;
        quad.y = y;
        // The low bit of l picks the column and the high bit the row, so lanes 0 to 3 are (0,0),
        // (1,0), (0,1) and (1,1). For the quad at x = 2, lane 1 is pixel 3 with u = 3.5 / 256.
        // Neighbouring lanes differ by 1/256, a quarter of a texel in a 64-wide image, so the
        // texture is magnified.
        for (uint32_t l = 0; l < 4; ++l) {
          const float u = (float(x + (l & 1)) + 0.5f) / 256.0f, v = (float(y + (l >> 1)) + 0.5f) / 256.0f;
          // Components 0 and 1 of the first input are the two the kernel reads as coordinates. The
          // copy stores the float's bits unchanged.
          std::memcpy(&quad.inputs[l][0][0], &u, 4);
          std::memcpy(&quad.inputs[l][0][1], &v, 4);
        }
        qa::gpu::runPixelQuad(kernel, quad, access, result);
      }
    // Each quad overwrites result, so this keeps the last one observable to the compiler.
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(ShadeTexturedFrame256)->Unit(benchmark::kMillisecond);

} // namespace
