# Joins the gallery viewer's classic scripts (model, view, input) into the one
# a/viewer.js a gallery loads, made compact: whole-line comments, indentation
# and blank lines go, which every line of these sources allows (no line of
# theirs starts inside a string). Run with cmake -P; OUTPUT and SOURCES
# (a list separated by "|") are given with -D.
set(joined "// The gallery viewer, joined by the program's build from src/gallery-web.\n")
string(REPLACE "|" ";" sources "${SOURCES}")
foreach(source IN LISTS sources)
  file(READ "${source}" content)
  string(PREPEND content "\n")
  string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" content "${content}")
  string(REGEX REPLACE "\n[ \t]+" "\n" content "${content}")
  string(REGEX REPLACE "\n\n+" "\n" content "${content}")
  string(REGEX REPLACE "^\n" "" content "${content}")
  string(APPEND joined "${content}")
endforeach()
file(WRITE "${OUTPUT}.new" "${joined}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
