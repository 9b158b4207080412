// Arbitrary bytes as a ".vxf" file into the matrix reader. A file the reader
// takes must write out as a file that reads back, and that file must write
// out again byte for byte.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One scratch file of this process in the host's temporary folder.
struct scratch {
    short path = 0;
    std::string name;
    std::string full;
    qor_filehandle f = nullptr;

    scratch()
    {
        path = path_tempfolder();
        name = "vxf_reader_fuzz_" + std::to_string(getpid()) + ".vxf";
        char buffer[QOR_MAX_PATH_CHARS];
        if (path_createsysfile(name.c_str(), path, 0, &f) != 0 ||
            path_topathname(path, name.c_str(), buffer) != 0)
            std::abort();
        full = buffer;
    }
    ~scratch()
    {
        sysfile_close(f);
        std::remove(full.c_str());
    }

    void put(const uint8_t *data, size_t size)
    {
        int64_t n = int64_t(size);
        if (sysfile_seteof(f, 0) != QOR_ERR_NONE ||
            sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 0) != QOR_ERR_NONE ||
            (n > 0 && sysfile_write(f, &n, data) != QOR_ERR_NONE))
            std::abort();
    }
    std::string contents()
    {
        int64_t size = 0;
        if (sysfile_geteof(f, &size) != QOR_ERR_NONE ||
            sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 0) != QOR_ERR_NONE)
            std::abort();
        std::string s(size_t(size), '\0');
        if (size > 0 && sysfile_read(f, &size, s.data()) != QOR_ERR_NONE)
            std::abort();
        return s;
    }
    bool read(void *m)
    {
        uint32_t version = 0, length = 0;
        return vxl_bin_read_header(f, &version, &length) == VXL_ERR_NONE &&
               vxl_bin_read_matrix(f, m) == VXL_ERR_NONE;
    }
    // The whole-file order of the named matrix's "write".
    std::string written(void *m)
    {
        int64_t end = 0;
        if (sysfile_seteof(f, 0) != QOR_ERR_NONE || vxl_bin_write_header(f, 0) != VXL_ERR_NONE ||
            vxl_bin_write_matrix(f, m) != VXL_ERR_NONE || sysfile_getpos(f, &end) != QOR_ERR_NONE ||
            sysfile_seteof(f, end) != QOR_ERR_NONE || vxl_bin_write_header(f, uint32_t(end)) != VXL_ERR_NONE)
            std::abort();
        return contents();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::start_quiet_library();
    static scratch file_of_process;
    scratch *file = &file_of_process;
    if (size > 1 << 20)
        return 0;
    void *m = vxl_matrix_new(nullptr);
    void *again = vxl_matrix_new(nullptr);
    if (!m || !again)
        std::abort();
    file->put(data, size);
    if (file->read(m)) {
        std::string first = file->written(m);
        if (!file->read(again) || file->written(again) != first)
            std::abort();
    }
    vxl_object_free(again);
    vxl_object_free(m);
    return 0;
}
