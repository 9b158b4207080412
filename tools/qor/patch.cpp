// The patch runner: the statements of a checked patch against the host,
// with its files kept inside the patch's folders.
#include "patch.hpp"

#include "plugins.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

namespace qor_tool {

namespace {

namespace fs = std::filesystem;

using box_table = std::unordered_map<qor_symbol *, void *>;

// What the console and the file listener tell while a patch runs: lines
// credited to the statement running, its errors and the files it wrote.
struct run_state {
    std::mutex lock; // lines may come from the scheduler or a worker thread
    const std::string &file;
    std::ostream &out, &err;
    long line = 0; // the statement running; 0 before and after them
    long errors = 0;
    std::vector<std::string> written;

    run_state(const std::string &f, std::ostream &o, std::ostream &e) : file(f), out(o), err(e) {}

    void begin(long at)
    {
        std::lock_guard<std::mutex> guard(lock);
        line = at;
        errors = 0;
        written.clear();
    }
    bool no_errors()
    {
        std::lock_guard<std::mutex> guard(lock);
        return errors == 0;
    }
    // Lists the files the statement wrote that are still there, each once;
    // true when it posted no error.
    bool end()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::set<std::string> listed;
        for (const std::string &f : written) {
            std::error_code ec;
            if (fs::exists(f, ec) && listed.insert(f).second)
                out << f << '\n';
        }
        line = 0;
        return errors == 0;
    }
};

// The class a line is credited to, as the patch names it: a library object
// inside a box speaks for its box. Null for a line of no live object.
qor_symbol *speaker_class(void *object)
{
    if (!object || !object_islive(object))
        return nullptr;
    void *box = vxl_object_gettopmost(object);
    return object_classname(object_islive(box) ? box : object);
}

void console_line(void *context, void *object, int kind, const char *text)
{
    run_state &r = *static_cast<run_state *>(context);
    std::lock_guard<std::mutex> guard(r.lock);
    if (kind == QOR_CONSOLE_CPOST) {
        r.out << text;
        return;
    }
    if (kind == QOR_CONSOLE_ERROR && r.line) {
        ++r.errors;
        r.err << where(r.file, r.line);
    }
    if (qor_symbol *cls = speaker_class(object))
        r.err << cls->s_name << ": ";
    r.err << text << '\n';
}

void file_written(void *context, const char *fullname)
{
    run_state &r = *static_cast<run_state *>(context);
    std::lock_guard<std::mutex> guard(r.lock);
    r.written.emplace_back(fullname);
}

void no_console(void *, void *, int, const char *) {}

void pump_all()
{
    while (qor_queue_pump() > 0) {
    }
}

void *make_box(void *patcher, const statement &st)
{
    std::vector<qor_atom> args(st.words.begin() + 2, st.words.end());
    return patcher_newbox(patcher, st.words[1].a_w.w_sym, long(args.size()), args.empty() ? nullptr : args.data());
}

void *box_named(const box_table &boxes, const qor_atom &name)
{
    auto it = boxes.find(name.a_w.w_sym);
    return it == boxes.end() ? nullptr : it->second;
}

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
        return what + " " + std::to_string(index) + " of \"" + name.a_w.w_sym->s_name + "\": " +
               object_classname(box_getobject(box))->s_name + " has " + count_of(count, what);
    };
    const std::string outlet = fault(w[0], from, w[1].a_w.w_long, outlet_count(box_getobject(from)), "outlet");
    return outlet.empty() ? fault(w[2], to, w[3].a_w.w_long, inlet_count(box_getobject(to)), "inlet") : outlet;
}

// Makes the boxes once on their own, with nothing sent and their console
// lines unseen, so that every wire is held to the outlets and inlets its
// boxes have before anything runs. A box that cannot be made is left to
// the run, which reports it.
void check_wires(patch &p)
{
    qor_plugins_init();
    void *prev_ctx = nullptr;
    qor_console_sink prev = qor_console_setsink(no_console, nullptr, &prev_ctx);
    void *scratch = patcher_new();
    box_table boxes;
    std::vector<std::string> faults;
    for (const statement &st : p.statements) {
        const std::string verb = st.verb->s_name;
        if (verb == "box") {
            if (void *b = make_box(scratch, st))
                boxes.emplace(st.words[0].a_w.w_sym, b);
        } else if (verb == "wire") {
            void *from = box_named(boxes, st.words[0]), *to = box_named(boxes, st.words[2]);
            if (from && to)
                if (std::string why = wire_fault(st, from, to); !why.empty())
                    faults.push_back(where(p.file, st.line) + why);
        }
    }
    pump_all();
    object_free(scratch);
    pump_all();
    qor_console_setsink(prev, prev_ctx, nullptr);
    p.errors.insert(p.errors.end(), faults.begin(), faults.end());
}

// Runs one statement; a failure the console did not already tell, or empty.
std::string run_statement(const statement &st, void *patcher, box_table &boxes, const std::string &outdir,
                          run_state &state)
{
    const std::string verb = st.verb->s_name;
    const auto &w = st.words;
    if (verb == "box") {
        void *b = make_box(patcher, st);
        if (!b)
            return "cannot make a box of class \"" + std::string(w[1].a_w.w_sym->s_name) + "\"";
        boxes.emplace(w[0].a_w.w_sym, b);
    } else if (verb == "wire") {
        void *from = box_named(boxes, w[0]), *to = box_named(boxes, w[2]);
        if (!from || !to)
            return "wire names a box that was not made";
        if (patcher_connect(patcher, from, w[1].a_w.w_long, to, w[3].a_w.w_long) != QOR_ERR_NONE)
            return wire_fault(st, from, to);
    } else if (verb == "send") {
        void *b = box_named(boxes, w[0]);
        if (!b)
            return "send names a box that was not made";
        std::vector<qor_atom> args(w.begin() + 2, w.end());
        if (typedmess(box_getobject(b), w[1].a_w.w_sym, long(args.size()), args.empty() ? nullptr : args.data()) !=
                QOR_ERR_NONE &&
            state.no_errors())
            return std::string("\"") + w[0].a_w.w_sym->s_name + "\" refused \"" + w[1].a_w.w_sym->s_name + "\"";
    } else if (verb == "wait") {
        qor_sched_advance(w[0].a_w.w_long);
    } else if (verb == "export") {
        void *m = vxl_object_findregistered(w[0].a_w.w_sym);
        const std::string path = outdir + "/" + w[1].a_w.w_sym->s_name;
        qor_atom a;
        atom_setsym(&a, gensym(path.c_str()));
        if (!m || !vxl_object_method(m, _vxl_sym_class_vxl_matrix))
            return "no matrix registered as \"" + std::string(w[0].a_w.w_sym->s_name) + "\"";
        if (vxl_object_method(m, gensym("export_image_surface"), reinterpret_cast<void *>(1L), &a) != nullptr)
            return "export to \"" + path + "\" failed";
    }
    return {};
}

// The output folder's name resolved, or empty once it is told why the
// name cannot serve; the folder is not made here.
std::string output_folder(const std::string &outdir, std::ostream &err)
{
    std::error_code ec;
    fs::path folder = fs::absolute(outdir, ec).lexically_normal();
    if (!ec && folder.string().size() <= max_out_chars)
        folder = fs::weakly_canonical(folder, ec);
    if (ec) {
        err << "qor: cannot use the output folder " << outdir << '\n';
        return {};
    }
    if (folder.string().size() > max_out_chars) {
        err << "qor: the output folder's name is longer than " << max_out_chars << " bytes\n";
        return {};
    }
    return folder.string();
}

} // namespace

int run_patch(const patch &p, const std::string &outdir, std::ostream &out, std::ostream &err)
{
    qor_plugins_init();
    run_state state(p.file, out, err);
    if (qor_files_confine(outdir.c_str(), file_written, &state) != QOR_ERR_NONE) {
        err << "qor: cannot use the output folder " << outdir << '\n';
        return 2;
    }
    void *prev_ctx = nullptr;
    qor_console_sink prev = qor_console_setsink(console_line, &state, &prev_ctx);
    std::error_code ec;
    const std::string folder = fs::absolute(p.file, ec).parent_path().lexically_normal().string();
    qor_searchpath_add(folder.c_str());
    void *patcher = patcher_new();
    box_table boxes;
    int status = 0;
    for (const statement &st : p.statements) {
        state.begin(st.line);
        const std::string failure = run_statement(st, patcher, boxes, outdir, state);
        pump_all();
        if (!failure.empty())
            err << where(p.file, st.line) << failure << '\n';
        if (!state.end() || !failure.empty())
            status = 1;
    }
    // Shutting down is no statement's: its lines are shown, its errors fail nothing.
    object_free(patcher);
    pump_all();
    qor_searchpath_remove(folder.c_str());
    qor_console_setsink(prev, prev_ctx, nullptr);
    qor_files_confine(nullptr, nullptr, nullptr);
    return status;
}

int run_file(const std::string &file, const std::string &outdir, std::ostream &out, std::ostream &err)
{
    const std::string folder = output_folder(outdir, err);
    if (folder.empty())
        return 2;
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        err << file << ":0: is a folder, not a patch file\n";
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        err << file << ":0: cannot read the file\n";
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    patch p = read_patch(file, text.str());
    if (p.errors.empty())
        check_wires(p);
    if (!p.errors.empty()) {
        for (const std::string &e : p.errors)
            err << e << '\n';
        return 2;
    }
    fs::create_directories(folder, ec);
    return run_patch(p, folder, out, err);
}

} // namespace qor_tool
