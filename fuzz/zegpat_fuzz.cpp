// Arbitrary bytes as a patcher file of a code-generated operator. The file is
// loaded through the operator's interface; a program that parses runs over
// small matrices of every type, with inputs of other sizes and plane counts.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// Keeps one operator object and one set of matrices for the whole process, and for each input
// rewrites the patcher file, tells the operator to load it and asks for two calculations. The
// folder goes on the search path before the operator is given the file's name, and the file is
// closed before the load so that its bytes are on disk by then.
struct operands {
    std::vector<void *> matrices;
    qor_linklist *inputs = vxl_linklist_new(), *outputs = vxl_linklist_new();

    void *make(const char *type, int64_t planes, int64_t w, int64_t h)
    {
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.type = gensym(type);
        i.planecount = planes;
        i.dim[0] = w;
        i.dim[1] = h;
        void *m = vxl_matrix_new(&i);
        matrices.push_back(m);
        return m;
    }
    operands()
    {
        const char *types[] = {"char", "long", "float32", "float64"};
        // Type and plane count step together while the sizes cycle at other lengths, so the
        // pairings vary: k = 0 makes a 1-plane char matrix of 1x1, k = 6 a 3-plane float32 matrix
        // of 2x1.
        for (int k = 0; k < 16; ++k)
            vxl_linklist_append(inputs, make(types[k % 4], 1 + k % 4, 1 + k % 5, 1 + k % 3));
        vxl_linklist_append(outputs, make("float32", 3, 4, 3));
        vxl_linklist_append(outputs, make("char", 4, 2, 2));
    }
};

struct fixture {
    std::string folder;
    void *op = nullptr;
    operands m;

    fixture()
    {
        fuzz::start_quiet_library();
        std::string pattern = "/tmp/vexil-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        qor_searchpath_add(folder.c_str());
        op = vxl_object_new(gensym("vxl_zeg"));
        vxl_attr_setlong(op, gensym("uniform"), 0);
        vxl_attr_setsym(op, gensym("zeg"), gensym("fuzzed"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fixture f;
    if (size > (1 << 20) + 16)
        return 0;
    const std::string file = f.folder + "/fuzzed.zegpat";
    FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    vxl_object_method(f.op, gensym("load"));
    vxl_object_method(f.op, _vxl_sym_matrix_calc, f.m.inputs, f.m.outputs);
    // The same program again with bare matrices in place of lists. Index 16 is the float32 output,
    // because the sixteen inputs were made before it.
    vxl_object_method(f.op, _vxl_sym_matrix_calc, f.m.matrices[0], f.m.matrices[16]);
    return 0;
}
