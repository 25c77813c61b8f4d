//===- platform/gpu/kernels/KernelCompiler.h - A kernel's module, compiled ===//
//
// Parses and verifies a kernel's bitcode, gives every declared intrinsic
// and draw-state placeholder the body that calls its reference definition
// (KernelIntrinsics.def), and compiles the module with LLVM's JIT.
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_KERNELCOMPILER_H
#define QA_PLATFORM_GPU_KERNELS_KERNELCOMPILER_H

#include "platform/gpu/kernels/IntrinsicDefinitions.h"
#include "platform/gpu/kernels/KernelRuntime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
namespace orc {
class LLJIT;
}
} // namespace llvm

namespace qa::gpu {

class CompiledKernel {
public:
  ~CompiledKernel();
  using Entry = void (*)();
  Entry entry = nullptr;
  /// The kernel calls the group barrier.
  bool barriers = false;
  /// Pixel kernels: whether a quad's lanes can meet whatever is bound
  /// (derivatives, level-of-detail queries, an implicit lookup whose
  /// texture or sampler index is computed), and the implicit lookups,
  /// which meet only as what they find makes them.
  bool quadsMeet = false;
  std::vector<ImplicitLookup> implicitLookups;
  std::unique_ptr<llvm::orc::LLJIT> jit;
};

/// Compiles \p size bytes of bitcode of a \p stage kernel into \p kernel
/// (its code, group size and pixel inputs; drawState is the caller's).
RunStatus compileKernel(const void *bitcode, uint64_t size, KernelStage stage, Kernel &kernel);

/// Gives every used declaration of \p module the body that calls its
/// reference definition; the first it has none for. \p barriers tells
/// whether the module calls the group barrier.
RunStatus defineDeclarations(llvm::Module &module, bool &barriers);

/// A new JIT in \p jit that resolves the library calls of the code
/// generator's math, holding \p module when there is one.
RunStatus createKernelJit(std::unique_ptr<llvm::Module> module, std::unique_ptr<llvm::LLVMContext> context,
                          bool optimise, std::unique_ptr<llvm::orc::LLJIT> &jit);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_KERNELCOMPILER_H
