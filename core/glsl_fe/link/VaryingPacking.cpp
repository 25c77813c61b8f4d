//===- core/glsl_fe/link/VaryingPacking.cpp - Output varying packing -----===//
//
// A stage's outputs get their VEIs from the component packer, or from the
// register manager's own grid when some output asks for an explicit
// component or the outputs face another program; then they are published in
// the stage's varying list, which the next stage matches its inputs against.
// The first stage of a separable program places its inputs on the same grid.
//
// The grid never lets a record leave its 32 rows: an explicit location near
// the top of the int range, a run of components past the last row or an
// array longer than the free rows fails the packing instead.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/VaryingPacker.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <algorithm>

namespace qa {

namespace {

constexpr const char kCategory[] = "VRM";
constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_regmanager";
constexpr const char kNotEnoughSpace[] = "Not enough space for defined varyings.";
constexpr const char kConflict[] = "Conflicting location/component/type/interpolation specified for two varyings.";
constexpr const char kNoPosition[] = "Vertex shader does not write to gl_Position.";

// The count is 64-bit so that the bounds checks against it are done in wide arithmetic, where a
// cell number computed from a large location does not wrap.
constexpr int64_t kGridCells = int64_t(kVaryingGridRows) * 4;
constexpr uint8_t kUserUsage = 1;
constexpr uint8_t kPositionUsage = 2;
constexpr uint8_t kFrontColourUsage = 10;
constexpr uint8_t kBackColourUsage = 11;
constexpr uint8_t kFrontSecondaryUsage = 12;
constexpr uint8_t kBackSecondaryUsage = 13;
constexpr RegisterId kFirstOutputId = 145;
/// GLSL 1.30, the last version whose vertex shaders must write position.
constexpr int32_t kLastPositionRequiredVersion = 2;
constexpr uint32_t kVertexProcessingBits = 0xFu;

/// Built-ins the stage produces itself, which take no grid cells.
bool isGeneratedOnGrid(uint8_t usage, uint32_t stage) {
  // A record this accepts is passed over before its start row is looked up, so it neither takes
  // cells nor changes where the next built-in begins its search.
  switch (usage) {
  case 14:
    return stage == 1 || stage == 3;
  case 17:
  case 25:
  case 26:
    return true;
  case 20:
    return stage >= 1 && stage <= 4;
  case 21:
    return stage == 2;
  case 22:
    return stage == 1 || stage == 2;
  default:
    return usage >= 27 && usage <= 31 && stage == 5;
  }
}

/// Built-ins placed from the row their predecessor in the pass started at.
bool keepsPreviousStartRow(uint8_t usage) {
  return usage == 14 || usage == 20 || usage == 21 || usage == 22 || (usage >= 27 && usage <= 31);
}

// The result is only where the search begins, not a reserved row: usage 18 starts at row 5 and
// moves further down when that row is taken.
uint32_t startRowFor(uint8_t usage) {
  switch (usage) {
  case 7:
    return 2;
  case 9:
    return 1;
  case 18:
    return 5;
  case 19:
    return 6;
  default:
    return 0;
  }
}

// Cells are numbered row by row, so cell 22 is row 5, component 2. There is no bounds check here;
// callers keep the number inside the grid.
const VaryingRecord *cellAt(const VaryingGrid &grid, int64_t cell) { return grid[cell / 4][cell % 4]; }

bool cellsFree(const VaryingGrid &grid, int64_t first, int64_t count) {
  // This test must come before the loop, which would otherwise index past the grid. A run that
  // leaves the grid is reported as taken, so callers need no separate case for it.
  if (first < 0 || first + count > kGridCells)
    return false;
  for (int64_t cell = first; cell < first + count; ++cell)
    if (cellAt(grid, cell))
      return false;
  return true;
}

// Growing fills the new entries with 0 and keeps the existing ones, so indices may be written in
// any order.
void setVei(VaryingRecord &record, uint64_t index, uint32_t vei) {
  if (index >= record.veis.size())
    record.veis.resize(size_t(index) + 1, 0);
  record.veis[size_t(index)] = vei;
}

/// An input's stored name as the previous stage publishes it.
std::string outputNameOf(const std::string &name) {
  // "_I;colour" becomes "_O;colour"; a name without the prefix is returned unchanged.
  return name.compare(0, 3, "_I;") == 0 ? "_O;" + name.substr(3) : name;
}

void report(ObjectInfoLog *infoLog, int32_t line, const char *message) {
  if (infoLog)
    infoLog->appendLine(kCategory, kSourceFile, line, message);
}

} // namespace

// Runs one pass over the records, taking those whose kind (user or built-in) and explicit location
// match the two flags. The grid and the running total carry over from pass to pass. The grid
// stores pointers into the record vector, so that vector must not be resized while the grid is in
// use. A failure returns at once and leaves the records placed so far as they are.
int32_t GlslRegManager::placeRange(std::vector<VaryingRecord> &records, uint32_t stage, bool userPass,
                                   bool explicitPass, VaryingGrid &grid, uint32_t &total, uint32_t budget,
                                   bool countPosition) {
  // Declared outside the loop so that a built-in without a start row of its own inherits the one
  // last looked up, which is where that search began and not where it ended. In a user pass it
  // stays 0.
  uint32_t startRow = 0;
  for (VaryingRecord &record : records) {
    if (!userPass && isGeneratedOnGrid(record.usage, stage))
      continue;
    const __GLSLvariableType &type = record.variableType;
    if ((record.usage == kUserUsage) != userPass || (type.location >= 0) != explicitPass)
      continue;
    if (!userPass && !keepsPreviousStartRow(record.usage))
      startRow = startRowFor(record.usage);

    const bool isDouble = type.baseTypeCode == BaseTypeCode::DoubleHalves;
    const uint64_t rows = type.rows;
    const uint64_t columns = type.columns;
    uint64_t elements = uint64_t(type.arrayElementCount) * type.outerElementCount;
    // For this base type the element count is halved and the cells per column are doubled. A
    // column of 2 rows needs 4 cells and fits one grid row; a column of 3 needs 6 and spreads over
    // two, which makes the width 2.
    if (isDouble)
      elements /= 2;
    const uint64_t components = isDouble ? 2 * rows : rows;
    const uint64_t width = isDouble && components >= 5 ? 2 : 1;
    const int64_t firstComponent = type.component >= 0 ? type.component : 0;

    int64_t row = startRow;
    for (uint64_t element = 0; element < elements; ++element)
      for (uint64_t column = 0; column < columns; ++column) {
        // Columns are numbered through the whole array: with 3 columns, column 1 of element 2 is 2
        // * 3 + 1 = 7.
        const uint64_t x = element * columns + column;
        if (explicitPass) {
          row = int64_t(type.location) + int64_t(width * x);
          // The last grid row the column touches must start below the budget. With a budget of
          // 128, width 1 and row 31 this gives 124 and passes, while row 32 gives 128 and fails.
          if ((row + int64_t(width)) * 4 - 4 >= int64_t(budget))
            return kRegLinkError;
          const int64_t first = row * 4 + firstComponent;
          if (!cellsFree(grid, first, int64_t(components)))
            return kRegLinkError;
          // Explicitly located records may share a row without overlapping, but must then agree on
          // interpolation. Two components at location 3 and one more at location 3, component 2
          // use separate cells, yet the second record's scan of cells 12 to 15 meets the first.
          // The comparison is made with the first occupied cell found.
          const int64_t lastRow = (first + int64_t(components) - 1) / 4;
          for (int64_t cell = row * 4; cell < (lastRow + 1) * 4; ++cell) {
            const VaryingRecord *other = cellAt(grid, cell);
            if (other) {
              if (other->variableType.interpolation != type.interpolation)
                return kRegLinkError;
              break;
            }
          }
        } else {
          // Cells past the last row count as taken.
          const uint64_t remaining = std::min<uint64_t>(elements - element, uint64_t(kGridCells) + 1);
          // Whole rows are requested for everything still to be placed, which keeps an array or
          // matrix in consecutive rows. Three columns of width 1 first look for 12 free cells; if
          // those start at row 2, the next column finds row 2 taken by its own record and asks for
          // 8 cells from row 3. Even a single component needs an entirely free row here.
          const int64_t needed = int64_t((columns - column) * remaining * width * 4);
          int64_t found = -1;
          for (int64_t r = row; r < int64_t(kVaryingGridRows) && found < 0; ++r)
            if (cellsFree(grid, r * 4, needed))
              found = r;
          // A component offset can push the run past the end although the rows themselves were
          // free: row 31, component 2 and 3 components end at cell 129.
          if (found < 0 || found * 4 + firstComponent + int64_t(components) > kGridCells)
            return kPackOutOfSpace;
          row = found;
        }
        for (int64_t cell = row * 4 + firstComponent; cell < row * 4 + firstComponent + int64_t(components); ++cell)
          grid[cell / 4][cell % 4] = &record;
        const uint32_t vei = makeVei(uint32_t(firstComponent), uint32_t(row), 0);
        if (width == 1) {
          setVei(record, x, vei);
        } else {
          // A column of width 2 publishes two VEIs, the second at component 0 of the following
          // row, so column x owns entries 2x and 2x + 1.
          setVei(record, 2 * x, vei);
          setVei(record, 2 * x + 1, makeVei(0, uint32_t(row) + 1, 0));
        }
      }
    record.veiAssigned = 1;
    // An uncounted position still occupies its cells; it is only left out of the budget.
    if (record.usage == kPositionUsage && !countPosition)
      continue;
    // The budget is charged in components, not in the rows held: 4 elements of one 3-row column
    // add 12, although they take four rows.
    uint64_t counted = type.arrayElementCount >= 2 ? type.arrayElementCount
                       : type.outerElementCount ? type.outerElementCount
                                                : 1;
    uint64_t sum = uint64_t(total) + counted * columns * rows;
    // The comparison is made on the 64-bit sum, before it is narrowed into the total.
    if (sum > budget)
      return kPackOutOfSpace;
    total = uint32_t(sum);
  }
  return kRegOk;
}

// On success the total receives a VEI naming the first completely empty row, not the component
// count; on failure it is left untouched.
int32_t GlslRegManager::packVaryingRange(std::vector<VaryingRecord> &records, uint32_t &total, uint32_t stage) {
  VaryingGrid grid = {};
  const uint32_t budget = stage <= 5 ? 128 : 64;
  const bool countPosition = stage != 0 && stage != 5;
  uint32_t components = 0;
  // Explicit locations go first because they cannot move. User records without a location then
  // fill free rows, and built-ins without one take what remains.
  const bool passes[3][2] = {{true, true}, {true, false}, {false, false}};
  for (const bool *pass : passes)
    if (int32_t result = placeRange(records, stage, pass[0], pass[1], grid, components, budget, countPosition))
      return result;
  uint32_t usedRows = 0;
  while (usedRows < kVaryingGridRows &&
         std::any_of(grid[usedRows], grid[usedRows] + 4, [](const VaryingRecord *cell) { return cell != nullptr; }))
    ++usedRows;
  total = makeVei(0, usedRows, 0);
  return kRegOk;
}

int32_t GlslRegManager::packOutputVaryings() {
  const uint32_t stage = getStage();
  uint32_t total = 0;
  int32_t result;
  // Only a component above 0 selects the grid; an explicit component 0 alone does not.
  bool explicitComponent = std::any_of(outputVariables.begin(), outputVariables.end(),
                                       [](const VaryingRecord &record) { return record.variableType.component > 0; });
  if (explicitComponent || lastSeparableStage) {
    result = packVaryingRange(outputVariables, total, stage);
  } else {
    VaryingPacker ownPacker;
    VaryingPacker &packer = varyingPacker ? *varyingPacker : ownPacker;
    VaryingCursor first{kFirstOutputId, 0, &outputVariables};
    VaryingRange range{kFirstOutputId, uint32_t(outputVariables.size())};
    result = packVaryingComponents(packer, first, range, total, int32_t(stage), false, false,
                                   esStage && versionCode == 11);
  }
  if (result == kPackOutOfSpace)
    report(infoLog, __LINE__, kNotEnoughSpace);
  else if (result == kRegLinkError)
    report(infoLog, __LINE__, kConflict);
  // Every failure becomes the same link error for the caller; the log lines above are what tell
  // lack of space from a conflict.
  if (result != kRegOk)
    return kRegLinkError;

  // Only the last vertex-processing stage folds the back colours into the
  // front colours' entries: the fragment stage reads them as one varying.
  const uint32_t stageBit = 1u << stage;
  // The stage must be present itself, with no higher vertex-processing bit set. With stages 0, 2
  // and 5 (mask 0x25), stage 2 is last because only bit 3 is tested above it, while stage 0 is not
  // because bit 2 is set.
  const bool last = (stageMask & stageBit & kVertexProcessingBits) &&
                    !(stageMask & kVertexProcessingBits & ~((stageBit << 1) - 1));
  if (ownVaryingList)
    ownVaryingList->clear();
  // These flags follow record order: a front colour counts as seen only if its record comes before
  // the back colour's.
  bool frontSeen = false, frontSecondarySeen = false, positionWritten = false;
  for (const VaryingRecord &record : outputVariables) {
    if (!record.veiAssigned)
      return kRegLinkError;
    positionWritten |= record.usage == kPositionUsage;
    if (!ownVaryingList)
      continue;
    const bool back = last && (record.usage == kBackColourUsage || record.usage == kBackSecondaryUsage);
    // A back colour is published at index 1, leaving index 0 to the front colour.
    for (uint32_t i = 0; i < record.veis.size(); ++i)
      ownVaryingList->addVarying(record.name, record.variableType, back ? 1 : i, record.veis[i], record.usage,
                                 record.stream, last);
    if (!last || record.veis.empty())
      continue;
    frontSeen |= record.usage == kFrontColourUsage;
    frontSecondarySeen |= record.usage == kFrontSecondaryUsage;
    // A back colour without its front colour stands for both.
    if ((record.usage == kBackColourUsage && !frontSeen) ||
        (record.usage == kBackSecondaryUsage && !frontSecondarySeen))
      ownVaryingList->addVarying(record.name, record.variableType, 0, record.veis[0], record.usage, record.stream,
                                 true);
  }
  if (ownVaryingList) {
    ownVaryingList->nextRegister = getVeiSlot(total);
    ownVaryingList->nextComponent = getVeiComponent(total);
  }
  // This check runs after publishing, so the varying list is already filled when it fails the
  // link.
  if (stage == 0 && !positionWritten && versionCode <= kLastPositionRequiredVersion) {
    report(infoLog, __LINE__, kNoPosition);
    return kRegLinkError;
  }
  return kRegOk;
}

int32_t GlslRegManager::packFirstStageInputs() {
  uint32_t total = 0;
  if (int32_t result = packVaryingRange(inputVariables, total, getStage())) {
    if (result == kPackOutOfSpace)
      report(infoLog, __LINE__, kNotEnoughSpace);
    return kRegLinkError;
  }
  if (!inputVaryingList)
    return kRegOk;
  inputVaryingList->clear();
  for (const VaryingRecord &record : inputVariables) {
    // Built-ins the grid passes over may have no VEI; here they are left out of the list, whereas
    // an unassigned output fails the link.
    if (!record.veiAssigned)
      continue;
    // User inputs are listed under output names so that the list reads like one written by a
    // preceding stage; built-in names stay as they are.
    const std::string name = record.usage == kUserUsage ? outputNameOf(record.name) : record.name;
    for (uint32_t i = 0; i < record.veis.size(); ++i)
      inputVaryingList->addVarying(name, record.variableType, i, record.veis[i], record.usage, record.stream, false);
  }
  inputVaryingList->nextRegister = getVeiSlot(total);
  inputVaryingList->nextComponent = getVeiComponent(total);
  return kRegOk;
}

} // namespace qa
