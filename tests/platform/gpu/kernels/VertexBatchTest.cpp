// Vertex batches on the kernel runtime: each vertex reads its vertex
// elements' slots, push constants and its gl_VertexID, and leaves its
// position, point size and output slots apart; vertex colours are clamped
// only while the draw state asks for it.
#include "tests/platform/gpu/kernels/KernelModules.h"

#include <algorithm>

namespace qa::test {
namespace {

// Position = element 0 scaled by push constants 0-3; output slot 1 =
// element 1 through the colour clamp; output slot 0 = gl_VertexID plus
// element 2's x (an instance id the vertex fetch stored); point size 4.
constexpr const char kVertexKernel[] = R"(
declare <4 x float> @orvx.OrvISA.DCL.ShaderInputVec.v4f32(i32, i32)
declare float @orvx.OrvISA.RuntimeValue(i32)
declare i32 @OGL.NOS.vertexId(i32)
declare <4 x float> @OGL.NOS.clampColor(float, float, float, float)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %p = call <4 x float> @orvx.OrvISA.DCL.ShaderInputVec.v4f32(i32 0, i32 8)
  %c = call <4 x float> @orvx.OrvISA.DCL.ShaderInputVec.v4f32(i32 1, i32 8)
  %e = call <4 x float> @orvx.OrvISA.DCL.ShaderInputVec.v4f32(i32 2, i32 8)
  %s0 = call float @orvx.OrvISA.RuntimeValue(i32 0)
  %s1 = call float @orvx.OrvISA.RuntimeValue(i32 1)
  %s2 = call float @orvx.OrvISA.RuntimeValue(i32 2)
  %s3 = call float @orvx.OrvISA.RuntimeValue(i32 3)
  %p0 = extractelement <4 x float> %p, i32 0
  %p1 = extractelement <4 x float> %p, i32 1
  %p2 = extractelement <4 x float> %p, i32 2
  %p3 = extractelement <4 x float> %p, i32 3
  %x = fmul float %p0, %s0
  %y = fmul float %p1, %s1
  %z = fmul float %p2, %s2
  %w = fmul float %p3, %s3
  %c0 = extractelement <4 x float> %c, i32 0
  %c1 = extractelement <4 x float> %c, i32 1
  %c2 = extractelement <4 x float> %c, i32 2
  %c3 = extractelement <4 x float> %c, i32 3
  %k = call <4 x float> @OGL.NOS.clampColor(float %c0, float %c1, float %c2, float %c3)
  %k0 = extractelement <4 x float> %k, i32 0
  %k1 = extractelement <4 x float> %k, i32 1
  %k2 = extractelement <4 x float> %k, i32 2
  %k3 = extractelement <4 x float> %k, i32 3
  %id = call i32 @OGL.NOS.vertexId(i32 8)
  %e0 = extractelement <4 x float> %e, i32 0
  %instance = bitcast float %e0 to i32
  %sum = add i32 %id, %instance
  %sumBits = bitcast i32 %sum to float
  call void @orvx.OrvISA.OUTPUT.f32(float %sumBits, float 0.0, float 0.0, float 0.0, i32 0, i32 0)
  call void @orvx.OrvISA.OUTPUT.f32(float %k0, float %k1, float %k2, float %k3, i32 0, i32 1)
  call void @orvx.OrvISA.OUTPUT.f32(float %x, float %y, float %z, float %w, i32 1, i32 2)
  call void @orvx.OrvISA.OUTPUT.f32(float 4.0, float 0.0, float 0.0, float 0.0, i32 8, i32 3)
  ret void
}
)";

// Both passes use the same kernel text, inputs and push constants, so the expected colours in
// output slot 1 are the only results that differ between them. The kernel is compiled again in
// each pass because the draw state goes into the compile call, not into the batch.
TEST(VertexBatch, VerticesReadTheirSlotsAndLeaveTheirOutputs) {
  for (const bool clamp : {false, true}) {
    SCOPED_TRACE(clamp ? "colours clamped" : "colours not clamped");
    // All bytes but the first stay zero in both passes, so a change in the colours can come only
    // from byte 0.
    std::vector<uint8_t> state(328, 0);
    state[0] = clamp ? 1 : 0;
    gpu::Kernel kernel;
    const gpu::RunStatus compiled = kernelOfText(kVertexKernel, gpu::KernelStage::Vertex, kernel, state.data());
    ASSERT_TRUE(compiled.ok) << compiled.problem;
    constexpr uint32_t kVertices = 3, kSlots = 3;
    gpu::Slot inputs[kVertices * kSlots] = {};
    // The ids neither start at zero nor run without a gap. A run that counted from the first id
    // would give vertex 2 the id 9 instead of 12 and fail the slot 0 check.
    const uint32_t ids[kVertices] = {7, 8, 12};
    for (uint32_t v = 0; v < kVertices; ++v) {
      for (uint32_t i = 0; i < 4; ++i) {
        // Slots are laid out vertex by vertex, so element e of vertex v is at v * kSlots + e;
        // element 2 of vertex 1 is at index 5.
        inputs[v * kSlots][i] = bitsOf(float(v + i));
        // Vertex 0 gets -0.5, 0.25, 1.0 and 1.75: below, inside, on the edge of and above the
        // clamp range. Clamped, they become 0, 0.25, 1 and 1.
        inputs[v * kSlots + 1][i] = bitsOf(float(i) * 0.75f - 0.5f + float(v));
      }
      // Stored as a plain integer, without bitsOf, because the kernel bitcasts this component to
      // i32 before adding it to the vertex id.
      inputs[v * kSlots + 2][0] = 100;
    }
    // Each component has its own factor, so mixed-up constants show: vertex 1's position 1, 2, 3,
    // 4 becomes 2, -2, 1.5, 4.
    const uint32_t push[4] = {bitsOf(2.0f), bitsOf(-1.0f), bitsOf(0.5f), bitsOf(1.0f)};
    gpu::VertexBatch batch;
    batch.count = kVertices;
    batch.inputSlots = kSlots;
    batch.inputs = inputs;
    batch.vertexIds = ids;
    batch.pushConstants = push;
    batch.pushConstantWords = 4;
    ArrayAccess access;
    std::vector<gpu::VertexResult> results;
    const gpu::RunStatus ran = gpu::runVertices(kernel, batch, access, results);
    ASSERT_TRUE(ran.ok) << ran.problem;
    // This must stop the test on a mismatch, since the loop below indexes results by vertex.
    ASSERT_EQ(results.size(), size_t(kVertices));
    for (uint32_t v = 0; v < kVertices; ++v) {
      const gpu::VertexResult &r = results[v];
      for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r.position[i], float(v + i) * floatOf(push[i])) << "vertex " << v;
        const float colour = float(i) * 0.75f - 0.5f + float(v);
        EXPECT_FLOAT_EQ(floatOf(r.slots[1][i]), clamp ? std::min(std::max(colour, 0.0f), 1.0f) : colour)
            << "vertex " << v;
      }
      EXPECT_EQ(r.slots[0][0], ids[v] + 100) << "vertex " << v;
      // Bit n stands for output slot n, so slots 0 and 1 give 1 | 2 = 3.
      EXPECT_EQ(r.written, 0x3u) << "slots 0 and 1; the position and point size are apart";
      EXPECT_TRUE(r.pointSizeWritten);
      EXPECT_FLOAT_EQ(r.pointSize, 4.0f);
    }
  }
}

} // namespace
} // namespace qa::test
