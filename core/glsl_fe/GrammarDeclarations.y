/*===- core/glsl_fe/GrammarDeclarations.y - Declaration rules (interim) ---===//
//
// The declaration, type and qualifier rules, appended to the rules of
// Grammar.y when the build assembles the grammar. This interim set covers
// what a translation unit of functions and simple variables needs: function
// prototypes and definitions with parameters, variable declarator lists with
// initializers, the scalar, vector and matrix type keywords and the
// "const" qualifier. The complete rules (structures, blocks, arrays,
// samplers, images, layouts and every qualifier) replace this file; the
// nonterminal names and values used by Grammar.y stay the same:
// declaration, function_prototype, fully_specified_type and initializer.
//
//===----------------------------------------------------------------------===*/

declaration
    : function_prototype SEMICOLON {
        $$.value.node = context->handleFunctionPrototype($1.value);
      }
    | init_declarator_list SEMICOLON {
        $$.value.node = $1.value.node;
      }
    ;

function_prototype
    : function_declarator RIGHT_PAREN
    ;

function_declarator
    : function_header
    | function_header_with_parameters
    ;

function_header_with_parameters
    : function_header parameter_declaration {
        context->appendFunctionParameter($$.value, $2.token, $2.type);
      }
    | function_header_with_parameters COMMA parameter_declaration {
        context->appendFunctionParameter($$.value, $3.token, $3.type);
      }
    ;

function_header
    : fully_specified_type IDENTIFIER LEFT_PAREN {
        context->beginFunctionHeader($$.value, $1.type, $2.token);
      }
    ;

parameter_declaration
    : fully_specified_type IDENTIFIER {
        $$.type = $1.type;
        $$.token = $2.token;
      }
    | fully_specified_type {
        $$.token.literal.string = nullptr;
      }
    ;

init_declarator_list
    : single_declaration
    | init_declarator_list COMMA IDENTIFIER {
        TreeNode *declared = context->declareVariable($3.token, $1.type, nullptr);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER EQUAL initializer {
        TreeNode *declared = context->declareVariable($3.token, $1.type, $5.value.node);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    ;

single_declaration
    : fully_specified_type {
        $$.value.node = nullptr;
      }
    | fully_specified_type IDENTIFIER {
        $$.value.node = context->declareVariable($2.token, $1.type, nullptr);
      }
    | fully_specified_type IDENTIFIER EQUAL initializer {
        $$.value.node = context->declareVariable($2.token, $1.type, $4.value.node);
      }
    ;

fully_specified_type
    : type_specifier
    | type_qualifier type_specifier {
        $$.type = context->applyStorageQualifier($1.qualifier, $2.type);
      }
    ;

type_qualifier
    : CONST {
        $$.qualifier.qualifiers = TypeQualifiers();
        $$.qualifier.qualifiers.storageKeyword = uint8_t(StorageKeyword::Const);
        $$.qualifier.location = $1.token.location;
      }
    ;

type_specifier
    : basic_type_specifier {
        $$.type.type = context->makeSpecifiedType($1.value.specifier);
        $$.type.location = $1.value.specifier.location;
      }
    ;

basic_type_specifier
    : VOID   { context->setSpecifier($$.value, $1.token, BasicType::Void, 1, 1); }
    | FLOAT  { context->setSpecifier($$.value, $1.token, BasicType::Float, 1, 1); }
    | INT    { context->setSpecifier($$.value, $1.token, BasicType::Int, 1, 1); }
    | UINT   { context->setSpecifier($$.value, $1.token, BasicType::Uint, 1, 1); }
    | BOOL   { context->setSpecifier($$.value, $1.token, BasicType::Bool, 1, 1); }
    | DOUBLE { context->setSpecifier($$.value, $1.token, BasicType::Double, 1, 1); }
    | VEC2   { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 1); }
    | VEC3   { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 1); }
    | VEC4   { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 1); }
    | BVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Bool, 2, 1); }
    | BVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Bool, 3, 1); }
    | BVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Bool, 4, 1); }
    | IVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Int, 2, 1); }
    | IVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Int, 3, 1); }
    | IVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Int, 4, 1); }
    | UVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Uint, 2, 1); }
    | UVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Uint, 3, 1); }
    | UVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Uint, 4, 1); }
    | DVEC2  { context->setSpecifier($$.value, $1.token, BasicType::Double, 2, 1); }
    | DVEC3  { context->setSpecifier($$.value, $1.token, BasicType::Double, 3, 1); }
    | DVEC4  { context->setSpecifier($$.value, $1.token, BasicType::Double, 4, 1); }
    | MAT2   { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 2); }
    | MAT3   { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 3); }
    | MAT4   { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 4); }
    | MAT2X2 { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 2); }
    | MAT3X3 { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 3); }
    | MAT4X4 { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 4); }
    | MAT2X3 { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 2); }
    | MAT2X4 { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 2); }
    | MAT3X2 { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 3); }
    | MAT3X4 { context->setSpecifier($$.value, $1.token, BasicType::Float, 4, 3); }
    | MAT4X2 { context->setSpecifier($$.value, $1.token, BasicType::Float, 2, 4); }
    | MAT4X3 { context->setSpecifier($$.value, $1.token, BasicType::Float, 3, 4); }
    ;

initializer
    : assignment_expression
    ;
