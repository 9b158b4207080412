// The patch runner: the statements of a checked patch against the host.
#include "patch.hpp"

#include "plugins.h"

#include <fstream>
#include <sstream>

namespace qor_tool {

namespace {

void to_stream(void *context, void *object, int, const char *text)
{
    qor_symbol *cls = object ? object_classname(object) : nullptr;
    std::ostream &os = *static_cast<std::ostream *>(context);
    if (cls)
        os << cls->s_name << ": ";
    os << text << '\n';
}

void pump_all()
{
    while (qor_queue_pump() > 0) {
    }
}

} // namespace

int run_patch(const patch &p, const std::string &outdir, std::ostream &out, std::ostream &err)
{
    qor_plugins_init();
    void *prev_ctx = nullptr;
    qor_console_sink prev = qor_console_setsink(to_stream, &err, &prev_ctx);
    void *patcher = patcher_new();
    std::vector<std::pair<qor_symbol *, void *>> boxes;
    auto box_of = [&](const qor_atom &a) -> void * {
        for (auto &[n, b] : boxes)
            if (n == a.a_w.w_sym)
                return b;
        return nullptr;
    };
    int status = 0;
    for (const statement &st : p.statements) {
        const std::string verb = st.verb->s_name;
        const auto &w = st.words;
        std::string failure;
        if (verb == "box") {
            std::vector<qor_atom> args(w.begin() + 2, w.end());
            void *b = patcher_newbox(patcher, w[1].a_w.w_sym, long(args.size()), args.empty() ? nullptr : args.data());
            if (b)
                boxes.emplace_back(w[0].a_w.w_sym, b);
            else
                failure = "cannot make a box of class \"" + std::string(w[1].a_w.w_sym->s_name) + "\"";
        } else if (verb == "wire") {
            void *from = box_of(w[0]), *to = box_of(w[2]);
            if (!from || !to)
                failure = "wire names a box that was not made";
            else if (patcher_connect(patcher, from, w[1].a_w.w_long, to, w[3].a_w.w_long) != QOR_ERR_NONE)
                failure = "outlet " + std::to_string(w[1].a_w.w_long) + " or inlet " + std::to_string(w[3].a_w.w_long) +
                          " out of range";
        } else if (verb == "send") {
            void *b = box_of(w[0]);
            if (!b) {
                failure = "send names a box that was not made";
            } else {
                std::vector<qor_atom> args(w.begin() + 2, w.end());
                typedmess(box_getobject(b), w[1].a_w.w_sym, long(args.size()), args.empty() ? nullptr : args.data());
                pump_all();
            }
        } else if (verb == "wait") {
            qor_sched_advance(w[0].a_w.w_long);
            pump_all();
        } else if (verb == "export") {
            void *m = vxl_object_findregistered(w[0].a_w.w_sym);
            const std::string path = outdir + "/" + w[1].a_w.w_sym->s_name;
            qor_atom a;
            atom_setsym(&a, gensym(path.c_str()));
            if (!m || !vxl_object_method(m, _vxl_sym_class_vxl_matrix))
                failure = "no matrix registered as \"" + std::string(w[0].a_w.w_sym->s_name) + "\"";
            else if (vxl_object_method(m, gensym("export_image_surface"), reinterpret_cast<void *>(1L), &a) != nullptr)
                failure = "export to \"" + path + "\" failed";
            else
                out << path << '\n';
        }
        if (!failure.empty()) {
            err << where(p.file, st.line) << failure << '\n';
            status = 1;
        }
    }
    object_free(patcher);
    pump_all();
    qor_console_setsink(prev, prev_ctx, nullptr);
    return status;
}

int run_file(const std::string &file, const std::string &outdir, std::ostream &out, std::ostream &err)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        err << file << ":0: cannot read the file\n";
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    patch p = read_patch(file, text.str());
    if (!p.errors.empty()) {
        for (const std::string &e : p.errors)
            err << e << '\n';
        return 2;
    }
    return run_patch(p, outdir, out, err);
}

} // namespace qor_tool
