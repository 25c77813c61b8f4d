// The resource properties of a linked program (glGetProgramResourceiv).
// Each interface has one table of the properties it answers, with where
// each value comes from, and the properties it lacks; a property in
// neither table is no resource property of that interface. One loop walks
// the properties asked for and writes their values until the buffer is
// full.
#include "core/glsl/ProgramInterface.h"

#include "core/context/GlConstants.h"
#include "core/glsl/ProgramInterfaceLists.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace qa {
namespace {

using namespace ProgramQueryResult;
using namespace interfaces;

/// A run of properties with one answer. Answer kLacks marks properties
/// the interface does not have; the others are each interface's own, with
/// \p pname the per-kind query the value is forwarded to where there is
/// one.
struct PropertyRow {
  // Both bounds are inclusive, so a single property has first equal to last. A run relies on the
  // numeric order of the GL constants: whatever value lies between the bounds gets this row's
  // answer too.
  uint32_t first;
  uint32_t last;
  // Holds a value of the answer enum that belongs to the same table. The function that serves the
  // table casts it back, so a row must not be moved to a table with another enum.
  uint8_t answer;
  // Stays 0 where the answer needs no forwarded query, or where the property itself tells what to
  // read, as the stage runs do.
  uint32_t pname;
};

// Zero is reserved for this in every table, which is why each answer enum below starts at 1. An
// enumerator of value 0 would make the walk answer InvalidOperation for a property the interface
// has.
constexpr uint8_t kLacks = 0;

/// Table rows: one property or a run of them that an interface lacks or
/// answers one way.
constexpr PropertyRow lacks(uint32_t first, uint32_t last) { return {first, last, kLacks, 0}; }
constexpr PropertyRow lacks(uint32_t prop) { return {prop, prop, kLacks, 0}; }
// The answer enum is a template parameter so that one helper builds the rows of every table; the
// cast keeps only its number.
template <typename Answer> constexpr PropertyRow row(uint32_t prop, Answer answer, uint32_t pname = 0) {
  return {prop, prop, uint8_t(answer), pname};
}
// A run carries no pname, so it suits answers worked out from the property asked for, such as the
// stage of a GL_REFERENCED_BY_*_SHADER. Properties that each forward to a different query need one
// row each.
template <typename Answer> constexpr PropertyRow rows(uint32_t first, uint32_t last, Answer answer) {
  return {first, last, uint8_t(answer), 0};
}

// Shared by the tables of all interfaces but the subroutine uniforms, which answer these two
// properties themselves.
constexpr PropertyRow kLacksSubroutines = lacks(GL_NUM_COMPATIBLE_SUBROUTINES, GL_COMPATIBLE_SUBROUTINES);

/// The stage (0 VS .. 5 CS) a GL_REFERENCED_BY_*_SHADER property names.
uint32_t referencedStage(uint32_t prop) { return prop - GL_REFERENCED_BY_VERTEX_SHADER; }

/// Where the values go: at most \p room of them into \p params; nothing
/// is written (or counted) without \p params.
class ValueSink {
public:
  // The room counts values, not bytes or properties. One property may take several places, or none
  // when its list is empty.
  ValueSink(int32_t* params, int32_t room) : params(params), room(room) {}

  // Without params the sink never becomes full, so the walk still checks each property asked for
  // although it writes nothing.
  bool full() const { return params && written >= room; }
  void put(int32_t value) {
    // This check is what bounds every write to the caller's buffer. A value that comes after the
    // room is used up is dropped without an error, and the count stays at what was written.
    if (params && written < room)
      params[written++] = value;
  }
  /// A property of several values: cut at the room left.
  template <typename Value> void putRun(const std::vector<Value>& values) {
    // With room 3 and a run of five values, the first three are written and the last two dropped.
    // The sink is then full, which ends the walk before the next property.
    for (const Value& value : values)
      put(int32_t(value));
  }
  // The count of values written, which becomes the caller's length. It stays 0 without params,
  // however many values were put.
  int32_t count() const { return written; }

private:
  int32_t* params;
  int32_t room;
  // Both the next free place in params and the count reported. It carries over from property to
  // property, so the values of one walk lie back to back in the order asked for.
  int32_t written = 0;
};

/// The common loop of every interface: \p value answers one property of
/// \p table into the sink, or a result that ends the walk.
template <size_t N, typename Value>
uint32_t walkProperties(const PropertyRow (&table)[N], int32_t propCount, const uint32_t* props, int32_t bufSize,
                        int32_t* length, int32_t* params, Value value) {
  // One sink serves the whole walk. The room is not negative here, since getProgramResourceiv
  // turns a negative bufSize away before any walk starts.
  ValueSink sink(params, bufSize);
  // With no properties or no room, nothing is looked up: props may then be null, and the call ends
  // with Ok and length 0.
  if (propCount > 0 && bufSize > 0) {
    if (!props)
      return InvalidValue;
    // The walk stops once the buffer is full, so later properties are not even checked. With
    // bufSize 1 and two properties, the second of them unknown, the call writes the first value
    // and returns Ok with length 1.
    for (int32_t p = 0; p < propCount && !sink.full(); ++p) {
      // The first row that covers the property wins, so the runs of a table should not overlap its
      // single rows: an earlier run would hide a later row.
      const PropertyRow* found =
          std::find_if(std::begin(table), std::end(table),
                       [prop = props[p]](const PropertyRow& r) { return prop >= r.first && prop <= r.last; });
      // The two failures differ on purpose for the caller: a property in no row is an unknown
      // enum, while one in a kLacks row is a real property asked of the wrong interface.
      if (found == std::end(table))
        return InvalidEnum;
      if (found->answer == kLacks)
        return InvalidOperation;
      // Zero counts as success here, and anything else ends the walk at once. Values put for
      // earlier properties stay in params, but length is not written on this path, so the caller
      // gets no count with an error.
      if (uint32_t result = value(*found, props[p], sink))
        return result;
    }
  }
  if (length)
    *length = sink.count();
  return Ok;
}

/// One value from a part that reports through a result.
template <typename Query> uint32_t putQueried(ValueSink& sink, Query query) {
  // The value starts at 0, so a query that succeeds without setting it still puts a defined
  // number. A failed query puts nothing, and its result is passed on to end the walk.
  int32_t value = 0;
  const uint32_t result = query(value);
  if (result == Ok)
    sink.put(value);
  return result;
}

//===----------------------------------------------------------------------===//
// Uniforms, uniform blocks and atomic-counter buffers
//===----------------------------------------------------------------------===//

enum class UniformAnswer : uint8_t { Store = 1, Referenced, Location };

// Most rows rename a resource property to the matching glGetActiveUniformsiv one, such as
// GL_ARRAY_SIZE to GL_UNIFORM_SIZE, so both entry points read the same stored data. Only the stage
// references and the location are worked out apart from that query.
constexpr PropertyRow kUniformProperties[] = {
    row(GL_NAME_LENGTH, UniformAnswer::Store, GL_UNIFORM_NAME_LENGTH),
    row(GL_TYPE, UniformAnswer::Store, GL_UNIFORM_TYPE),
    row(GL_ARRAY_SIZE, UniformAnswer::Store, GL_UNIFORM_SIZE),
    row(GL_OFFSET, UniformAnswer::Store, GL_UNIFORM_OFFSET),
    row(GL_BLOCK_INDEX, UniformAnswer::Store, GL_UNIFORM_BLOCK_INDEX),
    row(GL_ARRAY_STRIDE, UniformAnswer::Store, GL_UNIFORM_ARRAY_STRIDE),
    row(GL_MATRIX_STRIDE, UniformAnswer::Store, GL_UNIFORM_MATRIX_STRIDE),
    row(GL_IS_ROW_MAJOR, UniformAnswer::Store, GL_UNIFORM_IS_ROW_MAJOR),
    row(GL_ATOMIC_COUNTER_BUFFER_INDEX, UniformAnswer::Store, GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX),
    rows(GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER, UniformAnswer::Referenced),
    row(GL_LOCATION, UniformAnswer::Location),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_BUFFER_BINDING, GL_ACTIVE_VARIABLES),
    lacks(GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE),
    lacks(GL_LOCATION_INDEX),
};

/// Uniform indices are not checked against the active uniforms: an index
/// that names none answers 0 and location -1.
uint32_t uniformProperty(const ProgramUniformsImpl& store, uint32_t index, const PropertyRow& r, uint32_t prop,
                         ValueSink& sink) {
  switch (UniformAnswer(r.answer)) {
  case UniformAnswer::Store: {
    int32_t value = 0;
    // One uniform is asked for, so the address of index serves as a list of length 1. No result is
    // examined, which is why the value is set to 0 beforehand.
    store.getActiveUniformsParam(1, &index, r.pname, &value);
    sink.put(value);
    return Ok;
  }
  case UniformAnswer::Referenced:
    // The row's bounds keep the property between the vertex and compute constants, so the stage is
    // 0 to 5. GL_REFERENCED_BY_FRAGMENT_SHADER, for example, gives stage 4.
    sink.put(int32_t(store.isActiveUniformReferencedByStage(index, referencedStage(prop))));
    return Ok;
  case UniformAnswer::Location: {
    // The whole name, however long.
    const __GLSLuniform* record = store.findActiveUniform(index);
    // The location is found by name rather than from the index, because uniform indices and
    // uniform locations are separate numberings.
    sink.put(record ? store.getUniformLocation(ProgramUniformsImpl::activeUniformName(*record)) : -1);
    return Ok;
  }
  }
  return InvalidEnum;
}

enum class BlockAnswer : uint8_t { Store = 1, Members };

// The six stage references need a row each, since the uniform-block constants they forward to are
// not numbered in the same order as the resource properties; a run with an offset would pick the
// wrong stage.
constexpr PropertyRow kUniformBlockProperties[] = {
    row(GL_NAME_LENGTH, BlockAnswer::Store, GL_UNIFORM_BLOCK_NAME_LENGTH),
    row(GL_BUFFER_BINDING, BlockAnswer::Store, GL_UNIFORM_BLOCK_BINDING),
    row(GL_BUFFER_DATA_SIZE, BlockAnswer::Store, GL_UNIFORM_BLOCK_DATA_SIZE),
    row(GL_NUM_ACTIVE_VARIABLES, BlockAnswer::Store, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS),
    row(GL_ACTIVE_VARIABLES, BlockAnswer::Members),
    row(GL_REFERENCED_BY_VERTEX_SHADER, BlockAnswer::Store, GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER),
    row(GL_REFERENCED_BY_TESS_CONTROL_SHADER, BlockAnswer::Store, GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_CONTROL_SHADER),
    row(GL_REFERENCED_BY_TESS_EVALUATION_SHADER, BlockAnswer::Store,
        GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_EVALUATION_SHADER),
    row(GL_REFERENCED_BY_GEOMETRY_SHADER, BlockAnswer::Store, GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER),
    row(GL_REFERENCED_BY_FRAGMENT_SHADER, BlockAnswer::Store, GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER),
    row(GL_REFERENCED_BY_COMPUTE_SHADER, BlockAnswer::Store, GL_UNIFORM_BLOCK_REFERENCED_BY_COMPUTE_SHADER),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_TYPE, GL_ATOMIC_COUNTER_BUFFER_INDEX),
    lacks(GL_TOP_LEVEL_ARRAY_SIZE, GL_LOCATION_INDEX),
};

// Uses the same answers as the uniform blocks so that blockProperty can serve both. The buffers
// have no name, so GL_NAME_LENGTH falls in the lacked run and gives InvalidOperation.
constexpr PropertyRow kAtomicCounterBufferProperties[] = {
    row(GL_BUFFER_BINDING, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_BINDING),
    row(GL_BUFFER_DATA_SIZE, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_DATA_SIZE),
    row(GL_NUM_ACTIVE_VARIABLES, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS),
    row(GL_ACTIVE_VARIABLES, BlockAnswer::Members),
    row(GL_REFERENCED_BY_VERTEX_SHADER, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER),
    row(GL_REFERENCED_BY_TESS_CONTROL_SHADER, BlockAnswer::Store,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_CONTROL_SHADER),
    row(GL_REFERENCED_BY_TESS_EVALUATION_SHADER, BlockAnswer::Store,
        GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_EVALUATION_SHADER),
    row(GL_REFERENCED_BY_GEOMETRY_SHADER, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_GEOMETRY_SHADER),
    row(GL_REFERENCED_BY_FRAGMENT_SHADER, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER),
    row(GL_REFERENCED_BY_COMPUTE_SHADER, BlockAnswer::Store, GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_NAME_LENGTH, GL_ATOMIC_COUNTER_BUFFER_INDEX),
    lacks(GL_TOP_LEVEL_ARRAY_SIZE, GL_LOCATION_INDEX),
};

/// A uniform block's or atomic-counter buffer's property: \p query is the
/// store's per-kind query, \p members the block's or buffer's active
/// uniform indices (null when it has none).
template <typename Query>
uint32_t blockProperty(Query query, const std::vector<uint32_t>* members, const PropertyRow& r, ValueSink& sink) {
  if (BlockAnswer(r.answer) == BlockAnswer::Members) {
    // Null means that the index reached no block or buffer, which is an error. An existing one
    // with an empty list is not: it puts no values and the walk goes on.
    if (!members)
      return InvalidValue;
    sink.putRun(*members);
    return Ok;
  }
  return putQueried(sink, [&](int32_t& value) {
    // The query also reports a count, which is dropped: the rows that come here each yield one
    // value, and the member list takes the branch above.
    int32_t count = 0;
    return uint32_t(query(r.pname, &value, &count));
  });
}

//===----------------------------------------------------------------------===//
// Subroutines and subroutine uniforms
//===----------------------------------------------------------------------===//

enum class SubroutineAnswer : uint8_t { NameLength = 1 };

// The name length is all a subroutine has; every other known property up to GL_LOCATION_INDEX is
// lacked.
constexpr PropertyRow kSubroutineProperties[] = {
    row(GL_NAME_LENGTH, SubroutineAnswer::NameLength),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_TYPE, GL_LOCATION_INDEX),
};

uint32_t subroutineProperty(const StageSubroutineTable& table, uint32_t index, ValueSink& sink) {
  // An index beyond the table and an empty place inside it are treated alike: both answer length 0
  // with Ok, where a subroutine uniform that is not found gives InvalidValue. The 1 added for a
  // real function counts the terminator.
  const SubroutineFunctionEntry* function = index < table.functions.size() ? table.functions[index] : nullptr;
  sink.put(function ? int32_t(function->name.size() + 1) : 0);
  return Ok;
}

enum class SubroutineUniformAnswer : uint8_t { Compatible = 1, CompatibleList, NameLength, ArraySize, Location };

// The one table without kLacksSubroutines, as these two properties exist for subroutine uniforms
// alone. GL_TYPE stands in a row of its own because GL_ARRAY_SIZE, the next constant, is answered.
constexpr PropertyRow kSubroutineUniformProperties[] = {
    row(GL_NUM_COMPATIBLE_SUBROUTINES, SubroutineUniformAnswer::Compatible),
    row(GL_COMPATIBLE_SUBROUTINES, SubroutineUniformAnswer::CompatibleList),
    row(GL_NAME_LENGTH, SubroutineUniformAnswer::NameLength),
    row(GL_ARRAY_SIZE, SubroutineUniformAnswer::ArraySize),
    row(GL_LOCATION, SubroutineUniformAnswer::Location),
    lacks(GL_IS_PER_PATCH),
    lacks(GL_TYPE),
    lacks(GL_OFFSET, GL_TOP_LEVEL_ARRAY_STRIDE),
    lacks(GL_LOCATION_INDEX),
};

uint32_t subroutineUniformProperty(const ProgramUniformsImpl& store, uint32_t stage, uint32_t index,
                                   const PropertyRow& r, ValueSink& sink) {
  const StageSubroutineTable& table = store.mStageSubroutines[stage];
  // Turns the resource index into a location, as the store's query works on slots. If a
  // three-element array takes slots 0 to 2 and another uniform slot 3, resource 0 is at location 0
  // and resource 1 at location 3.
  const int32_t location = subroutineUniformLocationAt(table, index);
  if (location < 0)
    return InvalidValue;
  const uint32_t slot = uint32_t(location);
  // The slot holds a record, since the lookup returns only slots that contain the first element of
  // a uniform.
  const __GLSubroutineUniform& record = *table.uniformSlots[slot];
  const auto compatibleCount = [&](int32_t& count) {
    return uint32_t(store.getActiveSubroutineUniformParam(stage, slot, GL_NUM_COMPATIBLE_SUBROUTINES, &count, nullptr));
  };
  switch (SubroutineUniformAnswer(r.answer)) {
  case SubroutineUniformAnswer::Compatible:
    return putQueried(sink, compatibleCount);
  case SubroutineUniformAnswer::CompatibleList: {
    int32_t count = 0;
    // The count comes first because the list query below is given no capacity; the vector has to
    // be large enough before it is called.
    if (uint32_t code = compatibleCount(count))
      return code;
    // The extra element gives data() real storage to point at even when the count is 0. The resize
    // below then trims the vector to the count the second query reports, so the spare place never
    // reaches the sink.
    std::vector<int32_t> compatible(size_t(count) + 1);
    store.getActiveSubroutineUniformParam(stage, slot, GL_COMPATIBLE_SUBROUTINES, compatible.data(), &count);
    compatible.resize(size_t(count));
    sink.putRun(compatible);
    return Ok;
  }
  case SubroutineUniformAnswer::NameLength:
    // Measures the same string that the name query copies, with the element suffix and the
    // terminator. A uniform "sel" with the suffix "[0]" gives 3 + 3 + 1 = 7.
    sink.put(int32_t(subroutineUniformApiName(record).size() + 1));
    return Ok;
  case SubroutineUniformAnswer::ArraySize:
    // An array of arrays reports only its last listed size: sizes {2, 3} give 3. A uniform that is
    // no array counts as one element.
    sink.put(record.arraySizes.empty() ? 1 : record.arraySizes.back());
    return Ok;
  case SubroutineUniformAnswer::Location:
    sink.put(location);
    return Ok;
  }
  return InvalidEnum;
}

//===----------------------------------------------------------------------===//
// Transform feedback
//===----------------------------------------------------------------------===//

enum class XfbBufferAnswer : uint8_t { Binding = 1, VaryingCount, Varyings, Stride };

// The constants around GL_BUFFER_BINDING are lacked in three pieces, because the binding and the
// two active-variable properties lie between them and are answered.
constexpr PropertyRow kXfbBufferProperties[] = {
    row(GL_BUFFER_BINDING, XfbBufferAnswer::Binding),
    row(GL_NUM_ACTIVE_VARIABLES, XfbBufferAnswer::VaryingCount),
    row(GL_ACTIVE_VARIABLES, XfbBufferAnswer::Varyings),
    row(GL_TRANSFORM_FEEDBACK_BUFFER_STRIDE, XfbBufferAnswer::Stride),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_NAME_LENGTH, GL_ATOMIC_COUNTER_BUFFER_INDEX),
    lacks(GL_BUFFER_DATA_SIZE),
    lacks(GL_REFERENCED_BY_VERTEX_SHADER, GL_LOCATION_INDEX),
};

/// \p buffer counts the buffers the list uses; without a list none is.
uint32_t xfbBufferProperty(const XfbVaryingList* list, uint32_t buffer, const PropertyRow& r, ValueSink& sink) {
  // Reached only for properties the table answers: the walk has already turned away unknown and
  // lacked ones with their own results.
  if (!list)
    return InvalidOperation;
  // The three single-value queries of the list share one signature, so a member pointer picks
  // among them. Their outcome goes through programQueryResultOf, because the walk expects this
  // interface's result codes.
  const auto fromList = [&](uint32_t (XfbVaryingList::*query)(uint32_t, int32_t*) const) {
    return putQueried(sink, [&](int32_t& value) { return programQueryResultOf((list->*query)(buffer, &value)); });
  };
  switch (XfbBufferAnswer(r.answer)) {
  case XfbBufferAnswer::Binding:
    return fromList(&XfbVaryingList::getUsedBufferIndex);
  case XfbBufferAnswer::VaryingCount:
    return fromList(&XfbVaryingList::getUsedBufferVaryingCount);
  case XfbBufferAnswer::Stride:
    return fromList(&XfbVaryingList::getUsedBufferStride);
  case XfbBufferAnswer::Varyings: {
    // The query is told no capacity, so the vector is sized to kXfbMaxEntries up front and cut to
    // the reported count afterwards.
    std::vector<int32_t> varyings(kXfbMaxEntries);
    int32_t count = 0;
    if (uint32_t result = programQueryResultOf(list->getUsedBufferVaryings(buffer, varyings.data(), &count)))
      return result;
    varyings.resize(size_t(count));
    sink.putRun(varyings);
    return Ok;
  }
  }
  return InvalidEnum;
}

enum class XfbVaryingAnswer : uint8_t { NameLength = 1, Type, ArraySize, Offset, BufferIndex };

constexpr PropertyRow kXfbVaryingProperties[] = {
    row(GL_NAME_LENGTH, XfbVaryingAnswer::NameLength),
    row(GL_TYPE, XfbVaryingAnswer::Type),
    row(GL_ARRAY_SIZE, XfbVaryingAnswer::ArraySize),
    row(GL_OFFSET, XfbVaryingAnswer::Offset),
    row(GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, XfbVaryingAnswer::BufferIndex),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_BLOCK_INDEX, GL_LOCATION_INDEX),
};

/// The values of a program without captured varyings, in answer order.
constexpr int32_t kNoXfbListValues[] = {0, 1, 0, -1, -1, -1};

/// Size and type come from the captured-varying query: a whole varying
/// counts its elements (double halves as one), one element is 1, a skip
/// its components, gl_NextBuffer 0.
uint32_t xfbVaryingProperty(const XfbVaryingList* list, uint32_t index, const PropertyRow& r, ValueSink& sink) {
  if (!list) {
    // The answer's number is the position in the array: NameLength (1) gives 1, Type (2) gives 0,
    // and ArraySize, Offset and BufferIndex (3 to 5) give -1. Position 0 belongs to kLacks and is
    // not read. Reordering or extending XfbVaryingAnswer means changing the array with it.
    sink.put(kNoXfbListValues[r.answer]);
    return Ok;
  }
  switch (XfbVaryingAnswer(r.answer)) {
  case XfbVaryingAnswer::NameLength: {
    // An index past the captures names no entry, whatever the name table
    // holds there.
    const int32_t length = list->getEntryKind(index) < 0 ? 0 : int32_t(list->getNameLength(index));
    if (length <= 0)
      return InvalidValue;
    // The list's length is passed on as it is, without the 1 that subroutines and storage blocks
    // add here.
    sink.put(length);
    return Ok;
  }
  case XfbVaryingAnswer::Type:
  case XfbVaryingAnswer::ArraySize: {
    int32_t size = 0;
    uint32_t type = 0;
    // One query yields both size and type, so both properties share it and the line below picks
    // the one asked for. The name is not wanted, hence the zero buffer size and the null pointers.
    if (uint32_t result = list->getVarying(index, 0, nullptr, &size, &type, nullptr))
      return result;
    sink.put(XfbVaryingAnswer(r.answer) == XfbVaryingAnswer::Type ? int32_t(type) : size);
    return Ok;
  }
  case XfbVaryingAnswer::Offset:
    return putQueried(sink, [&](int32_t& value) { return programQueryResultOf(list->getOffset(index, &value)); });
  case XfbVaryingAnswer::BufferIndex:
    return putQueried(sink, [&](int32_t& value) { return programQueryResultOf(list->getBufferIndex(index, &value)); });
  }
  return InvalidEnum;
}

//===----------------------------------------------------------------------===//
// Inputs and outputs
//===----------------------------------------------------------------------===//

enum class StageAnswer : uint8_t {
  NameLength = 1,
  Type,
  ArraySize,
  Referenced,
  PerPatch,
  Location,
  LocationIndex,
  Component
};

// Differs from the output table in one property: GL_LOCATION_INDEX is lacked here, since only
// outputs have a blend index.
constexpr PropertyRow kInputProperties[] = {
    row(GL_NAME_LENGTH, StageAnswer::NameLength),
    row(GL_TYPE, StageAnswer::Type),
    row(GL_ARRAY_SIZE, StageAnswer::ArraySize),
    rows(GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER, StageAnswer::Referenced),
    row(GL_IS_PER_PATCH, StageAnswer::PerPatch),
    row(GL_LOCATION, StageAnswer::Location),
    row(GL_LOCATION_COMPONENT, StageAnswer::Component),
    kLacksSubroutines,
    lacks(GL_OFFSET, GL_ACTIVE_VARIABLES),
    lacks(GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE),
    lacks(GL_LOCATION_INDEX),
};

constexpr PropertyRow kOutputProperties[] = {
    row(GL_NAME_LENGTH, StageAnswer::NameLength),
    row(GL_TYPE, StageAnswer::Type),
    row(GL_ARRAY_SIZE, StageAnswer::ArraySize),
    rows(GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER, StageAnswer::Referenced),
    row(GL_IS_PER_PATCH, StageAnswer::PerPatch),
    row(GL_LOCATION, StageAnswer::Location),
    row(GL_LOCATION_INDEX, StageAnswer::LocationIndex),
    row(GL_LOCATION_COMPONENT, StageAnswer::Component),
    kLacksSubroutines,
    lacks(GL_OFFSET, GL_ACTIVE_VARIABLES),
    lacks(GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE),
};

/// Tessellation stages read and write per-vertex arrays whose size the
/// patch gives; they report the largest patch.
constexpr int32_t kImplicitPerVertexArraySize = 32;

/// The type and array size of resource \p index of an interface stage:
/// -1 for both beyond its lists or without a stage.
struct TypeAndSize {
  // The -1 defaults are themselves an answer: the functions below leave them in place for an index
  // that names nothing and still return Ok.
  int32_t type = -1;
  int32_t size = -1;
};

TypeAndSize varyingTypeAndSize(const StageLists& lists, uint32_t index) {
  const __GLshaderVarying* varying = lists.at(index);
  if (!varying)
    return {};
  const bool tessellation = lists.stageIndex == kTessControlStage || lists.stageIndex == kTessEvaluationStage;
  // The fixed size replaces the declared one for inputs only. A tessellation-control input with
  // perVertexArray 1 reports 32, while an output of that stage reports its own arrayElementCount.
  const bool implicit = lists.input && tessellation && varying->type.perVertexArray == 1;
  return {int32_t(__GLSLvariableType::getGlType(varying->type)),
          implicit ? kImplicitPerVertexArraySize : int32_t(varying->type.arrayElementCount)};
}

uint32_t attributeTypeAndSize(const ShaderMetadataImpl& vertex, uint32_t index, TypeAndSize& answer) {
  const AttributeLists lists = attributeLists(vertex);
  if (index < lists.entries.getEntryCount()) {
    uint32_t type = 0;
    // Entries of the attribute table are answered by the same query that serves glGetActiveAttrib,
    // with no room for a name. A failure is returned, and the caller then puts nothing.
    if (uint32_t result =
            uint32_t(getActiveAttribute(vertex.attributeLocations, index, 0, nullptr, &answer.size, &type, nullptr)))
      return result;
    answer.type = int32_t(type);
  } else if (lists.builtInAt(index)) {
    // The vertex built-ins follow the attributes in index order and are answered as single ints.
    // An index past both parts skips this branch and keeps the -1 defaults.
    answer = {GL_INT, 1};
  }
  return Ok;
}

TypeAndSize fragOutputTypeAndSize(const FragOutputLists& lists, uint32_t index) {
  if (index < lists.entries.getEntryCount()) {
    const __GLshaderOutput& entry = lists.entries.entries[index];
    // The size is the number of locations the output takes.
    return {int32_t(entry.glType), int32_t(entry.locationCount)};
  }
  if (const BuiltinFragmentOutput* output = lists.builtInAt(index))
    return {int32_t(output->glType), int32_t(output->arraySize)};
  // Beyond the outputs the size is 0, not the -1 that varyings and attributes report, so a caller
  // cannot test the size alone in the same way for every stage.
  return {-1, 0};
}

/// TYPE and ARRAY_SIZE of an input (or output) by the stage that lists it.
uint32_t interfaceTypeAndSize(const ProgramMetadataImpl& program, bool input, uint32_t index, TypeAndSize& answer) {
  // The choice of stage and list repeats that of onInterfaceStage, as does interfaceReferenced. A
  // change to which stage lists which resources has to reach all three, or the type would be read
  // from another index space than the name.
  const uint32_t stage = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  if (stage == kNoStage)
    return Ok;
  if (input && stage == kVertexStage)
    return attributeTypeAndSize(*program.mShadersMetadata[stage], index, answer);
  if (!input && stage == kFragmentStage)
    answer = fragOutputTypeAndSize(fragOutputLists(program), index);
  else
    answer = varyingTypeAndSize(input ? inputLists(program, stage) : outputLists(program, stage), index);
  return Ok;
}

/// GL_REFERENCED_BY_*: only the interface stage references its inputs
/// (outputs); the patch list counts for the tessellation stage that has
/// one.
int32_t interfaceReferenced(const ProgramMetadataImpl& program, bool input, uint32_t index, uint32_t stage) {
  const uint32_t own = input ? program.firstInterfaceStage() : program.lastInterfaceStage();
  // In a program of a vertex and a fragment stage, an input answers 1 only for the vertex property
  // and an output only for the fragment one. The other stages answer 0 without a look at the
  // index.
  if (own != stage)
    return 0;
  if (input && stage == kVertexStage)
    return index < attributeLists(*program.mShadersMetadata[stage]).count() ? 1 : 0;
  if (!input && stage == kFragmentStage)
    return index < fragOutputLists(program).count() ? 1 : 0;
  const StageLists lists = input ? inputLists(program, stage) : outputLists(program, stage);
  return index < (lists.lists[1] ? lists.count() : lists.regularCount()) ? 1 : 0;
}

/// GL_IS_PER_PATCH: the tessellation-evaluation stage's patch inputs, the
/// (user) tessellation-control stage's patch outputs.
int32_t interfacePerPatch(const ProgramMetadataImpl& program, bool input, uint32_t index) {
  const uint32_t stage = input ? kTessEvaluationStage : kTessControlStage;
  // This has to come before the lists are built, as inputLists and outputLists read through the
  // stage's metadata pointer. A default tessellation-control stage has no user outputs, so it
  // counts as absent for outputs.
  if (!program.mShadersMetadata[stage] || (!input && program.hasDefaultTessControl))
    return 0;
  const StageLists lists = input ? inputLists(program, stage) : outputLists(program, stage);
  // Patch varyings are numbered after the regular ones. With three regular and two patch varyings,
  // indices 3 and 4 answer 1; 0 to 2, and 5 onwards, answer 0.
  return index >= lists.regularCount() && index < lists.count() ? 1 : 0;
}

/// GL_LOCATION, GL_LOCATION_INDEX and GL_LOCATION_COMPONENT look the
/// resource up by its whole name, however long.
std::string interfaceResourceName(const ProgramMetadataImpl& program, bool input, uint32_t index) {
  // The query is generic because the stage decides between two list types, one returning its names
  // by value and the other by reference. Wrapping each in std::string gives every path the same
  // return type, which onInterfaceStage needs for its deduced one. The range check comes first
  // because nameAt requires an index below count().
  return onInterfaceStage(
      program, input,
      [index](const auto& lists) { return index < lists.count() ? std::string(lists.nameAt(index)) : std::string(); },
      [] { return std::string(); });
}

uint32_t interfaceProperty(const ProgramMetadataImpl& program, bool input, uint32_t index, const PropertyRow& r,
                           uint32_t prop, ValueSink& sink) {
  // The queries called below take the GL interface constant rather than the flag, so it is rebuilt
  // here once.
  const uint32_t programInterface = input ? GL_PROGRAM_INPUT : GL_PROGRAM_OUTPUT;
  switch (StageAnswer(r.answer)) {
  case StageAnswer::NameLength:
    return putQueried(sink, [&](int32_t& value) {
      // Overrides the 0 that putQueried starts from, so a query that succeeds without setting a
      // length reports -1.
      value = -1;
      return getProgramResourceNameLength(program, programInterface, index, value);
    });
  case StageAnswer::Type:
  case StageAnswer::ArraySize: {
    TypeAndSize answer;
    if (uint32_t result = interfaceTypeAndSize(program, input, index, answer))
      return result;
    sink.put(StageAnswer(r.answer) == StageAnswer::Type ? answer.type : answer.size);
    return Ok;
  }
  case StageAnswer::Referenced:
    sink.put(interfaceReferenced(program, input, index, referencedStage(prop)));
    return Ok;
  case StageAnswer::PerPatch:
    sink.put(interfacePerPatch(program, input, index));
    return Ok;
  case StageAnswer::Location:
    return putQueried(sink, [&](int32_t& value) {
      // The index is turned into a name and the name into a location, so this property agrees with
      // what glGetProgramResourceLocation answers for that name. The temporary string lives until
      // the call returns, which keeps its c_str() usable.
      return getProgramResourceLocation(program, programInterface, interfaceResourceName(program, input, index).c_str(),
                                        value);
    });
  case StageAnswer::LocationIndex:
    return putQueried(sink, [&](int32_t& value) {
      return getProgramResourceLocationIndex(program, programInterface,
                                             interfaceResourceName(program, input, index).c_str(), value);
    });
  case StageAnswer::Component: {
    const std::string name = interfaceResourceName(program, input, index);
    // A name the check rejects is answered with component 0 and the walk goes on. Handing it to
    // the query instead could end the walk with an error and lose the properties after it.
    if (!isNameWellFormedForQuery(name.c_str())) {
      sink.put(0);
      return Ok;
    }
    return putQueried(sink, [&](int32_t& value) {
      return getProgramResourceComponent(program, programInterface, name.c_str(), value);
    });
  }
  }
  return InvalidEnum;
}

//===----------------------------------------------------------------------===//
// Storage blocks and buffer variables
//===----------------------------------------------------------------------===//

enum class StorageBlockAnswer : uint8_t { NameLength = 1, Binding, DataSize, MemberCount, Members, Referenced };

constexpr PropertyRow kStorageBlockProperties[] = {
    row(GL_NAME_LENGTH, StorageBlockAnswer::NameLength),
    row(GL_BUFFER_BINDING, StorageBlockAnswer::Binding),
    row(GL_BUFFER_DATA_SIZE, StorageBlockAnswer::DataSize),
    row(GL_NUM_ACTIVE_VARIABLES, StorageBlockAnswer::MemberCount),
    row(GL_ACTIVE_VARIABLES, StorageBlockAnswer::Members),
    rows(GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER, StorageBlockAnswer::Referenced),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_TYPE, GL_ATOMIC_COUNTER_BUFFER_INDEX),
    lacks(GL_TOP_LEVEL_ARRAY_SIZE, GL_LOCATION_INDEX),
};

uint32_t storageBlockProperty(const __GLssboManager& blocks, uint32_t index, const PropertyRow& r, uint32_t prop,
                              ValueSink& sink) {
  // The index is already known to be below the block count, but a place in the manager can still
  // be null, as the loops over the blocks also allow for.
  const __GLstorageBlock* block = blocks.getBlock(index);
  if (!block)
    return InvalidValue;
  switch (StorageBlockAnswer(r.answer)) {
  case StorageBlockAnswer::NameLength:
    sink.put(int32_t(block->nameLength + 1));
    return Ok;
  case StorageBlockAnswer::Binding:
    // The program object answers the current binding.
    sink.put(0);
    return Ok;
  case StorageBlockAnswer::DataSize:
    sink.put(int32_t(block->dataSize));
    return Ok;
  case StorageBlockAnswer::MemberCount:
    sink.put(int32_t(block->members.size()));
    return Ok;
  case StorageBlockAnswer::Members: {
    // Members are numbered through all blocks in order. With blocks of 2, 3 and 4 members, block 2
    // starts at 5 and lists 5 to 8. These are the indices GL_BUFFER_VARIABLE takes, so this must
    // stay in step with bufferVariableAt.
    const uint32_t first = firstMemberIndex(blocks, index);
    for (uint32_t m = 0; m < block->members.size(); ++m)
      sink.put(int32_t(first + m));
    return Ok;
  }
  case StorageBlockAnswer::Referenced: {
    const uint32_t stage = referencedStage(prop);
    // A block keeps no stage flags of its own here: it counts as referenced as soon as one of its
    // members is, and a block without members answers 0.
    sink.put(std::any_of(block->members.begin(), block->members.end(),
                         [stage](const __GLbufferVariable& member) { return member.referenced[stage] != 0; })
                 ? 1
                 : 0);
    return Ok;
  }
  }
  return InvalidEnum;
}

enum class BufferVariableAnswer : uint8_t {
  NameLength = 1,
  Type,
  ArraySize,
  Offset,
  BlockIndex,
  ArrayStride,
  MatrixStride,
  RowMajor,
  Referenced,
  TopLevelSize,
  TopLevelStride
};

constexpr PropertyRow kBufferVariableProperties[] = {
    row(GL_NAME_LENGTH, BufferVariableAnswer::NameLength),
    row(GL_TYPE, BufferVariableAnswer::Type),
    row(GL_ARRAY_SIZE, BufferVariableAnswer::ArraySize),
    row(GL_OFFSET, BufferVariableAnswer::Offset),
    row(GL_BLOCK_INDEX, BufferVariableAnswer::BlockIndex),
    row(GL_ARRAY_STRIDE, BufferVariableAnswer::ArrayStride),
    row(GL_MATRIX_STRIDE, BufferVariableAnswer::MatrixStride),
    row(GL_IS_ROW_MAJOR, BufferVariableAnswer::RowMajor),
    rows(GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_COMPUTE_SHADER, BufferVariableAnswer::Referenced),
    row(GL_TOP_LEVEL_ARRAY_SIZE, BufferVariableAnswer::TopLevelSize),
    row(GL_TOP_LEVEL_ARRAY_STRIDE, BufferVariableAnswer::TopLevelStride),
    kLacksSubroutines,
    lacks(GL_IS_PER_PATCH),
    lacks(GL_ATOMIC_COUNTER_BUFFER_INDEX, GL_ACTIVE_VARIABLES),
    lacks(GL_LOCATION, GL_LOCATION_INDEX),
};

/// The columns and rows of each float and double matrix type.
struct MatrixShape {
  uint32_t glType;
  uint32_t columns;
  uint32_t rows;
};

// The first number of a matrix type is its columns and the second its rows, so GL_FLOAT_MAT2x3 has
// 2 columns of 3 components. Swapping them would give wrong strides for the non-square types only.
constexpr MatrixShape kMatrixShapes[] = {
    {GL_FLOAT_MAT2, 2, 2},    {GL_FLOAT_MAT3, 3, 3},    {GL_FLOAT_MAT4, 4, 4},    {GL_FLOAT_MAT2x3, 2, 3},
    {GL_FLOAT_MAT2x4, 2, 4},  {GL_FLOAT_MAT3x2, 3, 2},  {GL_FLOAT_MAT3x4, 3, 4},  {GL_FLOAT_MAT4x2, 4, 2},
    {GL_FLOAT_MAT4x3, 4, 3},  {GL_DOUBLE_MAT2, 2, 2},   {GL_DOUBLE_MAT3, 3, 3},   {GL_DOUBLE_MAT4, 4, 4},
    {GL_DOUBLE_MAT2x3, 2, 3}, {GL_DOUBLE_MAT2x4, 2, 4}, {GL_DOUBLE_MAT3x2, 3, 2}, {GL_DOUBLE_MAT3x4, 3, 4},
    {GL_DOUBLE_MAT4x2, 4, 2}, {GL_DOUBLE_MAT4x3, 4, 3},
};

/// Layout codes of blocks whose float matrices pack two-component
/// vectors tightly: shared, std430 and packed.
bool packsTwoComponentVectors(uint8_t layout) { return layout == 1 || layout == 3 || layout == 4; }

/// The bytes between a matrix member's columns (rows when row-major): a
/// vector of as many components as the matrix has rows (columns), padded
/// to 16 bytes for floats unless the layout packs two-component vectors,
/// and to 32 bytes for doubles of three or four components. 0 for a
/// member that is no matrix.
int32_t bufferVariableMatrixStride(const __GLbufferVariable& member) {
  const MatrixShape* shape = std::find_if(std::begin(kMatrixShapes), std::end(kMatrixShapes),
                                          [&member](const MatrixShape& m) { return m.glType == member.glType; });
  if (shape == std::end(kMatrixShapes))
    return 0;
  // A column-major GL_FLOAT_MAT2x3 steps over vectors of 3 components, so its stride is 16.
  // Row-major, the vectors have 2 components and the stride is 8 in a layout that packs them,
  // otherwise 16.
  const uint32_t components = member.rowMajor ? shape->columns : shape->rows;
  // Doubles do not depend on the layout: two of them already fill 16 bytes, and three or four take
  // 32.
  if (isDoubleGlType(member.glType))
    return components == 2 ? 16 : 32;
  return components == 2 && packsTwoComponentVectors(member.layout) ? 8 : 16;
}

uint32_t bufferVariableProperty(const __GLbufferVariable& member, const PropertyRow& r, uint32_t prop,
                                ValueSink& sink) {
  switch (BufferVariableAnswer(r.answer)) {
  case BufferVariableAnswer::NameLength:
    sink.put(int32_t(member.nameLength + 1));
    break;
  case BufferVariableAnswer::Type:
    sink.put(int32_t(member.glType));
    break;
  case BufferVariableAnswer::ArraySize:
    // A negative stored size is reported as 0; the top-level size below is treated the same way.
    sink.put(std::max(member.arraySize, 0));
    break;
  case BufferVariableAnswer::Offset:
    sink.put(int32_t(member.offset));
    break;
  case BufferVariableAnswer::BlockIndex:
    sink.put(int32_t(member.blockIndex));
    break;
  case BufferVariableAnswer::ArrayStride:
    sink.put(int32_t(member.arrayStride));
    break;
  case BufferVariableAnswer::MatrixStride:
    sink.put(bufferVariableMatrixStride(member));
    break;
  case BufferVariableAnswer::RowMajor:
    sink.put(int32_t(member.rowMajor));
    break;
  case BufferVariableAnswer::Referenced:
    // The row covers just the six stage properties, which keeps this subscript within 0 to 5.
    sink.put(int32_t(member.referenced[referencedStage(prop)]));
    break;
  case BufferVariableAnswer::TopLevelSize:
    sink.put(std::max(member.topLevelArraySize, 0));
    break;
  case BufferVariableAnswer::TopLevelStride:
    sink.put(int32_t(member.topLevelArrayStride));
    break;
  }
  // No answer can fail here, because the member was found before the walk began and each value is
  // read from it directly.
  return Ok;
}

// Null blocks add nothing, just as bufferVariableAt steps over them. The two must count alike,
// since an index below this total is taken to have a member.
uint32_t memberTotal(const __GLssboManager& blocks) {
  return overBlocks(
      blocks, [](uint32_t total, const __GLstorageBlock& block) { return total + uint32_t(block.members.size()); });
}

/// Buffer variables and storage blocks the program lacks answer 2 and
/// length 0.
uint32_t noSuchResource(int32_t* length) {
  // Unlike an error inside the walk, which leaves length untouched, this one sets it to 0.
  if (length)
    *length = 0;
  return InvalidValue;
}

} // namespace

bool isAbsentStorageResource(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index) {
  // Buffer variables are bounded by the members of all blocks together, storage blocks by the
  // number of blocks. Any other interface answers false, whatever the index.
  if (programInterface == GL_BUFFER_VARIABLE)
    return index >= memberTotal(program.mStorageBlocks);
  return programInterface == GL_SHADER_STORAGE_BLOCK && index >= program.mStorageBlocks.getBlockCount();
}

uint32_t getProgramResourceiv(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                              int32_t propCount, const uint32_t* props, int32_t bufSize, int32_t* length,
                              int32_t* params) {
  // Checked before the interface is looked at, so an unlinked program answers InvalidValue even
  // for an unknown interface. Neither length nor params is written.
  if (bufSize < 0 || !program.linked)
    return InvalidValue;
  // Binds the arguments that are the same for every interface. The table is taken by reference so
  // that it stays an array: passed by value it would decay to a pointer, and walkProperties could
  // no longer deduce its length.
  const auto walk = [&](const auto& table, auto value) {
    return walkProperties(table, propCount, props, bufSize, length, params, value);
  };
  const ProgramUniformsImpl& store = uniformStoreOf(program);
  // The subroutine interfaces come as runs of one constant per stage, so they are matched by range
  // before the switch; the position in the run selects the stage's table.
  if (int32_t stage = subroutineStage(programInterface); stage >= 0)
    return walk(kSubroutineProperties, [&](const PropertyRow&, uint32_t, ValueSink& sink) {
      return subroutineProperty(store.mStageSubroutines[stage], index, sink);
    });
  if (int32_t stage = subroutineUniformStage(programInterface); stage >= 0)
    return walk(kSubroutineUniformProperties, [&](const PropertyRow& r, uint32_t, ValueSink& sink) {
      return subroutineUniformProperty(store, uint32_t(stage), index, r, sink);
    });
  switch (programInterface) {
  case GL_UNIFORM:
    return walk(kUniformProperties, [&](const PropertyRow& r, uint32_t prop, ValueSink& sink) {
      return uniformProperty(store, index, r, prop, sink);
    });
  case GL_UNIFORM_BLOCK: {
    // The bound protects the array read, and a null block only affects GL_ACTIVE_VARIABLES. The
    // other properties pass the index to the store, whose result decides.
    const __GLuniformBlock* block = index < kMaxUniformBlocks ? store.mUniformBlocks[index] : nullptr;
    return walk(kUniformBlockProperties, [&](const PropertyRow& r, uint32_t, ValueSink& sink) {
      return blockProperty([&](uint32_t pname, int32_t* value,
                               int32_t* count) { return store.getUniformBlockParam(index, pname, value, count); },
                           block ? &block->activeUniformIndices : nullptr, r, sink);
    });
  }
  case GL_ATOMIC_COUNTER_BUFFER: {
    const auto& buffers = store.mAtomicCounterBuffers;
    // The pointer refers to the store's own vector, so the list is not copied; it is used only
    // while this walk runs.
    const std::vector<uint32_t>* members = index < buffers.size() ? &buffers[index].activeUniformIndices : nullptr;
    return walk(kAtomicCounterBufferProperties, [&](const PropertyRow& r, uint32_t, ValueSink& sink) {
      return blockProperty(
          [&](uint32_t pname, int32_t* value, int32_t* count) {
            return store.getAtomicCounterBufferParam(index, pname, value, count);
          },
          members, r, sink);
    });
  }
  case GL_TRANSFORM_FEEDBACK_BUFFER:
    return walk(kXfbBufferProperties, [&](const PropertyRow& r, uint32_t, ValueSink& sink) {
      return xfbBufferProperty(program.xfbVaryings, index, r, sink);
    });
  case GL_TRANSFORM_FEEDBACK_VARYING:
    return walk(kXfbVaryingProperties, [&](const PropertyRow& r, uint32_t, ValueSink& sink) {
      return xfbVaryingProperty(program.xfbVaryings, index, r, sink);
    });
  case GL_PROGRAM_INPUT:
    if (propCount == 0)
      return InvalidValue;
    [[fallthrough]];
  case GL_PROGRAM_OUTPUT: {
    const bool input = programInterface == GL_PROGRAM_INPUT;
    const auto value = [&](const PropertyRow& r, uint32_t prop, ValueSink& sink) {
      return interfaceProperty(program, input, index, r, prop, sink);
    };
    // The two tables have different lengths and so different types, which is why the choice is
    // made between two calls and not between two tables.
    return input ? walk(kInputProperties, value) : walk(kOutputProperties, value);
  }
  case GL_BUFFER_VARIABLE: {
    // The resource is checked before any property, so an absent one gives InvalidValue even when
    // the property is unknown or bufSize is 0.
    if (isAbsentStorageResource(program, programInterface, index))
      return noSuchResource(length);
    // The lookup cannot return null here, because the check above has just shown the index to be
    // below the total of the same blocks. Dropping or moving that check would make this
    // dereference invalid.
    const __GLbufferVariable& member = *bufferVariableAt(program.mStorageBlocks, index);
    return walk(kBufferVariableProperties, [&](const PropertyRow& r, uint32_t prop, ValueSink& sink) {
      return bufferVariableProperty(member, r, prop, sink);
    });
  }
  case GL_SHADER_STORAGE_BLOCK:
    if (isAbsentStorageResource(program, programInterface, index))
      return noSuchResource(length);
    return walk(kStorageBlockProperties, [&](const PropertyRow& r, uint32_t prop, ValueSink& sink) {
      return storageBlockProperty(program.mStorageBlocks, index, r, prop, sink);
    });
  default:
    return InvalidEnum;
  }
}

} // namespace qa
