// Arbitrary bytes as a pass file, loaded by a pass object that has no GL
// context: its step objects are made, nothing is drawn. Every attribute the
// load made is then read, asked for its step and parameter and set back,
// and the pass is announced to no target before it is freed.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A folder of the search path that holds the file the bytes are written to.
const std::string &folder()
{
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / ("vexil-pass-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(p);
        qor_searchpath_add(p.c_str());
        return p;
    }();
    return path;
}

void load(void *pass, const char *file)
{
    qor_atom a;
    atom_setsym(&a, gensym(file));
    object_attr_setvalueof(pass, gensym("file"), 1, &a);
}

void exercise(void *pass)
{
    long n = 0;
    qor_symbol **names = nullptr;
    if (object_attr_getnames(pass, &n, &names) == QOR_ERR_NONE)
        for (long i = 0; i < n; ++i) {
            long count = 0;
            qor_atom *atoms = nullptr;
            vxl_object_method(pass, gensym("compiler"), names[i]);
            vxl_object_method(pass, gensym("palias_to_pname"), names[i]);
            if (object_attr_getvalueof(pass, names[i], &count, &atoms) == QOR_ERR_NONE && count > 0)
                object_attr_setvalueof(pass, names[i], count, atoms);
            sysmem_freeptr(atoms);
        }
    sysmem_freeptr(names);
    vxl_object_method(pass, gensym("update"), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::start_quiet_library();
    if (size > 1 << 20)
        return 0;
    const std::string file = folder() + "/fuzz.xml";
    if (FILE *f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    void *pass = vxl_object_new(gensym("vxl_gl_pass"));
    if (!pass)
        std::abort();
    load(pass, "fuzz.xml");
    exercise(pass);
    vxl_object_free(pass);
    return 0;
}
