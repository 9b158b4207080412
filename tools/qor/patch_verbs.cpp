// The patch verbs, one row each: what a statement must hold, what is tried
// before anything runs, and what running it does.
#include "patch_verbs.hpp"

#include <string_view>
#include <vector>

namespace qor_tool {

namespace {

// Looks up a statement's first word in a table and calls that row's check, trial or run function,
// each answering an empty string when there is nothing to report. Checks fill a shared set of
// declared names as they go, so statements have to be checked in patch order. Trials and runs
// share boxes through the scope instead: making a box records it by name, and later wires and
// sends find it there. The run functions index words and read their values without testing them
// again, so a statement must have passed its check first.
bool is_declared(const qor_atom &a, const std::set<qor_symbol *> &boxes)
{
    return is_sym(a) && boxes.count(a.a_w.w_sym);
}

std::string name_of(const qor_atom &a) { return a.a_w.w_sym->s_name; }

// Null means the name was never recorded, as when its box could not be made. The trial lets that
// pass, while the run reports it.
void *box_named(const scope &s, const qor_atom &name)
{
    auto it = s.boxes.find(name.a_w.w_sym);
    return it == s.boxes.end() ? nullptr : it->second;
}

// ---- box NAME CLASS ARGS...

bool box_name_ok(const char *s)
{
    // The loop below would accept an empty name, so it is refused here.
    if (!*s)
        return false;
    for (; *s; ++s) {
        const char c = *s;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

std::string check_box(const statement &st, std::set<qor_symbol *> &boxes)
{
    const auto &w = st.words;
    if (w.size() < 2 || !is_sym(w[0]) || !is_sym(w[1]))
        return "box needs a name and a class";
    if (!box_name_ok(w[0].a_w.w_sym->s_name))
        return "box name \"" + name_of(w[0]) + "\" may hold only letters, digits, \"_\" and \"-\"";
    // The insert both declares the name for later wires and sends and detects a duplicate. It
    // comes last, so a statement refused above declares nothing.
    if (!boxes.insert(w[0].a_w.w_sym).second)
        return "duplicate box \"" + name_of(w[0]) + "\"";
    return {};
}

std::string run_box(scope &s, const statement &st)
{
    // Skipping two words relies on the check having found a name and a class: "box a foo 1 2"
    // passes on just 1 and 2.
    std::vector<qor_atom> args(st.words.begin() + 2, st.words.end());
    void *b = patcher_newbox(s.patcher, st.words[1].a_w.w_sym, long(args.size()), args.empty() ? nullptr : args.data());
    if (!b)
        return "cannot make a box of class \"" + name_of(st.words[1]) + "\"";
    s.boxes.emplace(st.words[0].a_w.w_sym, b);
    return {};
}

// Making the box here gives later wires real outlets and inlets to be measured against. One that
// fails stays out of the scope's boxes, so try_wire passes over its wires.
std::string try_box(scope &s, const statement &st)
{
    run_box(s, st); // a box that cannot be made is left to the run, which reports it
    return {};
}

// ---- wire FROM OUTLET TO INLET

std::string check_wire(const statement &st, std::set<qor_symbol *> &boxes)
{
    const auto &w = st.words;
    if (w.size() != 4 || !is_long(w[1]) || !is_long(w[3]) || !is_sym(w[0]) || !is_sym(w[2]))
        return "wire needs FROM OUTLET TO INLET";
    if (!is_declared(w[0], boxes) || !is_declared(w[2], boxes))
        return "wire names an unknown box";
    // wire_fault only compares an index with the count above it, so negative ones have to be
    // stopped here.
    if (w[1].a_w.w_long < 0 || w[3].a_w.w_long < 0)
        return "outlet and inlet count from 0";
    return {};
}

// Words the valid range: 0 outlets gives "no outlets", 1 gives "1 outlet, 0" and 3 gives "3
// outlets, 0 to 2".
std::string count_of(long count, const std::string &what)
{
    if (count < 1)
        return "no " + what + "s";
    return std::to_string(count) + " " + what + (count == 1 ? ", 0" : "s, 0 to " + std::to_string(count - 1));
}

// What is wrong with a wire between two boxes that were made; empty when
// both its ends are there.
std::string wire_fault(const statement &st, void *from, void *to)
{
    const auto &w = st.words;
    auto fault = [](const qor_atom &name, void *box, long index, long count, const std::string &what) {
        if (index < count)
            return std::string();
        return what + " " + std::to_string(index) + " of \"" + name_of(name) + "\": " +
               object_classname(box_getobject(box))->s_name + " has " + count_of(count, what);
    };
    const std::string outlet = fault(w[0], from, w[1].a_w.w_long, outlet_count(box_getobject(from)), "outlet");
    // The inlet is looked at only when the outlet exists, so a wire wrong at both ends reports its
    // outlet first.
    return outlet.empty() ? fault(w[2], to, w[3].a_w.w_long, inlet_count(box_getobject(to)), "inlet") : outlet;
}

std::string try_wire(scope &s, const statement &st)
{
    void *from = box_named(s, st.words[0]), *to = box_named(s, st.words[2]);
    return from && to ? wire_fault(st, from, to) : std::string();
}

std::string run_wire(scope &s, const statement &st)
{
    const auto &w = st.words;
    void *from = box_named(s, w[0]), *to = box_named(s, w[2]);
    if (!from || !to)
        return "wire names a box that was not made";
    if (patcher_connect(s.patcher, from, w[1].a_w.w_long, to, w[3].a_w.w_long) != QOR_ERR_NONE)
        return wire_fault(st, from, to);
    return {};
}

// ---- send BOX MESSAGE ARGS...

std::string check_send(const statement &st, std::set<qor_symbol *> &boxes)
{
    const auto &w = st.words;
    if (w.size() < 2 || !is_sym(w[1]))
        return "send needs a box and a message";
    // is_declared also tests that the word is a symbol, which is why the test above covers only
    // the message.
    if (!is_declared(w[0], boxes))
        return "send names an unknown box";
    return {};
}

std::string run_send(scope &s, const statement &st)
{
    const auto &w = st.words;
    void *b = box_named(s, w[0]);
    if (!b)
        return "send names a box that was not made";
    std::vector<qor_atom> args(w.begin() + 2, w.end());
    // A refusal is reported only if the statement has posted no error yet, so it is not told
    // twice. no_errors must be set in a scope that runs sends, since calling an empty
    // std::function throws.
    if (typedmess(box_getobject(b), w[1].a_w.w_sym, long(args.size()), args.empty() ? nullptr : args.data()) !=
            QOR_ERR_NONE &&
        s.no_errors())
        return std::string("\"") + name_of(w[0]) + "\" refused \"" + name_of(w[1]) + "\"";
    return {};
}

// ---- wait MS

std::string check_wait(const statement &st, std::set<qor_symbol *> &)
{
    const auto &w = st.words;
    if (w.size() != 1 || !is_long(w[0]) || w[0].a_w.w_long < 0 || w[0].a_w.w_long > max_wait_ms)
        return "wait needs a time from 0 to " + std::to_string(max_wait_ms) + " ms";
    return {};
}

std::string run_wait(scope &, const statement &st)
{
    qor_sched_advance(st.words[0].a_w.w_long);
    return {};
}

// ---- export MATRIX FILE.png

// A plain file name ending ".png": no folder part, nothing hidden.
bool png_name_ok(std::string_view s)
{
    // Five characters is the shortest name that fits, as in "a.png"; the length test also keeps
    // size() - 4 from wrapping below zero.
    if (s.size() < 5 || s.substr(s.size() - 4) != ".png" || s[0] == '.')
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

std::string check_export(const statement &st, std::set<qor_symbol *> &)
{
    const auto &w = st.words;
    if (w.size() != 2 || !is_sym(w[0]) || !is_sym(w[1]))
        return "export needs a matrix name and a file name";
    if (!png_name_ok(w[1].a_w.w_sym->s_name))
        return "export file \"" + name_of(w[1]) + "\" must be a plain name ending \".png\"";
    return {};
}

std::string run_export(scope &s, const statement &st)
{
    const auto &w = st.words;
    void *m = vxl_object_findregistered(w[0].a_w.w_sym);
    const std::string path = s.outdir + "/" + w[1].a_w.w_sym->s_name;
    qor_atom a;
    atom_setsym(&a, gensym(path.c_str()));
    // Something other than a matrix may be registered under the name, so the object found is also
    // asked for its class, after the null test.
    if (!m || !vxl_object_method(m, _vxl_sym_class_vxl_matrix))
        return "no matrix registered as \"" + name_of(w[0]) + "\"";
    // The message takes an atom count and an atom pointer, so the count 1 travels as a pointer;
    // any non-null answer counts as failure.
    if (vxl_object_method(m, gensym("export_image_surface"), reinterpret_cast<void *>(1L), &a) != nullptr)
        return "export to \"" + path + "\" failed";
    return {};
}

// ---- the table

struct verb {
    std::string_view name;
    std::string (*check)(const statement &, std::set<qor_symbol *> &);
    std::string (*trial)(scope &, const statement &); // null: nothing to try before the run
    std::string (*run)(scope &, const statement &);
};

constexpr verb verbs[] = {
    {"box", check_box, try_box, run_box},
    {"wire", check_wire, try_wire, run_wire},
    {"send", check_send, nullptr, run_send},
    {"wait", check_wait, nullptr, run_wait},
    {"export", check_export, nullptr, run_export},
};

const verb *verb_of(const statement &st)
{
    if (st.verb)
        for (const verb &v : verbs)
            if (v.name == st.verb->s_name)
                return &v;
    return nullptr;
}

std::string unknown(const statement &st)
{
    return "unknown statement \"" + std::string(st.verb ? st.verb->s_name : "") + "\"";
}

} // namespace

std::string check_statement(const statement &st, std::set<qor_symbol *> &declared)
{
    const verb *v = verb_of(st);
    return v ? v->check(st, declared) : unknown(st);
}

std::string try_statement(scope &s, const statement &st)
{
    const verb *v = verb_of(st);
    // An unknown verb yields no fault here, because the check and the run both report it.
    return v && v->trial ? v->trial(s, st) : std::string();
}

std::string run_statement(scope &s, const statement &st)
{
    const verb *v = verb_of(st);
    return v ? v->run(s, st) : unknown(st);
}

} // namespace qor_tool
