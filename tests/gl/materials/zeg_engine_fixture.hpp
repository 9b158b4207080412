// The in-process code-generation engine driven as the library drives it:
// patcher files in a folder on the search path, a patcher whose owner
// records what it is told, and kernels built through the compiler object.
#pragma once

#include "qorzeg.h"
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"
#include "vexil/zeg.h"

#include <string>
#include <vector>

namespace zegtest {

// A host object that records the notifications a patcher sends its owner,
// and the texts of the host strings they carry, which live for the call.
struct owner {
    qor_object ob;
    std::vector<std::string> *heard;
    std::vector<void *> *data;
    std::vector<std::string> *texts;
};

inline void owner_notify(owner *x, qor_symbol *, qor_symbol *msg, void *, void *data)
{
    x->heard->push_back(msg->s_name);
    x->data->push_back(data);
    if (data && object_islive(data) && object_classname(data) == gensym("string"))
        x->texts->push_back(static_cast<const char *>(object_method(data, gensym("getptr"))));
}

inline void owner_free(owner *x)
{
    delete x->heard;
    delete x->data;
    delete x->texts;
}

inline owner *new_owner()
{
    static qor_class *c = [] {
        qor_class *k = class_new("zegtest.owner", nullptr, QOR_METHOD(owner_free), sizeof(owner), nullptr, 0);
        class_addmethod(k, QOR_METHOD(owner_notify), "notify", QOR_A_CANT, 0);
        return k;
    }();
    auto *x = static_cast<owner *>(object_alloc(c));
    x->heard = new std::vector<std::string>;
    x->data = new std::vector<void *>;
    x->texts = new std::vector<std::string>;
    return x;
}

inline qor_symbol *S(const char *s) { return gensym(s); }
inline void *P(intptr_t v) { return reinterpret_cast<void *>(v); }

inline void *data_of(void *m)
{
    void *d = nullptr;
    object_method(m, gensym("getdata"), &d);
    return d;
}

class engine_fixture : public test::host_fixture {
protected:
    test::temp_folder folder;
    owner *listener = nullptr;
    void *engine = nullptr; // the Lua-state object

    void SetUp() override
    {
        initialize();
        ASSERT_EQ(qor_zeg_init(), QOR_ERR_NONE);
        ASSERT_LT(qor_searchpath_add(folder.path().c_str()), 0);
        void *domain = object_new(S("nobox"), S("zeg_domain"), S("vxl.zeg"));
        ASSERT_TRUE(domain);
        object_free(domain);
        engine = object_findregistered(S("zeg"), S("vxl.zeg"));
        ASSERT_TRUE(engine);
        listener = new_owner();
        call_engine("domain_call", {test::S("set_backend"), test::S("CPP")});
    }
    void TearDown() override
    {
        destroy_kernels();
        for (void *o : made)
            object_free(o);
        object_free(listener);
        qor_searchpath_remove(folder.path().c_str());
    }

    std::vector<void *> made; // freed at the end, newest last

    void *keep(void *o)
    {
        made.insert(made.begin(), o);
        return o;
    }

    void *patcher(const char *name)
    {
        return keep(object_new(S("nobox"), S("zeg.patcher"), S("vxl.zeg"), S(name), listener));
    }

    // A patcher loaded from a file of that text.
    void *load(const char *name, const std::string &text)
    {
        folder.write(std::string(name) + ".zegpat", text);
        void *p = patcher(name);
        object_method(p, S("load"));
        return p;
    }

    qor_err call_engine(const char *fn, std::vector<qor_atom> args)
    {
        return qor_err(intptr_t(object_method(engine, S("call"), S(fn), P(intptr_t(args.size())), args.data())));
    }

    void *graph_of(void *p)
    {
        long n = 0;
        qor_atom *a = nullptr;
        object_attr_getvalueof(p, S("graph"), &n, &a);
        void *g = n > 0 ? atom_getobj(a) : nullptr;
        sysmem_freeptr(a);
        return g;
    }

    // The kernel of the patcher's program at a precision, as the library
    // builds it; null when a step refuses.
    vxl_zeg_compiled_kernel *kernel(void *p, const char *prec = "auto")
    {
        void *clang = keep(object_new(S("nobox"), S("clang"), S("k")));
        object_attr_setlong(clang, S("cpp"), 1);
        qor_dictionary *data = dictionary_new();
        keep(data);
        dictionary_appendsym(data, S("precision"), S(prec));
        call_engine("compile_multigraph",
                    {test::O(p), test::O(clang), test::O(graph_of(p)), test::S("k"), test::O(data)});
        object_method(clang, S("optimize"), S("O2"));
        object_method(clang, S("jit"));
        qor_atom fn{};
        object_method(clang, S("getfunction"), S("create"), &fn);
        auto create = reinterpret_cast<vxl_zeg_create_fn>(atom_getobj(&fn));
        vxl_zeg_compiled_kernel *k = create ? create(clang) : nullptr;
        if (k)
            kernels.push_back(k);
        return k;
    }
    std::vector<vxl_zeg_compiled_kernel *> kernels;

    void destroy_kernels()
    {
        for (vxl_zeg_compiled_kernel *k : kernels)
            k->destroy(k);
        kernels.clear();
    }
};

} // namespace zegtest
