// A stand-in for the draw front end's indexed-draw tail until the front end
// lands: it records what it is handed, reads client-memory indices as the
// real tail stages them, and ends the draw. Nothing reaches the GPU.
#include "core/context/GlContext.h"
#include "core/context/IndexedDraw.h"

#include <cstring>

namespace qa {

namespace {

thread_local SubmittedIndexedDraw gLastDraw;

} // namespace

void submitIndexedDraw(GlContext* ctx, GLenum mode, GLsizei count) {
  IndexedDrawState& draw = ctx->indexedDraw;
  SubmittedIndexedDraw& record = gLastDraw;
  record.context = ctx;
  record.mode = mode;
  record.count = count;
  record.source = draw.source;
  record.offsetMode = draw.offsetMode;
  record.offset = draw.offset;
  record.indexByteCount = draw.indexByteCount;
  record.restartIndex = draw.restartIndex;
  record.clientIndexByteCount = 0;
  if (draw.source == &draw.clientIndices) {
    uint64_t bytes = draw.indexByteCount;
    if (bytes > sizeof(record.clientIndexBytes))
      bytes = sizeof(record.clientIndexBytes);
    std::memcpy(record.clientIndexBytes, draw.clientIndices.current, size_t(bytes));
    record.clientIndexByteCount = uint32_t(bytes);
  }
  ++record.drawsSubmitted;
  draw.inProgress = 0;
}

const SubmittedIndexedDraw& lastSubmittedIndexedDraw() { return gLastDraw; }

} // namespace qa
