# Fails the build when the generated parser's rule or state count differs
# from the expected one, so that a slip in the grammar shows at once. Reads
# the report bison writes with --report=state.
#
#   cmake -DNAME=GLSL -DREPORT=glsl.output -DRULES=510 -DSTATES=686 -DSTAMP=file -P CheckGrammarCounts.cmake
file(READ "${REPORT}" report)
# A report of a grammar without conflicts starts with its Grammar section.
string(PREPEND report "\n")
string(FIND "${report}" "\nGrammar\n" grammar_start)
string(FIND "${report}" "\nTerminals, with rules where they appear" grammar_end)
if(grammar_start EQUAL -1 OR grammar_end EQUAL -1)
  message(FATAL_ERROR "${REPORT} is not a bison state report")
endif()
math(EXPR grammar_length "${grammar_end} - ${grammar_start}")
string(SUBSTRING "${report}" ${grammar_start} ${grammar_length} grammar)
# Every rule line of the Grammar section starts with its rule number.
string(REGEX MATCHALL "\n +[0-9]+ " rule_numbers "${grammar}")
list(LENGTH rule_numbers rule_count)
string(REGEX MATCHALL "\nState [0-9]+\n" states "${report}")
list(LENGTH states state_count)
if(NOT rule_count EQUAL RULES OR NOT state_count EQUAL STATES)
  message(FATAL_ERROR "${NAME} grammar has ${rule_count} rules and ${state_count} states; "
                      "expected ${RULES} rules and ${STATES} states")
endif()
file(WRITE "${STAMP}" "${rule_count} rules, ${state_count} states\n")
