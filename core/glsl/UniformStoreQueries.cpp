// The read side of the uniform store: location and index lookups, the
// active uniform, uniform block and atomic-counter buffer queries. None of
// them changes the store, and a query that fails writes nothing.
#include "core/glsl/UniformStore.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kAtomicCounterGlType = GL_UNSIGNED_INT_ATOMIC_COUNTER;
constexpr uint8_t kLayoutStd140 = 2;

// Each range test relies on the enum values being contiguous: the square matrices form one run and
// the non-square ones another, so both must be tested.
bool isFloatMatrixType(uint32_t glType) {
  return (glType >= GL_FLOAT_MAT2 && glType <= GL_FLOAT_MAT4) ||
         (glType >= GL_FLOAT_MAT2x3 && glType <= GL_FLOAT_MAT4x3);
}

bool isDoubleMatrixType(uint32_t glType) { return glType >= GL_DOUBLE_MAT2 && glType <= GL_DOUBLE_MAT4x3; }

// Writes the active-uniform indices of a block or counter buffer, and
// their count when the caller asks for it.
void writeIndices(const std::vector<uint32_t> &indices, int32_t *params, int32_t *count) {
  // No capacity is passed, so params must have room for every index. Callers learn that number
  // beforehand from the matching count query, such as GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS.
  for (size_t i = 0; i < indices.size(); ++i)
    params[i] = int32_t(indices[i]);
  if (count)
    *count = int32_t(indices.size());
}

// Copies the first \p count characters of \p text and a terminating zero.
void copyName(const std::string &text, size_t count, char *destination) {
  // The destination must hold count + 1 bytes and count must not exceed text.size(), since neither
  // is checked here; the callers clamp count first.
  std::memcpy(destination, text.data(), count);
  destination[count] = '\0';
}

} // namespace

// Turns a list of subscripts into one element number, the last dimension varying fastest. With
// dimensions [3][4], "[1][2]" gives 1 * 4 + 2 = 6 and "[1]" alone gives 4. A record without
// dimensions and an empty list give 0. The result is -1 when the subscript count does not fit or
// an index is past its dimension.
int64_t flattenArrayIndex(const ResourceIndexList &list, ArrayDimensions dims) {
  uint64_t dimensions = getDimensionCount(dims);
  uint64_t given = list.count;
  if (dimensions != given && dimensions != given + 1)
    return -1;
  int64_t element = 0;
  int64_t stride = 1;
  // Walking from the innermost dimension outwards lets stride grow as the product of the sizes
  // already passed, so no second pass is needed.
  for (uint64_t k = dimensions; k-- > 0;) {
    // The innermost index may be left out: it is then 0.
    int64_t index = k < given ? list.get(k) : 0;
    int64_t size = getDimension(dims, uint32_t(k));
    // An unsized dimension reports a negative size, so even index 0 is refused here and a negative
    // value never enters stride.
    if (index >= size)
      return -1;
    element += index * stride;
    stride *= size;
  }
  return element;
}

//===----------------------------------------------------------------------===//
// Location and index lookups
//===----------------------------------------------------------------------===//

int32_t ProgramUniformsImpl::getUniformLocation(const std::string &name) const {
  // An empty name must leave before name.back(), which is undefined on an empty string.
  if (name.empty())
    return -1;
  std::string base = name;
  ResourceIndexList list;
  // Only a name ending in ']' can carry array subscripts of its own. In "s[1].a" the subscript
  // belongs to the outer part of the name, which is looked up whole.
  if (name.back() == ']') {
    int32_t split = parseResourceName(base, list);
    // The parser works on base in place, so when it finds no subscript the full name is put back
    // before the lookup.
    if (split == ResourceNameResult::NoSubscript)
      base = name;
    else if (split != ResourceNameResult::Parsed)
      return -1;
  }
  int32_t value = lookupName(mUniformNames, base);
  // User uniforms are entered in mUniformNames as uniformIndexBase plus their mLocations index,
  // and smaller values belong to built-ins. The tests run in this order because the subtraction
  // would wrap for a value below the base.
  if (value < 0 || uint32_t(value) < uniformIndexBase || uint32_t(value) - uniformIndexBase >= mLocations.size())
    return -1;
  const __GLSLuniform *record = mLocations[uint32_t(value) - uniformIndexBase];
  // Block members and atomic counters have no location of their own.
  if (!record || record->blockIndex >= 0 || record->glType == kAtomicCounterGlType)
    return -1;
  // The element number is added to the first location of the array. For an array [3][4] starting
  // at location 10, "m[1][2]" is element 6 and the result is location 16.
  int64_t element = flattenArrayIndex(list, record->arrayDims);
  if (element < 0 || element >= int64_t(record->arraySize))
    return -1;
  return int32_t(record->firstLocation + element);
}

// Resolves a name to an index into mLocations, not to an active index; getUniformIndex does that
// last step. A dotted name is first tried as a block member, then the whole name goes to the name
// map, and a name with subscripts is finally resolved by getUniformElementRecordIndex.
int32_t ProgramUniformsImpl::getUniformRecordIndex(const char *name) const {
  if (!name)
    return -1;
  std::string whole = name;
  // The first dot ends the block name, so in "B.s.x" the prefix is "B" and the member is still
  // compared by its whole name.
  size_t dot = whole.find('.');
  if (dot != std::string::npos) {
    std::string prefix = whole.substr(0, dot);
    for (uint32_t b = 0; b < mUniformBlockCount; ++b) {
      const __GLuniformBlock *block = mUniformBlocks[b];
      // The first instance of a block array is entered as "B[0]", so "B.x" finds the members of
      // that instance as well.
      if (!block || (block->name != prefix && block->name != prefix + "[0]"))
        continue;
      // A member matches with or without "[0]" in the query. Its firstLocation serves as the
      // record index because a head record sits in mLocations at its own first location.
      for (const __GLSLuniform *member : block->members)
        if (member->name == whole || member->name + "[0]" == whole)
          return int32_t(member->firstLocation);
      // The first block with a matching name ends the search even when it lacks the member; the
      // name map below may still know the name.
      break;
    }
  }
  // The upper bound is not tested here. getUniformIndex compares the result with mLocations.size()
  // before it uses it.
  int32_t value = lookupName(mUniformNames, whole);
  if (value >= 0 && uint32_t(value) >= uniformIndexBase)
    return int32_t(uint32_t(value) - uniformIndexBase);
  return getUniformElementRecordIndex(whole);
}

// Finds the record that stands for one innermost array. With dimensions [3][4] and the head at 10,
// "a[1]" and "a[1][0]" both give 14, while "a[1][2]" gives -1 because it names an element inside
// that inner array.
int32_t ProgramUniformsImpl::getUniformElementRecordIndex(const std::string &name) const {
  // The search for '[' starts after the last dot, so subscripts of enclosing structures stay in
  // the looked-up name: "s[1].a[2]" is looked up as "s[1].a".
  size_t dot = name.rfind('.');
  size_t open = name.find('[', dot == std::string::npos ? 0 : dot + 1);
  if (open == std::string::npos)
    return -1;
  int32_t value = lookupName(mUniformNames, name.substr(0, open));
  if (value < 0 || uint32_t(value) < uniformIndexBase || uint32_t(value) - uniformIndexBase >= mLocations.size())
    return -1;
  uint32_t head = uint32_t(value) - uniformIndexBase;
  std::string base = name;
  ResourceIndexList list;
  // The head is already known from the lookup above; this parse is needed for the index list, and
  // base is not used again.
  if (parseResourceName(base, list) != ResourceNameResult::Parsed)
    return -1;
  const __GLSLuniform *record = mLocations[head];
  if (!record)
    return -1;
  uint32_t dimensions = getDimensionCount(record->arrayDims);
  if (dimensions == 0)
    return int32_t(head);
  // Naming every index selects one element record only when it is the
  // first of its inner array.
  if (list.count == dimensions && list.get(dimensions - 1) != 0)
    return -1;
  int64_t element = flattenArrayIndex(list, record->arrayDims);
  // The sum is formed in 64 bits and compared with the table size before it is narrowed to the
  // 32-bit result.
  if (element < 0 || uint64_t(head) + uint64_t(element) >= mLocations.size())
    return -1;
  return int32_t(head + element);
}

// An inactive record has no active index to report, so it gives -1 just as an unknown name does.
int32_t ProgramUniformsImpl::getUniformIndex(const char *name) const {
  int32_t index = getUniformRecordIndex(name);
  if (index < 0 || size_t(index) >= mLocations.size())
    return -1;
  const __GLSLuniform *record = mLocations[size_t(index)];
  return record && record->active ? record->activeIndex : -1;
}

// An unknown, inactive or null name does not fail the call: its entry becomes 0xFFFFFFFF, which is
// GL_INVALID_INDEX, and the other names are still resolved. BadArgument is returned before
// anything is written, and a count of 0 succeeds.
int32_t ProgramUniformsImpl::getUniformIndices(int32_t count, const char *const *names, uint32_t *indices) const {
  if (!names || !indices || count < 0)
    return UniformStoreResult::BadArgument;
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = getUniformIndex(names[i]);
    indices[i] = index >= 0 ? uint32_t(index) : 0xFFFFFFFFu;
  }
  return UniformStoreResult::Ok;
}

// Tries the exact name first, then the same name with a final "[0]" added or removed. "B" can thus
// find a block entered as "B[0]", and "B[0]" or "B[]" one entered as "B". The exact lookup has to
// come first so that "B[2]" can find its own entry.
int32_t ProgramUniformsImpl::getUniformBlockIndex(const std::string &name) const {
  if (name.empty())
    return -1;
  int32_t index = lookupName(mBlockNames, name);
  if (index != -1)
    return index;
  std::string changed = name;
  if (changed.back() == ']') {
    // Only a final "[0]" or "[]" is stripped; any other index is no name.
    changed.pop_back();
    if (changed.empty())
      return -1;
    char removed = changed.back();
    changed.pop_back();
    // Removing the '0' must leave '[' as the next character. For "B[10]" the next one is '1', so
    // the test below refuses it instead of treating it as the first instance. Each emptiness test
    // guards the back() after it.
    if (removed == '0') {
      if (changed.empty())
        return -1;
      removed = changed.back();
      changed.pop_back();
    }
    if (removed != '[' || changed.empty())
      return -1;
  } else {
    changed += "[0]";
  }
  return lookupName(mBlockNames, changed);
}

//===----------------------------------------------------------------------===//
// Active uniforms
//===----------------------------------------------------------------------===//

const __GLSLuniform *ProgramUniformsImpl::findActiveUniform(uint32_t index) const {
  if (index < mActiveUniforms.size()) {
    uint32_t location = mActiveUniforms[index];
    return location < mLocations.size() ? mLocations[location] : nullptr;
  }
  // The subtraction cannot wrap, since an index below mActiveUniforms.size() has already returned.
  uint64_t builtIn = uint64_t(index) - mActiveUniforms.size();
  if (builtIn >= mActiveBuiltIns.size())
    return nullptr;
  uint32_t id = mActiveBuiltIns[builtIn];
  return id < mBuiltInUniforms.size() ? mBuiltInUniforms[id] : nullptr;
}

// Rebuilds the subscripts of a record from its flat arrayElement. With dimensions [2][3][4] and
// element 16, the first stride is 12 and prints 1, leaving 4; the next stride is 4 and prints 1;
// the last dimension prints 0, so the name ends in "[1][1][0]".
std::string ProgramUniformsImpl::activeUniformName(const __GLSLuniform &record) {
  std::string name = record.reportedName();
  uint32_t dimensions = getDimensionCount(record.arrayDims);
  uint64_t element = record.arrayElement;
  for (uint32_t d = 0; d < dimensions; ++d) {
    int32_t size = getDimension(record.arrayDims, d);
    // Each active record stands for one innermost array, and an unsized
    // dimension has no stride: both print 0.
    if (d + 1 == dimensions || size < 0) {
      name += "[0]";
      continue;
    }
    uint64_t stride = 1;
    // Unsized inner dimensions are left out of the product, which keeps stride at 1 or more and
    // the division below defined.
    for (uint32_t inner = d + 1; inner < dimensions; ++inner) {
      int32_t innerSize = getDimension(record.arrayDims, inner);
      if (innerSize > 0)
        stride *= uint64_t(innerSize);
    }
    name += "[" + std::to_string(element / stride) + "]";
    element %= stride;
  }
  return name;
}

// Size and type are filled in even when bufSize is 0; in that case the length is 0 and name is
// left alone. Each output pointer may be null. The length written excludes the terminating zero.
int32_t ProgramUniformsImpl::getActiveUniform(uint32_t index, int32_t bufSize, int32_t *length, int32_t *size,
                                              uint32_t *type, char *name) const {
  const __GLSLuniform *record = findActiveUniform(index);
  if (!record || bufSize < 0)
    return UniformStoreResult::BadArgument;
  std::string reported = activeUniformName(*record);
  if (size)
    *size = int32_t(record->innermostArraySize);
  if (type)
    *type = record->glType;
  if (bufSize == 0) {
    if (length)
      *length = 0;
    return UniformStoreResult::Ok;
  }
  // The zero case has returned by now, otherwise bufSize - 1 would wrap to a huge size. A bufSize
  // of 5 with the name "color" copies "colo" and reports length 4.
  size_t copied = std::min(reported.size(), size_t(bufSize) - 1);
  if (length)
    *length = int32_t(copied);
  if (name)
    copyName(reported, copied, name);
  return UniformStoreResult::Ok;
}

// Truncates and reports the length by the same rules as getActiveUniform, so both give the same
// name for an index.
int32_t ProgramUniformsImpl::getActiveUniformName(uint32_t index, int32_t bufSize, int32_t *length,
                                                  char *name) const {
  // The active built-ins follow the user uniforms here too: every index
  // below GL_ACTIVE_UNIFORMS has a name.
  const __GLSLuniform *record = findActiveUniform(index);
  if (bufSize < 0 || !record)
    return UniformStoreResult::BadArgument;
  if (bufSize == 0) {
    if (length)
      *length = 0;
    return UniformStoreResult::Ok;
  }
  std::string reported = activeUniformName(*record);
  size_t copied = std::min(reported.size(), size_t(bufSize) - 1);
  if (length)
    *length = int32_t(copied);
  if (name)
    copyName(reported, copied, name);
  return UniformStoreResult::Ok;
}

namespace {

// Must list the same names as the switch in getActiveUniformsParam. One accepted here without a
// case there would return Ok and leave params unwritten.
bool isActiveUniformPname(uint32_t pname) {
  switch (pname) {
  case GL_UNIFORM_TYPE:
  case GL_UNIFORM_SIZE:
  case GL_UNIFORM_NAME_LENGTH:
  case GL_UNIFORM_BLOCK_INDEX:
  case GL_UNIFORM_OFFSET:
  case GL_UNIFORM_ARRAY_STRIDE:
  case GL_UNIFORM_MATRIX_STRIDE:
  case GL_UNIFORM_IS_ROW_MAJOR:
  case GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX:
    return true;
  default:
    return false;
  }
}

// The distance in bytes between two columns, or two rows when row-major. Outside a block it is -1,
// or 0 for an atomic counter; inside a block a type that is not a matrix gives 0.
int32_t matrixStrideOf(const __GLSLuniform &record) {
  bool atomic = record.glType == kAtomicCounterGlType;
  if (record.blockIndex < 0)
    return atomic ? 0 : -1;
  // A column-major matrix is stored as columns of rows components, a row-major one as rows of
  // columns components. Three components are padded to four, so outside std140 a column-major
  // float matrix has stride 8 with 2 rows and 16 with 3.
  uint32_t vectorSize = record.rowMajor ? record.columns : record.rows;
  int32_t padded = vectorSize < 3 ? int32_t(vectorSize) : 4;
  // Std140 rounds each float vector up to 16 bytes, so even a two-component column takes 16.
  // Doubles need no such case, because two of them already fill 16 bytes.
  if (isFloatMatrixType(record.glType))
    return record.layout == kLayoutStd140 ? 16 : 4 * padded;
  if (isDoubleMatrixType(record.glType))
    return 8 * padded;
  return 0;
}

// Block members carry a stored stride. Atomic counters take 4 bytes each, so an array of them has
// stride 4 and a single one 0; any other uniform outside a block has none and reports -1.
int32_t arrayStrideOf(const __GLSLuniform &record) {
  if (record.blockIndex >= 0)
    return int32_t(record.arrayStride);
  if (record.glType == kAtomicCounterGlType)
    return getDimensionCount(record.arrayDims) ? 4 : 0;
  return -1;
}

} // namespace

// Works in two passes: every index is checked before the first value is written, so one bad index
// leaves params untouched. The index check also comes before the pname check, so a bad index with
// an unknown pname yields BadArgument.
int32_t ProgramUniformsImpl::getActiveUniformsParam(int32_t count, const uint32_t *indices, uint32_t pname,
                                                    int32_t *params) const {
  if (!indices || !params || count < 0)
    return UniformStoreResult::BadArgument;
  for (int32_t i = 0; i < count; ++i)
    if (!findActiveUniform(indices[i]))
      return UniformStoreResult::BadArgument;
  // With a count of 0 no value is asked for, so even an unknown pname succeeds.
  if (!isActiveUniformPname(pname))
    return count == 0 ? UniformStoreResult::Ok : UniformStoreResult::PnameNotHandled;
  for (int32_t i = 0; i < count; ++i) {
    const __GLSLuniform &record = *findActiveUniform(indices[i]);
    switch (pname) {
    case GL_UNIFORM_TYPE:
      params[i] = int32_t(record.glType);
      break;
    case GL_UNIFORM_SIZE:
      params[i] = int32_t(record.innermostArraySize);
      break;
    case GL_UNIFORM_NAME_LENGTH:
      // Built from the same function as the reported name, so a buffer of this size takes the name
      // with its terminating zero.
      params[i] = int32_t(activeUniformName(record).size() + 1);
      break;
    case GL_UNIFORM_BLOCK_INDEX:
      params[i] = record.blockIndex;
      break;
    case GL_UNIFORM_OFFSET:
      // Atomic counters keep their offset in a field of their own, because they lie in a counter
      // buffer and not in a uniform block.
      params[i] = record.glType == kAtomicCounterGlType ? record.atomicOffset : record.blockOffset;
      break;
    case GL_UNIFORM_ARRAY_STRIDE:
      params[i] = arrayStrideOf(record);
      break;
    case GL_UNIFORM_MATRIX_STRIDE:
      params[i] = matrixStrideOf(record);
      break;
    case GL_UNIFORM_IS_ROW_MAJOR:
      params[i] = record.rowMajor && record.blockIndex != -1 ? 1 : 0;
      break;
    case GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX: {
      // This map is keyed by active index, so it is searched with the caller's index and not with
      // a record's location. A uniform without a counter buffer gives -1.
      auto found = mAtomicCounterBufferOfUniform.find(indices[i]);
      params[i] = found == mAtomicCounterBufferOfUniform.end() ? -1 : int32_t(found->second);
      break;
    }
    }
  }
  return UniformStoreResult::Ok;
}

// Bit n of stageMask stands for stage n, and the limit on stage is tested before the shift. An
// index without a record counts as not referenced.
uint32_t ProgramUniformsImpl::isActiveUniformReferencedByStage(uint32_t index, uint32_t stage) const {
  if (stage >= kStageCount)
    return 0;
  const __GLSLuniform *record = findActiveUniform(index);
  return record ? (record->stageMask >> stage) & 1u : 0;
}

uint32_t ProgramUniformsImpl::getActiveUniformMaxLength() const {
  // Every name an active index reports fits, the built-ins' included.
  uint32_t longest = 0;
  // Runs over the same combined range as findActiveUniform, and each length includes the
  // terminating zero. Without active uniforms the result is 0.
  size_t indices = mActiveUniforms.size() + mActiveBuiltIns.size();
  for (size_t index = 0; index < indices; ++index)
    if (const __GLSLuniform *record = findActiveUniform(uint32_t(index)))
      longest = std::max(longest, uint32_t(activeUniformName(*record).size() + 1));
  return longest;
}

//===----------------------------------------------------------------------===//
// Uniform blocks
//===----------------------------------------------------------------------===//

int32_t ProgramUniformsImpl::getUniformBlockParam(uint32_t index, uint32_t pname, int32_t *params,
                                                  int32_t *count) const {
  // Blocks are addressed by slot, and a slot can be empty, so the index limit alone is not enough.
  if (index >= kMaxUniformBlocks || !params || !mUniformBlocks[index])
    return UniformStoreResult::BadArgument;
  const __GLuniformBlock &block = *mUniformBlocks[index];
  // Each case below either returns or sets the stage, so -1 never reaches the shift after the
  // switch. The numbers are the bit positions in stageMask: vertex 0, tessellation control 1,
  // tessellation evaluation 2, geometry 3, fragment 4, compute 5.
  int32_t stage = -1;
  switch (pname) {
  case GL_UNIFORM_BLOCK_BINDING:
    *params = int32_t(block.binding);
    return UniformStoreResult::Ok;
  case GL_UNIFORM_BLOCK_DATA_SIZE:
    *params = int32_t(block.dataSize);
    return UniformStoreResult::Ok;
  case GL_UNIFORM_BLOCK_NAME_LENGTH:
    *params = int32_t(block.nameLength + 1);
    return UniformStoreResult::Ok;
  case GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS:
    *params = int32_t(block.activeUniformIndices.size());
    return UniformStoreResult::Ok;
  case GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES:
    writeIndices(block.activeUniformIndices, params, count);
    return UniformStoreResult::Ok;
  case GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER:
    stage = 0;
    break;
  case GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_CONTROL_SHADER:
    stage = 1;
    break;
  case GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_EVALUATION_SHADER:
    stage = 2;
    break;
  case GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER:
    stage = 3;
    break;
  case GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER:
    stage = 4;
    break;
  case GL_UNIFORM_BLOCK_REFERENCED_BY_COMPUTE_SHADER:
    stage = 5;
    break;
  default:
    return UniformStoreResult::PnameNotHandled;
  }
  *params = (block.stageMask >> stage) & 1;
  return UniformStoreResult::Ok;
}

// Unlike the active uniform names, a bufSize of 0 or less is an error here, and so is a null name.
int32_t ProgramUniformsImpl::getUniformBlockName(uint32_t index, int32_t bufSize, int32_t *length,
                                                 char *name) const {
  if (!name || index >= kMaxUniformBlocks || !mUniformBlocks[index])
    return UniformStoreResult::BadArgument;
  const std::string &blockName = mUniformBlocks[index]->name;
  int64_t size = bufSize;
  // From here size counts the terminating zero. For a five-character name, a bufSize of 5 stays 5
  // and copies 4 characters, while 6 or more becomes 6 and copies all 5.
  if (size > int64_t(blockName.size()))
    size = int64_t(blockName.size()) + 1;
  if (size <= 0)
    return UniformStoreResult::BadArgument;
  copyName(blockName, size_t(size - 1), name);
  if (length)
    *length = int32_t(size - 1);
  return UniformStoreResult::Ok;
}

uint32_t ProgramUniformsImpl::getUniformBlockMaxNameLength() const {
  uint32_t longest = 0;
  for (uint32_t b = 0; b < mUniformBlockCount; ++b)
    if (mUniformBlocks[b])
      longest = std::max(longest, mUniformBlocks[b]->nameLength);
  // Room for the terminating zero is added only when there is a name to hold, so a program without
  // blocks reports 0.
  return longest ? longest + 1 : 0;
}

uint32_t ProgramUniformsImpl::getMaxActiveBlockMembers() const {
  uint32_t most = 0;
  for (const __GLuniformBlock *block : mUniformBlocks)
    if (block)
      most = std::max(most, uint32_t(block->activeUniformIndices.size()));
  return most;
}

//===----------------------------------------------------------------------===//
// Atomic-counter buffers
//===----------------------------------------------------------------------===//

uint32_t ProgramUniformsImpl::getMaxActiveCountersPerBuffer() const {
  // Takes the maximum over the buffers' own counter counts; without buffers it stays 0.
  uint32_t most = 0;
  for (const AtomicCounterBuffer &buffer : mAtomicCounterBuffers)
    most = std::max(most, buffer.activeCounterCount);
  return most;
}

int32_t ProgramUniformsImpl::getAtomicCounterBufferParam(uint32_t bufferIndex, uint32_t pname, int32_t *params,
                                                         int32_t *count) const {
  if (bufferIndex >= mAtomicCounterBuffers.size() || !params)
    return UniformStoreResult::BadArgument;
  const AtomicCounterBuffer &buffer = mAtomicCounterBuffers[bufferIndex];
  int32_t stage = -1;
  switch (pname) {
  case GL_ATOMIC_COUNTER_BUFFER_BINDING:
    *params = buffer.binding;
    return UniformStoreResult::Ok;
  case GL_ATOMIC_COUNTER_BUFFER_DATA_SIZE:
    *params = int32_t(buffer.dataSize);
    return UniformStoreResult::Ok;
  case GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS:
    *params = int32_t(buffer.activeCounterCount);
    return UniformStoreResult::Ok;
  case GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTER_INDICES:
    writeIndices(buffer.activeUniformIndices, params, count);
    return UniformStoreResult::Ok;
  // The compute enum does not adjoin those of the other stages, so it needs its own case and
  // cannot come from the subtraction in the default branch.
  case GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER:
    stage = 5;
    break;
  default:
    // The five names from vertex to fragment are consecutive, so the difference is the stage
    // number: the geometry name gives 3. Anything outside that range must be refused before the
    // result indexes mStageAtomicBufferSets.
    if (pname < GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER ||
        pname > GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER)
      return UniformStoreResult::PnameNotHandled;
    stage = int32_t(pname - GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER);
  }
  *params = mStageAtomicBufferSets[stage].count(bufferIndex) ? 1 : 0;
  return UniformStoreResult::Ok;
}

//===----------------------------------------------------------------------===//
// Subroutines
//===----------------------------------------------------------------------===//

namespace {

// Returned by getStageSubroutineCount, which reports 0 for success and this value for failure
// instead of a UniformStoreResult.
constexpr int32_t kInvalidEnum = 0x500;

// The key of a subroutine uniform: an array's ends in "[0]".
uint32_t subroutineUniformKeyLength(const std::string &name, const SubroutineUniformName &entry) {
  // The map key of an array lacks its "[0]", so three characters are added: "modes" counts 8 when
  // it is an array and 5 when it is not.
  return uint32_t(name.size() + (entry.isArray ? 3 : 0));
}

// Copies at most bufSize - 1 characters of \p text and a zero byte.
void copyBounded(const std::string &text, int32_t bufSize, int32_t *length, char *name) {
  // bufSize must be at least 1, or the subtraction wraps. Both callers handle smaller values
  // before they come here.
  size_t copied = std::min(text.size(), size_t(bufSize) - 1);
  copyName(text, copied, name);
  if (length)
    *length = int32_t(copied);
}

} // namespace

// Prints every index, the innermost included, because each array element has a slot of its own
// here. With sizes [2][3], element 5 gives 5 / 3 = 1 and a remainder of 2, so the name ends in
// "[1][2]". A record without array sizes keeps its bare name.
std::string ProgramUniformsImpl::subroutineUniformDisplayName(const __GLSubroutineUniform &record) {
  std::string name = record.name;
  int64_t element = record.arrayElementIndex;
  for (size_t d = 0; d < record.arraySizes.size(); ++d) {
    int64_t stride = 1;
    for (size_t inner = d + 1; inner < record.arraySizes.size(); ++inner)
      stride *= record.arraySizes[inner] > 0 ? record.arraySizes[inner] : 1;
    name += "[" + std::to_string(element / stride) + "]";
    element %= stride;
  }
  return name;
}

// Resolves a name inside one stage's tables. The map gives the array's first location, the record
// in that slot gives the sizes, and the flattened index is added. With sizes [2][3] at location 4,
// "u[1]" is 4 + 3 = 7.
int32_t ProgramUniformsImpl::getSubroutineUniformLocation(uint32_t stage, const std::string &name) const {
  if (stage >= kStageCount || name.empty())
    return -1;
  const StageSubroutineTable &table = mStageSubroutines[stage];
  std::string base = name;
  ResourceIndexList list;
  if (name.back() == ']') {
    int32_t split = parseResourceName(base, list);
    if (split == ResourceNameResult::NoSubscript)
      base = name;
    else if (split != ResourceNameResult::Parsed)
      return -1;
  }
  auto found = table.uniformNames.find(base);
  if (found == table.uniformNames.end() || found->second.location < 0 ||
      size_t(found->second.location) >= table.uniformSlots.size())
    return -1;
  const __GLSubroutineUniform *record = table.uniformSlots[size_t(found->second.location)];
  if (!record)
    return -1;
  // The same rule as for uniforms: the innermost index may be left out.
  const std::vector<int32_t> &dims = record->arraySizes;
  uint64_t given = list.count;
  if (dims.size() != given && dims.size() != given + 1)
    return -1;
  int64_t element = 0;
  int64_t stride = 1;
  for (size_t k = dims.size(); k-- > 0;) {
    int64_t index = k < given ? list.get(k) : 0;
    // Every index is held against its own size before it is added, so the returned location stays
    // within the array's run of elements.
    if (index >= dims[k])
      return -1;
    element += index * stride;
    stride *= dims[k];
  }
  return int32_t(found->second.location + element);
}

// value is written only for a pname known here. An array counts once among the active subroutine
// uniforms, which come from the name map, but once per element among the locations, which come
// from the slots.
int32_t ProgramUniformsImpl::getStageSubroutineCount(uint32_t stage, uint32_t pname, int32_t *value) const {
  if (stage >= kStageCount || !value)
    return kInvalidEnum;
  const StageSubroutineTable &table = mStageSubroutines[stage];
  uint32_t longest = 0;
  switch (pname) {
  case GL_ACTIVE_SUBROUTINES:
    *value = int32_t(table.functions.size());
    return 0;
  case GL_ACTIVE_SUBROUTINE_UNIFORMS:
    *value = int32_t(table.uniformNames.size());
    return 0;
  case GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS:
    *value = int32_t(table.uniformSlots.size());
    return 0;
  case GL_ACTIVE_SUBROUTINE_MAX_LENGTH:
    // The lengths include the terminating zero, and a stage without names reports 0.
    for (const auto &entry : table.functionNames)
      longest = std::max(longest, uint32_t(entry.first.size() + 1));
    *value = int32_t(longest);
    return 0;
  case GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH:
    for (const auto &entry : table.uniformNames)
      longest = std::max(longest, subroutineUniformKeyLength(entry.first, entry.second) + 1);
    *value = int32_t(longest);
    return 0;
  default:
    return kInvalidEnum;
  }
}

int32_t ProgramUniformsImpl::getActiveSubroutineUniformParam(uint32_t stage, uint32_t index, uint32_t pname,
                                                             int32_t *params, int32_t *count) const {
  // index is a location slot. Slots can be empty, which the null test below turns into the same
  // error as an index past the end.
  if (stage >= kStageCount || index >= mStageSubroutines[stage].uniformSlots.size() || !params)
    return UniformStoreResult::BadArgument;
  const __GLSubroutineUniform *record = mStageSubroutines[stage].uniformSlots[index];
  if (!record)
    return UniformStoreResult::BadArgument;
  // A uniform without a type gets this shared empty list, so its compatible count is 0 and both
  // choices can be bound by reference without a copy.
  static const std::vector<int32_t> kNoSubroutines;
  const std::vector<int32_t> &compatible = record->type ? record->type->compatibleIndexes : kNoSubroutines;
  switch (pname) {
  case GL_UNIFORM_SIZE:
    *params = int32_t(record->elementCount());
    return UniformStoreResult::Ok;
  case GL_UNIFORM_NAME_LENGTH:
    *params = int32_t((record->arraySizes.empty() ? record->name : subroutineUniformDisplayName(*record)).size() + 1);
    return UniformStoreResult::Ok;
  case GL_NUM_COMPATIBLE_SUBROUTINES:
    *params = int32_t(compatible.size());
    return UniformStoreResult::Ok;
  case GL_COMPATIBLE_SUBROUTINES:
    // params must have room for all entries; GL_NUM_COMPATIBLE_SUBROUTINES gives that number.
    std::copy(compatible.begin(), compatible.end(), params);
    if (count)
      *count = int32_t(compatible.size());
    return UniformStoreResult::Ok;
  default:
    return UniformStoreResult::PnameNotHandled;
  }
}

int32_t ProgramUniformsImpl::getActiveSubroutineUniformName(uint32_t stage, uint32_t index, int32_t bufSize,
                                                            int32_t *length, char *name) const {
  if (stage >= kStageCount || index >= mStageSubroutines[stage].uniformSlots.size())
    return UniformStoreResult::BadArgument;
  // An empty buffer succeeds with length 0 before the record and the name pointer are looked at,
  // so a null name is accepted in this case.
  if (bufSize <= 0) {
    if (length)
      *length = 0;
    return UniformStoreResult::Ok;
  }
  const __GLSubroutineUniform *record = mStageSubroutines[stage].uniformSlots[index];
  if (!name || !record)
    return UniformStoreResult::BadArgument;
  copyBounded(subroutineUniformDisplayName(*record), bufSize, length, name);
  return UniformStoreResult::Ok;
}

int32_t ProgramUniformsImpl::getActiveSubroutineName(uint32_t stage, uint32_t index, int32_t bufSize,
                                                     int32_t *length, char *name) const {
  // Here a null name is refused even when bufSize is 0, unlike in getActiveSubroutineUniformName.
  if (stage >= kStageCount || index >= mStageSubroutines[stage].functions.size() || !name)
    return UniformStoreResult::BadArgument;
  if (bufSize <= 0) {
    if (length)
      *length = 0;
    return UniformStoreResult::Ok;
  }
  const SubroutineFunctionEntry *function = mStageSubroutines[stage].functions[index];
  if (!function)
    return UniformStoreResult::BadArgument;
  copyBounded(function->name, bufSize, length, name);
  return UniformStoreResult::Ok;
}

} // namespace qa
