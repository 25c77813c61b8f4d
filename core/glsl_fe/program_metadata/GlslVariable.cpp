//===- core/glsl_fe/program_metadata/GlslVariable.cpp - The uniform record ---===//
#include "core/glsl_fe/program_metadata/GlslVariable.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/U32VectorStream.h"

#include <cstring>

namespace qa {
namespace {

void writeU32(BinaryWriteStream &stream, uint32_t value) { stream.write(&value, sizeof value); }

/// Takes the zero-terminated name at the stream's position, looking no
/// further than the end of the input.
bool readName(BinaryReadStream &stream, std::string &name) {
  const uint8_t *start = stream.getPosition();
  uint64_t remaining = stream.getRemaining();
  const void *end = remaining ? std::memchr(start, 0, size_t(remaining)) : nullptr;
  if (!end) {
    stream.setError(BinaryStreamError::Malformed);
    return false;
  }
  size_t length = size_t(static_cast<const uint8_t *>(end) - start);
  name.assign(reinterpret_cast<const char *>(start), length);
  stream.skip(length + 1);
  return stream.ok();
}

} // namespace

void GlslVariable::copyFrom(const GlslVariable &source) {
  if (this == &source)
    return;
  __GLSLvariableType::copy(variableType, source.variableType);
  category = source.category;
  indirectlyIndexed = source.indirectlyIndexed;
  used = source.used;
  name = source.name;
  locations = source.locations;
  elementVeis = source.elementVeis;
  stateGroups = source.stateGroups;
  glType = source.glType;
  nextElement = source.nextElement;
}

void GlslVariable::destroy(GlslVariable &record) {
  std::vector<uint32_t>().swap(record.locations);
  std::vector<uint32_t>().swap(record.elementVeis);
  std::vector<uint32_t>().swap(record.stateGroups);
  std::string().swap(record.name);
  freeDimensionList(record.variableType.ownDimensions);
  freeDimensionList(record.variableType.outerDimensions);
}

void GlslVariable::write(BinaryWriteStream &stream) const {
  variableType.write(stream);
  stream.write(&category, 1);
  stream.write(&indirectlyIndexed, 1);
  stream.write(&used, 1);
  stream.write(name.c_str(), name.size() + 1);
  writeU32Vector(locations, stream);
  writeU32Vector(elementVeis, stream);
  writeU32Vector(stateGroups, stream);
  writeU32(stream, glType);
  writeU32(stream, nextElement);
}

bool GlslVariable::read(BinaryReadStream &stream) {
  if (!variableType.read(stream))
    return false;
  stream.read(&category, 1);
  stream.read(&indirectlyIndexed, 1);
  stream.read(&used, 1);
  if (!stream.ok() || !readName(stream, name))
    return false;
  if (!readU32VectorFromStream(stream, locations) || !readU32VectorFromStream(stream, elementVeis) ||
      !readU32VectorFromStream(stream, stateGroups))
    return false;
  stream.read(&glType, sizeof glType);
  stream.read(&nextElement, sizeof nextElement);
  return stream.ok();
}

} // namespace qa
