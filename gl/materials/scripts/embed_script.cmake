# Writes OUTPUT: the C array NAME_lua of the lines of the script INPUT, one
# string literal each, ending with a null entry. The text is read whole, so
# blank lines and semicolons stay as they are.
file(READ ${INPUT} text)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\t" "\\t" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" "\",\n    \"" text "${text}")
file(WRITE ${OUTPUT} "// Made by the build from ${NAME}.lua.\nconst char *const ${NAME}_lua[] = {\n    \"${text}\",\n    nullptr,\n};\n")
