# Turns a list of files into a C++ source with a lookup of their bytes by file name (the
# dashboard's pages, scripts and the chart library). Run at build time:
#   cmake -DLIST=list.cmake -DOUT=... -P EmbedFiles.cmake
# where list.cmake sets FILES (paths) and NAMES (the name each is looked up by).
include("${LIST}")
set(src "// Generated at build time. Do not edit.\n#include \"server/DashboardFiles.h\"\n\n#include <cstring>\n\nnamespace server {\nnamespace {\n")
set(table "")
set(i 0)
foreach(f IN LISTS FILES)
  list(GET NAMES ${i} name)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR bytes "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(APPEND src "const unsigned char kFile${i}[] = {${body}0x00};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kFile${i}), ${bytes})},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND src "struct Entry {\n    const char* name;\n    std::string_view body;\n};\nconst Entry kFiles[] = {\n${table}};\n}  // namespace\n\n")
string(APPEND src "std::optional<std::string_view> DashboardFile(std::string_view name) {\n    for (const Entry& e : kFiles)\n        if (name == e.name) return e.body;\n    return std::nullopt;\n}\n\n}  // namespace server\n")
file(WRITE "${OUT}.tmp" "${src}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
