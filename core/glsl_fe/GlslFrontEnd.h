//===- core/glsl_fe/GlslFrontEnd.h - What the GLSL front end offers -------===//
//
// The GLSL front end turns a shader object's source strings into a checked
// intermediate tree kept in a CompileResult; no IR is made at compile time.
// This header is its contract towards the rest of the driver:
//
//  - ShaderCompilerContext::compileShader (CompileDriver.h): the one compile
//    entry. It runs under the recursive shader mutex, answers true
//    only for stage-compile code 0, and always hands back a fresh
//    CompileResult (or null when none could be made). The shader object reads
//    the two log texts and the warning count, keeps the result for the
//    linker and destroys it with destroyCompileResult.
//  - hashShaderSource: the 64-bit key of the shader object's compile cache.
//  - Memory: everything of a compile lives in PoolAllocators
//    (PoolAllocator.h). Code allocates from the calling thread's current pool;
//    the tree and its types stay valid as long as the result's pool.
//  - Types (GlslType.h), the canonical type table and block layout
//    (TypeTable.h), the tree node classes and operator codes (TreeNode.h) and
//    the tree walks (TreeTraverser.h) are shared with the linker, the
//    program metadata and the IR generator.
//  - Messages: InfoLog and Diagnostics (InfoLog.h) write every message line
//    of a compile; ObjectInfoLog (ObjectInfoLog.h) is the info log handed to
//    the shader object.
//  - linkProgramGlsl (glsl_fe_link.h): the one link entry. The program layer
//    calls it under the shader mutex with a position pushed on the current
//    pool, and takes over the ProgramMetadataImpl (ProgramMetadata.h) it
//    hands back, with the program's two logs, whatever the result.
//
// Nothing in the front end throws, starts a thread or takes a lock besides
// the shader mutex and the compile-record registry's own.
//
// The front end's folders, each role using only those listed before it
// (the preprocessor and the tree not each other): base/ (pools, logs,
// streams), types/ (types, symbols, version and extension state),
// preprocessor/, tree/ (nodes, traversers, builder, folding), builtins/ (the
// built-in tables and their generator scripts), semantics/ (the parse
// context and its checks), parser/ (scanner and grammar) and driver/ (the
// compile driver and the stage compilers). Each folder's main header says
// what it owns. Still to come, above the driver: link/ for the linker and
// its traversers (headers in link/inc/, the link entry in API_impl/link/),
// metadata/ for the program-interface records and their serialisation, and
// codegen/ for LLVM IR generation. tests/layers/LayerRules.cmake keeps the
// order.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_GLSLFRONTEND_H
#define QA_CORE_GLSL_FE_GLSLFRONTEND_H

#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/TypeTable.h"

#endif // QA_CORE_GLSL_FE_GLSLFRONTEND_H
