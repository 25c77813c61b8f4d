# Rewrites the generated parser so that the reductions that can leave their
# value in place on the stack do so. The parser otherwise copies the value
# of the rule's first symbol out of the stack ('$$ = $1'), runs the action
# on the copy and pushes the copy back into the first symbol's place, and a
# value is a whole SemanticValue: the chains of rules every expression
# climbs made those copies a fifth of a compile.
#
# A rule of at least one symbol reduces in place, its action's '$$' being
# the first symbol's value on the stack, when nothing can tell the two
# apart: the copy and the value in place start equal, so they differ only
# to an action that reads the first symbol's value ('$1') after changing
# '$$'. An action qualifies when it reads no part of '$1' that it names of
# '$$' (all of '$1' when it names '$$' whole), and does not leave the
# reduction early (an error or an abort, after which the stack is kept).
# Rules without an action always qualify.
#
# Fails when the generated text is not the shape this expects, so that
# another generator's output shows at once.
#
#   cmake -DPARSER=GlslParser.cpp -DOUTPUT=GlslParserElided.cpp -P ElideUnitReductions.cmake
file(READ "${PARSER}" parser)

set(value_copy "  yyval = yyvsp[1-yylen];\n")
set(value_push "  *++yyvsp = yyval;\n")
set(parse_entry "\nint\nyyparse (")
set(rule_local "  int yyn;\n")
set(switch_head "  switch (yyn)\n")
set(switch_tail "      default: break;\n    }")
foreach(expected IN ITEMS value_copy value_push parse_entry rule_local switch_head switch_tail)
  string(FIND "${parser}" "${${expected}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PARSER}: no '${${expected}}' to rewrite")
  endif()
endforeach()
string(REGEX MATCH "#define YYNRULES +([0-9]+)" rule_count_line "${parser}")
if(NOT rule_count_line)
  message(FATAL_ERROR "${PARSER}: no YYNRULES")
endif()
set(rule_count ${CMAKE_MATCH_1})

# The rule lengths, by rule number.
if(NOT parser MATCHES "yyr2\\[\\] =\n{([^}]*)}")
  message(FATAL_ERROR "${PARSER}: no rule lengths")
endif()
string(REGEX REPLACE "[ \n]" "" rule_lengths "${CMAKE_MATCH_1}")
string(REPLACE "," ";" rule_lengths "${rule_lengths}")

string(FIND "${parser}" "${switch_head}" switch_start)
string(FIND "${parser}" "${switch_tail}" switch_end)
string(SUBSTRING "${parser}" 0 ${switch_start} before_switch)
math(EXPR switch_length "${switch_end} - ${switch_start}")
string(SUBSTRING "${parser}" ${switch_start} ${switch_length} actions)
string(SUBSTRING "${parser}" ${switch_end} -1 after_switch)

# Walks the cases of the action switch: each runs from its "case N:" line
# to the next one. Semicolons are masked meanwhile, as CMake reads them as
# list separators.
string(REPLACE ";" "@SEMICOLON@" actions "${actions}")
set(case_mark "\n  case ")
string(FIND "${actions}" "${case_mark}" next)
string(SUBSTRING "${actions}" 0 ${next} rewritten)
string(SUBSTRING "${actions}" ${next} -1 rest)
set(with_action "")
set(in_place "")
while(NOT rest STREQUAL "")
  string(LENGTH "${case_mark}" mark_length)
  string(SUBSTRING "${rest}" ${mark_length} -1 tail)
  string(FIND "${tail}" "${case_mark}" next)
  if(next EQUAL -1)
    set(chunk "${rest}")
    set(rest "")
  else()
    math(EXPR chunk_length "${next} + ${mark_length}")
    string(SUBSTRING "${rest}" 0 ${chunk_length} chunk)
    string(SUBSTRING "${rest}" ${chunk_length} -1 rest)
  endif()
  if(NOT chunk MATCHES "^\n  case ([0-9]+):")
    message(FATAL_ERROR "${PARSER}: unreadable action case")
  endif()
  set(rule ${CMAKE_MATCH_1})
  list(APPEND with_action ${rule})
  # The action's text: from the brace after the #line that opens it to the
  # brace before the #line that closes it.
  if(NOT chunk MATCHES "\n#line [^\n]*\n *\\{(.*)\\}\n#line")
    message(FATAL_ERROR "${PARSER}: no action text for rule ${rule}")
  endif()
  set(body "${CMAKE_MATCH_1}")
  list(GET rule_lengths ${rule} length)
  if(length GREATER 0 AND NOT body MATCHES "YYERROR|YYABORT|YYACCEPT|YYBACKUP|yyerrok|yyclearin")
    # '$1' is yyvsp[1-length]; the parts of '$$' the action names.
    math(EXPR first_index "1 - ${length}")
    set(first "yyvsp\\[${first_index}\\]")
    string(REGEX MATCHALL "yyval(\\.[A-Za-z_]+)?" named "${body}")
    set(separable TRUE)
    # A read of '$1' whole reads every part.
    if(named AND body MATCHES "${first}[^.]")
      set(separable FALSE)
    endif()
    foreach(part IN LISTS named)
      if(part STREQUAL "yyval")
        set(reads_first "${first}")
      else()
        string(SUBSTRING "${part}" 5 -1 member)
        set(reads_first "${first}\\${member}[^A-Za-z_]")
      endif()
      if(body MATCHES "${reads_first}")
        set(separable FALSE)
      endif()
    endforeach()
    if(separable)
      list(APPEND in_place ${rule})
      string(REGEX REPLACE "yyval([^A-Za-z_])" "yyvsp[1-yylen]\\1" chunk "${chunk}")
    endif()
  endif()
  string(APPEND rewritten "${chunk}")
endwhile()
string(REPLACE "@SEMICOLON@" ";" rewritten "${rewritten}")
set(parser "${before_switch}${rewritten}${after_switch}")

set(flags "")
foreach(rule RANGE 0 ${rule_count})
  list(FIND with_action ${rule} has_action)
  list(FIND in_place ${rule} separable)
  if(has_action EQUAL -1 OR NOT separable EQUAL -1)
    string(APPEND flags "1,")
  else()
    string(APPEND flags "0,")
  endif()
endforeach()

set(table "\n/* Per rule number: 1 when a reduction by it leaves its value in place. */\nstatic const unsigned char yyinplacerule[] = {${flags}};\n")
string(REPLACE "${parse_entry}" "${table}${parse_entry}" parser "${parser}")
# Declared with the parser's other locals: the parser's jumps must not cross
# an initialisation.
string(REPLACE "${rule_local}" "${rule_local}  int yyinplace = 0;\n" parser "${parser}")
string(REPLACE "${value_copy}"
  "  yyinplace = yylen >= 1 && yyinplacerule[yyn];\n  if (!yyinplace)\n    yyval = yyvsp[1-yylen];\n"
  parser "${parser}")
string(REPLACE "${value_push}" "  if (yyinplace)\n    ++yyvsp;\n  else\n    *++yyvsp = yyval;\n"
  parser "${parser}")
file(WRITE "${OUTPUT}.tmp" "${parser}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
