// Confinement of the files the host opens or makes by name to folders, and
// the hearing of the files written meanwhile.
#include "internal.hpp"
#include "qor/path.h"
#include "runtime.hpp"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Decides whether a file name may be opened or written, and tells a listener about files written.
// qor_files_confine sets the folder, the listener and the default path together; file_allowed and
// file_written copy what they need under the lock and do their work after releasing it. Names are
// compared in resolved form, so a link inside the folder that leads out of it doesn't count as
// inside.
struct confinement {
    std::mutex lock;
    std::string write_folder; // resolved; empty: nothing is confined
    short previous_default = 0;
    qor_file_written written = nullptr;
    void *context = nullptr;
};

confinement &state()
{
    static confinement *c = new confinement;
    return *c;
}

// The name with its links followed as far as it exists: what a file name
// reaches, whatever way it is spelt. Empty when it cannot be told.
std::string resolved(const std::string &name)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(name), ec);
    return ec ? std::string() : p.string();
}

bool inside(const std::string &file, const std::string &folder)
{
    if (folder.empty() || file.size() <= folder.size() || file.compare(0, folder.size(), folder) != 0)
        return false;
    // A matching prefix must end at a folder boundary: for "/a/b", "/a/b/x" is inside and
    // "/a/bc/x" is not. A folder that itself ends in a slash, such as the root, already has that
    // boundary.
    return folder.back() == '/' || file[folder.size()] == '/';
}

bool goes_up(const std::string &name)
{
    // Compares whole path parts, so a name like "a..b" passes.
    for (const fs::path &part : fs::path(name))
        if (part == "..")
            return true;
    return false;
}

} // namespace

namespace qor {

bool file_allowed(const std::string &full, bool writing)
{
    std::string folder;
    {
        confinement &c = state();
        std::lock_guard<std::mutex> guard(c.lock);
        folder = c.write_folder;
    }
    if (folder.empty())
        return true;
    const char *why = nullptr;
    if (goes_up(full)) {
        why = "it goes up a folder (\"..\")";
    } else {
        const std::string file = resolved(full);
        // A name that can't be resolved is empty here and so counts as outside.
        bool ok = inside(file, folder);
        if (!ok && !writing)
            for (const std::string &f : search_folders())
                ok = ok || inside(file, resolved(f));
        if (!ok)
            why = writing ? "outside the folder files are written to" : "outside the folders files are read from";
    }
    if (why)
        object_error(nullptr, "file \"%s\" refused: %s", full.c_str(), why);
    return !why;
}

void file_written(const std::string &full)
{
    qor_file_written fn;
    void *context;
    {
        confinement &c = state();
        std::lock_guard<std::mutex> guard(c.lock);
        fn = c.written;
        context = c.context;
    }
    // Called without the lock, so the listener may itself call qor_files_confine without deadlock.
    if (fn)
        fn(context, full.c_str());
}

} // namespace qor

extern "C" {

QOR_API qor_err qor_files_confine(const char *write_folder, qor_file_written written, void *context)
{
    qor::ensure_started();
    const std::string folder = write_folder ? resolved(write_folder) : std::string();
    // Returns before anything is changed, so a bad folder leaves the present confinement in force.
    if (write_folder && (folder.empty() || !fs::is_directory(folder)))
        return QOR_ERR_NOT_FOUND;
    const short id = write_folder ? qor::path_of_folder(folder) : 0;
    confinement &c = state();
    short now_default = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        const bool was_on = !c.write_folder.empty();
        // Saved only when confinement begins. With default 3, confining to one folder, then
        // another, then passing null brings back 3, not the first folder's id.
        if (!was_on && write_folder)
            c.previous_default = path_getdefault();
        now_default = write_folder ? id : was_on ? c.previous_default : 0;
        c.write_folder = folder;
        c.written = write_folder ? written : nullptr;
        c.context = write_folder ? context : nullptr;
    }
    if (now_default)
        path_setdefault(now_default);
    return QOR_ERR_NONE;
}

} // extern "C"
