// The integer vertex format lookup over the rows of IntegerVertexFormats.def.
#include "core/draw/IntegerVertexFormat.h"

#include "core/resources/VertexFetchFormat.h"
#include "hw/Workarounds.h"

namespace qa {
namespace {

// Position i of rows and codes belongs to i + 1 components. The two arrays must stay parallel,
// because vertexSurfaceFormatCode finds a row in one and returns the same position of the other.
struct TypeRows {
  GLenum type;
  uint32_t rows[4];
  uint16_t codes[4];
};

struct PackedRow {
  GLenum type;
  uint32_t row;
  uint16_t code;
  uint32_t conversion;
};

constexpr TypeRows kTypeRows[] = {
#define VERTEX_TYPE_ROWS(Type, Rows, Codes) {Type, Rows, Codes},
#include "core/draw/IntegerVertexFormats.def"
};

constexpr PackedRow kPackedRows[] = {
#define VERTEX_PACKED_ROW(Type, Row, Code, Conversion) {Type, Row, Code, Conversion},
#include "core/draw/IntegerVertexFormats.def"
};

const TypeRows* findTypeRows(GLenum type) {
  for (const TypeRows& entry : kTypeRows)
    if (entry.type == type)
      return &entry;
  return nullptr;
}

} // namespace

uint32_t integerVertexFormatIndex(const WaTable* workarounds, GLenum type, uint32_t components,
                                  VertexConversionRecord& conversion) {
  // Packed types are matched first and by type alone, so the component range check below does not
  // apply to them.
  for (const PackedRow& entry : kPackedRows)
    if (entry.type == type) {
      if (entry.conversion)
        conversion.conversionCode = entry.conversion;
      return entry.row;
    }
  const TypeRows* entry = findTypeRows(type);
  if (!entry || components < 1 || components > 4)
    return 0;
  const uint32_t column = components - 1;
  // Without a 16.16 fixed-point fetch the data come in as 32-bit values
  // through the float row and the vertex program converts them.
  if (type == GL_FIXED && hasWorkaround(workarounds, Workaround::FixedPointVertexFetch)) {
    // With three components, column is 2: the record gets code 19 and the result is the third
    // GL_FLOAT row.
    conversion.conversionCode = kFixedAsFloatConversion[column];
    // The result is dereferenced directly, so the table must keep its GL_FLOAT entry.
    return findTypeRows(GL_FLOAT)->rows[column];
  }
  return entry->rows[column];
}

uint16_t vertexSurfaceFormatCode(uint32_t row) {
  // The first match wins: a row listed under several types yields the code of the earliest entry.
  for (const TypeRows& entry : kTypeRows)
    for (uint32_t column = 0; column < 4; ++column)
      if (entry.rows[column] == row)
        return entry.codes[column];
  for (const PackedRow& entry : kPackedRows)
    if (entry.row == row)
      return entry.code;
  return 0;
}

} // namespace qa
