/*===- core/glsl_fe/parser/Grammar.y - The GLSL grammar: expressions, statements -===//
//
// The LALR(1) grammar of GLSL and its actions. The build assembles the full
// grammar from this file (declarations, the expression ladder, statements
// and the translation unit), the %token lines generated from Tokens.def at
// the @GLSL_TOKENS@ marker, and the declaration, type and qualifier rules of
// GrammarDeclarations.y appended after the rules below.
//
// Every action hands its construct to the ParseContext, which checks it and
// builds the node through the IntermediateBuilder. Checks report and return
// a repaired value; only a syntax error ends the parse.
//
//===----------------------------------------------------------------------===*/

%code requires {
#include "core/glsl_fe/semantics/Tokens.h"
namespace qa {
class ParseContext;
}
}

%code {
#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/semantics/DeclarationActions.h"
#include "core/glsl_fe/semantics/InitializerLists.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"

using namespace qa;

// The first 200 entries live in the parser's frame; deeper nesting doubles
// the stacks on the heap up to 10000 entries.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static int glsllex(SemanticValue *value, ParseContext *context) {
  return scanToken(*value, *context->getScannerState());
}

static SourceLocation nodeLocation(const TreeNode *node) {
  return node ? node->location : SourceLocation();
}

// The location of the token most recently read from the scanner.
#define LAST_TOKEN_LOCATION (yylval.token.location)
}

%define api.pure full
%define api.prefix {glsl}
%define api.value.type {qa::SemanticValue}
%parse-param {qa::ParseContext *context}
%lex-param {qa::ParseContext *context}
/* Three shift/reduce conflicts, each resolved by shifting: the dangling
   "else" belongs to the nearest "if", and "invariant" or "precise" directly
   followed by a name is a redeclaration list, never the qualifier of an
   interface block's name. */
%expect 3

@GLSL_TOKENS@

%start translation_unit

%%

/*===-------------------------------------------------------------------===*/
/* Expressions                                                               */
/*===-------------------------------------------------------------------===*/

variable_identifier
    : IDENTIFIER {
        $$.value.location = $1.token.location;
        $$.value.node = context->handleVariable($1.token);
      }
    ;

primary_expression
    : variable_identifier
    | INTCONSTANT {
        $$.value.location = $1.token.location;
        $$.value.node = context->makeLiteral($1.token, BasicType::Int);
      }
    | UINTCONSTANT {
        $$.value.location = $1.token.location;
        $$.value.node = context->makeLiteral($1.token, BasicType::Uint);
      }
    | FLOATCONSTANT {
        $$.value.location = $1.token.location;
        $$.value.node = context->makeLiteral($1.token, BasicType::Float);
      }
    | BOOLCONSTANT {
        $$.value.location = $1.token.location;
        $$.value.node = context->makeLiteral($1.token, BasicType::Bool);
      }
    | DOUBLECONSTANT {
        context->requireExtension($1.token.location, uint32_t(GlslExtension::Ext_GL_ARB_gpu_shader_fp64));
        $$.value.location = $1.token.location;
        $$.value.node = context->makeLiteral($1.token, BasicType::Double);
      }
    | YUVCSCSTANDARDEXTCONSTANT {
        context->requireExtension($1.token.location, uint32_t(GlslExtension::Ext_GL_EXT_YUV_target));
        $$.value.location = $1.token.location;
        $$.value.node = context->makeLiteral($1.token, BasicType::YuvCscStandard);
      }
    | LEFT_PAREN expression RIGHT_PAREN {
        $$ = $2;
        if (ConstantNode *constant = $$.value.node ? $$.value.node->getAsConstant() : nullptr)
          constant->isSourceLiteral = 0;
      }
    ;

postfix_expression
    : primary_expression
    | postfix_expression LEFT_BRACKET integer_expression RIGHT_BRACKET {
        $$.value.node = context->handleBracketDereference($1.value.node, $2.token.location, $3.value.node);
      }
    | function_call
    | postfix_expression DOT FIELD_SELECTION {
        TreeNode *selected = context->handleDotOperator($1.value.node, $2.token.location, $3.token);
        $$.value.node = context->getBuilder()->identity(selected);
      }
    | postfix_expression INC_OP {
        $$.value.node = context->handleLValueUnary($1.value.node, $2.token.location, OpPostIncrement, "++");
      }
    | postfix_expression DEC_OP {
        $$.value.node = context->handleLValueUnary($1.value.node, $2.token.location, OpPostDecrement, "--");
      }
    ;

integer_expression
    : expression {
        context->checkIntegerExpression($1.value.node, "[]");
      }
    ;

function_call
    : function_call_or_method {
        $$.value.node = context->handleCallExpression($1.value);
      }
    ;

function_call_or_method
    : function_call_generic {
        context->finishCallArguments($$.value);
      }
    ;

function_call_generic
    : function_call_header_with_parameters RIGHT_PAREN {
        $$.value.location = $2.token.location;
      }
    | function_call_header_no_parameters RIGHT_PAREN {
        $$.value.location = $2.token.location;
      }
    ;

function_call_header_no_parameters
    : function_call_header VOID
    | function_call_header
    ;

function_call_header_with_parameters
    : function_call_header assignment_expression {
        context->appendCallArgument($$.value, $2.value.node);
        $$.value.node = $2.value.node;
      }
    | function_call_header_with_parameters COMMA assignment_expression {
        context->appendCallArgument($$.value, $3.value.node);
        $$.value.node = context->growAggregate($1.value.node, $3.value.node, $2.token.location);
      }
    ;

function_call_header
    : function_identifier LEFT_PAREN
    ;

function_identifier
    : fully_specified_type {
        context->checkDeclarationQualifiers($1.type.location, $1.type.type, nullptr);
        context->beginConstructorCall($$.value, $1.type.type, $1.type.location);
      }
    | postfix_expression {
        context->handleFunctionCallHeader($$.value, $1.value.node);
      }
    ;

unary_expression
    : postfix_expression
    | INC_OP unary_expression {
        $$.value.node = context->handleLValueUnary($2.value.node, $1.token.location, OpPreIncrement, "++");
      }
    | DEC_OP unary_expression {
        $$.value.node = context->handleLValueUnary($2.value.node, $1.token.location, OpPreDecrement, "--");
      }
    | unary_operator unary_expression {
        $$.value.node = context->handleUnaryOperator($1.value.op, $1.value.location, $2.value.node);
      }
    ;

unary_operator
    : PLUS  { $$.value.location = $1.token.location; $$.value.op = OpNull; }
    | DASH  { $$.value.location = $1.token.location; $$.value.op = OpNegate; }
    | BANG  { $$.value.location = $1.token.location; $$.value.op = OpLogicalNot; }
    | TILDE { $$.value.location = $1.token.location; $$.value.op = OpBitwiseNot; }
    ;

multiplicative_expression
    : unary_expression
    | multiplicative_expression STAR unary_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpMul, "*", $3.value.node, $2.token.location, false);
      }
    | multiplicative_expression SLASH unary_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpDiv, "/", $3.value.node, $2.token.location, false);
      }
    | multiplicative_expression PERCENT unary_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpRemainder, "%", $3.value.node, $2.token.location, false);
      }
    ;

additive_expression
    : multiplicative_expression
    | additive_expression PLUS multiplicative_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpAdd, "+", $3.value.node, $2.token.location, false);
      }
    | additive_expression DASH multiplicative_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpSub, "-", $3.value.node, $2.token.location, false);
      }
    ;

shift_expression
    : additive_expression
    | shift_expression LEFT_OP additive_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpLeftShift, "<<", $3.value.node, $2.token.location, false);
      }
    | shift_expression RIGHT_OP additive_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpRightShift, ">>", $3.value.node, $2.token.location, false);
      }
    ;

relational_expression
    : shift_expression
    | relational_expression LEFT_ANGLE shift_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpLess, "<", $3.value.node, $2.token.location, true);
      }
    | relational_expression RIGHT_ANGLE shift_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpGreater, ">", $3.value.node, $2.token.location, true);
      }
    | relational_expression LE_OP shift_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpLessEqual, "<=", $3.value.node, $2.token.location, true);
      }
    | relational_expression GE_OP shift_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpGreaterEqual, ">=", $3.value.node, $2.token.location, true);
      }
    ;

equality_expression
    : relational_expression
    | equality_expression EQ_OP relational_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpEqual, "==", $3.value.node, $2.token.location, true);
      }
    | equality_expression NE_OP relational_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpNotEqual, "!=", $3.value.node, $2.token.location, true);
      }
    ;

and_expression
    : equality_expression
    | and_expression AMPERSAND equality_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpAnd, "&", $3.value.node, $2.token.location, false);
      }
    ;

exclusive_or_expression
    : and_expression
    | exclusive_or_expression CARET and_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpXor, "^", $3.value.node, $2.token.location, false);
      }
    ;

inclusive_or_expression
    : exclusive_or_expression
    | inclusive_or_expression VERTICAL_BAR exclusive_or_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpOr, "|", $3.value.node, $2.token.location, false);
      }
    ;

logical_and_expression
    : inclusive_or_expression
    | logical_and_expression AND_OP inclusive_or_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpLogicalAnd, "&&", $3.value.node, $2.token.location, true);
      }
    ;

logical_xor_expression
    : logical_and_expression
    | logical_xor_expression XOR_OP logical_and_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpLogicalXor, "^^", $3.value.node, $2.token.location, true);
      }
    ;

logical_or_expression
    : logical_xor_expression
    | logical_or_expression OR_OP logical_xor_expression {
        $$.value.node = context->handleBinaryOperator($1.value.node, OpLogicalOr, "||", $3.value.node, $2.token.location, true);
      }
    ;

conditional_expression
    : logical_or_expression
    | logical_or_expression QUESTION expression COLON assignment_expression {
        $$.value.node = context->handleConditional($1.value.node, $3.value.node, $5.value.node, $2.token.location);
      }
    ;

assignment_expression
    : conditional_expression
    | unary_expression assignment_operator assignment_expression {
        $$.value.node = context->handleAssignment($1.value.node, $2.value.op, $3.value.node, $2.value.location);
      }
    ;

assignment_operator
    : EQUAL        { $$.value.location = $1.token.location; $$.value.op = OpAssign; }
    | MUL_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpMulAssign; }
    | DIV_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpDivAssign; }
    | MOD_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpRemainderAssign; }
    | ADD_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpAddAssign; }
    | SUB_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpSubAssign; }
    | LEFT_ASSIGN  { $$.value.location = $1.token.location; $$.value.op = OpLeftShiftAssign; }
    | RIGHT_ASSIGN { $$.value.location = $1.token.location; $$.value.op = OpRightShiftAssign; }
    | AND_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpAndAssign; }
    | XOR_ASSIGN   { $$.value.location = $1.token.location; $$.value.op = OpXorAssign; }
    | OR_ASSIGN    { $$.value.location = $1.token.location; $$.value.op = OpOrAssign; }
    ;

expression
    : assignment_expression
    | expression COMMA assignment_expression {
        TreeNode *comma = context->getBuilder()->addComma($1.value.node, $3.value.node, $2.token.location);
        if (!comma) {
          context->reportBinaryOperandError($2.token.location, ",", $1.value.node, $3.value.node);
          comma = $3.value.node;
        }
        $$.value.node = comma;
      }
    ;

constant_expression
    : conditional_expression {
        context->checkConstantExpression($1.value.node);
      }
    ;

/*===-------------------------------------------------------------------===*/
/* Statements                                                                */
/*===-------------------------------------------------------------------===*/

statement
    : begin_compound_statement compound_statement { $$ = $2; }
    | begin_simple_statement simple_statement { $$ = $2; }
    ;

begin_compound_statement
    : %empty { context->checkBeforeFirstCase(); }
    ;

begin_simple_statement
    : %empty { context->labelWithoutStatement = 0; }
    ;

simple_statement
    : declaration_statement { context->checkBeforeFirstCase(); }
    | expression_statement { context->checkBeforeFirstCase(); }
    | selection_statement { context->checkBeforeFirstCase(); }
    | switch_statement { context->checkBeforeFirstCase(); }
    | case_label { context->labelWithoutStatement = 1; }
    | iteration_statement { context->checkBeforeFirstCase(); }
    | jump_statement { context->checkBeforeFirstCase(); }
    ;

compound_statement
    : LEFT_BRACE RIGHT_BRACE {
        $$.value.node = nullptr;
      }
    | LEFT_BRACE begin_compound_scope statement_list RIGHT_BRACE {
        context->popScope(1, LAST_TOKEN_LOCATION);
        $$.value.node = $3.value.node;
        context->getBuilder()->makeSequence($$.value.node);
      }
    ;

begin_compound_scope
    : %empty { context->pushNestedScope(1, $0.token.location); }
    ;

statement_no_new_scope
    : compound_statement_no_new_scope
    | simple_statement
    ;

compound_statement_no_new_scope
    : LEFT_BRACE RIGHT_BRACE {
        $$.value.node = context->makeEmptySequence($1.token.location);
        context->noteStructScope($1.token.location, $2.token.location);
      }
    | LEFT_BRACE statement_list RIGHT_BRACE {
        $$.value.node = $2.value.node;
        if ($$.value.node)
          context->getBuilder()->makeSequence($$.value.node);
        else
          $$.value.node = context->makeEmptySequence($1.token.location);
        context->noteStructScope($1.token.location, $3.token.location);
      }
    ;

statement_list
    : statement {
        $$.value.node = context->makeAggregate($1.value.node, nodeLocation($1.value.node));
      }
    | statement_list statement {
        $$.value.node = context->growAggregate($1.value.node, $2.value.node, nodeLocation($2.value.node));
      }
    ;

expression_statement
    : SEMICOLON { $$.value.node = nullptr; }
    | expression SEMICOLON
    ;

declaration_statement
    : declaration { context->resetPendingLayout(); }
    ;

selection_statement
    : IF LEFT_PAREN expression RIGHT_PAREN begin_then_scope selection_rest_statement {
        context->popScope(5, LAST_TOKEN_LOCATION);
        context->checkBooleanExpression($1.token.location, $3.value.node);
        $$.value.node = context->getBuilder()->addSelection($3.value.node, $6.value.node, $6.value.secondNode,
                                                            $1.token.location);
      }
    ;

begin_then_scope
    : %empty {
        SourceLocation where = $0.token.location;
        where.column += 1;
        context->pushNestedScope(5, where);
      }
    ;

selection_rest_statement
    : statement ELSE begin_else_scope statement {
        $$.value.node = $1.value.node;
        $$.value.secondNode = $4.value.node;
      }
    | statement {
        $$.value.node = $1.value.node;
        $$.value.secondNode = nullptr;
      }
    ;

begin_else_scope
    : %empty {
        SourceLocation closing = LAST_TOKEN_LOCATION;
        if (closing.column > 1)
          closing.column -= 1;
        context->popScope(5, closing);
        SourceLocation opening = $0.token.location;
        opening.column += 4;
        context->pushNestedScope(5, opening);
      }
    ;

condition
    : expression {
        context->checkBooleanExpression(nodeLocation($1.value.node), $1.value.node);
      }
    | fully_specified_type IDENTIFIER EQUAL initializer {
        $$.value.node = context->declareCondition($2.token, $1.type.type, $1.type.location, $4.value.node);
      }
    ;

switch_statement
    : SWITCH LEFT_PAREN begin_switch expression RIGHT_PAREN LEFT_BRACE begin_switch_body
      switch_statement_list end_switch_body RIGHT_BRACE {
        $$.value.node = context->finishSwitch($1.token.location, $4.value.node, $8.value.node);
      }
    ;

begin_switch
    : %empty { context->pushSwitch(); }
    ;

begin_switch_body
    : %empty { context->beginSwitchBody($-5.token.location); }
    ;

end_switch_body
    : %empty { context->popScope(1, LAST_TOKEN_LOCATION); }
    ;

switch_statement_list
    : %empty {
        $$.value.node = nullptr;
        context->beforeFirstCase = 0;
      }
    | statement_list {
        context->getBuilder()->makeSequence($$.value.node);
      }
    ;

case_label
    : CASE expression COLON {
        $$.value.node = context->handleCaseLabel($1.token.location, $2.value.node, true);
      }
    | DEFAULT COLON {
        $$.value.node = context->handleCaseLabel($1.token.location, nullptr, false);
      }
    ;

iteration_statement
    : WHILE LEFT_PAREN begin_while_scope condition RIGHT_PAREN statement_no_new_scope {
        context->popScope(2, LAST_TOKEN_LOCATION);
        $$.value.node = context->getBuilder()->addLoop($6.value.node, $4.value.node, nullptr, true,
                                                       $1.token.location);
      }
    | DO begin_do_scope statement end_do_body WHILE LEFT_PAREN expression RIGHT_PAREN SEMICOLON {
        context->checkBooleanExpression($9.token.location, $7.value.node);
        $$.value.node = context->getBuilder()->addLoop($3.value.node, $7.value.node, nullptr, false,
                                                       $5.token.location);
      }
    | FOR LEFT_PAREN begin_for_scope for_init_statement for_rest_statement RIGHT_PAREN statement_no_new_scope {
        context->popScope(2, LAST_TOKEN_LOCATION);
        TreeNode *init = context->makeAggregate($4.value.node, $2.token.location);
        TreeNode *loop = context->getBuilder()->addLoop($7.value.node, $5.value.node, $5.value.secondNode, true,
                                                        $1.token.location);
        $$.value.node = context->growAggregate(init, loop, $1.token.location);
        context->getBuilder()->makeSequence($$.value.node);
      }
    ;

begin_while_scope
    : %empty { context->pushNestedScope(2, $-1.token.location); }
    ;

begin_do_scope
    : %empty { context->pushNestedScope(2, $0.token.location); }
    ;

end_do_body
    : %empty { context->popScope(2, LAST_TOKEN_LOCATION); }
    ;

begin_for_scope
    : %empty { context->pushNestedScope(2, $-1.token.location); }
    ;

for_init_statement
    : expression_statement
    | declaration_statement
    ;

conditionopt
    : condition
    | %empty { $$.value.node = nullptr; }
    ;

for_rest_statement
    : conditionopt SEMICOLON {
        $$.value.node = $1.value.node;
        $$.value.secondNode = nullptr;
      }
    | conditionopt SEMICOLON expression {
        $$.value.node = $1.value.node;
        $$.value.secondNode = $3.value.node;
      }
    ;

jump_statement
    : CONTINUE SEMICOLON { $$.value.node = context->handleContinue($1.token.location); }
    | BREAK SEMICOLON { $$.value.node = context->handleBreak($1.token.location); }
    | RETURN SEMICOLON { $$.value.node = context->handleEmptyReturn($1.token.location); }
    | RETURN expression SEMICOLON { $$.value.node = context->handleReturn($1.token.location, $2.value.node); }
    | DISCARD SEMICOLON { $$.value.node = context->handleDiscard($1.token.location); }
    ;

/*===-------------------------------------------------------------------===*/
/* The translation unit                                                      */
/*===-------------------------------------------------------------------===*/

translation_unit
    : external_declaration {
        $$.value.node = context->finishExternalDeclaration($1.value.node);
      }
    | translation_unit external_declaration {
        TreeNode *grown = context->growAggregate($1.value.node, $2.value.node, nodeLocation($2.value.node));
        $$.value.node = context->finishExternalDeclaration(grown);
      }
    ;

external_declaration
    : function_definition
    | declaration { context->resetPendingLayout(); }
    | SEMICOLON { $$.value.node = nullptr; }
    ;

function_definition
    : function_prototype begin_function_body compound_statement_no_new_scope {
        $$.value.node = context->handleFunctionDefinition($1.value, $3.value.node);
      }
    ;

begin_function_body
    : %empty { context->handleFunctionDefinitionStart($0.value); }
    ;
