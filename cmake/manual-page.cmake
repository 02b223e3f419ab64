# The manual of one platform, made from the one source docs/vortalix.1.in: the manual page of
# POSIX systems, and the Windows manual that the release renders as text.
#
# Text that holds for one platform alone stands between marker comments, each a line of its
# own, optionally with the other platform's wording after an else:
#
#   .\" if posix             (or .\" if windows)
#   text for that platform
#   .\" else
#   text for the other one
#   .\" end
#
# Blocks do not nest. The page keeps its platform's text, loses the other's and the markers, and
# gets the project's version in place of @PROJECT_VERSION@.
#
#   vortalix_manual_page(posix ${PROJECT_BINARY_DIR}/vortalix.1)

set(manual_source ${CMAKE_CURRENT_LIST_DIR}/../docs/vortalix.1.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manual_source})

# Stops the configuration with the message, naming the source line of the text's offset.
function(manual_source_error text offset message)
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX MATCHALL "\n" line_ends "${before}")
  list(LENGTH line_ends line)
  message(FATAL_ERROR "docs/vortalix.1.in:${line}: ${message}")
endfunction()

function(vortalix_manual_page platform output)
  if(NOT platform MATCHES "^(posix|windows)$")
    message(FATAL_ERROR "no manual for '${platform}': posix or windows")
  endif()
  file(READ ${manual_source} source)
  # With a line end in front of every line and behind the last, a marker is found whole by
  # searching for it between two line ends.
  set(text "\n${source}")
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(LENGTH "${text}" total)
  # An else or an end, which only a block may hold.
  set(else_line "\n\\.\\\\\" else(\n|$)")
  set(inner_line "\n\\.\\\\\" (else|end)(\n|$)")

  set(page "")
  set(rest "${text}")
  while(TRUE)
    string(LENGTH "${rest}" left)
    math(EXPR offset "${total} - ${left}")
    string(FIND "${rest}" "\n.\\\" if " start)
    if(start EQUAL -1)
      set(outside "${rest}")
    else()
      string(SUBSTRING "${rest}" 0 ${start} outside)
    endif()
    string(REGEX MATCH "${inner_line}" stray "${outside}")
    if(stray)
      string(FIND "${outside}" "${stray}" at)
      math(EXPR at "${offset} + ${at} + 1")
      manual_source_error("${text}" ${at} "this marker belongs to no '.\\\" if' block")
    endif()
    string(APPEND page "${outside}")
    if(start EQUAL -1)
      break()
    endif()

    # rest: the if line and everything behind it.
    math(EXPR offset "${offset} + ${start} + 1")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(REGEX MATCH "^\n\\.\\\\\" if [^\n]*" header "${rest}")
    if(NOT header MATCHES "^\n\\.\\\\\" if (posix|windows)$")
      manual_source_error("${text}" ${offset} "an if names posix or windows")
    endif()
    set(block_platform ${CMAKE_MATCH_1})
    string(FIND "${rest}" "\n.\\\" end\n" stop)
    if(stop EQUAL -1)
      manual_source_error("${text}" ${offset} "this block has no '.\\\" end'")
    endif()
    string(LENGTH "${header}" header_length)
    math(EXPR body_length "${stop} - ${header_length}")
    string(SUBSTRING "${rest}" ${header_length} ${body_length} body)
    string(LENGTH "\n.\\\" end" end_length)
    math(EXPR behind "${stop} + ${end_length}")
    string(SUBSTRING "${rest}" ${behind} -1 rest)

    if(body MATCHES "\n\\.\\\\\" if")
      manual_source_error("${text}" ${offset} "blocks do not nest")
    endif()
    # Its own platform's text, and the other's behind an else.
    set(own "${body}")
    set(other "")
    string(FIND "${body}\n" "\n.\\\" else\n" split)
    if(NOT split EQUAL -1)
      string(SUBSTRING "${body}" 0 ${split} own)
      string(LENGTH "\n.\\\" else" else_length)
      math(EXPR split "${split} + ${else_length}")
      string(SUBSTRING "${body}" ${split} -1 other)
    endif()
    if(other MATCHES "${else_line}")
      manual_source_error("${text}" ${offset} "a block has one else at most")
    endif()
    if(block_platform STREQUAL platform)
      string(APPEND page "${own}")
    else()
      string(APPEND page "${other}")
    endif()
  endwhile()

  # The line end put in front of the first line goes again.
  string(SUBSTRING "${page}" 1 -1 page)
  file(CONFIGURE OUTPUT ${output} CONTENT "${page}" @ONLY NEWLINE_STYLE UNIX)
endfunction()
