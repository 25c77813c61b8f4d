//===- core/glsl_fe/program_metadata/XfbVaryingList.cpp - Captured varyings ===//
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/AttributeBindings.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qa {
namespace {

// The GL error codes that the setters and indexed queries here return; 0 stands for success.
constexpr uint32_t kInvalidEnum = 1280;
constexpr uint32_t kInvalidValue = 1281;
constexpr uint32_t kInvalidOperation = 1282;

/// The special names by kind: "gl_NextBuffer", then the skips of 1 to 4.
constexpr const char *kSpecialNames[] = {"gl_NextBuffer", "gl_SkipComponents1", "gl_SkipComponents2",
                                         "gl_SkipComponents3", "gl_SkipComponents4"};

// A null name is accepted and counts as an ordinary name, which lets validateXfbVaryingsArgs look
// at the entries before set replaces the null ones.
bool isNextBuffer(const char *name) { return name && std::strcmp(name, kSpecialNames[XfbKind::NextBuffer]) == 0; }
bool isSpecialName(const char *name) { return isNextBuffer(name) || skipComponentsOf(name) != 0; }

bool isDouble(const __GLSLvariableType &type) {
  return type.doubleBaseType == BaseTypeCode::Double || type.baseTypeCode == BaseTypeCode::Double ||
         type.baseTypeCode == BaseTypeCode::DoubleHalves;
}

/// E: the element count when 2 or more, else the enclosing one, else 1.
uint32_t elementCountOf(const __GLSLvariableType &type) {
  // For doubles the stored counts are in halves, so callers that want whole elements divide the
  // result by 2.
  if (type.arrayElementCount >= 2)
    return type.arrayElementCount;
  return type.outerElementCount ? type.outerElementCount : 1;
}

// Adding 7 and clearing the low three bits takes 12 to 16 and leaves 16 as it is.
uint32_t roundUpTo8(uint32_t bytes) { return (bytes + 7u) & ~7u; }

/// Appends skip names for \p components, four at most per name.
void appendSkips(std::vector<std::string> &list, uint32_t components) {
  // Seven components become "gl_SkipComponents4" and "gl_SkipComponents3". The remainder of 1 to 3
  // doubles as the index of its name in kSpecialNames.
  for (; components >= 4; components -= 4)
    list.emplace_back(kSpecialNames[4]);
  if (components)
    list.emplace_back(kSpecialNames[components]);
}

uint32_t strideOf(const XfbBufferLayouts &layouts, uint32_t buffer) {
  // A stride of 0 makes padToStride add nothing, so a buffer without a layout entry gets no tail
  // padding.
  return buffer < layouts.buffers.size() ? layouts.getStride(buffer) : 0;
}

/// Pads from byte \p position up to the buffer's stride.
void padToStride(std::vector<std::string> &list, const XfbBufferLayouts &layouts, uint32_t buffer,
                 uint32_t position) {
  uint32_t stride = strideOf(layouts, buffer);
  // Positions and strides are in bytes and skips in components. Stride 32 with position 20 leaves
  // 12 bytes, which is one "gl_SkipComponents3". Nothing is added when the data already reaches
  // the stride.
  if (stride > position)
    appendSkips(list, (stride - position) / 4);
}

// One layout capture flattened for sorting. name borrows the text of the XfbCapture, so the
// layouts must stay alive while records exist; offset and size are in bytes.
struct LayoutRecord {
  const char *name;
  uint32_t buffer;
  int32_t offset;
  uint32_t size;
  uint8_t optional;
};

/// Builds the stream-output declarations of one matched varying.
class DeclarationBuilder {
public:
  // Keeps references to the output list and the register ids, so it must not outlive either.
  // buildStreamOutDecls makes one per varying and drops it at once.
  DeclarationBuilder(std::vector<XfbStreamOutDecl> &out, const uint8_t *slotMap, uint32_t slotMapSize,
                     uint32_t slotBase, const std::vector<uint32_t> &registers)
      : out(out), slotMap(slotMap), slotMapSize(slotMapSize), slotBase(slotBase), registers(registers) {}

  // start and the positions derived from it index the varying's register id list, not hardware
  // registers. With first 1 and a 3-element vector array, start is 3, the first id of the second
  // block element. A false result means that an id or a slot is out of range.
  bool varying(const __GLSLvariableType &type, int32_t first, int32_t last) {
    const uint32_t elements = elementCountOf(type);
    uint64_t start = first == -1 ? 0 : uint64_t(first) * type.columns * elements;
    return isDouble(type) ? doubles(type, start, last) : singles(type, start, last, elements);
  }

private:
  bool singles(const __GLSLvariableType &type, uint64_t start, int32_t last, uint32_t elements) {
    const uint32_t columns = type.columns, rows = type.rows;
    uint64_t end;
    // Without a subscript the whole array is declared, otherwise just one element. For a vec3
    // array, last 2 covers position 2 alone, with mask 7.
    if (last == -1) {
      end = start + uint64_t(columns) * elements;
    } else {
      start += uint64_t(last) * columns;
      end = start + columns;
    }
    if (columns == 1) {
      for (uint64_t p = start; p < end; ++p)
        if (!declare(p, lowBits(rows)))
          return false;
      return true;
    }
    // A matrix is declared one vector at a time. A column-major one of 4 columns and 3 rows gives
    // four declarations of mask 7; a row-major one treats its rows as the vectors.
    const uint32_t n = type.rowMajor ? rows : columns;
    const uint32_t bits = type.rowMajor ? columns : rows;
    for (; start < end; start += n)
      for (uint32_t j = 0; j < n; ++j)
        if (!declare(start + j, lowBits(bits)))
          return false;
    return true;
  }

  bool doubles(const __GLSLvariableType &type, uint64_t start, int32_t last) {
    const uint32_t columns = type.columns, rows = type.rows;
    uint64_t end;
    if (last == -1) {
      end = start + uint64_t(columns) * elementCountOf(type);
    } else {
      // k is the number of positions a subscript steps over per column: one for up to two rows,
      // two for three or four, whose doubles do not fit in one register.
      const uint32_t k = rows < 3 ? 1 : 2;
      start += uint64_t(last) * columns * k;
      end = start + uint64_t(columns) * k;
    }
    if (columns == 1) {
      for (uint64_t p = start; p < end; p += 2)
        if (!doubleVector(p, rows))
          return false;
      return true;
    }
    const uint32_t vectors = type.rowMajor ? rows : columns;
    const uint32_t perVector = type.rowMajor ? columns : rows;
    // Checked here because the mask below reads the id directly, before emit can test the
    // position.
    if (start >= registers.size())
      return false;
    // Each double takes two mask bits. Three doubles from lane 0 give 63, which splits into 15 for
    // the register at p and 3 for the one at p + 1.
    const uint32_t mask = lowBits(2 * perVector) << (2 * (registers[start] & 3u));
    uint64_t p = start;
    for (uint32_t v = 0; v < vectors; ++v, p += perVector == 2 ? 1 : 2) {
      if ((mask & 15u) && !emit(p, mask & 15u))
        return false;
      if ((mask >> 4 & 15u) && !emit(p + 1, mask >> 4 & 15u))
        return false;
    }
    return true;
  }

  /// One double vector from lane first(R[p]): lanes 0 and 1 in R[p],
  /// lanes 2 and 3 in R[p + 1].
  bool doubleVector(uint64_t p, uint32_t rows) {
    if (p >= registers.size())
      return false;
    bool used[4] = {};
    for (uint32_t lane = registers[p] & 3u, n = 0; n < rows && lane < 4; ++lane, ++n)
      used[lane] = true;
    // Lanes are pairs of 32-bit components: the low lane is xy (3), the high one zw (12), both 15.
    // It is called only when at least one of the two lanes is in use, so the last case can mean
    // nothing but the high lane.
    auto pairMask = [](bool low, bool high) -> uint32_t { return low && high ? 15u : low ? 3u : 12u; };
    // Three rows from lane 0 use lanes 0 to 2, giving mask 15 in R[p] and 3 in R[p + 1].
    if (used[0] || used[1]) {
      if (!emit(p, pairMask(used[0], used[1])))
        return false;
      if (used[2])
        return emit(p + 1, used[3] ? 15u : 3u);
      return !used[3] || emit(p + 1, 12u);
    }
    // A vector that starts at lane 2 has nothing in R[p], so only the second register gets a
    // declaration.
    return !(used[2] || used[3]) || emit(p + 1, pairMask(used[2], used[3]));
  }

  bool declare(uint64_t p, uint32_t mask) {
    if (p >= registers.size())
      return false;
    // Moves the mask to the component where the varying was packed. A vec2 packed at component 2
    // turns 3 into 12, and the final mask drops bits beyond the fourth component.
    return emit(p, (mask << (registers[p] & 3u)) & 15u);
  }

  // Translates a register id into the output slot. Id 22 has register index 5; if slotMap[5] is 2
  // and slotBase is 4, the declaration names output register 6. An index outside the map fails the
  // whole build.
  bool emit(uint64_t p, uint32_t mask) {
    if (p >= registers.size())
      return false;
    const uint32_t index = registers[p] >> 2 & 0x3FFFFFu;
    if (index >= slotMapSize)
      return false;
    XfbStreamOutDecl declaration;
    declaration.mask = uint8_t(mask);
    declaration.outputRegister = slotBase + slotMap[index];
    out.push_back(declaration);
    return true;
  }

  // Shifting a 32-bit value by 32 is undefined, hence the separate case.
  static uint32_t lowBits(uint32_t count) { return count >= 32 ? ~0u : (1u << count) - 1u; }

  std::vector<XfbStreamOutDecl> &out;
  const uint8_t *slotMap;
  uint32_t slotMapSize;
  uint32_t slotBase;
  const std::vector<uint32_t> &registers;
};

} // namespace

uint32_t skipComponentsOf(const char *name) {
  constexpr size_t kPrefix = sizeof("gl_SkipComponents") - 1;
  if (!name || std::strncmp(name, "gl_SkipComponents", kPrefix) != 0)
    return 0;
  const char digit = name[kPrefix];
  // Exactly one digit from 1 to 4 must end the name. "gl_SkipComponents5" and
  // "gl_SkipComponents12" give 0 and count as ordinary names. The terminator is read only after a
  // valid digit, so the test stays inside the string.
  return digit >= '1' && digit <= '4' && name[kPrefix + 1] == '\0' ? uint32_t(digit - '0') : 0;
}

// Returns 0 when the arguments are fine, 2 for a bad count and 3 for a special name that is not
// permitted. set turns 2 into the invalid-value error and 3 into the invalid-operation error.
uint32_t validateXfbVaryingsArgs(bool specialNamesAllowed, int32_t count, const char *const *names, bool separate) {
  if (count < 0 || uint32_t(count) > kXfbMaxNames)
    return 2;
  if (separate && count > int32_t(kXfbBufferCount))
    return 2;
  if (!specialNamesAllowed || !names)
    return 0;
  uint32_t nextBuffers = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (separate && isSpecialName(names[i]))
      return 3;
    // The first buffer needs no marker, so the number of markers must stay one below the number of
    // buffers. Only real markers are counted, since the increment runs last.
    if (!separate && isNextBuffer(names[i]) && ++nextBuffers > kXfbBufferCount - 1)
      return 3;
  }
  return 0;
}

uint32_t TransformFeedbackVaryingList::set(bool specialNamesAllowed, int32_t count, const char *const *varyings,
                                           uint32_t mode) {
  if (mode != kXfbInterleavedAttribs && mode != kXfbSeparateAttribs)
    return kInvalidEnum;
  switch (validateXfbVaryingsArgs(specialNamesAllowed, count, varyings, mode == kXfbSeparateAttribs)) {
  case 0:
    break;
  case 2:
    return kInvalidValue;
  default:
    return kInvalidOperation;
  }
  // The argument check accepts a null array, so it has to be refused here before the copy loop
  // reads it. A null array with count 0 is fine and clears the list.
  if (count > 0 && !varyings)
    return kInvalidValue;
  // The new list is built aside and swapped in, so earlier errors leave the old names and mode
  // untouched, and the given pointers may even point into the current names.
  std::vector<std::string> copied;
  copied.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i)
    copied.emplace_back(varyings[i] ? varyings[i] : "");
  names.swap(copied);
  bufferMode = mode;
  return 0;
}

uint64_t TransformFeedbackVaryingList::hash() const {
  constexpr uint64_t kInitialCapacity = 512;
  BinaryWriteStream stream;
  stream.init(BinaryStreamMode::Growable, nullptr, kInitialCapacity);
  stream.write(&bufferMode, sizeof bufferMode);
  for (const std::string &name : names)
    stream.write(name.c_str(), name.size() + 1);
  const uint8_t padding[4] = {};
  // Fills up to whole 4-byte words with zeros, so equal lists give equal input to the word hash.
  // Ten bytes gain two, while a multiple of four gains none.
  if (const uint64_t partial = stream.getSize() % 4)
    stream.write(padding, 4 - partial);
  return stream.hashWords64();
}

// Overwrites the declaration pointers without freeing them, so a list that has been used must go
// through destroy first, as read does. The owner is only borrowed.
void XfbVaryingList::init(const ProgramMetadataImpl *listOwner) {
  declarationTotal = 0;
  declarationBufferCount = 0;
  for (uint32_t b = 0; b < kXfbBufferCount; ++b) {
    declarationLists[b] = nullptr;
    declarationCounts[b] = 0;
    declarationStreams[b] = 0;
    declarationStrides[b] = 0;
    fourBytes[b] = 1;
    streamDeclarationTotals[b] = 0;
    bufferSizes[b] = 0;
    streamCounts[b] = 0;
    bufferVaryingCounts[b] = 0;
    bufferUsed[b] = 0;
    bufferStreams[b] = 0;
    bufferStrides[b] = 0;
  }
  sizeTotal = 0;
  for (uint32_t k = 0; k < kXfbMaxEntries; ++k) {
    // Starts as the identity map; setFromLayouts replaces it with the list positions of the real
    // captures.
    layoutMap[k] = int16_t(k);
    entries[k] = XfbEntry();
    names[k].clear();
    secondNames[k].clear();
    matchedVaryings[k] = nullptr;
    firstSubscripts[k] = -1;
    lastSubscripts[k] = -1;
  }
  bufferMode = kXfbInterleavedAttribs;
  varyingCount = 0;
  nameCount = 0;
  reservedWords[0] = reservedWords[1] = 0;
  bufferCount = 0;
  matchedCount = 0;
  componentTotal = 0;
  dirty = 0;
  owner = listOwner;
  reservedWord = 0;
  reservedByte = 0;
}

void XfbVaryingList::releaseDeclarations() {
  // The lists of the separate buffers are slices of one allocation. Empty buffers have null, so
  // the first non-null pointer is the start of that block. Freeing a later slice as well would
  // corrupt the heap.
  for (uint32_t b = 0; b < kXfbBufferCount; ++b)
    if (declarationLists[b]) {
      std::free(declarationLists[b]);
      break;
    }
  for (uint32_t b = 0; b < kXfbBufferCount; ++b) {
    declarationLists[b] = nullptr;
    declarationCounts[b] = 0;
  }
  declarationTotal = 0;
}

void XfbVaryingList::destroy() {
  releaseDeclarations();
  for (uint32_t k = 0; k < kXfbMaxEntries; ++k) {
    // Swapping with an empty string gives up the storage too, which clear() need not do.
    std::string().swap(names[k]);
    std::string().swap(secondNames[k]);
  }
}

// Decides what an index means in the queries: with layout captures it counts the captures alone,
// otherwise it is a position in the name list with the special names included.
bool XfbVaryingList::hasLayoutCaptures() const { return owner && owner->xfbLayout; }

//===-- Filling -----------------------------------------------------------===//

uint32_t XfbVaryingList::fill(bool specialNamesAllowed, uint32_t count, const char *const *given, uint32_t mode) {
  if (count > kXfbMaxNames)
    return kInvalidValue;
  varyingCount = count;
  nameCount = 0;
  for (uint32_t b = 0; b < kXfbBufferCount; ++b) {
    bufferUsed[b] = 0;
    bufferStreams[b] = 0;
    bufferVaryingCounts[b] = 0;
  }
  // A null array or a null element reads as an empty name, so the loops below need no further null
  // tests.
  auto nameAt = [given](uint32_t i) -> const char * { return given && given[i] ? given[i] : ""; };
  // Separate mode puts varying i alone into buffer i, which is why special names are refused and
  // the count is limited to the number of buffers.
  if (mode == kXfbSeparateAttribs) {
    if (count > kXfbBufferCount)
      return kInvalidValue;
    bufferCount = count;
    for (uint32_t i = 0; i < count; ++i) {
      if (specialNamesAllowed && isSpecialName(nameAt(i)))
        return kInvalidOperation;
      entries[i].kind = XfbKind::Varying;
      entries[i].buffer = i;
      entries[i].nameIndex = nameCount;
      names[nameCount++] = nameAt(i);
      bufferUsed[i] = 1;
      bufferVaryingCounts[i] = 1;
    }
  } else {
    // For "a", "gl_NextBuffer", "b" the entries get buffers 0, 1 and 1. names keeps the marker
    // too, so nameIndex equals the list position, while nameCount is 2 because only varyings are
    // counted.
    uint32_t buffer = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const char *name = nameAt(i);
      XfbEntry &entry = entries[i];
      entry.nameIndex = i;
      names[i] = name;
      if (specialNamesAllowed && isNextBuffer(name)) {
        if (buffer + 1 >= kXfbBufferCount)
          return kInvalidOperation;
        entry.kind = XfbKind::NextBuffer;
        // The marker's entry carries the number of the buffer it opens, not the one it closes.
        // bufferUsed is not set until something is placed there.
        entry.buffer = ++buffer;
        continue;
      }
      const uint32_t skip = specialNamesAllowed ? skipComponentsOf(name) : 0;
      entry.kind = skip ? skip : XfbKind::Varying;
      entry.buffer = buffer;
      bufferUsed[buffer] = 1;
      if (entry.kind == XfbKind::Varying) {
        ++bufferVaryingCounts[buffer];
        ++nameCount;
      }
    }
    // One past the highest buffer in use, so gaps count. "gl_NextBuffer", "b" uses only buffer 1
    // and gives 2.
    bufferCount = 0;
    for (uint32_t b = 0; b < kXfbBufferCount; ++b)
      if (bufferUsed[b])
        bufferCount = b + 1;
  }
  // The new names have not been looked up yet; resolve must run before sizes, declarations or
  // matched types can be used.
  matchedCount = 0;
  return 0;
}

uint32_t XfbVaryingList::setFromProgram(uint32_t count, const char *const *given, uint32_t mode,
                                        bool specialNamesAllowed) {
  // Stores the mode without checking it; fill treats whatever is not the separate mode as
  // interleaved. setVaryings is the entry that checks it.
  bufferMode = mode;
  return fill(specialNamesAllowed, count, given, mode);
}

uint32_t XfbVaryingList::setVaryings(bool specialNamesAllowed, uint32_t count, const char *const *given,
                                     uint32_t mode) {
  if (mode != kXfbInterleavedAttribs && mode != kXfbSeparateAttribs)
    return kInvalidEnum;
  uint32_t result = fill(specialNamesAllowed, count, given, mode);
  // A failed fill leaves the previous mode in place, although the entries may already have been
  // overwritten.
  if (result == 0)
    bufferMode = mode;
  return result;
}

// Rewrites layout-qualified captures as an interleaved name list. With stride 32, a at bytes 0 to
// 15 and b at 24 to 27, the list is a, "gl_SkipComponents2", b, "gl_SkipComponents1", and
// layoutMap starts 0, 2. The markers take effect in fill only when specialNamesAllowed is set.
uint32_t XfbVaryingList::setFromLayouts(bool specialNamesAllowed, const XfbBufferLayouts &layouts) {
  if (layouts.captures.size() > kXfbMaxEntries)
    return kInvalidValue;
  std::vector<LayoutRecord> records;
  records.reserve(layouts.captures.size());
  for (const XfbCapture &capture : layouts.captures) {
    if (capture.buffer < 0 || size_t(capture.buffer) >= layouts.buffers.size())
      return kInvalidValue;
    const std::vector<XfbRange> &ranges = layouts.buffers[size_t(capture.buffer)].ranges;
    if (capture.rangeIndex < 0 || size_t(capture.rangeIndex) >= ranges.size())
      return kInvalidValue;
    const XfbRange &range = ranges[size_t(capture.rangeIndex)];
    // Both range ends are inclusive, so bytes 0 to 15 give size 16. The subtraction is done in 64
    // bits to keep it from overflowing.
    records.push_back({capture.name.c_str(), uint32_t(capture.buffer), range.first,
                       uint32_t(int64_t(range.last) - range.first + 1), capture.flags});
  }
  // The list below is produced in a single forward pass, so captures must come by buffer and then
  // by offset. The name settles ties, which keeps the order, and so the capture indices, the same
  // for the same layouts.
  std::sort(records.begin(), records.end(), [](const LayoutRecord &a, const LayoutRecord &b) {
    if (a.buffer != b.buffer)
      return a.buffer < b.buffer;
    if (a.offset != b.offset)
      return a.offset < b.offset;
    return std::strcmp(a.name, b.name) < 0;
  });

  for (uint32_t k = 0; k < kXfbMaxEntries; ++k) {
    layoutMap[k] = -1;
    entries[k].optional = 0;
  }
  std::vector<std::string> list;
  uint32_t buffer = 0, position = 0, slot = 0;
  for (const LayoutRecord &record : records) {
    if (record.buffer != buffer && record.buffer < kXfbBufferCount) {
      // A buffer that is passed over still gets its own marker, and its padding if it has a
      // stride, so buffer numbers in the list match those of the layouts. A first capture in
      // buffer 2 is preceded by two markers.
      while (buffer < record.buffer) {
        padToStride(list, layouts, buffer, position);
        list.emplace_back(kSpecialNames[XfbKind::NextBuffer]);
        ++buffer;
        position = 0;
      }
    }
    if (record.offset > int32_t(position))
      appendSkips(list, (uint32_t(record.offset) - position) / 4);
    // Tested before the position is used as an index into entries.
    if (list.size() >= kXfbMaxEntries)
      return kInvalidValue;
    layoutMap[slot++] = int16_t(list.size());
    // fill does not touch the optional flag, so what is set here is still there when resolve asks
    // whether a capture may be absent.
    entries[list.size()].optional = record.optional;
    list.emplace_back(record.name);
    position = uint32_t(record.offset) + record.size;
  }
  padToStride(list, layouts, buffer, position);

  if (list.size() > kXfbMaxNames)
    return kInvalidValue;
  // The pointers refer to strings in list, which must not grow from here on. fill copies the
  // names, so both vectors may go when this returns.
  std::vector<const char *> pointers;
  pointers.reserve(list.size());
  for (const std::string &name : list)
    pointers.push_back(name.c_str());
  return setVaryings(specialNamesAllowed, uint32_t(pointers.size()), pointers.data(), kXfbInterleavedAttribs);
}

//===-- Resolution, sizes and declarations --------------------------------===//

bool XfbVaryingList::resolve(const __GLshaderVaryingList &outputs) {
  matchedCount = 0;
  componentTotal = 0;
  for (uint32_t k = 0; k < kXfbMaxEntries; ++k) {
    matchedVaryings[k] = nullptr;
    firstSubscripts[k] = -1;
    lastSubscripts[k] = -1;
  }
  bool streamSet[kXfbBufferCount] = {};
  uint32_t buffer = 0, offset = 0;
  bool doubleSeen = false;
  // Ends the current buffer and starts the next at offset 0. Offsets count 4-byte components: a
  // double followed by a float is 3 components, or 12 bytes, and the stride becomes 16 so that the
  // double stays aligned in the next vertex.
  auto closeBuffer = [&] {
    if (buffer < kXfbBufferCount)
      bufferStrides[buffer] = doubleSeen ? roundUpTo8(offset * 4) : offset * 4;
    ++buffer;
    offset = 0;
    doubleSeen = false;
  };
  auto addComponents = [this](uint64_t count) {
    // The count is 64 bits wide, so the sum cannot wrap before it is compared with the limit.
    // Skipped components use up the limit just as captured ones do.
    if (componentTotal + count > kXfbMaxComponents)
      return false;
    componentTotal += uint32_t(count);
    return true;
  };

  for (uint32_t i = 0; i < varyingCount && i < kXfbMaxEntries; ++i) {
    XfbEntry &entry = entries[i];
    // Must come before the skip test, because the marker's kind is 0 and would pass as a skip of
    // no components.
    if (entry.kind == XfbKind::NextBuffer) {
      entry.offset = -1;
      closeBuffer();
      continue;
    }
    // For a skip, the kind is itself the number of components, 1 to 4.
    if (entry.kind <= XfbKind::LastSkip) {
      if (!addComponents(entry.kind))
        return false;
      entry.offset = -1;
      offset += entry.kind;
      continue;
    }
    if (entry.nameIndex >= kXfbMaxEntries || entry.buffer >= kXfbBufferCount)
      return false;
    VaryingCapture capture;
    if (!outputs.findCapture(names[entry.nameIndex], capture)) {
      // An optional capture that the stage does not write becomes a one-component hole; a required
      // one fails. The changed kind stays in the entry, so a later resolve treats it as a plain
      // skip.
      if (!entry.optional || !addComponents(1))
        return false;
      entry.kind = 1;
      entry.offset = -1;
      offset += 1;
      continue;
    }
    const __GLshaderVarying &varying = *capture.varying;
    if (varying.stream >= kXfbStreamCount)
      return false;
    // The first varying placed in a buffer sets that buffer's vertex stream, and later ones must
    // come from the same stream.
    if (!streamSet[entry.buffer]) {
      streamSet[entry.buffer] = true;
      bufferStreams[entry.buffer] = varying.stream;
    } else if (bufferStreams[entry.buffer] != varying.stream) {
      return false;
    }
    // Rejects the same varying with the same subscripts. "v[0]" and "v[1]" may both be captured,
    // since their last subscripts differ.
    for (uint32_t k = 0; k < kXfbMaxEntries; ++k)
      if (matchedVaryings[k] == capture.varying && firstSubscripts[k] == capture.firstSubscript &&
          lastSubscripts[k] == capture.lastSubscript)
        return false;
    matchedVaryings[entry.nameIndex] = capture.varying;
    firstSubscripts[entry.nameIndex] = capture.firstSubscript;
    lastSubscripts[entry.nameIndex] = capture.lastSubscript;
    ++matchedCount;
    const bool isDoubleVarying = isDouble(varying.type);
    // Counted in 4-byte components: a dmat2 takes 2 * 2 * 2 = 8. Without an element subscript the
    // whole array is captured, so a vec3 array of 4 takes 12.
    uint64_t size = uint64_t(varying.type.rows) * varying.type.columns * (isDoubleVarying ? 2 : 1);
    if (capture.lastSubscript == -1)
      size *= std::max<uint32_t>(capture.elementCount, 1);
    if (!addComponents(size))
      return false;
    entry.offset = int32_t(offset);
    offset += uint32_t(size);
    doubleSeen = doubleSeen || isDoubleVarying;
    // In separate mode each varying closes its own buffer, which keeps the running buffer number
    // equal to entry.buffer.
    if (isSeparate())
      closeBuffer();
  }
  // The last interleaved buffer has no marker behind it, so its stride would stay unset without
  // this call.
  if (!isSeparate())
    closeBuffer();
  dirty = 0;
  return true;
}

// Needs the matches, subscripts and buffer streams that resolve leaves behind. bufferSizes is in
// bytes, whereas streamCounts and sizeTotal count a hole of whatever width as one.
void XfbVaryingList::computeBufferSizes() {
  for (uint32_t b = 0; b < kXfbBufferCount; ++b) {
    bufferSizes[b] = 0;
    streamCounts[b] = 0;
  }
  sizeTotal = 0;
  for (uint32_t i = 0; i < varyingCount && i < kXfbMaxEntries; ++i) {
    const XfbEntry &entry = entries[i];
    if (entry.kind == XfbKind::NextBuffer || entry.buffer >= kXfbBufferCount)
      continue;
    const uint32_t stream = bufferStreams[entry.buffer] % kXfbStreamCount;
    if (entry.kind <= XfbKind::LastSkip) {
      streamCounts[stream] += 1;
      sizeTotal += 1;
      bufferSizes[entry.buffer] += 4 * entry.kind;
      continue;
    }
    const __GLshaderVarying *varying = entry.nameIndex < kXfbMaxEntries ? matchedVaryings[entry.nameIndex] : nullptr;
    if (!varying)
      continue;
    const __GLSLvariableType &type = varying->type;
    // Doubles of one or two rows have their halved count restored further down. An
    // uncaptured-subscript double array of 2 with stored count 4 adds 2 to the counts, then d goes
    // back to 4 and the size is 16 bytes.
    const bool halves = isDouble(type) && type.rows < 3;
    uint32_t d;
    if (lastSubscripts[entry.nameIndex] == -1)
      d = halves ? elementCountOf(type) / 2 : elementCountOf(type);
    else
      d = isDouble(type) ? 2 : 1;
    const uint32_t n = type.columns == 1 ? d : type.columns * type.rows * d;
    streamCounts[stream] += n;
    sizeTotal += n;
    if (halves)
      d *= 2;
    bufferSizes[entry.buffer] += d * 4 * type.columns * type.rows;
  }
}

// Run after resolve, which supplies the matches, streams and strides. Declarations are gathered
// per buffer first, because the single block can be sized only when the total is known. An earlier
// result is released even if this call then fails.
bool XfbVaryingList::buildStreamOutDecls(const uint8_t *slotMap, uint32_t slotMapSize, uint32_t slotBase) {
  releaseDeclarations();
  std::vector<XfbStreamOutDecl> perBuffer[kXfbBufferCount];
  for (uint32_t i = 0; i < varyingCount && i < kXfbMaxEntries; ++i) {
    const XfbEntry &entry = entries[i];
    // The marker yields no declaration; its effect is already in the buffer numbers of the entries
    // after it.
    if (entry.kind == XfbKind::NextBuffer)
      continue;
    if (entry.buffer >= kXfbBufferCount)
      return false;
    std::vector<XfbStreamOutDecl> &out = perBuffer[entry.buffer];
    if (entry.kind <= XfbKind::LastSkip) {
      XfbStreamOutDecl hole;
      hole.hole = 1;
      // A skip of 3 components gives mask 7.
      hole.mask = uint8_t((1u << entry.kind) - 1u);
      out.push_back(hole);
      continue;
    }
    const __GLshaderVarying *varying = entry.nameIndex < kXfbMaxEntries ? matchedVaryings[entry.nameIndex] : nullptr;
    if (!varying || !slotMap)
      return false;
    DeclarationBuilder builder(out, slotMap, slotMapSize, slotBase, varying->registerIds);
    if (!builder.varying(varying->type, firstSubscripts[entry.nameIndex], lastSubscripts[entry.nameIndex]))
      return false;
  }

  uint64_t total = 0;
  for (const std::vector<XfbStreamOutDecl> &run : perBuffer)
    total += run.size();
  // An empty result is reported as failure, so a list without captures or skips returns false.
  if (total == 0 || total > UINT32_MAX)
    return false;
  // Allocated with calloc because releaseDeclarations hands the block to free.
  auto *block = static_cast<XfbStreamOutDecl *>(std::calloc(size_t(total), sizeof(XfbStreamOutDecl)));
  if (!block)
    return false;
  XfbStreamOutDecl *at = block;
  // With 2, 0 and 3 declarations, buffer 0 starts at the block, buffer 1 keeps null, buffer 2
  // starts two further on, and declarationBufferCount ends as 3.
  for (uint32_t b = 0; b < kXfbBufferCount; ++b) {
    declarationCounts[b] = uint32_t(perBuffer[b].size());
    if (perBuffer[b].empty())
      continue;
    declarationLists[b] = at;
    std::copy(perBuffer[b].begin(), perBuffer[b].end(), at);
    at += perBuffer[b].size();
    declarationBufferCount = uint8_t(b + 1);
  }
  declarationTotal = uint32_t(total);
  for (uint32_t s = 0; s < kXfbStreamCount; ++s)
    streamDeclarationTotals[s] = 0;
  for (uint32_t b = 0; b < declarationBufferCount; ++b) {
    declarationStreams[b] = uint8_t(bufferStreams[b]);
    declarationStrides[b] = bufferStrides[b];
    streamDeclarationTotals[bufferStreams[b] % kXfbStreamCount] += declarationCounts[b];
  }
  return true;
}

//===-- Queries -----------------------------------------------------------===//

const XfbEntry *XfbVaryingList::entryOfIndex(uint32_t index) const {
  if (!hasLayoutCaptures())
    return index < varyingCount && index < kXfbMaxEntries ? &entries[index] : nullptr;
  // The index runs over the sorted captures and layoutMap steps over markers and padding. With map
  // 0, 2, index 1 gives entry 2; the value -1 marks the end of the captures.
  if (index >= kXfbMaxEntries || layoutMap[index] < 0 || uint32_t(layoutMap[index]) >= varyingCount)
    return nullptr;
  return &entries[layoutMap[index]];
}

uint32_t XfbVaryingList::getMaxNameLength() const {
  size_t longest = 0;
  for (uint32_t i = 0; i < varyingCount && i < kXfbMaxEntries; ++i)
    longest = std::max(longest, names[i].size());
  // Counts the terminating NUL. Special names in the list take part in the maximum, and an empty
  // list gives 0 rather than 1.
  return varyingCount ? uint32_t(longest + 1) : 0;
}

uint32_t XfbVaryingList::getNameLength(uint32_t index) const {
  if (hasLayoutCaptures()) {
    const XfbEntry *entry = entryOfIndex(index);
    return entry && entry->nameIndex < kXfbMaxEntries ? uint32_t(names[entry->nameIndex].size() + 1) : 0;
  }
  return index < kXfbMaxEntries ? uint32_t(names[index].size() + 1) : 0;
}

int32_t XfbVaryingList::getEntryKind(uint32_t index) const {
  const XfbEntry *entry = entryOfIndex(index);
  return entry ? int32_t(entry->kind) : -1;
}

uint32_t XfbVaryingList::getOffset(uint32_t index, int32_t *out) const {
  const XfbEntry *entry = entryOfIndex(index);
  if (!entry)
    return kInvalidValue;
  *out = entry->offset < 0 ? entry->offset : entry->offset * 4;
  return 0;
}

uint32_t XfbVaryingList::getBufferIndex(uint32_t index, int32_t *out) const {
  const XfbEntry *entry = entryOfIndex(index);
  if (!entry)
    return kInvalidValue;
  if (entry->kind != XfbKind::Varying) {
    *out = -1;
    return 0;
  }
  // Gives the rank of the buffer among those in use, the same numbering that getUsedBufferIndex
  // takes. With buffers 0 and 2 used, a varying in buffer 2 reports 1.
  int32_t below = 0;
  for (uint32_t b = 0; b < entry->buffer && b < kXfbBufferCount; ++b)
    below += bufferUsed[b] ? 1 : 0;
  *out = below;
  return 0;
}

namespace {

/// The buffer number of the n-th used buffer, or -1.
int32_t usedBuffer(const uint8_t (&used)[kXfbBufferCount], uint32_t n) {
  // n goes down only at used buffers, because the decrement is evaluated after the used test. With
  // buffers 0 and 2 used, n = 1 gives 2.
  for (uint32_t b = 0; b < kXfbBufferCount; ++b)
    if (used[b] && n-- == 0)
      return int32_t(b);
  return -1;
}

} // namespace

uint32_t XfbVaryingList::getUsedBufferIndex(uint32_t n, int32_t *out) const {
  const int32_t buffer = usedBuffer(bufferUsed, n);
  if (buffer < 0)
    return kInvalidOperation;
  *out = buffer;
  return 0;
}

uint32_t XfbVaryingList::getUsedBufferVaryingCount(uint32_t n, int32_t *out) const {
  const int32_t buffer = usedBuffer(bufferUsed, n);
  if (buffer < 0)
    return kInvalidOperation;
  *out = bufferVaryingCounts[buffer];
  return 0;
}

uint32_t XfbVaryingList::getUsedBufferStride(uint32_t n, int32_t *out) const {
  const int32_t buffer = usedBuffer(bufferUsed, n);
  // The stride is in bytes and comes from the last resolve, with the rounding for doubles
  // included.
  if (buffer < 0)
    return kInvalidOperation;
  *out = int32_t(bufferStrides[buffer]);
  return 0;
}

uint32_t XfbVaryingList::getUsedBufferVaryings(uint32_t n, int32_t *out, int32_t *count) const {
  const int32_t buffer = usedBuffer(bufferUsed, n);
  if (buffer < 0)
    return kInvalidOperation;
  int32_t written = 0;
  for (uint32_t i = 0; i < varyingCount && i < kXfbMaxEntries; ++i)
    if (entries[i].buffer == uint32_t(buffer))
      out[written++] = int32_t(entries[i].nameIndex);
  *count = written;
  return 0;
}

// Returns an index in the numbering that entryOfIndex expects: a capture number with layout
// captures, a list position without. -1 means no match.
int32_t XfbVaryingList::findByName(const char *name) const {
  if (!name)
    return -1;
  if (hasLayoutCaptures()) {
    for (uint32_t k = 0; k < kXfbMaxEntries; ++k) {
      const XfbEntry *entry = entryOfIndex(k);
      if (!entry || entry->nameIndex >= kXfbMaxEntries)
        continue;
      const std::string &captured = names[entry->nameIndex];
      if (captured == name)
        return int32_t(k);
      const __GLshaderVarying *varying = matchedVaryings[entry->nameIndex];
      const bool isArray = varying && (getDimensionCount(varying->type.ownDimensions) != 0 ||
                                       getDimensionCount(varying->type.outerDimensions) != 0);
      // A captured array may also be asked for as its first element, so "v[0]" finds "v". This
      // relies on the match from resolve to know that v is an array.
      if (isArray && captured + "[0]" == name)
        return int32_t(k);
    }
    return -1;
  }
  if (!*name || isSpecialName(name))
    return -1;
  const uint32_t count = std::min(varyingCount, kXfbMaxEntries);
  for (uint32_t i = 0; i < count; ++i)
    if (names[i] == name)
      return int32_t(i);
  // The second pass goes the other way: "v" finds a capture listed as "v[0]". Exact names were
  // tried first and therefore win, and a name that already has a bracket gets no second suffix.
  if (std::strchr(name, '['))
    return -1;
  const std::string withElement = std::string(name) + "[0]";
  for (uint32_t i = 0; i < count; ++i)
    if (names[i] == withElement)
      return int32_t(i);
  return -1;
}

uint32_t XfbVaryingList::getVarying(uint32_t index, int32_t bufSize, int32_t *length, int32_t *size, uint32_t *type,
                                    char *name) const {
  const XfbEntry *entry = entryOfIndex(index);
  // Even on failure the caller's name buffer becomes an empty string and the length 0; size and
  // type are left alone.
  if (!entry || entry->kind > XfbKind::Varying || entry->nameIndex >= kXfbMaxEntries) {
    if (bufSize > 0 && name)
      name[0] = '\0';
    if (length)
      *length = 0;
    return 2;
  }
  std::string text;
  int32_t reportedSize = 0;
  uint32_t reportedType = 0;
  if (entry->kind != XfbKind::Varying) {
    text = kSpecialNames[entry->kind];
    // A skip reports its component count as the size, and the buffer marker reports 0; both have
    // type 0.
    reportedSize = int32_t(entry->kind);
  } else {
    const __GLshaderVarying *varying = matchedVaryings[entry->nameIndex];
    const bool subscripted = lastSubscripts[entry->nameIndex] != -1;
    text = names[entry->nameIndex];
    if (varying) {
      const __GLSLvariableType &varyingType = varying->type;
      const uint32_t halving = isDouble(varyingType) ? 2 : 1;
      reportedType = __GLSLvariableType::getGlType(varyingType);
      // Doubles store twice their element count, so a double array with count 6 reports 3. Below 2
      // the outer count is used instead, and the size is at least 1.
      uint32_t elements = varyingType.arrayElementCount / halving;
      if (elements < 2)
        elements = varyingType.outerElementCount / halving;
      reportedSize = subscripted ? 1 : int32_t(std::max<uint32_t>(elements, 1));
      // An unsubscripted capture reports the varying's API name, with the block name kept because
      // no block is passed. A subscripted one keeps the captured text, subscript included.
      if (!subscripted)
        text = varying->getApiName(nullptr, false);
    }
  }
  const int32_t copied = copyQueryName(text, bufSize, name);
  if (length)
    *length = copied;
  if (size)
    *size = reportedSize;
  if (type)
    *type = reportedType;
  return 0;
}

//===-- Serialised form ---------------------------------------------------===//

namespace {

// Moves the raw bytes of the field in whichever direction the stream works, so the width of the
// field's type is part of the format.
template <typename T> void transfer(ByteTransfer &stream, T &value) { stream.transfer(&value, sizeof value); }

/// A NUL-terminated name: written with its NUL, read in place.
void transferName(BinaryWriteStream *writer, BinaryReadStream *reader, std::string &name) {
  if (writer) {
    writer->write(name.c_str(), name.size() + 1);
    return;
  }
  if (!reader->ok())
    return;
  uint64_t left = 0;
  const uint8_t *at = reader->peek(&left);
  // The search is bounded by the bytes left in the stream, so a name without a terminator is
  // reported as malformed instead of being read past the end.
  const void *end = at ? std::memchr(at, 0, size_t(left)) : nullptr;
  if (!end) {
    reader->setError(BinaryStreamError::Malformed);
    return;
  }
  const size_t length = size_t(static_cast<const uint8_t *>(end) - at);
  name.assign(reinterpret_cast<const char *>(at), length);
  reader->skip(length + 1);
}

} // namespace

// Walks the record in one fixed order for both directions; exactly one of writer and reader is
// non-null. A change of order or type here changes the format. Range checks run on reading only,
// and fail relies on a non-null reader.
void XfbVaryingList::transferBody(BinaryWriteStream *writer, BinaryReadStream *reader) {
  ByteTransfer &stream = writer ? static_cast<ByteTransfer &>(*writer) : static_cast<ByteTransfer &>(*reader);
  auto fail = [reader] {
    reader->beginSection("ERROR");
    reader->setError(BinaryStreamError::Malformed);
    reader->endSection("ERROR");
  };

  transfer(stream, declarationBufferCount);
  // The count drives loops over arrays of kXfbBufferCount elements, so it is checked before the
  // first of them.
  if (reader && declarationBufferCount > kXfbBufferCount)
    return fail();
  const uint32_t c = declarationBufferCount;
  if (c > 0) {
    for (uint32_t b = 0; b < c; ++b)
      transfer(stream, declarationCounts[b]);
    // The lists must exist before the declarations further down are read into them. The 64-bit
    // total cannot wrap, and comparing it with the bytes left bounds the allocation.
    if (reader && reader->ok()) {
      uint64_t total = 0;
      for (uint32_t b = 0; b < c; ++b)
        total += declarationCounts[b];
      // Each declaration takes 6 serialised bytes.
      if (total == 0 || total * 6 > reader->getRemaining())
        return fail();
      auto *block = static_cast<XfbStreamOutDecl *>(std::calloc(size_t(total), sizeof(XfbStreamOutDecl)));
      if (!block)
        return reader->setError(BinaryStreamError::OutOfMemory);
      declarationTotal = uint32_t(total);
      XfbStreamOutDecl *at = block;
      // Cuts the block the same way as buildStreamOutDecls. From here the list owns it, so a later
      // read error leaves it for releaseDeclarations to free.
      for (uint32_t b = 0; b < c; ++b)
        if (declarationCounts[b]) {
          declarationLists[b] = at;
          at += declarationCounts[b];
        }
    }
    for (uint32_t b = 0; b < c; ++b)
      transfer(stream, declarationStrides[b]);
    for (uint32_t b = 0; b < c; ++b)
      transfer(stream, declarationStreams[b]);
    stream.transfer(fourBytes, sizeof fourBytes);
    stream.transfer(streamDeclarationTotals, sizeof streamDeclarationTotals);
    // These values are checked before the declarations are read, since a stream number must be
    // below kXfbStreamCount.
    if (reader)
      for (uint32_t b = 0; b < c; ++b)
        if (declarationStreams[b] >= kXfbStreamCount)
          return fail();
    if (declarationTotal != 0 && stream.ok()) {
      for (uint32_t b = 0; b < c; ++b)
        for (uint32_t d = 0; d < declarationCounts[b]; ++d) {
          XfbStreamOutDecl &declaration = declarationLists[b][d];
          transfer(stream, declaration.hole);
          transfer(stream, declaration.mask);
          transfer(stream, declaration.outputRegister);
        }
    }
  }
  stream.transfer(bufferSizes, sizeof bufferSizes);
  transfer(stream, sizeTotal);
  stream.transfer(streamCounts, sizeof streamCounts);
  stream.transfer(bufferVaryingCounts, sizeof bufferVaryingCounts);
  stream.transfer(layoutMap, sizeof layoutMap);
  transfer(stream, bufferMode);
  if (reader && reader->ok()) {
    // entryOfIndex uses these values as positions in entries, with -1 for no capture, so nothing
    // else may get through.
    for (int16_t value : layoutMap)
      if (value < -1 || value >= int16_t(kXfbMaxEntries))
        return fail();
    if (bufferMode != kXfbInterleavedAttribs && bufferMode != kXfbSeparateAttribs)
      return fail();
  }
  // The whole entry array is transferred whatever varyingCount says, so this part has a fixed
  // length. The checks matter because kind, buffer and nameIndex later index other arrays.
  for (XfbEntry &entry : entries) {
    transfer(stream, entry.kind);
    transfer(stream, entry.nameIndex);
    transfer(stream, entry.buffer);
    transfer(stream, entry.offset);
    transfer(stream, entry.optional);
    if (reader && reader->ok() &&
        (entry.kind > XfbKind::Varying || entry.buffer >= kXfbBufferCount || entry.nameIndex >= kXfbMaxEntries))
      return fail();
  }
  for (std::string &name : names)
    transferName(writer, reader, name);
  transfer(stream, varyingCount);
  transfer(stream, nameCount);
  if (reader && reader->ok() && (varyingCount > kXfbMaxNames || nameCount > kXfbMaxEntries))
    return fail();
  for (std::string &name : secondNames)
    transferName(writer, reader, name);
  stream.transfer(reservedWords, sizeof reservedWords);
  stream.transfer(bufferUsed, sizeof bufferUsed);
  stream.transfer(bufferStreams, sizeof bufferStreams);
  stream.transfer(bufferStrides, sizeof bufferStrides);
  transfer(stream, bufferCount);
  // Only a leading part of the subscript arrays is in the format. Nothing is lost by that, because
  // read calls resolve, which works out every subscript again from the names.
  stream.transfer(firstSubscripts, sizeof(int32_t) * kXfbSerialisedSubscripts);
  stream.transfer(lastSubscripts, sizeof(int32_t) * kXfbSerialisedSubscripts);
  transfer(stream, matchedCount);
  transfer(stream, componentTotal);
  transfer(stream, dirty);
  transfer(stream, reservedWord);
  transfer(stream, reservedByte);
  if (reader && reader->ok()) {
    if (bufferCount > kXfbBufferCount)
      return fail();
    for (uint32_t value : bufferStreams)
      if (value >= kXfbStreamCount)
        return fail();
  }
}

void XfbVaryingList::write(BinaryWriteStream &stream) const {
  stream.beginSection("GLSL::XFB");
  const uint64_t start = stream.getSize();
  // One walker serves both directions; writing leaves the list unchanged.
  const_cast<XfbVaryingList *>(this)->transferBody(&stream, nullptr);
  static const uint8_t kZeros[4] = {};
  // Pads the record to a multiple of 4 counted from its own start, not from the start of the
  // stream. A body of 10 bytes gets 2 zeros, and one of 12 gets none because of the outer
  // remainder.
  stream.write(kZeros, (4 - (stream.getSize() - start) % 4) % 4);
  stream.endSection("GLSL::XFB");
}

void XfbVaryingList::read(BinaryReadStream &stream, const __GLshaderVaryingList &outputs) {
  stream.beginSection("GLSL::XFB");
  const uint64_t start = stream.getOffset();
  // The owner is not part of the record and init overwrites it, so it is carried across. destroy
  // has to come before init, which would otherwise drop the only pointer to the declarations.
  const ProgramMetadataImpl *keptOwner = owner;
  destroy();
  init(keptOwner);
  transferBody(nullptr, &stream);
  if (!stream.ok())
    return;
  // Stays 1 if resolve fails and goes back to 0 when it succeeds.
  dirty = 1;
  // The matches are pointers and cannot be stored, so they are rebuilt here. The stage's outputs
  // must therefore have been read already, and a record whose names do not fit them is rejected as
  // malformed.
  if (!resolve(outputs)) {
    stream.beginSection("ERROR");
    stream.setError(BinaryStreamError::Malformed);
    stream.endSection("ERROR");
    return;
  }
  // Steps over the padding that write added, computed in the same way from the section's start, so
  // the next reader begins at the right byte.
  stream.skip((4 - (stream.getOffset() - start) % 4) % 4);
  stream.endSection("GLSL::XFB");
}

} // namespace qa
