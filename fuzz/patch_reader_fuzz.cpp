// Arbitrary bytes into the patch reader. It must never crash; a patch it
// accepts has no errors and only the five statements, each on a line of
// the text, and reading the same bytes again gives the same answer.
#include "patch.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const qor_tool::patch p = qor_tool::read_patch("fuzz.qorpat", text);
    const qor_tool::patch again = qor_tool::read_patch("fuzz.qorpat", text);
    if (p.errors != again.errors || p.statements.size() != again.statements.size())
        std::abort();
    long lines = 1;
    for (char c : text)
        lines += c == '\n';
    for (const qor_tool::statement &st : p.statements) {
        const std::string verb = st.verb ? st.verb->s_name : "";
        if (verb != "box" && verb != "wire" && verb != "send" && verb != "wait" && verb != "export")
            std::abort();
        if (st.line < 1 || st.line > lines)
            std::abort();
    }
    for (const std::string &e : p.errors)
        if (e.rfind("fuzz.qorpat:", 0) != 0)
            std::abort();
    return 0;
}
