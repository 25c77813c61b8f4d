//===- core/glsl_fe/program_metadata/VaryingList.cpp - Stage varyings -----===//
//
// Adding and finding varyings, their API names, the capture-name rules and
// the serialised form.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include "core/glsl_fe/program_metadata/AttributeBindings.h"

#include <climits>
#include <cstring>

namespace qa {

namespace {

/// Usage classes of the usage codes 0 to 31 whose class is a constant; 0
/// marks the texture coordinates (12 + slot position), 7 every code the
/// register manager gives no class of its own.
constexpr uint8_t kUsageClasses[32] = {
    1,  2,  3,  0,  4,  6,  7,  10, 11, 5,  6,  8,  7,  9,  22, 21,
    20, 37, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
};
constexpr uint32_t kTexCoordUsage = 3;
constexpr uint8_t kTexCoordFirstClass = 12;

/// The usage the back colours are kept under: 10 and 11 with the primary
/// colour 5, 12 and 13 with the secondary colour 6.
uint8_t searchUsage(uint8_t usage) {
  if (usage == 10 || usage == 11)
    return 5;
  if (usage == 12 || usage == 13)
    return 6;
  return usage;
}

// The shift runs before the mask, so id 22 (binary 10110) gives register index 5 and leaves
// component 2 in the low two bits.
uint32_t registerIndexOf(uint32_t registerId) { return registerId >> 2 & 0x3fffffu; }

// Takes its argument by value, so the caller's text keeps its dots. findCapture uses this to turn
// an application's path into the stored form before it adds a block prefix.
std::string withSemicolons(std::string text) {
  for (char &c : text)
    if (c == '.')
      c = ';';
  return text;
}

// Doubles can be marked in either type field, and halves count as doubles too. findCapture halves
// the element count of these types, because their counts are kept in halves.
bool isDoubleType(const __GLSLvariableType &type) {
  return type.doubleBaseType == BaseTypeCode::Double || type.baseTypeCode == BaseTypeCode::Double ||
         type.baseTypeCode == BaseTypeCode::DoubleHalves;
}

/// Takes the first bracket group of \p text: its decimal number, which must
/// be neither negative nor above INT_MAX, and removes the group.
bool takeSubscript(std::string &text, int32_t &value) {
  size_t open = text.find('[');
  size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
  if (close == std::string::npos)
    return false;
  // Looks only inside the first bracket pair. "Blk[1].v[3]" yields 1 and becomes "Blk.v[3]", so a
  // second call yields 3 and leaves "Blk.v".
  size_t at = open + 1;
  if (at < close && text[at] == '-')
    return false;
  int64_t number = 0;
  size_t firstDigit = at;
  while (at < close && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + (text[at++] - '0');
    // Checked after each digit, so number is at most INT_MAX before the next multiplication and
    // the 64-bit value cannot overflow however long the digit run is.
    if (number > INT_MAX)
      return false;
  }
  // Empty brackets, or brackets that start with something other than a digit, name no element; the
  // text is then left unchanged.
  if (at == firstDigit)
    return false;
  value = int32_t(number);
  text.erase(open, close - open + 1);
  return true;
}

/// The least serialised size of a __GLshaderVarying: a type record with two
/// empty heap-form size lists (67 bytes), an empty name, the id count, the
/// three code bytes, the stream and the member byte.
constexpr uint64_t kLeastVaryingBytes = 67 + 1 + 4 + 3 + 4 + 1;

} // namespace

uint8_t varyingUsageClass(uint32_t usage, uint32_t slot) {
  if (usage >= 32)
    return 0;
  // Texture coordinates at slots 0 to 7 get classes 12 to 19, a run that the table leaves free.
  // Slot 2, for example, gives 14.
  if (usage == kTexCoordUsage)
    return uint8_t(kTexCoordFirstClass + slot);
  return kUsageClasses[usage];
}

// For "_O;Blk;color" the two separators are at 2 and 6, so the result is "Blk". A plain name, or
// one with a single ';', has no block part.
std::string __GLshaderVarying::getBlockName() const {
  size_t first = name.find(';');
  size_t second = first == std::string::npos ? std::string::npos : name.find(';', first + 1);
  if (second == std::string::npos)
    return std::string();
  return name.substr(first + 1, second - first - 1);
}

std::string __GLshaderVarying::getApiName(const ShaderInOutBlock *block, bool appendArraySuffix) const {
  std::string api = name;
  if (api.compare(0, 3, "_I;") == 0 || api.compare(0, 3, "_O;") == 0)
    api.erase(0, 3);
  // Must run while ';' still separates the parts. "_O;Blk;color" becomes "color" when the block
  // has no instance name, and "Blk.color" when it has one or when block is null.
  if (block && !block->hasInstanceName) {
    size_t at = api.find(block->name + ";");
    if (at != std::string::npos)
      api.erase(at, block->name.size() + 1);
  }
  if (appendArraySuffix && (getDimensionCount(type.ownDimensions) != 0 || type.perVertexArray == 1))
    api += "[0]";
  for (char &c : api)
    if (c == ';')
      c = '.';
  return api;
}

void __GLshaderVarying::setRegisterId(uint32_t position, uint32_t id) {
  // The size is computed in size_t so that the largest 32-bit position does not wrap to 0.
  // Positions skipped by the growth read as register id 0 until they are set.
  if (position >= registerIds.size())
    registerIds.resize(size_t(position) + 1, 0);
  registerIds[position] = id;
}

void __GLshaderVaryingList::resetSlotClasses() { std::memset(slotClasses, kFreeSlotClass, sizeof slotClasses); }

void __GLshaderVaryingList::clear() {
  names.clear();
  varyings.clear();
  resetSlotClasses();
}

// Called once for each register a varying occupies. The first call creates the record, and later
// calls with other slots only add register ids to it, so the type, name and stream of the first
// call stay.
void __GLshaderVaryingList::addVarying(const std::string &storedName, const __GLSLvariableType &type, uint32_t slot,
                                       uint32_t registerId, uint8_t usage, uint32_t stream, bool mapBackColours) {
  uint8_t search = searchUsage(usage);
  uint32_t index = 0;
  // User varyings share one usage code and must be told apart by name. Built-ins are looked up by
  // usage with the back colours already folded into their front colour, hence the false.
  const __GLshaderVarying *found = usage == kUserVaryingUsage ? findByName(storedName, &index)
                                                              : findByUsage(search, &index, false);
  if (found) {
    varyings[index].setRegisterId(slot, registerId);
  } else {
    // The name is entered before the push_back, because the current size is the position the new
    // varying is about to take.
    names.insert(storedName, int32_t(varyings.size()), false);
    __GLshaderVarying varying;
    varying.type = type;
    varying.name = storedName;
    varying.usage = mapBackColours ? search : usage;
    varying.codeA = type.interpolation;
    varying.codeB = type.auxiliaryClass;
    varying.stream = stream;
    varying.blockMember = storedName.find(';') != std::string::npos;
    varying.setRegisterId(slot, registerId);
    varyings.push_back(std::move(varying));
    if (usage == kUserVaryingUsage)
      ++userVaryingCount;
  }
  // Uses the usage as passed, not the folded one, so back colour 11 marks its register with class
  // 8 where front colour 5 would give 6. Registers from index 33 up have no class entry and are
  // left out.
  uint32_t registerIndex = registerIndexOf(registerId);
  if (registerIndex < kSlotCount)
    slotClasses[registerIndex] = varyingUsageClass(usage, slot);
}

// The shared exit of the find methods: index is written only on success, and a caller that does
// not need it may pass null.
const __GLshaderVarying *__GLshaderVaryingList::at(int32_t position, uint32_t *index) const {
  if (position < 0 || uint32_t(position) >= varyings.size())
    return nullptr;
  if (index)
    *index = uint32_t(position);
  return &varyings[uint32_t(position)];
}

const __GLshaderVarying *__GLshaderVaryingList::findByName(const std::string &storedName, uint32_t *index) const {
  int32_t position = -1;
  return names.find(storedName, position) ? at(position, index) : nullptr;
}

const __GLshaderVarying *__GLshaderVaryingList::findByLocation(int32_t location, int32_t component,
                                                               uint32_t *index) const {
  for (size_t i = 0; i < varyings.size(); ++i)
    if (varyings[i].type.location == location && varyings[i].type.component == component)
      return at(int32_t(i), index);
  return nullptr;
}

// Returns the first match in the order of adding. Usage 13 finds a varying kept under 6 when
// mapBackColours is set; otherwise it matches only a varying kept under 13 itself.
const __GLshaderVarying *__GLshaderVaryingList::findByUsage(uint8_t usage, uint32_t *index,
                                                            bool mapBackColours) const {
  uint8_t wanted = mapBackColours ? searchUsage(usage) : usage;
  for (size_t i = 0; i < varyings.size(); ++i)
    if (varyings[i].usage == wanted)
      return at(int32_t(i), index);
  return nullptr;
}

const __GLshaderVarying *__GLshaderVaryingList::findByLinkerWords(int32_t w1, int32_t w2, uint32_t *index) const {
  for (size_t i = 0; i < varyings.size(); ++i)
    if (varyings[i].type.index == w1 && varyings[i].type.offset == w2)
      return at(int32_t(i), index);
  return nullptr;
}

// Lets a capture name a block member without its block: "color" matches "_O;Blk;color". When
// several output blocks have a member of that name, the one added last wins.
const __GLshaderVarying *__GLshaderVaryingList::findMemberOfOutputBlock(const std::string &member) const {
  const __GLshaderVarying *last = nullptr;
  for (const __GLshaderVarying &varying : varyings) {
    if (varying.name.find("_O;") == std::string::npos)
      continue;
    size_t first = varying.name.find(';');
    size_t second = varying.name.find(';', first + 1);
    if (second != std::string::npos && varying.name.compare(second + 1, std::string::npos, member) == 0)
      last = &varying;
  }
  return last;
}

bool __GLshaderVaryingList::findCapture(const std::string &name, VaryingCapture &capture) const {
  // Reset first and filled only at the very end, so a failed lookup leaves the defaults: null
  // varying, both subscripts -1.
  capture = VaryingCapture();
  std::string rest = name;
  size_t firstOpen = name.find('[');
  int32_t first = -1, last = -1;
  if (firstOpen != std::string::npos && name.find(']') != std::string::npos) {
    int32_t subscript = 0;
    if (!takeSubscript(rest, subscript))
      return false;
    // A lone subscript goes to last and a pair fills first and last. "v[2]" gives last 2, while
    // "Blk[1].v[3]" gives first 1 and last 3 with "Blk.v" left to look up.
    size_t nextOpen = rest.find('[');
    if (nextOpen != std::string::npos && rest.find(']', nextOpen) != std::string::npos) {
      first = subscript;
      if (!takeSubscript(rest, last))
        return false;
    } else {
      last = subscript;
    }
  }

  bool hasDot = rest.find('.') != std::string::npos;
  const __GLshaderVarying *varying = findByName(rest, nullptr);
  if (varying) {
    // The whole text matched a stored name, so a dot in it belongs to that name and does not
    // separate a block from its member.
    hasDot = false;
  } else {
    std::string path = withSemicolons(rest);
    // Output blocks are tried before input blocks, and the bare path comes last. "Blk.v" is looked
    // up as "_O;Blk;v", then "_I;Blk;v", then "Blk;v".
    varying = hasDot ? findByName("_O;" + path, nullptr) : findMemberOfOutputBlock(rest);
    if (!varying)
      varying = findByName("_I;" + path, nullptr);
    if (!varying)
      varying = findByName(path, nullptr);
  }
  if (!varying)
    return false;

  const __GLSLvariableType &type = varying->type;
  // d bounds the subscript of the varying itself. The outer count stands in when there is no inner
  // array, and doubles are counted in halves, so a stored count of 6 means 3 elements.
  uint32_t d = type.arrayElementCount >= 2 ? type.arrayElementCount
                                           : (type.outerElementCount ? type.outerElementCount : 1);
  if (isDoubleType(type))
    d /= 2;
  // e bounds the block subscript. It is above 1 only when both counts are in use; with a single
  // count, d already covers it.
  uint32_t e = type.arrayElementCount < 2 ? 1 : (type.outerElementCount ? type.outerElementCount : 1);
  bool subscriptBeforeDot = firstOpen != std::string::npos && name.find('.', firstOpen) != std::string::npos;

  bool valid = true;
  if (first == -1 && last != -1) {
    if (!hasDot || !subscriptBeforeDot) {
      valid = uint32_t(last) < d;
    } else if (uint32_t(last) < e) {
      // The lone subscript sits before the dot and both dimensions exist, so it picks a block
      // element. With e 2 and d 3, "Blk[1].v" becomes first 1 and last -1, which captures all
      // three elements of v in that block.
      if (e > 1 && d > 1) {
        first = last;
        last = -1;
      }
    } else {
      // With no separate block dimension, the subscript before the dot indexes the count held in
      // d. For e 1 and d 4, "Blk[3].v" is valid and stays in last.
      valid = e <= 1 && uint32_t(last) < d;
    }
  } else if (first != -1) {
    // Two subscripts need a block path, so "v[1][2]" on a plain varying is refused.
    valid = hasDot && uint32_t(last) < d && uint32_t(first) < e;
  }
  if (!valid)
    return false;
  capture.varying = varying;
  capture.firstSubscript = first;
  capture.lastSubscript = last;
  capture.elementCount = d;
  return true;
}

const __GLshaderVarying *__GLshaderVaryingList::findVarying(const std::string &name) const {
  VaryingCapture capture;
  return findCapture(name, capture) ? capture.varying : nullptr;
}

void __GLshaderVaryingList::getVaryingName(uint32_t index, int32_t bufSize, int32_t *length, char *buffer,
                                           const ShaderInOutBlock *block) const {
  if (index >= varyings.size() || bufSize <= 0)
    return;
  int32_t copied = copyQueryName(varyings[index].getApiName(block, true), bufSize, buffer);
  if (length)
    *length = copied;
}

int32_t maxSlotIndex(int32_t a, int32_t b) {
  if (a > b && a != -1)
    return a;
  return b == -1 ? 32 : b;
}

// The mask bits stay where they are while the values close up. Mask 1011 with values 7, 0 and 9 at
// bits 0, 1 and 3 ends as mask 1001 and values 7, 9, so the n-th set bit pairs with values[n].
void compactMaskedValues(uint32_t &mask, uint32_t (&values)[32]) {
  if (mask == 0)
    return;
  uint32_t next = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (!(mask >> bit & 1u))
      continue;
    if (values[bit] == 0)
      mask &= ~(1u << bit);
    else
      values[next++] = values[bit];
  }
  for (uint32_t i = next; i < 32; ++i)
    values[i] = 0;
}

// The field order is the format, so read must follow it exactly, and kLeastVaryingBytes must
// change along with it.
void __GLshaderVarying::write(BinaryWriteStream &out) const {
  out.beginRecord("__GLshaderVarying");
  type.write(out);
  writeStreamString(out, name);
  writeStreamValue(out, uint32_t(registerIds.size()));
  for (uint32_t id : registerIds)
    writeStreamValue(out, id);
  writeStreamValue(out, usage);
  writeStreamValue(out, codeA);
  writeStreamValue(out, codeB);
  writeStreamValue(out, stream);
  writeStreamValue(out, blockMember);
  out.endRecord();
}

void __GLshaderVarying::read(BinaryReadStream &in) {
  in.beginRecord("__GLshaderVarying");
  if (!type.read(in) || !readStreamString(in, name))
    return;
  uint32_t count = 0;
  readStreamValue(in, count);
  // Checked before the resize, so a corrupt count is refused instead of causing a huge allocation.
  if (!countFitsStream(in, count, sizeof(uint32_t)))
    return;
  registerIds.resize(count);
  for (uint32_t i = 0; i < count && in.ok(); ++i)
    readStreamValue(in, registerIds[i]);
  readStreamValue(in, usage);
  readStreamValue(in, codeA);
  readStreamValue(in, codeB);
  readStreamValue(in, stream);
  readStreamValue(in, blockMember);
  in.endRecord();
}

void __GLshaderVaryingList::write(BinaryWriteStream &stream) const {
  stream.beginRecord("__GLshaderVaryingList");
  names.write(stream);
  writeStreamValue(stream, uint32_t(varyings.size()));
  for (const __GLshaderVarying &varying : varyings) {
    if (!stream.ok())
      break;
    varying.write(stream);
  }
  writeStreamValue(stream, userVaryingCount);
  // Trailing free registers are left out. With registers 0 and 4 in use, five classes are written,
  // including the free ones between them.
  uint8_t stored = 0;
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (slotClasses[i] != kFreeSlotClass)
      stored = uint8_t(i + 1);
  writeStreamValue(stream, stored);
  stream.write(slotClasses, stored);
  writeStreamValue(stream, nextRegister);
  writeStreamValue(stream, nextComponent);
  stream.endRecord();
}

void readVaryingVector(BinaryReadStream &stream, std::vector<__GLshaderVarying> &varyings) {
  uint32_t count = 0;
  readStreamValue(stream, count);
  // A record takes at least 80 bytes, so 800 remaining bytes can hold at most 10 varyings. A count
  // that does not fit leaves the old contents in place.
  if (!countFitsStream(stream, count, kLeastVaryingBytes))
    return;
  varyings.clear();
  varyings.resize(count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i)
    varyings[i].read(stream);
}

void __GLshaderVaryingList::read(BinaryReadStream &stream) {
  stream.beginRecord("__GLshaderVaryingList");
  names.read(stream);
  readVaryingVector(stream, varyings);
  readStreamValue(stream, userVaryingCount);
  uint8_t stored = 0;
  readStreamValue(stream, stored);
  if (!stream.ok())
    return;
  // slotClasses holds 33 bytes, so the stored length must be checked before it is used as the read
  // size.
  if (stored > kSlotCount) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  stream.read(slotClasses, stored);
  readStreamValue(stream, nextRegister);
  readStreamValue(stream, nextComponent);
  stream.endRecord();
}

} // namespace qa
