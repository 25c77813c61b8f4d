//===- tests/support/StateBlocks.h - State blocks a test's surfaces own ---===//
//
// A render surface owns its state block; surfaces a test puts together on
// the stack are given theirs here and have them freed with the keeper.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_SUPPORT_STATEBLOCKS_H
#define QA_TESTS_SUPPORT_STATEBLOCKS_H

#include "hw/HardwareContextInit.h"
#include "hw/SurfaceInputs.h"

#include <vector>

namespace qa::test {

class StateBlocks {
public:
  StateBlocks() = default;
  StateBlocks(const StateBlocks &) = delete;
  StateBlocks &operator=(const StateBlocks &) = delete;
  ~StateBlocks() { releaseAll(); }

  /// Gives \p surface, which has none, a new block stamped as never built.
  RenderSurfaceStateBlock *give(RenderSurfaceFields &surface) {
    surface.stateBlock = nullptr;
    if (initRenderSurfaceBlock(surface))
      Blocks.push_back(surface.stateBlock);
    return surface.stateBlock;
  }

  /// Takes over the block \p surface was given by the code under test.
  void adopt(RenderSurfaceFields &surface) {
    if (surface.stateBlock)
      Blocks.push_back(surface.stateBlock);
  }

  void releaseAll() {
    for (RenderSurfaceStateBlock *block : Blocks)
      freeAligned16(block);
    Blocks.clear();
  }

private:
  std::vector<RenderSurfaceStateBlock *> Blocks;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_STATEBLOCKS_H
