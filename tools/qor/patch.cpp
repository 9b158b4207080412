// The patch runner: the statements of a checked patch against the host,
// with its files kept inside the patch's folders.
#include "patch_verbs.hpp"

#include "ffmpeg_engine.h"
#include "plugins.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace qor_tool {

namespace {

namespace fs = std::filesystem;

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

// The patch's folder, which is on the search path while its boxes are made.
std::string patch_folder(const patch &p)
{
    std::error_code ec;
    return fs::absolute(p.file, ec).parent_path().lexically_normal().string();
}

// The folders on the search path while a patch is checked or run: the
// patch's folder and the folders below it, as the host's search path holds a
// folder with its subfolders (links to folders are not followed), and the
// host's shader files.
class search_folders {
public:
    explicit search_folders(const patch &p)
    {
        folders_.push_back(patch_folder(p));
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folders_.front(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                folders_.push_back(it->path().lexically_normal().string());
        folders_.push_back(QOR_HOST_SHADERS);
        for (const std::string &f : folders_)
            qor_searchpath_add(f.c_str());
    }
    ~search_folders()
    {
        for (const std::string &f : folders_)
            qor_searchpath_remove(f.c_str());
    }
    search_folders(const search_folders &) = delete;
    search_folders &operator=(const search_folders &) = delete;

private:
    std::vector<std::string> folders_;
};

// The movie engine over FFmpeg, entered before the library starts so that
// its start-up tells the engine "init"; the preference picks it for movies.
void install_video_engine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qor_symbol *videoengine = gensym("videoengine");
        qor_atom ffmpeg;
        atom_setsym(&ffmpeg, gensym("ffmpeg"));
        qor_preferences_declare(videoengine, "enumvals", "ffmpeg");
        qor_preferences_set(videoengine, 1, &ffmpeg);
        vxl_ffmpeg_install();
    });
}

// Tries the statements once on boxes of their own, their console lines
// unseen, so that every wire is held to the outlets and inlets its boxes
// have before anything runs; the boxes find their files as in the run.
void check_wires(patch &p)
{
    install_video_engine();
    qor_plugins_init();
    void *prev_ctx = nullptr;
    qor_console_sink prev = qor_console_setsink(no_console, nullptr, &prev_ctx);
    std::vector<std::string> faults;
    {
        const search_folders folders(p);
        scope scratch;
        scratch.patcher = patcher_new();
        for (const statement &st : p.statements)
            if (std::string why = try_statement(scratch, st); !why.empty())
                faults.push_back(where(p.file, st.line) + why);
        pump_all();
        object_free(scratch.patcher);
        pump_all();
    }
    qor_console_setsink(prev, prev_ctx, nullptr);
    p.errors.insert(p.errors.end(), faults.begin(), faults.end());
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
    install_video_engine();
    qor_plugins_init();
    run_state state(p.file, out, err);
    if (qor_files_confine(outdir.c_str(), file_written, &state) != QOR_ERR_NONE) {
        err << "qor: cannot use the output folder " << outdir << '\n';
        return 2;
    }
    void *prev_ctx = nullptr;
    qor_console_sink prev = qor_console_setsink(console_line, &state, &prev_ctx);
    int status = 0;
    {
        const search_folders folders(p);
        scope run;
        run.patcher = patcher_new();
        run.outdir = outdir;
        run.no_errors = [&state] { return state.no_errors(); };
        for (const statement &st : p.statements) {
            state.begin(st.line);
            const std::string failure = run_statement(run, st);
            pump_all();
            if (!failure.empty())
                err << where(p.file, st.line) << failure << '\n';
            if (!state.end() || !failure.empty())
                status = 1;
        }
        // Shutting down is no statement's: its lines are shown, its errors fail nothing.
        object_free(run.patcher);
        pump_all();
    }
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
