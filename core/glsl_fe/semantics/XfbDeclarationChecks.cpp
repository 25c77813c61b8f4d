//===- core/glsl_fe/semantics/XfbDeclarationChecks.cpp - xfb layouts of declarations ===//
//
// The xfb_buffer, xfb_offset and xfb_stride rules of output variables and of
// the members of output blocks. Strides and captured ranges go into the
// shader's XfbBufferLayouts, created on first use; the global
// "layout(...) out;" form is handled with the other stage layouts.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

namespace qa {

namespace {

// Validates transform feedback qualifiers on output variables and blocks, with -1 standing for a
// value that was not given. A variable has its stride and captured range recorded at once, while a
// block member only has its buffer matched and its stride recorded. assignBlockXfbOffsets then
// spreads a block's own offset over the members and clears it on the block. The buffer records sit
// behind one pointer that the checks share, and if creating them fails the recording is skipped
// but the alignment errors are still given.
void clearXfb(TypeQualifiers &q) {
  q.xfbBuffer = q.xfbOffset = q.xfbStride = -1;
  q.xfbExplicit = 0;
}

} // namespace

XfbBufferLayouts *ParseContext::createXfbLayouts() {
  if (!xfbLayouts)
    xfbLayouts = XfbBufferLayouts::create(kXfbDefaultBufferCount);
  // Can still be null after a failed creation, so callers test it; the next call then tries again.
  return xfbLayouts;
}

void ParseContext::destroyXfbLayouts() {
  XfbBufferLayouts::destroy(xfbLayouts);
  // Resetting the pointer makes createXfbLayouts build new records later instead of returning the
  // destroyed ones.
  xfbLayouts = nullptr;
}

int32_t ParseContext::checkVariableXfb(const SourceLocation &location, VariableSymbol &variable) {
  GlslType &type = variable.type;
  TypeQualifiers &q = type.qualifiers;
  variable.outputStream = pendingStream;
  uint32_t buffer = q.xfbBuffer != -1 ? uint32_t(q.xfbBuffer) : pendingXfbBuffer;
  XfbBufferLayouts *layouts = nullptr;
  if (q.xfbStride != -1) {
    layouts = createXfbLayouts();
    if (layouts && buffer < layouts->buffers.size() && !layouts->setStride(buffer, uint32_t(q.xfbStride), q.xfbExplicit))
      diagnostics.error(location, "stride contradicts previously set stride for buffer", "xfb_stride", "%d",
                        int32_t(buffer));
  }
  // A negative first dimension marks an unsized array. Its captured range cannot be known yet, so
  // it passes only when no offset was given.
  if (type.isArray() && type.arraySizes[0] < 0) {
    if (q.xfbOffset == -1 && !q.xfbExplicit)
      return 1;
    diagnostics.error(location, "cannot apply offset layout to unsized array", "xfb_offset", "");
    return 0;
  }
  if (q.xfbOffset == -1)
    return 1;
  int32_t offset = q.xfbOffset;
  layouts = createXfbLayouts();
  if (layouts && buffer < layouts->buffers.size()) {
    const char *name = variable.name ? variable.name->c_str() : "";
    int32_t overlap = layouts->addCaptureOfType(buffer, offset, name, type, q.xfbExplicit);
    // Byte 0 is a possible collision, so only a negative answer means that nothing overlaps.
    if (overlap >= 0)
      diagnostics.error(location, "overlapping offsets at", "xfb_offset", "offset %d in buffer %d", overlap,
                        int32_t(buffer));
  }
  // This runs after the capture, so a misaligned range stays recorded although 0 is returned.
  // Offset 12 fails for a type with a double, as 12 % 8 is 4, but passes for one without.
  if (type.containsBasicType(BasicType::Double) && offset % 8 != 0) {
    diagnostics.error(location, "type contains double; xfb_offset must be a multiple of 8", "xfb_offset", "");
    return 0;
  }
  if (offset % 4 != 0) {
    diagnostics.error(location, "must be a multiple of size of first component", "xfb_offset", "");
    return 0;
  }
  // An accepted offset of 0 still reads as success.
  return offset ? offset : 1;
}

void ParseContext::checkBlockMemberXfb(const SourceLocation &location, const GlslType &block, GlslType &member) {
  TypeQualifiers &m = member.qualifiers;
  const TypeQualifiers &b = block.qualifiers;
  if (block.storageQualifier != uint8_t(StorageQualifier::VaryingOut)) {
    if (m.xfbBuffer != -1 || m.xfbOffset != -1 || m.xfbStride != -1) {
      diagnostics.error(location, "cannot use xfb_buffer, xfb_stride, or xfb_offset on members of non-\"out\" blocks",
                        "xfb", "");
      clearXfb(m);
    }
    return;
  }
  // A block without its own xfb_buffer is in the default buffer of the
  // shader's outputs.
  int32_t blockBuffer = b.xfbBuffer != -1 ? int32_t(b.xfbBuffer) : int32_t(defaultXfbBuffer);
  // A member may repeat the block's buffer number but not change it.
  if (m.xfbBuffer != -1 && m.xfbBuffer != blockBuffer) {
    diagnostics.error(location,
                      "number must match previously set xfb_buffer (cannot change xfb_buffer within a block):",
                      "xfb_buffer", "block is in buffer %d", blockBuffer);
    return;
  }
  if (m.xfbStride == -1)
    return;
  uint32_t buffer = b.xfbBuffer != -1 ? uint32_t(b.xfbBuffer) : pendingXfbBuffer;
  XfbBufferLayouts *layouts = createXfbLayouts();
  if (layouts && buffer < layouts->buffers.size() && !layouts->setStride(buffer, uint32_t(m.xfbStride), m.xfbExplicit))
    diagnostics.error(location, "stride contradicts previously set stride for buffer", "xfb_stride", "%d",
                      int32_t(buffer));
}

int32_t ParseContext::assignBlockXfbOffsets(GlslType &block, const SourceLocation &location) {
  TypeQualifiers &b = block.qualifiers;
  if (b.xfbOffset == -1)
    return 0;
  // Kept in 64 bits so that adding member sizes cannot overflow before the clamp to the 16-bit
  // field.
  int64_t running = b.xfbOffset;
  bool seenDouble = false;
  uint32_t memberCount = block.members ? block.members->size() : 0;
  for (uint32_t i = 0; i < memberCount; ++i) {
    GlslType *member = (*block.members)[i];
    if (!member)
      continue;
    uint8_t isDouble = 0;
    uint32_t size = getXfbSize(*member, isDouble);
    TypeQualifiers &m = member->qualifiers;
    if (isDouble) {
      seenDouble = true;
      // Only offsets chosen here are aligned: after a 4-byte member at 8, running is 12 and a
      // double moves to 16.
      if (m.xfbOffset == -1)
        running = (running + 7) & ~int64_t(7);
    }
    if (m.xfbOffset == -1) {
      // Offsets are 16-bit in the record; a block that runs past that is
      // refused by the offset limit when its members are captured.
      m.xfbOffset = int16_t(running > INT16_MAX ? INT16_MAX : running);
      m.xfbExplicit = b.xfbExplicit;
    }
    // Continues from the member's actual offset, so an explicit one shifts its followers: 32 with
    // size 16 puts the next at 48.
    running = int64_t(m.xfbOffset) + size;
  }
  int32_t result = 0;
  if (seenDouble && b.xfbOffset % 8 != 0)
    diagnostics.error(location, "block contains double; xfb_offset must be a multiple of 8", "xfb_offset", "");
  else if (memberCount)
    result = seenDouble ? (b.xfbOffset + 7) & ~7 : b.xfbOffset;
  // The members now carry the offsets, so the block's own is cleared, but only after result was
  // taken from it.
  b.xfbOffset = -1;
  b.xfbExplicit = 0;
  return result;
}

} // namespace qa
