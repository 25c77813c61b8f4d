// The layouts tests give their programs.
#include "tests/core/resources/CaptureProgramLayout.h"

#include "core/context/ObjectKinds.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <cstdlib>

namespace qa::test {

// Builds program metadata by hand and swaps it in for the program's own. It first counts the
// entries of all buffers, then allocates one zeroed block and hands out consecutive parts of it as
// the declaration lists. Each stream must be a valid index into the per-stream totals, where
// buffers sharing a stream add up.
void giveCaptureLayout(ProgramObject* program, const std::vector<LayoutBuffer>& buffers, int32_t geometryOutput) {
  ProgramMetadataImpl* metadata = ProgramMetadata::create();
  metadata->separable = 1;
  auto* layout = new XfbVaryingList;
  uint32_t total = 0;
  for (const LayoutBuffer& b : buffers)
    total += b.entries;
  // One block holds every list, as a link makes them.
  auto* block = static_cast<XfbStreamOutDecl*>(std::calloc(total ? total : 1, sizeof(XfbStreamOutDecl)));
  XfbStreamOutDecl* at = block;
  // Entry counts 2, 0, 3 give lists starting at entries 0 and 2 of the block; the empty buffer
  // keeps its stream and stride but gets no list.
  for (uint32_t b = 0; b < buffers.size(); ++b) {
    layout->declarationCounts[b] = buffers[b].entries;
    layout->declarationStreams[b] = uint8_t(buffers[b].stream);
    layout->declarationStrides[b] = buffers[b].stride;
    layout->streamDeclarationTotals[buffers[b].stream] += buffers[b].entries;
    if (!buffers[b].entries)
      continue;
    layout->declarationLists[b] = at;
    for (uint32_t e = 0; e < buffers[b].entries; ++e, ++at) {
      at->mask = 0xF;
      at->outputRegister = 1 + e;
    }
  }
  if (!total)
    std::free(block);
  layout->declarationTotal = total;
  layout->declarationBufferCount = uint8_t(buffers.size());
  metadata->xfbVaryings = layout;
  auto* vertex = new ShaderMetadataImpl(0);
  vertex->mVertexInputMask = 1;
  metadata->setShaderMetadata(0, vertex);
  if (geometryOutput >= 0) {
    auto* geometry = new ShaderMetadataImpl(3);
    geometry->geometryLayout.outputPrimitive = uint32_t(geometryOutput);
    metadata->setShaderMetadata(3, geometry);
  }
  // Released before the pointer is overwritten, which would otherwise lose the old reference.
  ProgramMetadata::release(program->metadata);
  program->metadata = metadata;
}

} // namespace qa::test
