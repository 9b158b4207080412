# Writes OUTPUT: a C array NAME of the lines of INPUT, one string literal each.
file(STRINGS ${INPUT} lines)
set(body "")
foreach(line IN LISTS lines)
  string(REPLACE "\\" "\\\\" line "${line}")
  string(REPLACE "\"" "\\\"" line "${line}")
  string(APPEND body "    \"${line}\",\n")
endforeach()
file(WRITE ${OUTPUT} "const char *const ${NAME}[] = {\n${body}};\n")
