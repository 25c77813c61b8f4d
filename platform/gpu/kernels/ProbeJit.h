//===- platform/gpu/kernels/ProbeJit.h - Test modules on the definitions --===//
//
// Tests that run IR of their own on the CPU (probe functions the code
// generator's tests build around one emitted operation) compile it here,
// so that the GPU intrinsics it calls take the same reference definitions
// the simulated GPU runs kernels with. A probe called directly runs as a
// lone lane (no neighbours: derivatives are 0); runQuad runs four calls as
// the lanes of one 2x2 quad.
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_PROBEJIT_H
#define QA_PLATFORM_GPU_KERNELS_PROBEJIT_H

#include "platform/gpu/kernels/KernelRuntime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
namespace orc {
class LLJIT;
}
} // namespace llvm

namespace qa::gpu {

/// A new JIT for the host in \p jit, compiling without optimisation, that
/// resolves library calls in this process; the problem, empty when none.
std::string createHostJit(std::unique_ptr<llvm::orc::LLJIT> &jit);

/// Gives the used declarations of \p module the reference definitions and
/// compiles it into a new \p jit; the problem (an undefined intrinsic by
/// name), empty when none.
std::string compileWithReferenceDefinitions(std::unique_ptr<llvm::Module> module,
                                            std::unique_ptr<llvm::LLVMContext> context,
                                            std::unique_ptr<llvm::orc::LLJIT> &jit);

/// Runs \p lane(l) for l = 0 .. 3 as the lanes of one quad (0 top left, 1
/// top right, 2 bottom left, 3 bottom right; the quad's pixel is 0, 0)
/// under the draw-state record \p drawState (zeros when empty), reaching
/// \p access (nothing bound when null); the first problem a definition met.
std::string runQuad(const std::vector<uint8_t> &drawState, const std::function<void(uint32_t lane)> &lane,
                    KernelAccess *access = nullptr);

/// Runs \p call once as a lone lane at pixel 0, 0 reaching \p access; the
/// first problem a definition met.
std::string runLane(KernelAccess &access, const std::function<void()> &call);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_PROBEJIT_H
