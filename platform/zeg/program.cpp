// The patcher file reader and the expression compiler. Expressions are read
// by recursive descent, each level bounded so that no input can run the
// stack out, and compiled to postfix code with its stack depth.
#include "program.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace zeg {

namespace {

// args is both the number of arguments call reads and the number of values the op pops, so it has
// to agree with operands() for the same opcode.
struct builtin {
    const char *name;
    opcode code;
    int args;
};

constexpr builtin functions[] = {
    {"abs", opcode::abs, 1},     {"floor", opcode::floor, 1}, {"fract", opcode::fract, 1},
    {"sqrt", opcode::sqrt, 1},   {"exp", opcode::exp, 1},     {"log", opcode::log, 1},
    {"sin", opcode::sin, 1},     {"cos", opcode::cos, 1},     {"min", opcode::min, 2},
    {"max", opcode::max, 2},     {"step", opcode::step, 2},   {"pow", opcode::pow, 2},
    {"atan2", opcode::atan2, 2}, {"clamp", opcode::clamp, 3}, {"mix", opcode::mix, 3},
    {"smoothstep", opcode::smoothstep, 3},
};

// The position in this list is the index stored in the op, so "celly" compiles to coordinate 3.
// Changing the order changes the meaning of compiled code.
constexpr const char *coordinates[] = {"normx", "normy", "cellx", "celly", "dimx", "dimy"};

const builtin *function_named(const std::string &name)
{
    for (const builtin &f : functions)
        if (name == f.name)
            return &f;
    return nullptr;
}

int coordinate_named(const std::string &name)
{
    for (size_t i = 0; i < std::size(coordinates); ++i)
        if (name == coordinates[i])
            return int(i);
    return -1;
}

// Accepts the same words that next() reads as one name token; a name outside that rule could be
// declared but not used in an expression. The casts keep bytes above 0x7f valid for the character
// tests.
bool is_name(const std::string &w)
{
    if (w.empty() || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_'))
        return false;
    return std::all_of(w.begin(), w.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// primary looks up functions and coordinates before inputs and parameters, so a declared name
// equal to one of them could not be reached. new_name refuses such names for that reason.
bool reserved(const std::string &w) { return function_named(w) || coordinate_named(w) >= 0; }

// A whole word as a finite number.
bool number(const std::string &w, double &v)
{
    if (w.empty())
        return false;
    char *end = nullptr;
    v = std::strtod(w.c_str(), &end);
    // strtod has to use up the whole word, so "1.5x" is refused. The finite test turns away "inf"
    // and "nan", which strtod accepts, and overflow such as "1e999".
    return end == w.c_str() + w.size() && std::isfinite(v);
}

// ---- expressions ----

class expression_reader {
public:
    // Keeps references to the program, the text and the constants, so all three must outlive the
    // reader. Literals are appended to the caller's table as they are met.
    expression_reader(const program &p, const std::string &text, std::vector<double> &constants)
        : p_(p), s_(text), constants_(constants)
    {
    }

    bool read(output &out, std::string &error)
    {
        next();
        // Three ways to fail: the grammar did not match, something is left over after a full
        // expression, as in "a b", or the tokenizer refused a character after the last good token.
        // The last leaves ternary returning true, which is why ok_ is tested too.
        if (!ternary(0) || (ok_ && tok_ != end_token && fail("unexpected \"" + word_ + "\"")) || !ok_) {
            error = error_;
            return false;
        }
        // Written on success only. The output's name and text are left alone, which lets callers
        // pass that same output's text as the source.
        out.code = std::move(code_);
        out.depth = max_depth_;
        return true;
    }

private:
    enum token { end_token, number_token, name_token, symbol_token };

    const program &p_;
    const std::string &s_;
    std::vector<double> &constants_;
    size_t pos_ = 0;
    token tok_ = end_token;
    std::string word_;
    double value_ = 0;
    std::vector<op> code_;
    size_t depth_ = 0, max_depth_ = 0;
    bool ok_ = true;
    std::string error_;

    // Keeps the first message, as later ones are mere consequences of it. It returns false so that
    // callers can report and leave in one expression.
    bool fail(const std::string &why)
    {
        if (ok_)
            error_ = why;
        ok_ = false;
        return false;
    }

    // Reads one token ahead: after each call tok_, word_ and value_ describe the token not yet
    // used. At the end of the text word_ is empty and further calls change nothing.
    void next()
    {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
        word_.clear();
        if (pos_ >= s_.size()) {
            tok_ = end_token;
            return;
        }
        const char c = s_[pos_];
        // A number starts with a digit, or a point followed by a digit. A sign is not part of it:
        // "-3" becomes the constant 3 and a neg op.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
            char *end = nullptr;
            value_ = std::strtod(s_.c_str() + pos_, &end);
            const size_t n = size_t(end - (s_.c_str() + pos_));
            word_ = s_.substr(pos_, n);
            pos_ += n;
            tok_ = number_token;
            if (!std::isfinite(value_))
                fail("number out of range: " + word_);
            return;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t b = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                ++pos_;
            word_ = s_.substr(b, pos_ - b);
            tok_ = name_token;
            return;
        }
        static const char *const two[] = {"<=", ">=", "==", "!=", "&&", "||"};
        // Two-character symbols are tried first, otherwise "<=" would be read as "<" followed by a
        // stray "=".
        for (const char *t : two)
            if (s_.compare(pos_, 2, t) == 0) {
                word_ = t;
                pos_ += 2;
                tok_ = symbol_token;
                return;
            }
        word_ = std::string(1, c);
        ++pos_;
        tok_ = symbol_token;
        // A lone "=", "&" or "|" ends up here, since just their doubled or combined forms are
        // operators.
        if (std::string("*/%+-<>!?:(),").find(c) == std::string::npos)
            fail("unexpected \"" + word_ + "\"");
    }

    bool is(const char *sym) const { return tok_ == symbol_token && word_ == sym; }

    bool expect(const char *sym)
    {
        if (!is(sym))
            return fail(std::string("expected \"") + sym + "\"" +
                        (tok_ == end_token ? " at the end" : " before \"" + word_ + "\""));
        next();
        return true;
    }

    // Each op pushes one value after popping `pops`.
    void emit(opcode code, size_t pops, uint32_t index = 0)
    {
        // The depth is tracked as if the code were running. For "a + b * c" it goes 1, 2, 3, then
        // 2 after mul and 1 after add, so the recorded depth is 3. The subtraction cannot go below
        // zero because an op's operands are emitted before it.
        code_.push_back({code, index});
        depth_ = depth_ - pops + 1;
        max_depth_ = std::max(max_depth_, depth_);
    }

    // Levels grow with brackets, arguments, "?:" branches and prefix signs, the places where input
    // can make the recursion deeper. The descent through operator ranks adds a fixed number of
    // calls per level and is not counted.
    bool enter(size_t level)
    {
        return level < max_nesting || fail("expression nested deeper than " + std::to_string(max_nesting));
    }

    bool ternary(size_t level)
    {
        if (!enter(level) || !binary(0, level))
            return false;
        if (!is("?"))
            return true;
        next();
        // The part after ":" is again a full ternary, so "a ? b : c ? d : e" groups to the right,
        // and each link of such a chain uses up a level. Both branches are emitted before select,
        // which pops the condition and the two values.
        if (!ternary(level + 1) || !expect(":") || !ternary(level + 1))
            return false;
        emit(opcode::select, 3);
        return true;
    }

    // Binary operators by precedence, loosest first.
    bool binary(size_t rank, size_t level)
    {
        struct row {
            const char *sym;
            opcode code;
        };
        // The position in the table is the precedence, with "||" loosest at 0. Rank 6, one past
        // the end, goes on to unary. "&&" and "||" are plain two-operand ops, so code for both
        // sides is always emitted.
        static const std::vector<std::vector<row>> ranks = {
            {{"||", opcode::lor}},
            {{"&&", opcode::land}},
            {{"==", opcode::eq}, {"!=", opcode::ne}},
            {{"<", opcode::lt}, {"<=", opcode::le}, {">", opcode::gt}, {">=", opcode::ge}},
            {{"+", opcode::add}, {"-", opcode::sub}},
            {{"*", opcode::mul}, {"/", opcode::div}, {"%", opcode::mod}},
        };
        if (rank == ranks.size())
            return unary(level);
        if (!binary(rank + 1, level))
            return false;
        // Looping rather than recursing on the right groups equal ranks to the left: "8 - 3 - 2"
        // becomes 8 3 sub 2 sub, which is 3 and not 7.
        for (;;) {
            const row *found = nullptr;
            for (const row &r : ranks[rank])
                if (is(r.sym))
                    found = &r;
            if (!found)
                return true;
            next();
            if (!binary(rank + 1, level))
                return false;
            emit(found->code, 2);
        }
    }

    bool unary(size_t level)
    {
        if (is("-") || is("!")) {
            // Picked before next() replaces the token. The op is emitted after its operand, as
            // postfix code needs. A prefix binds tighter than any binary operator, so "-a * b" is
            // (-a) * b.
            const opcode code = is("-") ? opcode::neg : opcode::lnot;
            next();
            // unary does not pass through ternary for a run of signs such as "- - - x", so it has
            // to test the nesting bound itself.
            if (!enter(level + 1) || !unary(level + 1))
                return false;
            emit(code, 1);
            return true;
        }
        return primary(level);
    }

    bool primary(size_t level)
    {
        if (!ok_)
            return false;
        if (tok_ == number_token) {
            // The index is taken before the push and so names the slot about to be filled. Equal
            // literals are not merged: "2 * 2" adds two constants.
            emit(opcode::constant, 0, uint32_t(constants_.size()));
            constants_.push_back(value_);
            next();
            return true;
        }
        if (is("(")) {
            next();
            return ternary(level + 1) && expect(")");
        }
        if (tok_ != name_token)
            return fail(tok_ == end_token ? "expression ends too early" : "unexpected \"" + word_ + "\"");
        // Copied because the next() below overwrites word_, and the name is still needed for the
        // lookups and the error message.
        const std::string name = word_;
        next();
        if (const builtin *f = function_named(name))
            return call(*f, level);
        if (int c = coordinate_named(name); c >= 0) {
            emit(opcode::coordinate, 0, uint32_t(c));
            return true;
        }
        for (size_t i = 0; i < p_.inputs.size(); ++i)
            if (p_.inputs[i] == name) {
                emit(opcode::input, 0, uint32_t(i));
                return true;
            }
        for (size_t i = 0; i < p_.params.size(); ++i)
            if (p_.params[i].name == name) {
                emit(opcode::param, 0, uint32_t(i));
                return true;
            }
        // Outputs are not among the names searched, so one output cannot refer to another. In a
        // file, an input or parameter also has to be declared above the line that uses it, because
        // the output is compiled as its line is read.
        return fail("undefined name \"" + name + "\"");
    }

    bool call(const builtin &f, size_t level)
    {
        if (!expect("("))
            return false;
        // The count must match exactly: "min(a)" fails for want of a comma, and "abs(a, b)" for
        // want of the closing bracket.
        for (int i = 0; i < f.args; ++i)
            if ((i > 0 && !expect(",")) || !ternary(level + 1))
                return false;
        if (!expect(")"))
            return false;
        emit(f.code, size_t(f.args));
        return true;
    }
};

// ---- the file ----

bool refuse(std::string &why, std::string reason)
{
    why = std::move(reason);
    return false;
}

bool room(size_t have, size_t bound, const std::string &what, std::string &why)
{
    // Asked before an item is added, so exactly bound items fit and the next one is refused.
    return have < bound || refuse(why, "more than " + std::to_string(bound) + " " + what);
}

std::vector<std::string> words_of(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Collects statements into its own program, which has to start empty, so one reader serves one
// file. Statements are handled in order, and each sees just the names declared before it.
class file_reader {
public:
    file_reader(const std::string &file) : file_(file) {}

    bool read(const std::string &text, program &out, std::string &error)
    {
        if (text.size() > max_file_bytes)
            return fail(0, "file larger than " + std::to_string(max_file_bytes) + " bytes", error);
        std::istringstream in(text);
        bool header = false;
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            // getline leaves the "\\r" of a Windows line end in place; it is removed here because
            // the raw line becomes the stored expression text.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::vector<std::string> w = words_of(line);
            // Words are never empty, so the first character can be read. "#" starts a comment only
            // as the first thing on a line; later in a line it reaches the parsers and is refused.
            if (w.empty() || w[0][0] == '#')
                continue;
            std::string why;
            if (!header) {
                if (w.size() != 2 || w[0] != "zegpat" || w[1] != "1")
                    return fail(n, "expected \"zegpat 1\" first", error);
                header = true;
            } else if (!statement(line, w, why)) {
                return fail(n, why, error);
            }
        }
        if (!header)
            return fail(n, "expected \"zegpat 1\" first", error);
        if (p_.outputs.empty())
            return fail(n, "no output", error);
        // The caller's program is written here alone, after the whole file was accepted, so a
        // failure leaves it as it was.
        out = std::move(p_);
        return true;
    }

private:
    std::string file_;
    program p_;

    bool fail(size_t line, const std::string &why, std::string &error)
    {
        error = file_ + ":" + std::to_string(line) + ": " + why;
        return false;
    }

    // Inputs, parameters and outputs share one set of names: "in a" followed by "out a = 1" is a
    // duplicate.
    bool taken(const std::string &name) const
    {
        auto named = [&](const auto &items, auto name_of) {
            return std::any_of(items.begin(), items.end(), [&](const auto &i) { return name_of(i) == name; });
        };
        return named(p_.inputs, [](const std::string &s) { return s; }) ||
               named(p_.params, [](const param &q) { return q.name; }) ||
               named(p_.outputs, [](const output &o) { return o.name; });
    }

    bool new_name(const std::string &name, std::string &why) const
    {
        if (!is_name(name) || reserved(name))
            return refuse(why, "\"" + name + "\" cannot be a name");
        if (taken(name))
            return refuse(why, "duplicate name \"" + name + "\"");
        return true;
    }

    bool statement(const std::string &line, const std::vector<std::string> &w, std::string &why)
    {
        if (w[0] == "in") {
            if (w.size() != 2)
                return refuse(why, "\"in\" takes one name");
            if (!room(p_.inputs.size(), max_inputs, "inputs", why))
                return false;
            if (!new_name(w[1], why))
                return false;
            p_.inputs.push_back(w[1]);
            return true;
        }
        if (w[0] == "param")
            return parameter(w, why);
        if (w[0] == "out")
            return output_line(line, w, why);
        return refuse(why, "unknown word \"" + w[0] + "\"");
    }

    bool parameter(const std::vector<std::string> &w, std::string &why)
    {
        if (w.size() < 3)
            return refuse(why, "\"param\" takes a name and 1 to " + std::to_string(max_values) + " values");
        if (!room(p_.params.size(), max_params, "parameters", why))
            return false;
        if (!new_name(w[1], why))
            return false;
        param q{w[1], {}, {}, {}};
        // list points at the list being filled and moves on at "min" and "max". "param gain 0.5
        // min 0 max 1" fills values with 0.5, minimum with 0 and maximum with 1; the two bounds
        // may come in either order.
        std::vector<double> *list = &q.values;
        std::string list_name = "value";
        for (size_t i = 2; i < w.size(); ++i) {
            // A bound's word counts as a keyword while its list is still empty. Once "min" has
            // numbers, a second "min" falls through to the number test and is refused.
            if ((w[i] == "min" && q.minimum.empty()) || (w[i] == "max" && q.maximum.empty())) {
                if (list->empty())
                    return refuse(why, "no " + list_name + " before \"" + w[i] + "\"");
                list = w[i] == "min" ? &q.minimum : &q.maximum;
                list_name = w[i];
                continue;
            }
            double v = 0;
            if (!number(w[i], v))
                return refuse(why, "\"" + w[i] + "\" is not a number");
            if (!room(list->size(), max_values, list_name + " values", why))
                return false;
            list->push_back(v);
        }
        // Catches a line that ends right after "min" or "max"; the test in the loop covers a list
        // left empty before another keyword.
        if (list->empty())
            return refuse(why, "no " + list_name + " values");
        p_.params.push_back(std::move(q));
        return true;
    }

    bool output_line(const std::string &line, const std::vector<std::string> &w, std::string &why)
    {
        if (w.size() < 2)
            return refuse(why, "\"out\" takes a name");
        if (!room(p_.outputs.size(), max_outputs, "outputs", why))
            return false;
        // The name is what stands between "out" and "=".
        const size_t at = line.find("out") + 3;
        // Works on the raw line, not on the words, since "out a=b*2" has no blank around "=". The
        // first "=" ends the name, so a later "==" stays within the expression.
        const size_t eq = line.find('=', at);
        if (eq == std::string::npos)
            return refuse(why, "no \"=\" after the output name");
        std::string name = line.substr(at, eq - at);
        // For a name of blanks alone the search gives npos and the whole string is erased;
        // new_name then refuses the empty result.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (!new_name(name, why))
            return false;
        output o{name, line.substr(eq + 1), {}, 0};
        // All outputs share one constant table, and each op indexes into it. A failed compile
        // takes its own additions back, though the reader gives up on the file in that case.
        if (!compile_expression(p_, o.text, o, p_.constants, why))
            return false;
        p_.outputs.push_back(std::move(o));
        return true;
    }
};

} // namespace

// Gives the number of values an op pops. Two-operand opcodes are not listed but fall to the
// default, so a new opcode with another count has to be added to a case here.
int operands(opcode c)
{
    switch (c) {
    case opcode::constant: case opcode::input: case opcode::param: case opcode::coordinate: return 0;
    case opcode::neg: case opcode::lnot: case opcode::abs: case opcode::floor: case opcode::fract:
    case opcode::sqrt: case opcode::exp: case opcode::log: case opcode::sin: case opcode::cos: return 1;
    case opcode::select: case opcode::clamp: case opcode::mix: case opcode::smoothstep: return 3;
    default: return 2;
    }
}

// One more than the highest input index in any output's code, not a count of distinct inputs: code
// that reads just the third input gives 3, and code that reads none gives 0.
size_t program::inputs_read() const
{
    size_t n = 0;
    for (const output &o : outputs)
        for (const op &c : o.code)
            if (c.code == opcode::input)
                n = std::max(n, size_t(c.index) + 1);
    return n;
}

bool read_program(const std::string &text, const std::string &file, program &out, std::string &error)
{
    return file_reader(file).read(text, out, error);
}

bool compile_expression(const program &p, const std::string &text, output &out, std::vector<double> &constants,
                        std::string &error)
{
    // The reader only appends, so cutting back to this size undoes a failed attempt. With 4
    // constants present, "1 + 2 +" adds two before it fails, and the table returns to 4.
    const size_t kept = constants.size();
    if (expression_reader(p, text, constants).read(out, error))
        return true;
    constants.resize(kept);
    return false;
}

} // namespace zeg
