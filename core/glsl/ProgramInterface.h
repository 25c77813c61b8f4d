// The program-interface queries of a linked program: how many resources
// each interface lists, the longest name and the largest lists they hold,
// and the name and index of each resource. They read what the link left in
// the program's metadata: the uniform store, the first interface stage's
// inputs, the last interface stage's outputs, the storage blocks, the
// subroutine tables and the transform-feedback varyings.
//
// Every query answers a ProgramQueryResult; the GL entry points turn it into
// their GL error with programQueryError. A query that fails writes nothing
// beyond the initial value it documents (resource properties keep the
// values before the failing one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

class ProgramMetadataImpl;

namespace ProgramQueryResult {
constexpr uint32_t Ok = 0;
constexpr uint32_t InvalidEnum = 1;
constexpr uint32_t InvalidValue = 2;
constexpr uint32_t InvalidOperation = 3;
} // namespace ProgramQueryResult

/// The GL error a result stands for; 0 for none (results 0, 5 and 13 on).
uint32_t programQueryError(uint32_t result);
/// The result a GL error of a part that reports GL errors stands for: 0
/// for none, 10 for an error without a result of its own.
uint32_t programQueryResultOf(uint32_t glError);

/// False for a name no interface could list: one holding a blank, tab or
/// newline, or whose first "[" is followed by neither a digit 1 to 9 nor
/// "0]".
bool isNameWellFormedForQuery(const char* name);

/// "[i][j]..." of element \p element of an array of \p dims (outermost
/// first), the innermost index always 0: a resource names an array of
/// arrays by its first innermost element.
std::string appendArrayElementSuffix(const std::vector<int32_t>& dims, int64_t element);

/// glGetProgramInterfaceiv: \p value starts at 0 and stays 0 (result 0) for
/// a program that is not linked. 1 for an unknown interface or a pname
/// outside the four the query answers, 3 for a pname the interface lacks.
uint32_t getProgramInterfaceiv(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t pname,
                               int32_t& value);

/// glGetProgramResourceName: 2 for a negative \p bufSize, a program that
/// is not linked or an index the interface does not list, 1 for an
/// interface without names. Subroutine uniforms are numbered once each in
/// location order, an array by its first element, whatever locations it
/// takes. The name is cut to bufSize - 1 bytes and
/// terminated; \p length (when given) receives the bytes copied.
uint32_t getProgramResourceName(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                                int32_t bufSize, int32_t* length, char* name);

/// glGetProgramResourceIndex: \p index starts at -1 and stays so (result
/// 0) for a program that is not linked or a name nothing lists; 1 for an
/// interface without indices, 2 for a malformed name.
uint32_t getProgramResourceIndex(const ProgramMetadataImpl& program, uint32_t programInterface, const char* name,
                                 int32_t& index);

/// glGetProgramResourceLocation: \p location starts at -1 and stays so
/// (result 0) for a program that is not linked or a malformed name, ahead
/// of the interface check; 1 for an interface without locations. Inputs of
/// a vertex stage and outputs of a fragment stage answer from their
/// placement; varyings of other stages answer their declared location plus
/// the element named; 2 without an interface stage.
uint32_t getProgramResourceLocation(const ProgramMetadataImpl& program, uint32_t programInterface, const char* name,
                                    int32_t& location);

/// glGetProgramResourceLocationIndex: \p index starts at -1. 2 for a
/// malformed name, 1 for an interface other than GL_PROGRAM_OUTPUT, 3 for
/// a program without an interface stage; a last stage other than the
/// fragment stage answers -1. The program's fragment-output map keeps no
/// blend index: every output it lists answers index 0.
uint32_t getProgramResourceLocationIndex(const ProgramMetadataImpl& program, uint32_t programInterface,
                                         const char* name, int32_t& index);

/// GL_LOCATION_COMPONENT of an input (GL_PROGRAM_INPUT) or output
/// (GL_PROGRAM_OUTPUT) named \p name: \p component starts at 0 and stays 0
/// for a name the interface stage does not list or a varying declared
/// without a component. 2 without an interface stage, 1 for another
/// interface.
uint32_t getProgramResourceComponent(const ProgramMetadataImpl& program, uint32_t programInterface,
                                     const char* name, int32_t& component);

/// GL_NAME_LENGTH of input or output \p index: its resource name's length
/// + 1; -1 beyond the varyings and fragment outputs, while an index beyond
/// the vertex attributes leaves \p value as it was. 3 without an interface
/// stage, 1 for another interface.
uint32_t getProgramResourceNameLength(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                                      int32_t& value);

/// glGetProgramResourceiv: the values of \p propCount properties of
/// resource \p index, in order, into \p params (when given), at most
/// \p bufSize of them; a property of several values (GL_ACTIVE_VARIABLES,
/// GL_COMPATIBLE_SUBROUTINES) is cut at the room left. \p length (when
/// given) receives the count written once every property is answered. 2
/// for a negative \p bufSize, a program that is not linked, no property
/// of an input, a null \p props with properties to read, a storage block
/// or buffer variable the program lacks (length 0 then); 1 for an unknown
/// interface or a property that is no resource property, 3 for one the
/// interface lacks: these stop at that property, keep the values before
/// it and leave \p length alone. Indices of uniforms, inputs and outputs
/// are not checked: one that names nothing answers 0 or -1.
/// GL_BUFFER_BINDING of a storage block answers 0 and of a uniform block
/// the link's binding: the program object knows the current ones.
uint32_t getProgramResourceiv(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                              int32_t propCount, const uint32_t* props, int32_t bufSize, int32_t* length,
                              int32_t* params);

/// True for a GL_SHADER_STORAGE_BLOCK or GL_BUFFER_VARIABLE index at or past
/// the program's blocks or members: glGetProgramResourceiv answers it with a
/// length of 0 besides its GL_INVALID_VALUE.
bool isAbsentStorageResource(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index);

} // namespace qa
