// The transform group's restore through the loaded driver, where the GPU
// reads it: the vertex default block of a compatibility program that reads
// gl_ProjectionMatrix alone. A load after the pop goes to the stack the
// restored matrix mode selects. The block holds a matrix row after row.
#include "tests/support/VertexDefaultBlock.h"

#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kGlModelview = 0x1700, kGlProjection = 0x1701;
constexpr GLbitfield kAttributeStackProgramGlTransformBit = 0x1000;
constexpr uint64_t kBlockBytes = 1024;
/// A scale by (2, 3, 4), column-major; its rows are the same numbers.
constexpr float kScale234[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};

class AttributeStackProgramDriver : public VertexDefaultBlockContext {
protected:
  void SetUp() override {
    VertexDefaultBlockContext::SetUp();
    if (HasFatalFailure())
      return;
    usePositionProgram("gl_ProjectionMatrix * p");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static bool projectionIsTheScale() {
    const uint64_t block = drawAndFindVertexDefaultBlock();
    if (!block)
      return false;
    const std::vector<float> rows(kScale234, kScale234 + 16);
    return findVec4Aligned(gpuFloatsAt(block, kBlockBytes), rows, 1e-6f) >= 0;
  }
};

TEST_F(AttributeStackProgramDriver, TheTransformGroupLeavesTheProjectionStackCurrent) {
  gl("glMatrixMode", kGlProjection);
  gl("glPushAttrib", kAttributeStackProgramGlTransformBit);
  gl("glMatrixMode", kGlModelview);
  gl("glPopAttrib");
  gl("glLoadMatrixf", kScale234);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(projectionIsTheScale()) << "the load went to the projection stack";
}

} // namespace
} // namespace qa::test
