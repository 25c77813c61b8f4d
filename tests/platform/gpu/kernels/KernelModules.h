//===- tests/platform/gpu/kernels/KernelModules.h - Kernels from IR text --===//
//
// Kernels for the runtime's tests, written as LLVM IR in the shape the
// driver's code generator gives its stage modules, and an access object
// over plain arrays: buffers by binding-table entry, images of RGBA float
// texels, and sampler states.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_PLATFORM_GPU_KERNELS_KERNELMODULES_H
#define QA_TESTS_PLATFORM_GPU_KERNELS_KERNELMODULES_H

#include "platform/gpu/kernels/KernelRuntime.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qa::test {

/// Compiles IR \p text as a kernel of \p stage; the status of the compile.
inline gpu::RunStatus kernelOfText(const std::string &text, gpu::KernelStage stage, gpu::Kernel &kernel,
                                   const uint8_t *drawState = nullptr) {
  llvm::LLVMContext context;
  llvm::SMDiagnostic diagnostic;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(text, diagnostic, context);
  if (!module)
    return gpu::RunStatus::failure("IR text: " + diagnostic.getMessage().str());
  llvm::SmallVector<char, 0> bytes;
  llvm::raw_svector_ostream stream(bytes);
  llvm::WriteBitcodeToFile(*module, stream);
  return gpu::kernelFromBitcode(bytes.data(), bytes.size(), stage, drawState, kernel);
}

inline uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}
inline float floatOf(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

/// A 2D (array, or cube with six layers a cube) image of RGBA float
/// texels with a mip chain, level l of size max(1, w >> l) x max(1, h >> l).
class ArrayImage : public gpu::KernelImage {
public:
  ArrayImage(gpu::ImageShape shape) : shape_(shape) {
    for (uint32_t l = 0; l < shape.levels; ++l)
      levels.emplace_back(size_t(width(l)) * height(l) * std::max(shape.layers, shape.depth) * 4, 0u);
  }
  gpu::ImageShape shape() const override { return shape_; }
  bool read(uint32_t level, uint32_t x, uint32_t y, uint32_t z, uint32_t, uint32_t texel[4]) const override {
    if (level >= levels.size() || x >= width(level) || y >= height(level) || z >= std::max(shape_.layers, shape_.depth))
      return false;
    std::memcpy(texel, &levels[level][index(level, x, y, z)], 16);
    return true;
  }
  bool write(uint32_t level, uint32_t x, uint32_t y, uint32_t z, const uint32_t texel[4]) override {
    if (level >= levels.size() || x >= width(level) || y >= height(level) || z >= std::max(shape_.layers, shape_.depth))
      return false;
    std::memcpy(&levels[level][index(level, x, y, z)], texel, 16);
    return true;
  }
  void set(uint32_t level, uint32_t x, uint32_t y, uint32_t z, float r, float g, float b, float a) {
    const uint32_t texel[4] = {bitsOf(r), bitsOf(g), bitsOf(b), bitsOf(a)};
    write(level, x, y, z, texel);
  }
  uint32_t width(uint32_t l) const { return std::max(1u, shape_.width >> l); }
  uint32_t height(uint32_t l) const { return std::max(1u, shape_.height >> l); }

private:
  size_t index(uint32_t l, uint32_t x, uint32_t y, uint32_t z) const {
    return ((size_t(z) * height(l) + y) * width(l) + x) * 4;
  }
  gpu::ImageShape shape_;
  std::vector<std::vector<uint32_t>> levels;
};

/// Buffers, images and samplers by entry.
class ArrayAccess : public gpu::KernelAccess {
public:
  gpu::BufferRange buffer(uint32_t entry) override {
    auto it = buffers.find(entry);
    if (it == buffers.end())
      return {};
    return {reinterpret_cast<uint8_t *>(it->second.data()), it->second.size() * 4};
  }
  gpu::KernelImage *image(uint32_t entry) override {
    auto it = images.find(entry);
    return it == images.end() ? nullptr : it->second;
  }
  bool sampler(uint32_t index, gpu::SamplerDescription &out) override {
    auto it = samplers.find(index);
    if (it == samplers.end())
      return false;
    out = it->second;
    return true;
  }
  std::map<uint32_t, std::vector<uint32_t>> buffers;
  std::map<uint32_t, gpu::KernelImage *> images;
  std::map<uint32_t, gpu::SamplerDescription> samplers;
};

} // namespace qa::test

#endif // QA_TESTS_PLATFORM_GPU_KERNELS_KERNELMODULES_H
