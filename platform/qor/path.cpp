// Folders by path id, the search path, and files opened or made by name.
#include "internal.hpp"
#include "qor/memory.h"
#include "qor/path.h"
#include "runtime.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <new>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct path_state {
    std::mutex lock;
    std::vector<std::string> folders; // path id -(i + 1) names folders[i]
    std::unordered_map<std::string, short> ids;
    std::vector<short> search;
    std::unordered_map<std::string, std::string> system_folders; // by kind
    std::vector<std::string> packages;
    short default_folder = 0;
};

path_state &paths()
{
    static path_state *p = new path_state;
    return *p;
}

std::string normal(const fs::path &p)
{
    std::error_code ec;
    fs::path a = p.is_absolute() ? p : fs::absolute(p, ec);
    std::string s = a.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Caller holds the lock.
short id_locked(path_state &p, const std::string &folder)
{
    auto it = p.ids.find(folder);
    if (it != p.ids.end())
        return it->second;
    if (p.folders.size() >= 32767)
        return 0;
    p.folders.push_back(folder);
    short id = short(-long(p.folders.size()));
    p.ids.emplace(folder, id);
    return id;
}

bool is_folder(const std::string &path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Copies text into a caller's buffer of `size` bytes; false when it does not fit.
bool put(char *out, size_t size, const std::string &text)
{
    if (!out || text.size() >= size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The full name of a file in a folder; false for an unknown path id.
bool join(short path, const char *file, std::string &out)
{
    if (!qor::path_folder(path, out))
        return false;
    if (file && *file)
        out = (fs::path(out) / file).string();
    return true;
}

// Without a type list every file matches; folders only when listed.
bool type_matches(qor_fourcc type, const qor_fourcc *list, short count)
{
    bool has_list = list && count > 0;
    bool listed = has_list && std::find(list, list + count, type) != list + count;
    return type == QOR_TYPE_FOLDER || has_list ? listed : true;
}

short open_file(const std::string &full, int flags, qor_filehandle *f)
{
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (!qor::file_allowed(full, writing))
        return short(QOR_ERR_GENERIC);
    int fd = ::open(full.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return short(errno == ENOENT ? QOR_ERR_NOT_FOUND : QOR_ERR_IO);
    struct stat st;
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return short(QOR_ERR_IO);
    }
    *f = qor::sysfile_wrap(fd);
    if (!*f)
        return short(QOR_ERR_OUT_OF_MEM);
    if (writing)
        qor::file_written(full);
    return short(QOR_ERR_NONE);
}

} // namespace

struct qor_folder {
    std::vector<std::pair<std::string, qor_fourcc>> entries;
    size_t next = 0;
};

namespace qor {

bool path_folder(short path, std::string &folder)
{
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    long i = -long(path) - 1;
    if (path >= 0 || size_t(i) >= p.folders.size())
        return false;
    folder = p.folders[size_t(i)];
    return true;
}

short path_of_folder(const std::string &folder)
{
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    return id_locked(p, normal(folder));
}

std::vector<std::string> search_folders()
{
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    std::vector<std::string> folders;
    for (short id : p.search)
        folders.push_back(p.folders[size_t(-long(id) - 1)]);
    return folders;
}

uint32_t file_type_of(const std::string &path)
{
    if (is_folder(path))
        return QOR_TYPE_FOLDER;
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char *, qor_fourcc> types[] = {
        {".txt", QOR_FOURCC('T', 'E', 'X', 'T')},  {".xml", QOR_FOURCC('T', 'E', 'X', 'T')},
        {".lua", QOR_FOURCC('T', 'E', 'X', 'T')},  {".glsl", QOR_FOURCC('T', 'E', 'X', 'T')},
        {".js", QOR_FOURCC('T', 'E', 'X', 'T')},   {".json", QOR_FOURCC('T', 'E', 'X', 'T')},
        {".vxf", QOR_FOURCC('V', 'x', 'L', '!')},  {".png", QOR_FOURCC('P', 'N', 'G', ' ')},
        {".jpg", QOR_FOURCC('J', 'P', 'E', 'G')},  {".jpeg", QOR_FOURCC('J', 'P', 'E', 'G')},
        {".tif", QOR_FOURCC('T', 'I', 'F', 'F')},  {".tiff", QOR_FOURCC('T', 'I', 'F', 'F')},
        {".vxlmtl", QOR_FOURCC('V', 'm', 't', 'l')},
    };
    for (auto &t : types)
        if (ext == t.first)
            return t.second;
    return 0;
}

} // namespace qor

extern "C" {

QOR_API short qor_searchpath_add(const char *folder)
{
    if (!folder || !is_folder(folder))
        return 0;
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    short id = id_locked(p, normal(folder));
    if (id && std::find(p.search.begin(), p.search.end(), id) == p.search.end())
        p.search.push_back(id);
    return id;
}

QOR_API void qor_searchpath_remove(const char *folder)
{
    if (!folder)
        return;
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.ids.find(normal(folder));
    if (it != p.ids.end())
        std::erase(p.search, it->second);
}

QOR_API void qor_searchpath_clear(void)
{
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    p.search.clear();
}

QOR_API short locatefile_extended(char *name, short *path, qor_fourcc *type,
                                  const qor_fourcc *typelist, short typecount)
{
    if (!name || !*name)
        return 1;
    std::string wanted(name, strnlen(name, QOR_MAX_PATH_CHARS - 1));
    std::vector<std::string> candidates;
    if (wanted[0] == '/') {
        candidates.push_back(wanted);
    } else {
        for (const std::string &folder : qor::search_folders())
            candidates.push_back((fs::path(folder) / wanted).string());
    }
    for (const std::string &c : candidates) {
        if (!qor::file_allowed(c, false))
            return 1;
        if (!exists(c))
            continue;
        qor_fourcc t = qor::file_type_of(c);
        if (!type_matches(t, typelist, typecount))
            continue;
        fs::path found = fs::path(normal(c));
        std::string file = found.filename().string();
        if (file.size() > wanted.size() || file.empty())
            continue;
        std::memcpy(name, file.c_str(), file.size() + 1);
        if (path)
            *path = qor::path_of_folder(found.parent_path().string());
        if (type)
            *type = t;
        return 0;
    }
    return 1;
}

QOR_API short path_getdefault(void)
{
    path_state &p = paths();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.default_folder)
            return p.default_folder;
    }
    std::error_code ec;
    short id = qor::path_of_folder(fs::current_path(ec).string());
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.default_folder)
        p.default_folder = id;
    return p.default_folder;
}

QOR_API void path_setdefault(short path)
{
    std::string folder;
    if (!qor::path_folder(path, folder))
        return;
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    p.default_folder = path;
}

QOR_API short path_tempfolder(void)
{
    std::error_code ec;
    fs::path t = fs::temp_directory_path(ec);
    return qor::path_of_folder(ec ? std::string("/tmp") : t.string());
}

QOR_API short path_topathname(short path, const char *file, char *name)
{
    return path_topotentialname(path, file, name, 1);
}

QOR_API short path_topotentialname(short path, const char *file, char *name, short check)
{
    std::string full;
    if (!name || !join(path, file, full) || (check && !exists(full)))
        return 1;
    return put(name, QOR_MAX_PATH_CHARS, full) ? 0 : 1;
}

QOR_API short path_frompotentialpathname(const char *name, short *path, char *file)
{
    if (!name || name[0] != '/' || !path || !file)
        return 1;
    fs::path full(normal(std::string(name, strnlen(name, QOR_MAX_PATH_CHARS))));
    std::string base = full.filename().string();
    std::string folder = full.parent_path().string();
    if (base.empty() || !is_folder(folder) || !put(file, QOR_MAX_FILENAME_CHARS, base))
        return 1;
    *path = qor::path_of_folder(folder);
    return 0;
}

QOR_API short path_frompathname(const char *name, short *path, char *file)
{
    if (!name || name[0] != '/' || !path || !file)
        return 1;
    const std::string full = normal(std::string(name, strnlen(name, QOR_MAX_PATH_CHARS)));
    if (is_folder(full)) {
        file[0] = 0;
        *path = qor::path_of_folder(full);
        return 0;
    }
    return exists(full) ? path_frompotentialpathname(full.c_str(), path, file) : 1;
}

QOR_API short path_nameconform(const char *src, char *dst, long, long)
{
    if (!src)
        return 1;
    return put(dst, QOR_MAX_PATH_CHARS, std::string(src, strnlen(src, QOR_MAX_PATH_CHARS))) ? 0 : 1;
}

QOR_API short path_fileinfo(const char *name, short path, qor_fileinfo *info)
{
    std::string full;
    if (!info || !join(path, name, full) || !exists(full))
        return short(QOR_ERR_NOT_FOUND);
    *info = qor_fileinfo{qor::file_type_of(full), 0, 0};
    return 0;
}

QOR_API short path_opensysfile(const char *name, short path, qor_filehandle *f, short perm)
{
    if (!f)
        return short(QOR_ERR_INVALID_PTR);
    *f = nullptr;
    std::string full;
    if (!name || !*name || !join(path, name, full))
        return short(QOR_ERR_NOT_FOUND);
    int flags = perm == QOR_RW_PERM ? O_RDWR : perm == QOR_WRITE_PERM ? O_WRONLY : O_RDONLY;
    return open_file(full, flags, f);
}

QOR_API short path_createsysfile(const char *name, short path, qor_fourcc, qor_filehandle *f)
{
    if (!f)
        return short(QOR_ERR_INVALID_PTR);
    *f = nullptr;
    std::string full;
    if (!name || !*name || !join(path, name, full))
        return short(QOR_ERR_NOT_FOUND);
    return open_file(full, O_RDWR | O_CREAT | O_TRUNC, f);
}

QOR_API short nameinpath(const char *name, short *path)
{
    if (!name || !*name || std::strchr(name, '/'))
        return 1;
    for (const std::string &folder : qor::search_folders()) {
        if (!exists((fs::path(folder) / name).string()))
            continue;
        if (path)
            *path = qor::path_of_folder(folder);
        return 0;
    }
    return 1;
}

QOR_API qor_err qor_sysfolder_set(const char *kind, const char *folder)
{
    if (!kind)
        return QOR_ERR_INVALID_PTR;
    if (folder && !is_folder(folder))
        return QOR_ERR_NOT_FOUND;
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    if (folder)
        p.system_folders[kind] = normal(folder);
    else
        p.system_folders.erase(kind);
    return QOR_ERR_NONE;
}

QOR_API short path_sysnameinpath(const char *kind, short *path)
{
    if (!kind)
        return 1;
    std::string folder;
    {
        path_state &p = paths();
        std::lock_guard<std::mutex> guard(p.lock);
        auto it = p.system_folders.find(kind);
        if (it == p.system_folders.end())
            return 1;
        folder = it->second;
    }
    if (!is_folder(folder))
        return 1;
    if (path)
        *path = qor::path_of_folder(folder);
    return 0;
}

QOR_API qor_err qor_package_add(const char *folder)
{
    if (!folder)
        return QOR_ERR_INVALID_PTR;
    if (!is_folder(folder))
        return QOR_ERR_NOT_FOUND;
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    p.packages.push_back(normal(folder));
    return QOR_ERR_NONE;
}

QOR_API void qor_packages_clear(void)
{
    path_state &p = paths();
    std::lock_guard<std::mutex> guard(p.lock);
    p.packages.clear();
}

QOR_API short *packages_createsubpathlist(const char *subfolder, long *count)
{
    if (count)
        *count = 0;
    if (!subfolder || !*subfolder || !count)
        return nullptr;
    std::vector<std::string> packages;
    {
        path_state &p = paths();
        std::lock_guard<std::mutex> guard(p.lock);
        packages = p.packages;
    }
    std::vector<short> ids;
    for (const std::string &package : packages) {
        std::string sub = (fs::path(package) / subfolder).string();
        if (is_folder(sub))
            if (short id = qor::path_of_folder(sub))
                ids.push_back(id);
    }
    if (ids.empty())
        return nullptr;
    auto *list = static_cast<short *>(sysmem_newptr(long(ids.size() * sizeof(short))));
    if (!list)
        return nullptr;
    std::copy(ids.begin(), ids.end(), list);
    *count = long(ids.size());
    return list;
}

QOR_API qor_folder *path_openfolder(short path)
{
    std::string folder;
    if (!qor::path_folder(path, folder) || !qor::file_allowed(folder, false))
        return nullptr;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return nullptr;
    auto *f = new (std::nothrow) qor_folder;
    if (!f)
        return nullptr;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() < QOR_MAX_FILENAME_CHARS)
            f->entries.emplace_back(name, qor::file_type_of(it->path().string()));
    }
    std::sort(f->entries.begin(), f->entries.end());
    return f;
}

QOR_API short path_foldernextfile(qor_folder *folder, qor_fourcc *type, char *name)
{
    if (!folder || !name || folder->next >= folder->entries.size())
        return 0;
    const auto &entry = folder->entries[folder->next++];
    std::memcpy(name, entry.first.c_str(), entry.first.size() + 1);
    if (type)
        *type = entry.second;
    return 1;
}

QOR_API void path_closefolder(qor_folder *folder)
{
    delete folder;
}

} // extern "C"
