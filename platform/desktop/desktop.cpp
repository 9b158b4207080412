// Desktop services of this system: recorded state, a property table, and an
// opener run with an argument vector.
#include "desktop.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <vector>

// Records what callers ask of the cursor, the menu bar and the URL opener in one process-wide
// object, and answers property queries from the running kernel's release. The exported functions
// take that object's lock, except the property query, which touches no shared state. Launching a
// URL always adds to the record, and starts a process only if an opener has been set. The setters
// and reset prepare the state that later calls read.
extern char **environ;

namespace {

struct desktop {
    std::mutex lock;
    // The values are positional: cursor visible with its two counts, menu bar visible with its two
    // counts, then launches. vxl_desktop_reset repeats them and must stay in step.
    vxl_desktop_state state{1, 0, 0, 1, 0, 0, 0};
    std::vector<std::string> launched;
    std::string opener;
    uint32_t file_creator = 0;
};

desktop &d()
{
    static desktop *s = new desktop;
    return *s;
}

constexpr uint32_t fourcc(char a, char b, char c, char e)
{
    // Going through uint8_t stops a negative char from spreading its sign over the higher bytes.
    // 'sysv' gives 0x73797376.
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(e);
}

// Runs the program with the URL as its only argument; 0 or why it failed.
long run_opener(const std::string &program, const std::string &url)
{
    // The spawn call takes non-const argument strings, so these are writable copies that live
    // until the child has been waited for.
    std::string arg0 = program, arg1 = url;
    char *argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0)
        return rc;
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would be left unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return errno;
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

extern "C" {

VXL_DESKTOP_API void vxl_desktop_cursor_hide(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    // Visibility is a flag, not a depth: one show undoes several hides, while the counters keep
    // every call.
    d().state.cursor_visible = 0;
    ++d().state.cursor_hides;
}

VXL_DESKTOP_API void vxl_desktop_cursor_show(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    d().state.cursor_visible = 1;
    ++d().state.cursor_shows;
}

VXL_DESKTOP_API void vxl_desktop_menubar_hide(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    d().state.menubar_visible = 0;
    ++d().state.menubar_hides;
}

VXL_DESKTOP_API void vxl_desktop_menubar_show(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    d().state.menubar_visible = 1;
    ++d().state.menubar_shows;
}

VXL_DESKTOP_API long vxl_desktop_menubar_isvisible(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    return d().state.menubar_visible;
}

VXL_DESKTOP_API int16_t vxl_desktop_gestalt(uint32_t selector, int32_t *response)
{
    // Parts that can't be read stay 0. A release of "6.8.0-45" gives 6, 8 and 0, as scanning stops
    // at the dash.
    int major = 0, minor = 0, patch = 0;
    struct utsname u;
    if (uname(&u) == 0)
        std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
    // Minor and patch get four bits each in the packed value, so larger numbers are capped:
    // 5.15.167 gives 0x5FF, while 'sys3' still returns 167.
    auto nibble = [](int v) { return v < 0 ? 0 : v > 15 ? 15 : v; };
    int32_t value;
    if (selector == fourcc('s', 'y', 's', 'v'))
        value = int32_t(major) << 8 | nibble(minor) << 4 | nibble(patch);
    else if (selector == fourcc('s', 'y', 's', '1'))
        value = major;
    else if (selector == fourcc('s', 'y', 's', '2'))
        value = minor;
    else if (selector == fourcc('s', 'y', 's', '3'))
        value = patch;
    else {
        if (response)
            *response = 0;
        return -5551;
    }
    if (response)
        *response = value;
    return 0;
}

VXL_DESKTOP_API long vxl_desktop_launch_url(const char *url)
{
    std::string program;
    {
        std::lock_guard<std::mutex> guard(d().lock);
        d().launched.emplace_back(url ? url : "");
        ++d().state.launches;
        // The opener's name is copied so that the process runs with the lock released; other
        // desktop calls needn't wait for it to finish.
        program = d().opener;
    }
    return program.empty() ? 0 : run_opener(program, url ? url : "");
}

VXL_DESKTOP_API uint32_t vxl_desktop_file_app_creator(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    return d().file_creator;
}

VXL_DESKTOP_API void vxl_desktop_set_opener(const char *program)
{
    std::lock_guard<std::mutex> guard(d().lock);
    d().opener = program ? program : "";
}

VXL_DESKTOP_API void vxl_desktop_set_file_app_creator(uint32_t creator)
{
    std::lock_guard<std::mutex> guard(d().lock);
    d().file_creator = creator;
}

VXL_DESKTOP_API void vxl_desktop_getstate(vxl_desktop_state *state)
{
    std::lock_guard<std::mutex> guard(d().lock);
    if (state)
        *state = d().state;
}

VXL_DESKTOP_API const char *vxl_desktop_launched(long index)
{
    std::lock_guard<std::mutex> guard(d().lock);
    // The pointer leads into the record itself, and a later launch can move the strings when the
    // vector grows.
    return index >= 0 && size_t(index) < d().launched.size() ? d().launched[size_t(index)].c_str() : nullptr;
}

VXL_DESKTOP_API void vxl_desktop_reset(void)
{
    std::lock_guard<std::mutex> guard(d().lock);
    d().state = vxl_desktop_state{1, 0, 0, 1, 0, 0, 0};
    d().launched.clear();
    d().opener.clear();
    d().file_creator = 0;
}

} // extern "C"
