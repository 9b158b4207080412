// The patch reader: lines of words checked whole before anything runs.
#include "patch_verbs.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace qor_tool {

namespace {

// Decodes one code point at a time and refuses stray or missing continuation bytes, overlong
// forms, surrogates and values above 0x10FFFF. A zero byte passes, so the caller looks for it
// separately.
bool valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces; 4 marks a byte that
        // cannot lead, such as 0x80.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // Leads 0xC0 and 0xC1 could only begin overlong forms. The bound refuses a sequence cut
        // off by the end of the text: E2 82 alone has n = 2 and size 2, and 0 + 2 >= 2.
        if (n == 4 || (n && c < 0xC2) || i + n >= s.size() + (n ? 0 : 1))
            return false;
        // The mask keeps the lead's payload bits. For E2 82 AC it leaves 2, and the loop makes
        // that 0x82 and then 0x20AC.
        unsigned long cp = n == 0 ? c : c & (0x3F >> n);
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

bool is_blank(char c)
{
    // The cast matters: isspace is undefined for negative values, which bytes above 0x7F can be in
    // a plain char.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The line without its comment: from a "#" that begins a word, outside a
// quoted word, to the end. Words end as the host reads them: at a blank, a
// ";" or a "," (words of their own), or after a quoted word's closing quote.
std::string_view without_comment(std::string_view s)
{
    // A "#" is looked for only where a word can start, so a#b stays whole while a #b is cut to the
    // a and its blank.
    size_t i = 0;
    while (i < s.size()) {
        if (is_blank(s[i])) {
            ++i;
            continue;
        }
        if (s[i] == '#')
            return s.substr(0, i);
        if (s[i] == ';' || s[i] == ',') {
            ++i;
            continue;
        }
        const bool quoted = s[i] == '"';
        for (i += quoted ? 1 : 0; i < s.size(); ++i) {
            // A backslash takes the next character with it, so an escaped quote does not close a
            // quoted word and an escaped blank does not end a plain one.
            if (s[i] == '\\' && i + 1 < s.size())
                ++i;
            else if (quoted ? s[i] == '"' : is_blank(s[i]) || s[i] == ';' || s[i] == ',')
                break;
        }
        // Steps over the closing quote, so a "#" right after it begins a comment. An unclosed
        // quote runs to the end and keeps the whole line.
        if (quoted && i < s.size())
            ++i;
    }
    return s;
}

// ";", "," and "$" outside a quoted word.
bool has_refused_char(std::string_view s)
{
    bool quoted = false;
    for (char c : s) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ';' || c == ',' || c == '$'))
            return true;
    }
    return false;
}

} // namespace

patch read_patch(const std::string &file, std::string_view text)
{
    patch p;
    p.file = file;
    // Shared by the checks of all lines in file order, so a statement can be judged against what
    // came before it.
    std::set<qor_symbol *> boxes;
    bool header = false;
    long line = 0;
    size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; // a byte order mark
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // After a last line without LF this lies past the end, which also stops the loop.
        pos = end + 1;
        ++line;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        auto fail = [&](const std::string &why) { p.errors.push_back(where(file, line) + why); };
        if (raw.find('\r') != std::string_view::npos) {
            fail("lines end with a carriage return alone: a patch's lines end with LF or CR LF");
            continue;
        }
        // A zero byte is valid UTF-8 but would end the C string early at the parser.
        if (!valid_utf8(raw) || raw.find('\0') != std::string_view::npos) {
            fail("not UTF-8 text");
            continue;
        }
        raw = without_comment(raw);
        if (raw.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (has_refused_char(raw)) {
            fail("\";\", \",\" and \"$\" are not allowed");
            continue;
        }
        long count = 0;
        qor_atom *atoms = nullptr;
        // The parser needs a terminated string, which a view into the text is not.
        const std::string copy(raw);
        if (atom_setparse(&count, &atoms, copy.c_str()) != QOR_ERR_NONE) {
            fail("cannot read the words");
            continue;
        }
        statement st;
        st.line = line;
        bool refused = false;
        for (long i = 0; i < count; ++i) {
            const qor_atom &a = atoms[i];
            // The three marks are looked for again by atom type, now that the host has split the
            // words.
            refused |= a.a_type == QOR_A_SEMI || a.a_type == QOR_A_COMMA || a.a_type == QOR_A_DOLLAR;
            if (i == 0)
                st.verb = is_sym(a) ? a.a_w.w_sym : nullptr;
            else
                st.words.push_back(a);
        }
        // The words are copied by now, and freeing here comes before any of the exits below.
        sysmem_freeptr(atoms);
        if (refused) {
            fail("\";\", \",\" and \"$\" are not allowed");
            continue;
        }
        if (count == 0)
            continue;
        if (!header) {
            // Set even when the first statement is wrong, so that fault is told once and the
            // following lines still get their own checks.
            header = true;
            if (!st.verb || std::string(st.verb->s_name) != "qorpat" || st.words.size() != 1 || !is_long(st.words[0]) ||
                st.words[0].a_w.w_long != 1)
                fail("the first statement must be \"qorpat 1\"");
            continue;
        }
        if (!st.verb) {
            fail("a statement begins with a word");
            continue;
        }
        if (std::string why = check_statement(st, boxes); !why.empty()) {
            fail(why);
            continue;
        }
        p.statements.push_back(std::move(st));
    }
    // A file whose lines were all refused has told what is wrong with it.
    if (!header && p.errors.empty())
        p.errors.push_back(where(file, std::max(line, 1L)) + "the first statement must be \"qorpat 1\"");
    return p;
}

} // namespace qor_tool
