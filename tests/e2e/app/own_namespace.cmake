# The permission table generator writes a program's table into Velmora's
# names; this puts the test program's copy under its own, and fails loudly
# when the generated text no longer has the names it replaces.
# Usage: cmake -DIN=<generated.cpp> -DOUT=<renamed.cpp> -P own_namespace.cmake
file(READ ${IN} text)
set(replacements
  "#include \"bridge/permission_table.hpp\"" "#include \"permission_table.hpp\""
  "namespace velmora {" "namespace kestrel::e2e::app {"
  "}  // namespace velmora" "}  // namespace kestrel::e2e::app")
while(replacements)
  list(POP_FRONT replacements from to)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN} has no `${from}`: the generator's output changed")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
endwhile()
string(FIND "${text}" "velmora" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "${IN} still names velmora after renaming")
endif()
file(WRITE ${OUT} "${text}")
