/*===- core/glsl_fe/parser/GrammarDeclarations.y - Declaration rules -----------===//
//
// The declaration, type, structure, initializer and qualifier rules,
// appended to the rules of Grammar.y when the build assembles the grammar.
// Their actions are the operations of DeclarationActions.h and the
// ParseContext. The nonterminals used by Grammar.y are declaration,
// function_prototype, fully_specified_type and initializer.
//
//===----------------------------------------------------------------------===*/

/*===-------------------------------------------------------------------===*/
/* Declarations                                                              */
/*===-------------------------------------------------------------------===*/

declaration
    : function_prototype SEMICOLON {
        checkPrototypeDeclaration(*context, $1.value);
        $$.value.node = context->handleFunctionPrototype($1.value);
      }
    | init_declarator_list SEMICOLON {
        $$.value.node = $1.value.node;
        context->getBuilder()->makeSequence($$.value.node);
      }
    | invariant_declarator_list SEMICOLON {
        if (!context->checkGlobalScope($1.value.location, "invariant"))
          $$.value.node = nullptr;
      }
    | precise_declarator_list SEMICOLON {
        $$.value.node = nullptr;
      }
    | precision_declaration SEMICOLON {
        $$.value.node = nullptr;
      }
    | qualifier_declaration SEMICOLON {
        if (context->pendingFragCoordLayout)
          context->getDiagnostics().error($1.qualifier.location, "gl_FragCoord redeclaration required", "layout", "");
        $$.value.node = nullptr;
      }
    | block_structure SEMICOLON {
        context->declareInterfaceBlock($1.type.type, $1.token, nullptr, nullptr);
        $$.value.node = nullptr;
      }
    | block_structure IDENTIFIER SEMICOLON {
        context->declareInterfaceBlock($1.type.type, $1.token, &$2.token, nullptr);
        $$.value.node = nullptr;
      }
    | block_structure IDENTIFIER array_specifier SEMICOLON {
        context->declareInterfaceBlock($1.type.type, $1.token, &$2.token, &$3.value.arraySizes);
        $$.value.node = nullptr;
      }
    ;

block_structure
    : type_qualifier IDENTIFIER LEFT_BRACE begin_block_members block_member_list RIGHT_BRACE {
        TypeList *members = $5.type.type ? $5.type.type->members : nullptr;
        $$.type.type = context->declareBlockType($1.qualifier, $2.token, members);
        $$.type.location = $2.token.location;
        $$.token = $2.token;
        context->inInterfaceBlock = 0;
      }
    ;

begin_block_members
    : %empty { context->inInterfaceBlock = 1; }
    ;

invariant_declarator_list
    : invariant_first_declarator
    | invariant_declarator_list COMMA invariant_name {
        context->makeInvariantVaryingQualifier($$, $3.value.node);
      }
    ;

invariant_first_declarator
    : INVARIANT invariant_name {
        $$.value.location = $1.token.location;
        context->makeInvariantVaryingQualifier($$, $2.value.node);
      }
    ;

invariant_name
    : IDENTIFIER {
        $$.value.location = $1.token.location;
        $$.value.node = context->handleInvariantRedeclaration($1.token);
      }
    ;

precise_declarator_list
    : PRECISE precise_name {
        $$.value.location = $1.token.location;
        $$.value.node = nullptr;
        context->notePrecise($1.token.location);
      }
    | precise_declarator_list COMMA precise_name
    ;

precise_name
    : IDENTIFIER {
        context->checkPreciseRedeclaration($1.token);
      }
    ;

precision_declaration
    : PRECISION precision_qualifier basic_type_specifier {
        if (context->checkPrecisionStatement($3.value.specifier.location, $3.value.specifier))
          declareDefaultPrecision(*context, $2.value.precision, $3.value.specifier);
      }
    ;

qualifier_declaration
    : type_qualifier {
        context->handleGlobalLayout($1.qualifier.location, $$.qualifier);
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Functions                                                                 */
/*===-------------------------------------------------------------------===*/

function_prototype
    : function_declarator RIGHT_PAREN
    ;

function_declarator
    : function_header
    | function_header_with_parameters
    ;

function_header_with_parameters
    : function_header parameter_declaration {
        context->addFirstParameter($$.value, $1.value, $2);
      }
    | function_header_with_parameters COMMA parameter_declaration {
        context->addNextParameter($$.value, $1.value, $3, $2.token.location);
      }
    ;

function_header
    : fully_specified_type IDENTIFIER LEFT_PAREN {
        context->handleFunctionHeader($$.value, $1.type, $2.token);
        $$.value.subroutineTypes = nullptr;
        $$.value.isSubroutineImplementation = 0;
      }
    | subroutine_function_header
    | layout_qualifier subroutine_function_header {
        $$.value = $2.value;
        if (FunctionSymbol *function = $$.value.call.function)
          function->subroutineIndex = $1.qualifier.qualifiers.index;
      }
    | SUBROUTINE fully_specified_type IDENTIFIER LEFT_PAREN {
        context->handleSubroutineHeader($$.value, $4.token.location, nullptr, $2.type, $3.token);
      }
    ;

subroutine_function_header
    : SUBROUTINE LEFT_PAREN subroutine_type_list RIGHT_PAREN fully_specified_type IDENTIFIER LEFT_PAREN {
        context->handleSubroutineHeader($$.value, $2.token.location, $3.value.subroutineTypes, $5.type, $6.token);
      }
    ;

subroutine_type_list
    : TYPE_NAME {
        $$.value.subroutineTypes = context->appendCanonicalType(nullptr, $1.token.symbol);
      }
    | subroutine_type_list COMMA TYPE_NAME {
        $$.value.subroutineTypes = context->appendCanonicalType($1.value.subroutineTypes, $3.token.symbol);
      }
    ;

parameter_declaration
    : fully_specified_type IDENTIFIER array_specifier {
        context->declareParameter($1.type.location, $1.type, &$2.token, &$3.value, $$);
      }
    | fully_specified_type IDENTIFIER {
        context->declareParameter($1.type.location, $1.type, &$2.token, nullptr, $$);
      }
    | fully_specified_type {
        context->declareParameter($1.type.location, $1.type, nullptr, nullptr, $$);
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Declarator lists                                                          */
/*===-------------------------------------------------------------------===*/

init_declarator_list
    : single_declaration {
        if ($$.type.type)
          context->checkTypePrecision(*$$.type.type);
      }
    | init_declarator_list COMMA IDENTIFIER {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, nullptr, nullptr, true);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER array_specifier {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, &$4.value, nullptr, true);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER array_specifier EQUAL initializer {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, &$4.value, $6.value.node, true);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    | init_declarator_list COMMA IDENTIFIER EQUAL initializer {
        TreeNode *declared = declareQualifiedVariable(*context, $3.token, $1.type, nullptr, $5.value.node, true);
        $$.value.node = context->growAggregate($1.value.node, declared, $3.token.location);
      }
    ;

single_declaration
    : fully_specified_type {
        context->handleQualifierOnlyDeclaration($$.value, $1.type);
      }
    | fully_specified_type IDENTIFIER {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, nullptr, nullptr);
      }
    | fully_specified_type IDENTIFIER array_specifier {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, &$3.value, nullptr);
      }
    | fully_specified_type IDENTIFIER array_specifier EQUAL initializer {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, &$3.value, $5.value.node);
      }
    | fully_specified_type IDENTIFIER EQUAL initializer {
        $$.value.node = declareQualifiedVariable(*context, $2.token, $1.type, nullptr, $4.value.node);
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Types                                                                     */
/*===-------------------------------------------------------------------===*/

fully_specified_type
    : type_qualifier type_specifier {
        $$.type.type = context->applyQualifier($2.type.location, $1.qualifier, $2.type.type);
        $$.type.location = $2.type.location;
      }
    | type_specifier {
        if ($$.type.type)
          $$.type.type->qualifiers.precision = 0;
      }
    ;

type_specifier
    : type_specifier_nonarray
    | type_specifier_nonarray array_specifier {
        $$.type = applyArraySizes($1.type, $2.value);
        if (GlslType *type = $$.type.type)
          context->checkArrayDeclaration($2.value.location, type->nameInfo && type->nameInfo->typeName ?
                                         type->nameInfo->typeName->c_str() : nullptr, *type);
      }
    ;

type_specifier_nonarray
    : struct_specifier {
        applyScopeStorage(*context, $$.type);
      }
    | basic_type_specifier {
        $$.type = makeSpecifiedType(*context, $1.value.specifier);
        context->checkDeclarationQualifiers($$.type.location, $$.type.type, nullptr);
      }
    ;

array_specifier
    : LEFT_BRACKET RIGHT_BRACKET {
        $$.value.arraySizes.sizes = nullptr;
        appendArraySize(*context, $$.value, nullptr, $1.token.location);
      }
    | LEFT_BRACKET constant_expression RIGHT_BRACKET {
        $$.value.arraySizes.sizes = nullptr;
        appendArraySize(*context, $$.value, $2.value.node, $1.token.location);
      }
    | array_specifier LEFT_BRACKET RIGHT_BRACKET {
        appendArraySize(*context, $$.value, nullptr, $2.token.location);
      }
    | array_specifier LEFT_BRACKET constant_expression RIGHT_BRACKET {
        appendArraySize(*context, $$.value, $3.value.node, $2.token.location);
      }
    ;

member_type_specifier
    : basic_type_specifier {
        $$.type = makeSpecifiedType(*context, $1.value.specifier);
      }
    | struct_specifier {
        checkEmbeddedStructure(*context, $1.type.location);
        applyScopeStorage(*context, $$.type);
      }
    | basic_type_specifier array_specifier {
        context->addArrayTypeSpecifier($$.type, $1.value.specifier, $2.value);
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Structures and block members                                              */
/*===-------------------------------------------------------------------===*/

struct_specifier
    : STRUCT IDENTIFIER LEFT_BRACE begin_struct_named struct_declaration_list RIGHT_BRACE {
        $$.type = $5.type;
        finishStructure(*context, $$.type, $1.token.location, &$2.token, false);
      }
    | STRUCT LEFT_BRACE begin_struct_anonymous struct_declaration_list RIGHT_BRACE {
        $$.type = $4.type;
        finishStructure(*context, $$.type, $1.token.location, nullptr, false);
      }
    | STRUCT TYPE_NAME LEFT_BRACE begin_struct_type_name struct_declaration_list RIGHT_BRACE {
        $$.type = $5.type;
        finishStructure(*context, $$.type, $1.token.location, &$2.token, true);
      }
    ;

begin_struct_named
    : %empty { context->beginStructDeclaration($-2.token.location); }
    ;

begin_struct_anonymous
    : %empty { context->beginStructDeclaration($-1.token.location); }
    ;

begin_struct_type_name
    : %empty { context->beginStructDeclaration($-2.token.location); }
    ;

block_member_list
    : struct_declaration
    | block_member_list struct_declaration {
        context->appendBlockMembers($$.type, $2.type);
      }
    ;

struct_declaration_list
    : struct_declaration
    | struct_declaration_list struct_declaration {
        context->addStructMembers($$.type, $2.type);
      }
    ;

struct_member_type
    : type_qualifier member_type_specifier {
        $$.type = qualifyMemberType(*context, $1.qualifier, $2.type);
      }
    | member_type_specifier {
        if ($$.type.type)
          $$.type.type->qualifiers.precision = 0;
      }
    ;

struct_declaration
    : struct_member_type struct_declarator_list SEMICOLON {
        $$.type = $2.type;
      }
    | struct_member_type SEMICOLON {
        beginStructure($$.type, $1.type.location);
      }
    ;

/* The member type is the struct_member_type just below the list ($0). */
struct_declarator_list
    : struct_declarator {
        beginStructure($$.type, $0.type.location);
        addStructureMember(*context, $$.type, $0.type, $1.token, $1.value.arraySizes.sizes ? &$1.value : nullptr);
      }
    | struct_declarator_list COMMA struct_declarator {
        addStructureMember(*context, $$.type, $0.type, $3.token, $3.value.arraySizes.sizes ? &$3.value : nullptr);
      }
    ;

struct_declarator
    : IDENTIFIER {
        $$.value.arraySizes.sizes = nullptr;
      }
    | IDENTIFIER array_specifier {
        $$.token = $1.token;
        $$.value = $2.value;
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Initializers                                                              */
/*===-------------------------------------------------------------------===*/

initializer
    : assignment_expression
    | LEFT_BRACE initializer_list RIGHT_BRACE {
        $$.value.node = beginInitializerList(*context, $2.value.node);
      }
    | LEFT_BRACE initializer_list COMMA RIGHT_BRACE {
        $$.value.node = beginInitializerList(*context, $2.value.node);
      }
    ;

initializer_list
    : initializer
    | initializer_list COMMA initializer {
        $$.value.node = appendInitializer(*context, $1.value.node, $3.value.node, $2.token.location);
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Qualifiers                                                                */
/*===-------------------------------------------------------------------===*/

type_qualifier
    : single_type_qualifier
    | type_qualifier single_type_qualifier {
        context->mergeTypeQualifiers($1.qualifier.location, $$.qualifier.qualifiers, $2.qualifier.location,
                                     $2.qualifier.qualifiers);
      }
    ;

single_type_qualifier
    : invariant_qualifier
    | interpolation_qualifier
    | interface_qualifier
    | precise_qualifier
    | storage_qualifier
    | memory_qualifier
    | precision_qualifier {
        makePrecisionQualifier($$.qualifier, $1.value.location, $1.value.precision);
      }
    | layout_qualifier
    ;

invariant_qualifier
    : INVARIANT { makeInvariantQualifier($$.qualifier, $1.token); }
    ;

precise_qualifier
    : PRECISE { context->makePreciseQualifier($$.qualifier, $1.token.location); }
    ;

interpolation_qualifier
    : SMOOTH        { makeInterpolationQualifier($$.qualifier, $1.token, Interpolation::Smooth); }
    | FLAT          { makeInterpolationQualifier($$.qualifier, $1.token, Interpolation::Flat); }
    | NOPERSPECTIVE { makeInterpolationQualifier($$.qualifier, $1.token, Interpolation::NoPerspective); }
    ;

storage_qualifier
    : CONST              { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Const); }
    | ATTRIBUTE          { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Attribute); }
    | SUBROUTINE_UNIFORM { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::SubroutineUniform); }
    | UNIFORM            { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Uniform); }
    | BUFFER             { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Buffer); }
    | SHARED             { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Shared); }
    | INTERMEDIATE_ZAREL { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Intermediate); }
    ;

interface_qualifier
    : IN             { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::In); }
    | OUT            { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Out); }
    | INOUT          { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::InOut); }
    | VARYING        { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Varying); }
    | VARYING_OUT    { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::VaryingOut); }
    | CENTROID       { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Centroid); }
    | PATCH          { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Patch); }
    | SAMPLE         { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Sample); }
    | FRAGMENT_ZAREL { makeStorageWord(*context, $$.qualifier, $1.token, StorageWord::Fragment); }
    ;

memory_qualifier
    : COHERENT  { makeMemoryQualifier($$.qualifier, $1.token, MemoryCoherent); }
    | VOLATILE  { makeMemoryQualifier($$.qualifier, $1.token, MemoryVolatile); }
    | RESTRICT  { makeMemoryQualifier($$.qualifier, $1.token, MemoryRestrict); }
    | READONLY  { makeMemoryQualifier($$.qualifier, $1.token, MemoryReadOnly); }
    | WRITEONLY { makeMemoryQualifier($$.qualifier, $1.token, MemoryWriteOnly); }
    ;

precision_qualifier
    : HIGH_PRECISION   { $$.value.precision = uint8_t(Precision::High); $$.value.location = $1.token.location; }
    | MEDIUM_PRECISION { $$.value.precision = uint8_t(Precision::Medium); $$.value.location = $1.token.location; }
    | LOW_PRECISION    { $$.value.precision = uint8_t(Precision::Low); $$.value.location = $1.token.location; }
    ;

layout_qualifier
    : LAYOUT LEFT_PAREN layout_qualifier_id_list RIGHT_PAREN {
        $$.qualifier = $3.qualifier;
      }
    ;

layout_qualifier_id_list
    : layout_qualifier_id
    | layout_qualifier_id_list COMMA layout_qualifier_id {
        context->mergeLayoutQualifiers($1.qualifier.location, $$.qualifier.qualifiers, $3.qualifier.location,
                                       $3.qualifier.qualifiers);
      }
    ;

layout_qualifier_id
    : image_format_qualifier
    | STD140                     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Std140); }
    | LAYOUT_SHARED              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Shared); }
    | PACKED                     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Packed); }
    | STD430                     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Std430); }
    | ROW_MAJOR                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::RowMajor); }
    | COLUMN_MAJOR               { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::ColumnMajor); }
    | ORIGIN_UPPER_LEFT          { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::OriginUpperLeft); }
    | PIXEL_CENTER_INTEGER       { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PixelCenterInteger); }
    | POINTS                     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Points); }
    | LINES                      { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Lines); }
    | LINES_ADJACENCY            { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::LinesAdjacency); }
    | TRIANGLES_ADJACENCY        { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::TrianglesAdjacency); }
    | LINE_STRIP                 { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::LineStrip); }
    | TRIANGLE_STRIP             { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::TriangleStrip); }
    | TRIANGLES                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Triangles); }
    | QUADS                      { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Quads); }
    | ISOLINES                   { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Isolines); }
    | EQUAL_SPACING              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::EqualSpacing); }
    | FRACTIONAL_EVEN_SPACING    { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::FractionalEvenSpacing); }
    | FRACTIONAL_ODD_SPACING     { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::FractionalOddSpacing); }
    | CW                         { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Cw); }
    | CCW                        { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Ccw); }
    | POINT_MODE                 { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PointMode); }
    | DEPTH_ANY                  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthAny); }
    | DEPTH_UNCHANGED            { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthUnchanged); }
    | DEPTH_GREATER              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthGreater); }
    | DEPTH_LESS                 { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::DepthLess); }
    | INNER_COVERAGE             { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::InnerCoverage); }
    | POST_DEPTH_COVERAGE        { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PostDepthCoverage); }
    | BINDLESS_SAMPLER           { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::BindlessSampler); }
    | BINDLESS_IMAGE             { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::BindlessImage); }
    | BOUND_SAMPLER              { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::BoundSampler); }
    | BOUND_IMAGE                { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::BoundImage); }
    | EARLY_FRAGMENT_TESTS       { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::EarlyFragmentTests); }
    | PIXEL_INTERLOCK_ORDERED    { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PixelInterlockOrdered); }
    | PIXEL_INTERLOCK_UNORDERED  { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::PixelInterlockUnordered); }
    | SAMPLE_INTERLOCK_ORDERED   { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::SampleInterlockOrdered); }
    | SAMPLE_INTERLOCK_UNORDERED { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::SampleInterlockUnordered); }
    | YUV                        { makeLayoutWord(*context, $$.qualifier, $1.token, LayoutWord::Yuv); }
    | BLEND_SUPPORT_MULTIPLY       { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0001); }
    | BLEND_SUPPORT_SCREEN         { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0002); }
    | BLEND_SUPPORT_OVERLAY        { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0004); }
    | BLEND_SUPPORT_DARKEN         { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0008); }
    | BLEND_SUPPORT_LIGHTEN        { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0010); }
    | BLEND_SUPPORT_COLORDODGE     { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0020); }
    | BLEND_SUPPORT_COLORBURN      { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0040); }
    | BLEND_SUPPORT_HARDLIGHT      { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0080); }
    | BLEND_SUPPORT_SOFTLIGHT      { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0100); }
    | BLEND_SUPPORT_DIFFERENCE     { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0200); }
    | BLEND_SUPPORT_EXCLUSION      { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0400); }
    | BLEND_SUPPORT_HSL_HUE        { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x0800); }
    | BLEND_SUPPORT_HSL_SATURATION { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x1000); }
    | BLEND_SUPPORT_HSL_COLOR      { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x2000); }
    | BLEND_SUPPORT_HSL_LUMINOSITY { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0x4000); }
    | BLEND_SUPPORT_ALL_EQUATIONS  { context->makeBlendSupportQualifier($$.qualifier, $1.token.location, 0xFFFF); }
    | MAX_VERTICES EQUAL constant_expression { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::MaxVertices, $3.value.node); }
    | STREAM EQUAL constant_expression       { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Stream, $3.value.node); }
    | INVOCATIONS EQUAL constant_expression  { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Invocations, $3.value.node); }
    | VERTICES EQUAL constant_expression     { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Vertices, $3.value.node); }
    | SET EQUAL constant_expression          { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Set, $3.value.node); }
    | BINDING EQUAL constant_expression      { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Binding, $3.value.node); }
    | OFFSET EQUAL constant_expression       { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Offset, $3.value.node); }
    | LOCAL_SIZE_X EQUAL constant_expression { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::LocalSizeX, $3.value.node); }
    | LOCAL_SIZE_Y EQUAL constant_expression { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::LocalSizeY, $3.value.node); }
    | LOCAL_SIZE_Z EQUAL constant_expression { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::LocalSizeZ, $3.value.node); }
    | LOCATION EQUAL constant_expression     { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Location, $3.value.node); }
    | INDEX EQUAL constant_expression        { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Index, $3.value.node); }
    | COMPONENT EQUAL constant_expression    { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Component, $3.value.node); }
    | ALIGN EQUAL constant_expression        { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::Align, $3.value.node); }
    | XFB_BUFFER EQUAL constant_expression   { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::XfbBuffer, $3.value.node); }
    | XFB_STRIDE EQUAL constant_expression   { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::XfbStride, $3.value.node); }
    | XFB_OFFSET EQUAL constant_expression   { makeLayoutValue(*context, $$.qualifier, $1.token, LayoutValueWord::XfbOffset, $3.value.node); }
    ;

image_format_qualifier
    : RGBA32F { makeImageFormatLayout($$.qualifier, $1.token, "rgba32f"); }
    | RGBA16F { makeImageFormatLayout($$.qualifier, $1.token, "rgba16f"); }
    | RG32F { makeImageFormatLayout($$.qualifier, $1.token, "rg32f"); }
    | RG16F { makeImageFormatLayout($$.qualifier, $1.token, "rg16f"); }
    | R11F_G11F_B10F { makeImageFormatLayout($$.qualifier, $1.token, "r11f_g11f_b10f"); }
    | R32F { makeImageFormatLayout($$.qualifier, $1.token, "r32f"); }
    | R16F { makeImageFormatLayout($$.qualifier, $1.token, "r16f"); }
    | RGBA16 { makeImageFormatLayout($$.qualifier, $1.token, "rgba16"); }
    | RGB10_A2 { makeImageFormatLayout($$.qualifier, $1.token, "rgb10_a2"); }
    | RGBA8 { makeImageFormatLayout($$.qualifier, $1.token, "rgba8"); }
    | RG16 { makeImageFormatLayout($$.qualifier, $1.token, "rg16"); }
    | RG8 { makeImageFormatLayout($$.qualifier, $1.token, "rg8"); }
    | R16 { makeImageFormatLayout($$.qualifier, $1.token, "r16"); }
    | R8 { makeImageFormatLayout($$.qualifier, $1.token, "r8"); }
    | RGBA16_SNORM { makeImageFormatLayout($$.qualifier, $1.token, "rgba16_snorm"); }
    | RGBA8_SNORM { makeImageFormatLayout($$.qualifier, $1.token, "rgba8_snorm"); }
    | RG16_SNORM { makeImageFormatLayout($$.qualifier, $1.token, "rg16_snorm"); }
    | RG8_SNORM { makeImageFormatLayout($$.qualifier, $1.token, "rg8_snorm"); }
    | R16_SNORM { makeImageFormatLayout($$.qualifier, $1.token, "r16_snorm"); }
    | R8_SNORM { makeImageFormatLayout($$.qualifier, $1.token, "r8_snorm"); }
    | RGBA32I { makeImageFormatLayout($$.qualifier, $1.token, "rgba32i"); }
    | RGBA16I { makeImageFormatLayout($$.qualifier, $1.token, "rgba16i"); }
    | RGBA8I { makeImageFormatLayout($$.qualifier, $1.token, "rgba8i"); }
    | RG32I { makeImageFormatLayout($$.qualifier, $1.token, "rg32i"); }
    | RG16I { makeImageFormatLayout($$.qualifier, $1.token, "rg16i"); }
    | RG8I { makeImageFormatLayout($$.qualifier, $1.token, "rg8i"); }
    | R32I { makeImageFormatLayout($$.qualifier, $1.token, "r32i"); }
    | R16I { makeImageFormatLayout($$.qualifier, $1.token, "r16i"); }
    | R8I { makeImageFormatLayout($$.qualifier, $1.token, "r8i"); }
    | RGBA32UI { makeImageFormatLayout($$.qualifier, $1.token, "rgba32ui"); }
    | RGBA16UI { makeImageFormatLayout($$.qualifier, $1.token, "rgba16ui"); }
    | RGB10_A2UI { makeImageFormatLayout($$.qualifier, $1.token, "rgb10_a2ui"); }
    | RGBA8UI { makeImageFormatLayout($$.qualifier, $1.token, "rgba8ui"); }
    | RG32UI { makeImageFormatLayout($$.qualifier, $1.token, "rg32ui"); }
    | RG16UI { makeImageFormatLayout($$.qualifier, $1.token, "rg16ui"); }
    | RG8UI { makeImageFormatLayout($$.qualifier, $1.token, "rg8ui"); }
    | R32UI { makeImageFormatLayout($$.qualifier, $1.token, "r32ui"); }
    | R16UI { makeImageFormatLayout($$.qualifier, $1.token, "r16ui"); }
    | R8UI { makeImageFormatLayout($$.qualifier, $1.token, "r8ui"); }
    | SIZE1X8 { makeImageFormatLayout($$.qualifier, $1.token, "size1x8"); }
    | SIZE1X16 { makeImageFormatLayout($$.qualifier, $1.token, "size1x16"); }
    | SIZE1X32 { makeImageFormatLayout($$.qualifier, $1.token, "size1x32"); }
    | SIZE2X32 { makeImageFormatLayout($$.qualifier, $1.token, "size2x32"); }
    | SIZE4X32 { makeImageFormatLayout($$.qualifier, $1.token, "size4x32"); }
    ;

basic_type_specifier
    : VOID   { specifyBasicType(*context, $$.value, $1.token, BasicType::Void, 1, 1); }
    | FLOAT  { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 1, 1); }
    | INT    { specifyBasicType(*context, $$.value, $1.token, BasicType::Int, 1, 1); }
    | UINT   { specifyBasicType(*context, $$.value, $1.token, BasicType::Uint, 1, 1); }
    | BOOL   { specifyBasicType(*context, $$.value, $1.token, BasicType::Bool, 1, 1); }
    | DOUBLE { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 1, 1); }
    | VEC2   { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 2, 1); }
    | VEC3   { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 3, 1); }
    | VEC4   { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 4, 1); }
    | BVEC2  { specifyBasicType(*context, $$.value, $1.token, BasicType::Bool, 2, 1); }
    | BVEC3  { specifyBasicType(*context, $$.value, $1.token, BasicType::Bool, 3, 1); }
    | BVEC4  { specifyBasicType(*context, $$.value, $1.token, BasicType::Bool, 4, 1); }
    | IVEC2  { specifyBasicType(*context, $$.value, $1.token, BasicType::Int, 2, 1); }
    | IVEC3  { specifyBasicType(*context, $$.value, $1.token, BasicType::Int, 3, 1); }
    | IVEC4  { specifyBasicType(*context, $$.value, $1.token, BasicType::Int, 4, 1); }
    | UVEC2  { specifyBasicType(*context, $$.value, $1.token, BasicType::Uint, 2, 1); }
    | UVEC3  { specifyBasicType(*context, $$.value, $1.token, BasicType::Uint, 3, 1); }
    | UVEC4  { specifyBasicType(*context, $$.value, $1.token, BasicType::Uint, 4, 1); }
    | DVEC2  { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 2, 1); }
    | DVEC3  { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 3, 1); }
    | DVEC4  { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 4, 1); }
    | MAT2   { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 2, 2); }
    | MAT3   { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 3, 3); }
    | MAT4   { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 4, 4); }
    | MAT2X2 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 2, 2); }
    | MAT3X3 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 3, 3); }
    | MAT4X4 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 4, 4); }
    | MAT2X3 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 3, 2); }
    | MAT2X4 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 4, 2); }
    | MAT3X2 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 2, 3); }
    | MAT3X4 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 4, 3); }
    | MAT4X2 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 2, 4); }
    | MAT4X3 { specifyBasicType(*context, $$.value, $1.token, BasicType::Float, 3, 4); }
    | YUVCSCSTANDARDEXT       { specifyBasicType(*context, $$.value, $1.token, BasicType::YuvCscStandard, 1, 1); }
    | SAMPLER1D               { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler1D, 2, 1); }
    | SAMPLER2D               { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2D, 2, 1); }
    | SAMPLER3D               { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler3D, 2, 1); }
    | SAMPLERCUBE             { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerCube, 2, 1); }
    | SAMPLER1DSHADOW         { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler1DShadow, 2, 1); }
    | SAMPLER2DSHADOW         { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DShadow, 2, 1); }
    | SAMPLERCUBESHADOW       { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerCubeShadow, 2, 1); }
    | SAMPLER1DARRAY          { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler1DArray, 2, 1); }
    | SAMPLER2DARRAY          { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DArray, 2, 1); }
    | SAMPLERCUBEARRAY        { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerCubeArray, 2, 1); }
    | SAMPLER1DARRAYSHADOW    { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler1DArrayShadow, 2, 1); }
    | SAMPLER2DARRAYSHADOW    { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DArrayShadow, 2, 1); }
    | SAMPLERCUBEARRAYSHADOW  { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerCubeArrayShadow, 2, 1); }
    | ISAMPLER1D              { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler1D, 2, 1); }
    | ISAMPLER2D              { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler2D, 2, 1); }
    | ISAMPLER3D              { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler3D, 2, 1); }
    | ISAMPLERCUBE            { specifyBasicType(*context, $$.value, $1.token, BasicType::ISamplerCube, 2, 1); }
    | ISAMPLER1DARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler1DArray, 2, 1); }
    | ISAMPLER2DARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler2DArray, 2, 1); }
    | ISAMPLERCUBEARRAY       { specifyBasicType(*context, $$.value, $1.token, BasicType::ISamplerCubeArray, 2, 1); }
    | USAMPLER1D              { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler1D, 2, 1); }
    | USAMPLER2D              { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler2D, 2, 1); }
    | USAMPLER3D              { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler3D, 2, 1); }
    | USAMPLERCUBE            { specifyBasicType(*context, $$.value, $1.token, BasicType::USamplerCube, 2, 1); }
    | USAMPLER1DARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler1DArray, 2, 1); }
    | USAMPLER2DARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler2DArray, 2, 1); }
    | USAMPLERCUBEARRAY       { specifyBasicType(*context, $$.value, $1.token, BasicType::USamplerCubeArray, 2, 1); }
    | SAMPLER2DMS             { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DMS, 2, 1); }
    | SAMPLER2DMSARRAY        { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DMSArray, 2, 1); }
    | ISAMPLER2DMS            { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler2DMS, 2, 1); }
    | ISAMPLER2DMSARRAY       { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler2DMSArray, 2, 1); }
    | USAMPLER2DMS            { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler2DMS, 2, 1); }
    | USAMPLER2DMSARRAY       { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler2DMSArray, 2, 1); }
    | SAMPLERBUFFER           { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerBuffer, 2, 1); }
    | USAMPLERBUFFER          { specifyBasicType(*context, $$.value, $1.token, BasicType::USamplerBuffer, 2, 1); }
    | ISAMPLERBUFFER          { specifyBasicType(*context, $$.value, $1.token, BasicType::ISamplerBuffer, 2, 1); }
    | SAMPLER2DRECT           { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DRect, 2, 1); }
    | SAMPLER2DRECTSHADOW     { specifyBasicType(*context, $$.value, $1.token, BasicType::Sampler2DRectShadow, 2, 1); }
    | ISAMPLER2DRECT          { specifyBasicType(*context, $$.value, $1.token, BasicType::ISampler2DRect, 2, 1); }
    | USAMPLER2DRECT          { specifyBasicType(*context, $$.value, $1.token, BasicType::USampler2DRect, 2, 1); }
    | SAMPLEREXTERNALOES      { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerExternalOES, 2, 1); }
    | SAMPLEREXTERNAL2DY2YEXT { specifyBasicType(*context, $$.value, $1.token, BasicType::SamplerExternal2DY2Y, 2, 1); }
    | IMAGE1D                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Image1D, 2, 1); }
    | IIMAGE1D                { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage1D, 2, 1); }
    | UIMAGE1D                { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage1D, 2, 1); }
    | IMAGE2D                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Image2D, 2, 1); }
    | IIMAGE2D                { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage2D, 2, 1); }
    | UIMAGE2D                { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage2D, 2, 1); }
    | IMAGE3D                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Image3D, 2, 1); }
    | IIMAGE3D                { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage3D, 2, 1); }
    | UIMAGE3D                { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage3D, 2, 1); }
    | IMAGE2DRECT             { specifyBasicType(*context, $$.value, $1.token, BasicType::Image2DRect, 2, 1); }
    | IIMAGE2DRECT            { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage2DRect, 2, 1); }
    | UIMAGE2DRECT            { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage2DRect, 2, 1); }
    | IMAGECUBE               { specifyBasicType(*context, $$.value, $1.token, BasicType::ImageCube, 2, 1); }
    | IIMAGECUBE              { specifyBasicType(*context, $$.value, $1.token, BasicType::IImageCube, 2, 1); }
    | UIMAGECUBE              { specifyBasicType(*context, $$.value, $1.token, BasicType::UImageCube, 2, 1); }
    | IMAGEBUFFER             { specifyBasicType(*context, $$.value, $1.token, BasicType::ImageBuffer, 2, 1); }
    | IIMAGEBUFFER            { specifyBasicType(*context, $$.value, $1.token, BasicType::IImageBuffer, 2, 1); }
    | UIMAGEBUFFER            { specifyBasicType(*context, $$.value, $1.token, BasicType::UImageBuffer, 2, 1); }
    | IMAGE1DARRAY            { specifyBasicType(*context, $$.value, $1.token, BasicType::Image1DArray, 2, 1); }
    | IIMAGE1DARRAY           { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage1DArray, 2, 1); }
    | UIMAGE1DARRAY           { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage1DArray, 2, 1); }
    | IMAGE2DARRAY            { specifyBasicType(*context, $$.value, $1.token, BasicType::Image2DArray, 2, 1); }
    | IIMAGE2DARRAY           { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage2DArray, 2, 1); }
    | UIMAGE2DARRAY           { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage2DArray, 2, 1); }
    | IMAGECUBEARRAY          { specifyBasicType(*context, $$.value, $1.token, BasicType::ImageCubeArray, 2, 1); }
    | IIMAGECUBEARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::IImageCubeArray, 2, 1); }
    | UIMAGECUBEARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::UImageCubeArray, 2, 1); }
    | IMAGE2DMS               { specifyBasicType(*context, $$.value, $1.token, BasicType::Image2DMS, 2, 1); }
    | IIMAGE2DMS              { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage2DMS, 2, 1); }
    | UIMAGE2DMS              { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage2DMS, 2, 1); }
    | IMAGE2DMSARRAY          { specifyBasicType(*context, $$.value, $1.token, BasicType::Image2DMSArray, 2, 1); }
    | IIMAGE2DMSARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::IImage2DMSArray, 2, 1); }
    | UIMAGE2DMSARRAY         { specifyBasicType(*context, $$.value, $1.token, BasicType::UImage2DMSArray, 2, 1); }
    | ATOMIC_UINT             { specifyBasicType(*context, $$.value, $1.token, BasicType::AtomicUint, 1, 1); }
    | DMAT2                   { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 2, 2); }
    | DMAT3                   { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 3, 3); }
    | DMAT4                   { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 4, 4); }
    | DMAT2X2                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 2, 2); }
    | DMAT3X3                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 3, 3); }
    | DMAT4X4                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 4, 4); }
    | DMAT2X3                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 3, 2); }
    | DMAT2X4                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 4, 2); }
    | DMAT3X2                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 2, 3); }
    | DMAT3X4                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 4, 3); }
    | DMAT4X2                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 2, 4); }
    | DMAT4X3                 { specifyBasicType(*context, $$.value, $1.token, BasicType::Double, 3, 4); }
    | TYPE_NAME {
        specifyBasicType(*context, $$.value, $1.token, BasicType::Structure, 1, 1);
        $$.value.specifier.structType = typeNameType($1.token);
      }
    ;
