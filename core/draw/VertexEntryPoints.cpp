// glVertex and glVertexAttrib in every form, and their replay forms. Each
// converts its arguments to the stored representation (four floats, four
// 32-bit integers, or N doubles or 64-bit integers) and hands them to one
// of the two write paths of ImmediateVertexWrite.h. The vertex forms check
// nothing; the generic forms shared with the GLES 2/3 table first refuse a
// lost context, the packed forms check their type, and every generic form
// refuses an index above 15.
#include "core/draw/ImmediateVertexWrite.h"

#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/ClearValue.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>

namespace qa {
namespace {

// The two 2_10_10_10 types are accepted by both glVertexP and glVertexAttribP. The 10F_11F_11F
// type below passes only in packedAttrib, and there only for forms of fewer than four components.
constexpr GLenum kUnsignedInt2_10_10_10Rev = 0x8368;
constexpr GLenum kInt2_10_10_10Rev = 0x8D9F;
constexpr GLenum kUnsignedInt10F_11F_11FRev = 0x8C3B;
/// The reciprocal of 4294965000, the full-scale value of every conversion
/// between [0, 1] and 32-bit unsigned integers.
constexpr double kUint32FullScaleReciprocal = 2.3283076812034557e-10;

// This entry of lastWritten is a count, one past the newest vertex, while the entries used for
// attributes hold the index of the last element written. The next vertex therefore goes at
// element(count), but an attribute's next element is at lastWritten + 1.
uint32_t vertexCount(const ImmediateVertexStore& store) { return uint32_t(store.lastWritten[kVertexCountEntry]); }

// The widening to size_t comes before the multiplication, so the byte offset isn't cut to 32 bits.
// The address depends on the stride at the time of the call, so a pointer taken before a stride
// change no longer matches the element grid.
uint8_t* element(VertexStream& stream, uint32_t index) { return stream.data + size_t(stream.stride) * index; }

/// Whether generic stream index holds elements of this batch: every
/// stored vertex has one in every stream (written, or filled later from
/// the current value), and a write for the next vertex is one too.
bool holdsBatchElements(const ImmediateVertexStore& store, uint32_t index) {
  return store.lastWritten[kVertexCountEntry] != 0 || store.lastWritten[index] != 0;
}

// Null when no context is current, which callers must test. Unlike liveContext it doesn't look at
// contextLost, so forms that go through here still store into a lost context.
GlContext* context() { return getCurrentGlContext(); }

/// The GLES-shared generic forms refuse a lost context.
GlContext* liveContext() {
  GlContext* ctx = getCurrentGlContext();
  // The null test comes first because the error needs a context to be recorded in. Returning null
  // afterwards makes the callers' ordinary null test drop the write, so they can't tell a lost
  // context from an absent one and needn't.
  if (ctx && ctx->contextLost) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return nullptr;
  }
  return ctx;
}

// Puts a finished position straight into the slot appendVertex returns. Nothing here tests ctx or
// touches currentValues, in contrast to generic attribute 0, which goes through storeGeneric32 and
// does replace its current value.
void vertex4(GlContext* ctx, float x, float y, float z, float w) {
  const float value[4] = {x, y, z, w};
  std::memcpy(appendVertex(ctx), value, sizeof value);
}

void vertex(float x, float y, float z, float w) {
  // With no current context the vertex is dropped without an error.
  if (GlContext* ctx = context())
    vertex4(ctx, x, y, z, w);
}

/// Four floats from count values of T, the rest from (0, 0, 0, 1).
template <typename T> void widen(const T* v, uint32_t count, float out[4]) {
  // The defaults are laid down first so that the loop overwrites just the supplied components: two
  // shorts (3, 4) give (3, 4, 0, 1). count must not exceed 4.
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 0.0f;
  out[3] = 1.0f;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = float(v[i]);
}

template <typename T> void vertexFrom(const T* v, uint32_t count) {
  float value[4];
  widen(v, count, value);
  vertex(value[0], value[1], value[2], value[3]);
}

// The values are read and converted before storeGeneric32 checks the index, so v must be readable
// for count elements even when the index will be refused.
template <typename T> void attribFrom(GlContext* ctx, GLuint index, const T* v, uint32_t count) {
  if (!ctx)
    return;
  float value[4];
  widen(v, count, value);
  storeGeneric32(ctx, index, value);
}

template <typename T> void attrib(GLuint index, const T* v, uint32_t count) { attribFrom(context(), index, v, count); }

// Differs from attrib just in where the context comes from: a lost one arrives as null, and
// attribFrom then stores nothing.
template <typename T> void liveAttrib(GLuint index, const T* v, uint32_t count) {
  attribFrom(liveContext(), index, v, count);
}

void halfVertex(const GLhalfNV* v, uint32_t count) {
  float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (uint32_t i = 0; i < count; ++i)
    value[i] = halfToFloat(v[i]);
  vertex(value[0], value[1], value[2], value[3]);
}

// Only the first count elements of value are set. That is enough because widen, reached through
// attrib, reads just those and supplies the missing components itself.
void halfAttrib(GLuint index, const GLhalfNV* v, uint32_t count) {
  float value[4];
  for (uint32_t i = 0; i < count; ++i)
    value[i] = halfToFloat(v[i]);
  attrib(index, value, count);
}

/// c x scale in double precision, clamped below at -1, as a float.
template <typename T> void normalisedSigned(GLuint index, const T* v, double scale) {
  float value[4];
  // The clamp is needed because two's complement has one more negative value: the byte -128 x
  // 1/127 is about -1.008 and becomes -1, the same as -127. Zero stays exactly 0. Working in
  // double keeps all 31 magnitude bits of a GLint until the final rounding to float.
  for (uint32_t i = 0; i < 4; ++i)
    value[i] = float(std::max(double(v[i]) * scale, -1.0));
  attrib(index, value, 4);
}

template <typename T> void normalisedUnsigned(GLuint index, const T* v, double scale) {
  // No clamp is needed below, since the inputs are unsigned. A byte of 51 with scale 1/255 gives
  // 0.2.
  float value[4];
  for (uint32_t i = 0; i < 4; ++i)
    value[i] = float(double(v[i]) * scale);
  attrib(index, value, 4);
}

/// Integer forms: count values sign- or zero-extended to 32 bits, the rest
/// (0, 0, 1).
template <typename T> void integerFrom(GlContext* ctx, GLuint index, const T* v, uint32_t count) {
  // Null stands for no current context or, when the caller used liveContext, for a lost one.
  if (!ctx)
    return;
  // The default w is the integer 1, not the bit pattern of 1.0f. storeGeneric32 copies 16 raw
  // bytes and is given no hint whether they are floats or integers, so the defaults must already
  // be of the right kind here.
  int32_t value[4] = {0, 0, 0, 1};
  for (uint32_t i = 0; i < count; ++i)
    value[i] = int32_t(v[i]);
  storeGeneric32(ctx, index, value);
}

template <typename T> void integer(GLuint index, const T* v, uint32_t count) {
  integerFrom(context(), index, v, count);
}

template <typename T> void longFrom(GlContext* ctx, GLuint index, const T* v, uint32_t count) {
  if (!ctx)
    return;
  // T must be eight bytes wide, a double or a 64-bit integer, because its bits are copied without
  // conversion. Elements past count stay unset, and storeGeneric64 reads only count of them. No
  // defaults are added: a one-component form stores one component.
  uint64_t value[4];
  std::memcpy(value, v, count * sizeof(uint64_t));
  storeGeneric64(ctx, index, value, count);
}

template <typename T> void longs(GLuint index, const T* v, uint32_t count) { longFrom(context(), index, v, count); }

/// Field value of width bits at shift, sign-extended when it is signed.
int32_t field(uint32_t packed, uint32_t shift, uint32_t width, bool isSigned) {
  // The mask is built by shifting 1 by width, so width must stay below 32; the callers' fields are
  // 10 and 2 bits wide.
  const uint32_t raw = (packed >> shift) & ((1u << width) - 1);
  if (!isSigned)
    return int32_t(raw);
  // Flipping the sign bit and subtracting its weight extends the sign without shifting negative
  // numbers. For a 10-bit raw value of 1023, 1023 ^ 512 is 511, and 511 - 512 is -1; a raw 5
  // becomes 517 - 512 = 5.
  const uint32_t sign = 1u << (width - 1);
  return int32_t(raw ^ sign) - int32_t(sign);
}

/// The four components of a 2_10_10_10 value.
void decode2101010(uint32_t packed, bool isSigned, bool normalised, float out[4]) {
  // x sits in the lowest bits and w in the top two, so w has far fewer steps than the others:
  // unsigned 0 to 3, signed -2 to 1.
  static constexpr uint32_t kShift[4] = {0, 10, 20, 30};
  static constexpr uint32_t kWidth[4] = {10, 10, 10, 2};
  for (uint32_t i = 0; i < 4; ++i) {
    // Signed normalised fields use (2c + 1) / (2^width - 1), which reaches both ends without a
    // clamp: for 10 bits -512 gives -1023 / 1023 = -1 and 511 gives 1. Zero has no exact encoding,
    // since c = 0 gives 1/1023, and 1/3 in the two-bit w. The glVertexAttrib4N forms use a
    // different rule, under which 0 stays 0.
    const int32_t c = field(packed, kShift[i], kWidth[i], isSigned);
    if (!normalised)
      out[i] = float(c);
    else if (isSigned)
      out[i] = float((2.0 * c + 1.0) / double((1u << kWidth[i]) - 1));
    else
      out[i] = float(double(c) / double((1u << kWidth[i]) - 1));
  }
}

/// A small float of mantissaBits mantissa and a 5-bit exponent; denormals
/// become 0.
float smallFloat(uint32_t bits, uint32_t mantissaBits) {
  // There is no sign bit, so what lies above the mantissa is the exponent. bits must hold nothing
  // beyond the field, or the comparisons with 0 and 31 would fail.
  const uint32_t exponent = bits >> mantissaBits;
  if (exponent == 0)
    return 0.0f;
  uint32_t out;
  // Exponent 31 marks infinity or NaN and must become 255. Adding the usual 112 would give 143,
  // turning infinity into the finite value 65536. The mantissa bits are kept, so a NaN stays a
  // NaN.
  if (exponent == 31)
    out = (255u << 23) | ((bits & ((1u << mantissaBits) - 1)) << (23 - mantissaBits));
  else
    out = (bits << (23 - mantissaBits)) + (112u << 23);
  // The shift lines the exponent up with a 32-bit float's, and 112 is the difference of the
  // biases, 127 - 15. For the 11-bit value 0x3C0 the exponent is 15 and the mantissa 0; 15 + 112 =
  // 127, which is 1.0.
  float value;
  std::memcpy(&value, &out, sizeof value);
  return value;
}

void decode10F11F11F(uint32_t packed, float out[4]) {
  // The two 11-bit fields need the mask to cut off their neighbours. The third takes the top ten
  // bits, where the shift alone leaves nothing else, and has one mantissa bit fewer.
  out[0] = smallFloat(packed & 0x7FF, 6);
  out[1] = smallFloat((packed >> 11) & 0x7FF, 6);
  out[2] = smallFloat(packed >> 22, 5);
  out[3] = 1.0f;
}

bool is2101010(GLenum type) { return type == kUnsignedInt2_10_10_10Rev || type == kInt2_10_10_10Rev; }

/// The components a packed form stores, from (x, y, z, w) decoded: P1 (x,
/// 0, 0, 1) up to P4 (x, y, z, w).
void keepComponents(float value[4], uint32_t count) {
  static constexpr float kDefaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Runs after the decoding, so the fields a shorter form doesn't use are overwritten whatever
  // bits they held. With count 4 the loop does nothing.
  for (uint32_t i = count; i < 4; ++i)
    value[i] = kDefaults[i];
}

void packedVertex(GLenum type, uint32_t packed, uint32_t count) {
  GlContext* ctx = context();
  if (!ctx)
    return;
  // The type is tested before anything is appended, so a refused call adds no vertex to the batch.
  if (!is2101010(type)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  float value[4];
  // Positions are never normalised: an unsigned field of 1023 becomes 1023.0.
  decode2101010(packed, type == kInt2_10_10_10Rev, false, value);
  keepComponents(value, count);
  vertex4(ctx, value[0], value[1], value[2], value[3]);
}

void packedAttrib(GLuint index, GLenum type, GLboolean normalised, uint32_t packed, uint32_t count) {
  GlContext* ctx = context();
  if (!ctx)
    return;
  float value[4];
  // Just this branch looks at normalised; the 10F_11F_11F fields are floats already, and the flag
  // has no effect on them.
  if (is2101010(type)) {
    decode2101010(packed, type == kInt2_10_10_10Rev, normalised != GL_FALSE, value);
  } else if (type == kUnsignedInt10F_11F_11FRev && count < 4) {
    decode10F11F11F(packed, value);
  } else {
    // Reached for an unknown type and also for 10F_11F_11F with four components, as that layout
    // has no fourth field. value is still unset here, so the return must come before it is used.
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  keepComponents(value, count);
  storeGeneric32(ctx, index, value);
}

} // namespace

// Gives elements from up to, but not including, to the attribute's current value, for the vertices
// stored since its last write. It must run before the current value is replaced, or those earlier
// vertices would take the new value. An empty range writes nothing.
void fillAttributeGap(ImmediateVertexStore& store, uint32_t attribute, uint32_t from, uint32_t to, uint32_t bytes) {
  VertexStream& stream = store.streams[attribute];
  const uint8_t* value = reinterpret_cast<const uint8_t*>(store.currentValues[attribute]);
  for (uint32_t i = from; i < to; ++i)
    std::memcpy(element(stream, i), value, bytes);
}

// Sets the size and component count of a generic stream's elements before a write. A size change
// ends the batch when the stream has elements in it, because one stream has one stride. It may
// therefore flush and move write pointers, so callers must fetch counts and slots after this call.
void setGenericElementFormat(GlContext* ctx, uint32_t index, uint32_t bytes, uint32_t components) {
  ImmediateVertexStore& store = immediateStore(ctx);
  VertexStream& stream = store.streams[index];
  // The glGetVertexAttrib queries use this count with the stride to tell how much of the current
  // value is valid. After three doubles they see 3 components and 24 bytes, read three 64-bit
  // words and leave w at its default.
  stream.components = components;
  if (stream.stride == bytes)
    return;
  // The flush has to precede the new stride, since the elements already stored are laid out with
  // the old one.
  if (holdsBatchElements(store, index))
    flushVertexStore(ctx);
  stream.stride = bytes;
  // The next draw fetches the stream with another pitch and format.
  ctx->flags |= kContextFlagVertexElementsDirty;
  // The pointers were computed with the old stride and must be rebuilt, after the flush because
  // that can change the counts. Position follows the vertex count; the others follow their own
  // last write. With a last element of 4 and a new stride of 24 the pointer is at data + 120.
  if (index == 0)
    store.writePointers[kPositionAttribute] = element(stream, vertexCount(store));
  else
    store.writePointers[index] = element(stream, uint32_t(store.lastWritten[index]) + 1);
}

// Prepares the store for one more vertex of the ordinary position format. It undoes the element
// size a 64-bit write to attribute 0 may have left, and empties the store when the limit is
// reached.
void makeRoomForVertex(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (store.streams[0].stride != kPositionElementBytes)
    setGenericElementFormat(ctx, 0, kPositionElementBytes, 4);
  // The count is read only now because the format change above may have flushed already.
  if (vertexCount(store) >= store.flushLimit)
    flushVertexStore(ctx);
}

// Stores four 32-bit words, floats or integers alike, both in the stream and as the current value.
// An index out of range records GL_INVALID_VALUE and changes nothing.
void storeGeneric32(GlContext* ctx, GLuint index, const void* element16) {
  if (index >= kGenericAttributeCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Must come before the slot is obtained: a size change can flush the batch and rebuild the write
  // pointers.
  setGenericElementFormat(ctx, index, 16, 4);
  ImmediateVertexStore& store = immediateStore(ctx);
  // Attribute 0 stands for the position between glBegin and glEnd, so writing it there appends a
  // vertex. Outside the pair it is handled like the other attributes.
  uint8_t* slot =
      index == 0 && (ctx->flags & kContextFlagInsideBeginEnd) ? appendVertex(ctx) : writeCurrentAttribute(ctx, index);
  std::memcpy(slot, element16, 16);
  std::memcpy(store.currentValues[index], element16, 16);
}

// The 64-bit counterpart of storeGeneric32, with elements of n x 8 bytes instead of a fixed 16. It
// places elements from the vertex count itself and does the gap filling and pointer upkeep here. n
// must be 1 to 4.
void storeGeneric64(GlContext* ctx, GLuint index, const uint64_t* values, uint32_t n) {
  if (index >= kGenericAttributeCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // One to four components give 8, 16, 24 or 32 bytes, so switching between component counts
  // changes the stride and can end the batch.
  const uint32_t bytes = n * uint32_t(sizeof(uint64_t));
  setGenericElementFormat(ctx, index, bytes, n);
  ImmediateVertexStore& store = immediateStore(ctx);
  VertexStream& stream = store.streams[index];
  uint8_t* slot;
  if (index == 0 && (ctx->flags & kContextFlagInsideBeginEnd)) {
    // The limit is tested here and not through makeRoomForVertex, which would put the position
    // stream back to its ordinary element size and undo the format just set.
    if (vertexCount(store) >= store.flushLimit)
      flushVertexStore(ctx);
    // Read after the possible flush, so that slot and count belong to the batch this vertex joins.
    const uint32_t c = vertexCount(store);
    slot = element(stream, c);
    ++store.lastWritten[kVertexCountEntry];
    // The position pointer follows the count at this element size.
    store.writePointers[kPositionAttribute] = element(stream, c + 1);
  } else {
    // The element comes from the count. The write pointer follows it as
    // well: a two-component form has the 16-byte size of the 32-bit forms,
    // which then go on from the pointer.
    const uint32_t c = vertexCount(store);
    const int32_t last = store.lastWritten[index];
    // Earlier vertices without a write of their own are filled first. With last = 1 and c = 4,
    // elements 2 and 3 receive the old current value and the new one goes to element 4. A second
    // write for the same vertex has c equal to last, fills nothing and overwrites. The 64-bit
    // comparison keeps a last of -1 from turning into a huge unsigned number.
    if (int64_t(c) > int64_t(last) + 1)
      fillAttributeGap(store, index, uint32_t(last + 1), c, bytes);
    slot = element(stream, c);
    store.lastWritten[index] = int32_t(c);
    // Since the stride equals bytes by now, this is element c + 1, the same rule
    // setGenericElementFormat uses.
    store.writePointers[index] = slot + bytes;
  }
  std::memcpy(slot, values, bytes);
  // Done last, because the gap fill above still needs the old value. Only n words are replaced;
  // later words keep their earlier contents.
  std::memcpy(store.currentValues[index], values, bytes);
}

// The replay forms work on the context they are given instead of looking up the current one. The
// vertex forms pass it on untested, so it must not be null.
void replayVertex2f(GlContext* ctx, const GLfloat v[2]) { vertex4(ctx, v[0], v[1], 0.0f, 1.0f); }
void replayVertex3f(GlContext* ctx, const GLfloat v[3]) { vertex4(ctx, v[0], v[1], v[2], 1.0f); }
void replayVertex4f(GlContext* ctx, const GLfloat v[4]) { vertex4(ctx, v[0], v[1], v[2], v[3]); }
// No lost-context test is made here, although the matching glVertexAttrib float forms make one.
void replayVertexAttrib1f(GlContext* ctx, GLuint index, const GLfloat v[1]) { attribFrom(ctx, index, v, 1); }
void replayVertexAttrib2f(GlContext* ctx, GLuint index, const GLfloat v[2]) { attribFrom(ctx, index, v, 2); }
void replayVertexAttrib3f(GlContext* ctx, GLuint index, const GLfloat v[3]) { attribFrom(ctx, index, v, 3); }
void replayVertexAttrib4f(GlContext* ctx, GLuint index, const GLfloat v[4]) { attribFrom(ctx, index, v, 4); }
// Unsigned forms suffice for any 32-bit integers whose bits are to be kept, as integerFrom stores
// the pattern unchanged.
void replayVertexAttribI1ui(GlContext* ctx, GLuint index, const GLuint v[1]) { integerFrom(ctx, index, v, 1); }
void replayVertexAttribI2ui(GlContext* ctx, GLuint index, const GLuint v[2]) { integerFrom(ctx, index, v, 2); }
void replayVertexAttribI3ui(GlContext* ctx, GLuint index, const GLuint v[3]) { integerFrom(ctx, index, v, 3); }
void replayVertexAttribI4ui(GlContext* ctx, GLuint index, const GLuint v[4]) { integerFrom(ctx, index, v, 4); }
// Reaches the 64-bit path with the doubles' bits intact; nothing is narrowed to float.
void replayVertexAttribL1d(GlContext* ctx, GLuint index, const GLdouble v[1]) { longFrom(ctx, index, v, 1); }
void replayVertexAttribL2d(GlContext* ctx, GLuint index, const GLdouble v[2]) { longFrom(ctx, index, v, 2); }
void replayVertexAttribL3d(GlContext* ctx, GLuint index, const GLdouble v[3]) { longFrom(ctx, index, v, 3); }
void replayVertexAttribL4d(GlContext* ctx, GLuint index, const GLdouble v[4]) { longFrom(ctx, index, v, 4); }

// glVertex: positions, the missing z and w from (0, 1).
void APIENTRY glVertex2f(GLfloat x, GLfloat y) { vertex(x, y, 0.0f, 1.0f); }
void APIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) { vertex(x, y, z, 1.0f); }
void APIENTRY glVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { vertex(x, y, z, w); }
void APIENTRY glVertex2fv(const GLfloat* v) { vertex(v[0], v[1], 0.0f, 1.0f); }
void APIENTRY glVertex3fv(const GLfloat* v) { vertex(v[0], v[1], v[2], 1.0f); }
void APIENTRY glVertex4fv(const GLfloat* v) { vertex(v[0], v[1], v[2], v[3]); }
// Positions are stored as floats, so a double loses the precision a float can't hold.
void APIENTRY glVertex2d(GLdouble x, GLdouble y) { vertex(float(x), float(y), 0.0f, 1.0f); }
void APIENTRY glVertex3d(GLdouble x, GLdouble y, GLdouble z) { vertex(float(x), float(y), float(z), 1.0f); }
void APIENTRY glVertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  vertex(float(x), float(y), float(z), float(w));
}
void APIENTRY glVertex2dv(const GLdouble* v) { vertexFrom(v, 2); }
void APIENTRY glVertex3dv(const GLdouble* v) { vertexFrom(v, 3); }
void APIENTRY glVertex4dv(const GLdouble* v) { vertexFrom(v, 4); }
// Integers above 2^24 may be rounded on the way to float: 16777217 becomes 16777216.
void APIENTRY glVertex2i(GLint x, GLint y) { vertex(float(x), float(y), 0.0f, 1.0f); }
void APIENTRY glVertex3i(GLint x, GLint y, GLint z) { vertex(float(x), float(y), float(z), 1.0f); }
void APIENTRY glVertex4i(GLint x, GLint y, GLint z, GLint w) { vertex(float(x), float(y), float(z), float(w)); }
void APIENTRY glVertex2iv(const GLint* v) { vertexFrom(v, 2); }
void APIENTRY glVertex3iv(const GLint* v) { vertexFrom(v, 3); }
void APIENTRY glVertex4iv(const GLint* v) { vertexFrom(v, 4); }
void APIENTRY glVertex2s(GLshort x, GLshort y) { vertex(float(x), float(y), 0.0f, 1.0f); }
void APIENTRY glVertex3s(GLshort x, GLshort y, GLshort z) { vertex(float(x), float(y), float(z), 1.0f); }
void APIENTRY glVertex4s(GLshort x, GLshort y, GLshort z, GLshort w) {
  vertex(float(x), float(y), float(z), float(w));
}
void APIENTRY glVertex2sv(const GLshort* v) { vertexFrom(v, 2); }
void APIENTRY glVertex3sv(const GLshort* v) { vertexFrom(v, 3); }
void APIENTRY glVertex4sv(const GLshort* v) { vertexFrom(v, 4); }
void APIENTRY glVertex2hv(const GLhalfNV* v) { halfVertex(v, 2); }
void APIENTRY glVertex3hv(const GLhalfNV* v) { halfVertex(v, 3); }
void APIENTRY glVertex4hv(const GLhalfNV* v) { halfVertex(v, 4); }
void APIENTRY glVertex2bOES(GLbyte x, GLbyte y) { vertex(float(x), float(y), 0.0f, 1.0f); }
void APIENTRY glVertex3bOES(GLbyte x, GLbyte y, GLbyte z) { vertex(float(x), float(y), float(z), 1.0f); }
void APIENTRY glVertex4bOES(GLbyte x, GLbyte y, GLbyte z, GLbyte w) {
  vertex(float(x), float(y), float(z), float(w));
}
void APIENTRY glVertex2bvOES(const GLbyte* coords) { vertexFrom(coords, 2); }
void APIENTRY glVertex3bvOES(const GLbyte* coords) { vertexFrom(coords, 3); }
void APIENTRY glVertex4bvOES(const GLbyte* coords) { vertexFrom(coords, 4); }
// The unused fields of value are ignored: an unsigned 2049, which is 1 + (2 << 10), gives the
// position (1, 2, 0, 1).
void APIENTRY glVertexP2ui(GLenum type, GLuint value) { packedVertex(type, value, 2); }
void APIENTRY glVertexP3ui(GLenum type, GLuint value) { packedVertex(type, value, 3); }
void APIENTRY glVertexP4ui(GLenum type, GLuint value) { packedVertex(type, value, 4); }
// The pointer forms read a single packed word, whatever the component count, and read it before
// the type is checked.
void APIENTRY glVertexP2uiv(GLenum type, const GLuint* value) { packedVertex(type, *value, 2); }
void APIENTRY glVertexP3uiv(GLenum type, const GLuint* value) { packedVertex(type, *value, 3); }
void APIENTRY glVertexP4uiv(GLenum type, const GLuint* value) { packedVertex(type, *value, 4); }

// Float forms, shared with the GLES 2/3 table.
void APIENTRY glVertexAttrib1f(GLuint index, GLfloat x) { liveAttrib(index, &x, 1); }
void APIENTRY glVertexAttrib2f(GLuint index, GLfloat x, GLfloat y) {
  const GLfloat v[2] = {x, y};
  liveAttrib(index, v, 2);
}
void APIENTRY glVertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z) {
  const GLfloat v[3] = {x, y, z};
  liveAttrib(index, v, 3);
}
void APIENTRY glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const GLfloat v[4] = {x, y, z, w};
  liveAttrib(index, v, 4);
}
void APIENTRY glVertexAttrib1fv(GLuint index, const GLfloat* v) { liveAttrib(index, v, 1); }
void APIENTRY glVertexAttrib2fv(GLuint index, const GLfloat* v) { liveAttrib(index, v, 2); }
void APIENTRY glVertexAttrib3fv(GLuint index, const GLfloat* v) { liveAttrib(index, v, 3); }
void APIENTRY glVertexAttrib4fv(GLuint index, const GLfloat* v) { liveAttrib(index, v, 4); }

// Double and short forms: nearest float, integer values unscaled.
void APIENTRY glVertexAttrib1d(GLuint index, GLdouble x) { attrib(index, &x, 1); }
// The double and short forms go through attrib, so a lost context isn't refused here as it is in
// the float forms.
void APIENTRY glVertexAttrib2d(GLuint index, GLdouble x, GLdouble y) {
  const GLdouble v[2] = {x, y};
  attrib(index, v, 2);
}
void APIENTRY glVertexAttrib3d(GLuint index, GLdouble x, GLdouble y, GLdouble z) {
  const GLdouble v[3] = {x, y, z};
  attrib(index, v, 3);
}
void APIENTRY glVertexAttrib4d(GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  const GLdouble v[4] = {x, y, z, w};
  attrib(index, v, 4);
}
void APIENTRY glVertexAttrib1dv(GLuint index, const GLdouble* v) { attrib(index, v, 1); }
void APIENTRY glVertexAttrib2dv(GLuint index, const GLdouble* v) { attrib(index, v, 2); }
void APIENTRY glVertexAttrib3dv(GLuint index, const GLdouble* v) { attrib(index, v, 3); }
void APIENTRY glVertexAttrib4dv(GLuint index, const GLdouble* v) { attrib(index, v, 4); }
void APIENTRY glVertexAttrib1s(GLuint index, GLshort x) { attrib(index, &x, 1); }
void APIENTRY glVertexAttrib2s(GLuint index, GLshort x, GLshort y) {
  const GLshort v[2] = {x, y};
  attrib(index, v, 2);
}
void APIENTRY glVertexAttrib3s(GLuint index, GLshort x, GLshort y, GLshort z) {
  const GLshort v[3] = {x, y, z};
  attrib(index, v, 3);
}
void APIENTRY glVertexAttrib4s(GLuint index, GLshort x, GLshort y, GLshort z, GLshort w) {
  const GLshort v[4] = {x, y, z, w};
  attrib(index, v, 4);
}
void APIENTRY glVertexAttrib1sv(GLuint index, const GLshort* v) { attrib(index, v, 1); }
void APIENTRY glVertexAttrib2sv(GLuint index, const GLshort* v) { attrib(index, v, 2); }
void APIENTRY glVertexAttrib3sv(GLuint index, const GLshort* v) { attrib(index, v, 3); }
void APIENTRY glVertexAttrib4sv(GLuint index, const GLshort* v) { attrib(index, v, 4); }
// Unscaled: a byte of 127 is stored as 127.0, where glVertexAttrib4Nbv stores 1.0.
void APIENTRY glVertexAttrib4bv(GLuint index, const GLbyte* v) { attrib(index, v, 4); }
void APIENTRY glVertexAttrib4ubv(GLuint index, const GLubyte* v) { attrib(index, v, 4); }
void APIENTRY glVertexAttrib4usv(GLuint index, const GLushort* v) { attrib(index, v, 4); }
void APIENTRY glVertexAttrib4iv(GLuint index, const GLint* v) { attrib(index, v, 4); }
void APIENTRY glVertexAttrib4uiv(GLuint index, const GLuint* v) { attrib(index, v, 4); }
void APIENTRY glVertexAttrib1hv(GLuint index, const GLhalfNV* v) { halfAttrib(index, v, 1); }
void APIENTRY glVertexAttrib2hv(GLuint index, const GLhalfNV* v) { halfAttrib(index, v, 2); }
void APIENTRY glVertexAttrib3hv(GLuint index, const GLhalfNV* v) { halfAttrib(index, v, 3); }
void APIENTRY glVertexAttrib4hv(GLuint index, const GLhalfNV* v) { halfAttrib(index, v, 4); }

// Normalised forms.
void APIENTRY glVertexAttrib4Nbv(GLuint index, const GLbyte* v) { normalisedSigned(index, v, 1.0 / 127.0); }
// The most negative short lands just below -1 after scaling and is clamped, so -32768 and -32767
// both give -1.
void APIENTRY glVertexAttrib4Nsv(GLuint index, const GLshort* v) { normalisedSigned(index, v, 1.0 / 32767.0); }
void APIENTRY glVertexAttrib4Niv(GLuint index, const GLint* v) { normalisedSigned(index, v, 1.0 / 2147483647.0); }
void APIENTRY glVertexAttrib4Nub(GLuint index, GLubyte x, GLubyte y, GLubyte z, GLubyte w) {
  const GLubyte v[4] = {x, y, z, w};
  normalisedUnsigned(index, v, 1.0 / 255.0);
}
void APIENTRY glVertexAttrib4Nubv(GLuint index, const GLubyte* v) { normalisedUnsigned(index, v, 1.0 / 255.0); }
void APIENTRY glVertexAttrib4Nusv(GLuint index, const GLushort* v) { normalisedUnsigned(index, v, 1.0 / 65535.0); }
void APIENTRY glVertexAttrib4Nuiv(GLuint index, const GLuint* v) {
  normalisedUnsigned(index, v, kUint32FullScaleReciprocal);
}

// Integer forms: 32-bit integers, the missing components (0, 0, 1).
void APIENTRY glVertexAttribI1i(GLuint index, GLint x) { integer(index, &x, 1); }
void APIENTRY glVertexAttribI2i(GLuint index, GLint x, GLint y) {
  const GLint v[2] = {x, y};
  integer(index, v, 2);
}
void APIENTRY glVertexAttribI3i(GLuint index, GLint x, GLint y, GLint z) {
  const GLint v[3] = {x, y, z};
  integer(index, v, 3);
}
void APIENTRY glVertexAttribI1iv(GLuint index, const GLint* v) { integer(index, v, 1); }
void APIENTRY glVertexAttribI2iv(GLuint index, const GLint* v) { integer(index, v, 2); }
void APIENTRY glVertexAttribI3iv(GLuint index, const GLint* v) { integer(index, v, 3); }
// An x of 4294967295 is stored as 0xFFFFFFFF, the same bits glVertexAttribI1i stores for -1.
void APIENTRY glVertexAttribI1ui(GLuint index, GLuint x) { integer(index, &x, 1); }
void APIENTRY glVertexAttribI2ui(GLuint index, GLuint x, GLuint y) {
  const GLuint v[2] = {x, y};
  integer(index, v, 2);
}
void APIENTRY glVertexAttribI3ui(GLuint index, GLuint x, GLuint y, GLuint z) {
  const GLuint v[3] = {x, y, z};
  integer(index, v, 3);
}
void APIENTRY glVertexAttribI1uiv(GLuint index, const GLuint* v) { integer(index, v, 1); }
void APIENTRY glVertexAttribI2uiv(GLuint index, const GLuint* v) { integer(index, v, 2); }
void APIENTRY glVertexAttribI3uiv(GLuint index, const GLuint* v) { integer(index, v, 3); }
void APIENTRY glVertexAttribI4sv(GLuint index, const GLshort* v) { integer(index, v, 4); }
void APIENTRY glVertexAttribI4ubv(GLuint index, const GLubyte* v) { integer(index, v, 4); }
void APIENTRY glVertexAttribI4usv(GLuint index, const GLushort* v) { integer(index, v, 4); }
// Shared with the GLES 2/3 table: a lost context is refused first.
void APIENTRY glVertexAttribI4i(GLuint index, GLint x, GLint y, GLint z, GLint w) {
  // Other integer forms take the context as it is; those using liveContext record GL_CONTEXT_LOST
  // and store nothing when it is lost.
  const GLint v[4] = {x, y, z, w};
  integerFrom(liveContext(), index, v, 4);
}
void APIENTRY glVertexAttribI4iv(GLuint index, const GLint* v) { integerFrom(liveContext(), index, v, 4); }
void APIENTRY glVertexAttribI4ui(GLuint index, GLuint x, GLuint y, GLuint z, GLuint w) {
  const GLuint v[4] = {x, y, z, w};
  integerFrom(liveContext(), index, v, 4);
}
void APIENTRY glVertexAttribI4uiv(GLuint index, const GLuint* v) { integerFrom(liveContext(), index, v, 4); }
void APIENTRY glVertexAttribI4bv(GLuint index, const GLbyte* v) { integerFrom(liveContext(), index, v, 4); }

// 64-bit forms: N components stored unchanged.
void APIENTRY glVertexAttribL1d(GLuint index, GLdouble x) { longs(index, &x, 1); }
// Two components make a 16-byte element, the size the 32-bit forms use, so this form can share a
// batch with them without a change of stride.
void APIENTRY glVertexAttribL2d(GLuint index, GLdouble x, GLdouble y) {
  const GLdouble v[2] = {x, y};
  longs(index, v, 2);
}
void APIENTRY glVertexAttribL3d(GLuint index, GLdouble x, GLdouble y, GLdouble z) {
  const GLdouble v[3] = {x, y, z};
  longs(index, v, 3);
}
void APIENTRY glVertexAttribL4d(GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  const GLdouble v[4] = {x, y, z, w};
  longs(index, v, 4);
}
void APIENTRY glVertexAttribL1dv(GLuint index, const GLdouble* v) { longs(index, v, 1); }
void APIENTRY glVertexAttribL2dv(GLuint index, const GLdouble* v) { longs(index, v, 2); }
void APIENTRY glVertexAttribL3dv(GLuint index, const GLdouble* v) { longs(index, v, 3); }
void APIENTRY glVertexAttribL4dv(GLuint index, const GLdouble* v) { longs(index, v, 4); }
// The integers take the same path as the doubles. Only the eight bytes of each component are kept,
// with no record of which kind they were.
void APIENTRY glVertexAttribL1ui64ARB(GLuint index, GLuint64EXT x) { longs(index, &x, 1); }
void APIENTRY glVertexAttribL2ui64ARB(GLuint index, GLuint64EXT x, GLuint64EXT y) {
  const GLuint64EXT v[2] = {x, y};
  longs(index, v, 2);
}
void APIENTRY glVertexAttribL3ui64ARB(GLuint index, GLuint64EXT x, GLuint64EXT y, GLuint64EXT z) {
  const GLuint64EXT v[3] = {x, y, z};
  longs(index, v, 3);
}
void APIENTRY glVertexAttribL4ui64ARB(GLuint index, GLuint64EXT x, GLuint64EXT y, GLuint64EXT z, GLuint64EXT w) {
  const GLuint64EXT v[4] = {x, y, z, w};
  longs(index, v, 4);
}
void APIENTRY glVertexAttribL1ui64vARB(GLuint index, const GLuint64EXT* v) { longs(index, v, 1); }
void APIENTRY glVertexAttribL2ui64vARB(GLuint index, const GLuint64EXT* v) { longs(index, v, 2); }
void APIENTRY glVertexAttribL3ui64vARB(GLuint index, const GLuint64EXT* v) { longs(index, v, 3); }
void APIENTRY glVertexAttribL4ui64vARB(GLuint index, const GLuint64EXT* v) { longs(index, v, 4); }

// Packed forms: the type is checked before the index.
void APIENTRY glVertexAttribP1ui(GLuint index, GLenum type, GLboolean normalized, GLuint value) {
  packedAttrib(index, type, normalized, value, 1);
}
// For example, the unsigned type with value 1023 stores (1, 0, 0, 1) when normalized is set and
// (1023, 0, 0, 1) when it isn't.
void APIENTRY glVertexAttribP2ui(GLuint index, GLenum type, GLboolean normalized, GLuint value) {
  packedAttrib(index, type, normalized, value, 2);
}
void APIENTRY glVertexAttribP3ui(GLuint index, GLenum type, GLboolean normalized, GLuint value) {
  packedAttrib(index, type, normalized, value, 3);
}
// The form that keeps the two-bit w: an unsigned 3 there becomes 1.0 normalised and 3.0 otherwise.
void APIENTRY glVertexAttribP4ui(GLuint index, GLenum type, GLboolean normalized, GLuint value) {
  packedAttrib(index, type, normalized, value, 4);
}
void APIENTRY glVertexAttribP1uiv(GLuint index, GLenum type, GLboolean normalized, const GLuint* value) {
  packedAttrib(index, type, normalized, *value, 1);
}
void APIENTRY glVertexAttribP2uiv(GLuint index, GLenum type, GLboolean normalized, const GLuint* value) {
  packedAttrib(index, type, normalized, *value, 2);
}
void APIENTRY glVertexAttribP3uiv(GLuint index, GLenum type, GLboolean normalized, const GLuint* value) {
  packedAttrib(index, type, normalized, *value, 3);
}
void APIENTRY glVertexAttribP4uiv(GLuint index, GLenum type, GLboolean normalized, const GLuint* value) {
  packedAttrib(index, type, normalized, *value, 4);
}

} // namespace qa
