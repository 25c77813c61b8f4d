// What context creation and destruction need of the GLSL front end: the
// context's pool allocator and its shader compiler context, as one table
// of operations. The front end owns both types; the driver installs its
// operations at load (installGlslCompilerOps), tests install their own.
#pragma once

namespace qa {

struct GlContext;
class PoolAllocator;
struct ShaderCompilerContext;

struct ContextCompilerOps {
  /// A new pool (page size 8192, alignment 16, one position), or null.
  PoolAllocator* (*createPool)();
  /// Pops every position and frees the pool; nulls the pointer.
  void (*destroyPool)(PoolAllocator** pool);
  /// The context's compiler context from its version, extensions, limits
  /// and hardware half, or null.
  ShaderCompilerContext* (*createCompiler)(GlContext* ctx);
  /// Releases a compiler context; the dying context is current meanwhile.
  void (*destroyCompiler)(ShaderCompilerContext* compiler);
};

/// Installs the operations every later creation and destruction uses.
void setContextCompilerOps(const ContextCompilerOps& ops);

/// The installed operations.
const ContextCompilerOps& contextCompilerOps();

/// Installs the GLSL front end's operations.
void installGlslCompilerOps();

} // namespace qa
