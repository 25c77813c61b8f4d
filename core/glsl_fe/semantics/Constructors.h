//===- core/glsl_fe/semantics/Constructors.h - Constructor checks and folding -===//
//
// A constructor call such as vec3(...), mat2(...), S(...) or float[3](...)
// goes through these steps: the constructed type picks the constructor
// operator; the arguments are checked against the type (count, shape, amount
// of data, argument types) and unsized array constructors get their sizes;
// each argument is converted to the constructed element or member type; and
// a constructor whose arguments are all constants is folded into one flat
// constant array (scalars broadcast, matrices filled on the diagonal or
// taken from smaller and larger matrices, arguments concatenated).
//
// The operations that report take the ParseContext whose diagnostics,
// builder and version state they use; none of them stops the parse.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_SEMANTICS_CONSTRUCTORS_H
#define QA_CORE_GLSL_FE_SEMANTICS_CONSTRUCTORS_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

class AggregateNode;
class ConstantNode;
class FunctionSymbol;
class GlslType;
class ParseContext;
class SymbolTable;
class TreeNode;
struct CallRecord;
struct ConstantUnion;

/// True when a value of basic type \p from may initialize an element of
/// \p to: equal types; float from int or uint; uint from int; double from
/// float, int or uint. Never from or to bool.
bool isImplicitlyConvertibleBasic(BasicType from, BasicType to);

/// Inserts \p size in front of \p type's array sizes, creating the size
/// list in the current pool when the type has none. False when memory is
/// short.
bool addOuterArraySize(GlslType &type, int32_t size);

/// The constructor operator of \p type by its basic type and shape. A type
/// that cannot be constructed is reported ("cannot construct this type")
/// and becomes float, with OpConstructFloat.
uint16_t chooseConstructorOperator(ParseContext &context, GlslType &type, const SourceLocation &location);

/// Starts the call record of a constructor of \p type: a FunctionSymbol
/// with an empty name, a copy of the type (precision
/// cleared) as its return type, the chosen constructor operator and an
/// empty parameter list. An array type needs GL_3DL_array_objects (reported
/// when missing; the call goes on). The record's constructed type is the
/// symbol's return type; its callee is cleared.
void beginConstructorCall(ParseContext &context, CallRecord &call, const GlslType &type,
                          const SourceLocation &location);

/// The scalar constructor that converts one argument of constructor \p op
/// (201..238); 0 for other operators.
uint16_t getConstructorElementOperator(uint16_t op);

/// Checks a constructor call: 1 when an error was reported, 0 when the
/// constructor may be built. \p arguments is the single argument or the
/// aggregate of them; \p constructor's parameters hold the argument types.
/// May make the constructed type Const and size its unsized array
/// dimensions.
int checkConstructor(ParseContext &context, const SourceLocation &location, TreeNode *arguments,
                     FunctionSymbol &constructor);

/// Converts one constructor argument to the element type of \p op (201 to
/// 238). Inside an argument list the converted node is returned; otherwise
/// a node of the constructed type itself or the aggregate of \p op. Null
/// after an error report.
TreeNode *convertConstructorArgument(ParseContext &context, const GlslType &type, uint16_t op, TreeNode *argument,
                                     const SourceLocation &location, bool isPartOfList);

/// Converts argument number \p number of a structure constructor to the
/// member's type; reports and returns the argument unconverted when that
/// fails.
TreeNode *convertStructArgument(ParseContext &context, TreeNode *argument, const GlslType &memberType,
                                int32_t number, const SourceLocation &location, bool isPartOfList);

/// Fills \p output (one entry per component of \p target, tags 0) from the
/// constant operands of constructor \p aggregate. True when the fold failed
/// (a message has been written to \p log); false for a null aggregate.
bool foldConstantConstructor(const SourceLocation &location, AggregateNode *aggregate, ConstantUnion *output,
                             uint16_t op, SymbolTable *symbolTable, const GlslType &target, bool singleArgument,
                             InfoLog *log);

/// Types \p aggregate with \p type and, when it is a constructor of
/// constants only, folds it into a constant node; null otherwise.
ConstantNode *foldConstantConstructor(ParseContext &context, AggregateNode *aggregate, const GlslType &type);

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_CONSTRUCTORS_H
