// The files of a shader: the rule for file names that outside input gives,
// file dates, and program text read from a file or taken from memory.
#include "core/boundary.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// The one-entry type list that find_source hands to the open dialog; the search along the path
// passes no type list.
constexpr qor_fourcc text_type = QOR_FOURCC('T', 'E', 'X', 'T');

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the program text file of that name is: the open dialog for the
// empty name; else the search path, then the folder of the description
// being read. Its plain name goes into file.
vxl_err find_source(vxl_gl_shader *x, qor_symbol *name, char (&file)[QOR_MAX_PATH_CHARS], short &path)
{
    qor_fourcc type = 0;
    if (!vxl::shader::named(name))
        return open_dialog(file, &path, &type, &text_type, 1) ? -1 : VXL_ERR_NONE;
    // The length test leaves room for the terminating zero: the copy below moves strlen + 1 bytes,
    // so a name of exactly sizeof file characters is refused.
    if (!vxl::shader::plain_file_name(name->s_name) || std::strlen(name->s_name) >= sizeof file) {
        vxl::shader::report_missing(x, name->s_name);
        return -1;
    }
    std::memcpy(file, name->s_name, std::strlen(name->s_name) + 1);
    if (x->verbose)
        vxl_object_post(x, "vxl.gl.shader: loading program file '%s'", file);
    if (locatefile_extended(file, &path, &type, nullptr, 0) == 0)
        return VXL_ERR_NONE;
    if (x->description_path == 0) {
        vxl::shader::report_missing(x, file);
        return -1;
    }
    // Nothing here checks that the folder holds the file; if it does not, the open in read_source
    // fails and returns the error.
    path = x->description_path;
    return VXL_ERR_NONE;
}

// Fills text and, where the caller passes pointers, the length and date. Both are written only
// after the read succeeds.
vxl_err read_source(vxl_gl_shader *x, qor_symbol *name, qor_handle text, int64_t *length, uint64_t *date)
{
    char file[QOR_MAX_PATH_CHARS] = {};
    short path = 0;
    if (vxl_err e = find_source(x, name, file, path))
        return e;
    qor_filehandle f = nullptr;
    if (qor_err e = path_opensysfile(file, path, &f, QOR_READ_PERM))
        return vxl_err(e);
    const qor_err read = sysfile_readtextfile(f, text, 0, QOR_TEXT_LB_UNIX | QOR_TEXT_NULL_TERMINATE);
    // Closed before the read's result is tested, so a failed read does not leave the file open.
    sysfile_close(f);
    if (read != QOR_ERR_NONE)
        return vxl_err(read);
    char full[QOR_MAX_PATH_CHARS];
    if (date)
        *date = path_topathname(path, file, full) == 0 ? vxl::shader::file_date(full) : 0;
    // The handle also holds the terminating zero: a handle of 11 bytes means a text of 10
    // characters.
    if (length)
        *length = sysmem_handlesize(text) - 1;
    return VXL_ERR_NONE;
}

} // namespace

namespace vxl::shader {

// Accepts "a.glsl"; refuses "sub/a.glsl", "../a.glsl" and also "a..b", since two dots are refused
// wherever they stand.
bool plain_file_name(const char *name)
{
    if (!name || !*name)
        return false;
    const std::string_view n(name);
    return n.find('/') == n.npos && n.find("..") == n.npos;
}

uint64_t file_date(const char *full)
{
    return vxl::guarded(uint64_t(0), [&] {
        std::error_code ec;
        const auto t = std::filesystem::last_write_time(full, ec);
        if (ec)
            return uint64_t(0);
        // The file clock's epoch is not the system's: count from the latter.
        const auto ticks =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
                .count();
        // Zero is kept for a date that could not be read, so a time at or before the epoch becomes
        // 1.
        return ticks > 0 ? uint64_t(ticks) : uint64_t(1);
    });
}

void report_missing(vxl_gl_shader *x, const char *name)
{
    vxl_gl_object_error(x, "vxl.gl.shader: can't find file %s", name);
}

} // namespace vxl::shader

extern "C" {

VXL_API vxl_err vxl_gl_shader_load_source_from_file(vxl_gl_shader *shader, qor_symbol *name, qor_handle text,
                                                    int64_t *length, uint64_t *date)
{
    if (!shader || !text)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return read_source(shader, name, text, length, date); });
}

VXL_API vxl_err vxl_gl_shader_load_source_from_mem(vxl_gl_shader *shader, const char *text, long length,
                                                   qor_handle handle, int64_t *out_length, uint64_t *date)
{
    // Empty input counts as success and leaves the handle, the length and the date as they were.
    if (!text || length <= 0)
        return VXL_ERR_NONE;
    if (!shader || !handle)
        return VXL_ERR_INVALID_PTR;
    // Only leading blanks go. For "\n\n#version" with length 10, start is 2, n is 8 and the handle
    // becomes 9 bytes. Text of blanks alone leaves just the terminating zero.
    long start = 0;
    while (start < length && is_blank(text[start]))
        ++start;
    const long n = length - start;
    // The handle is unlocked for the resize, and its former lock state is put back whether or not
    // the resize worked. *handle is read only after the resize, which may move the block.
    const long locked = sysmem_lockhandle(handle, 0);
    const qor_err resized = sysmem_resizehandle(handle, n + 1);
    if (resized == QOR_ERR_NONE) {
        std::memcpy(*handle, text + start, size_t(n));
        (*handle)[n] = 0;
    }
    sysmem_lockhandle(handle, locked);
    if (resized != QOR_ERR_NONE)
        return vxl_err(resized);
    if (out_length)
        *out_length = n;
    if (date)
        *date = vxl::shader::named(shader->file) ? vxl::shader::file_date(shader->file->s_name) : 0;
    return VXL_ERR_NONE;
}

} // extern "C"
