// A material's textures read back, copied and restored: "copy_texture" from
// Lua reads an input's texture into a matrix with the context restored.
#include "gl/materials/light_fixture.hpp"
#include "support/atoms.hpp"
#include "support/matrix.hpp"
#include "vexil/gl_context.h"
#include "vexil/gl_material.h"
#include "vexil/gl_material_clone.h"

#include "qorlua.h"

#include <lua.h>

#include <string>
#include <vector>

namespace {

using test::S;

class MaterialClone : public test::light_scene {
protected:
    // A registered 8x8 char matrix of 4 planes whose byte at cell x, y,
    // plane p is (x + 8 y) * 4 + p.
    void *pattern_matrix(const std::string &name)
    {
        matrices_.push_back(test::make("char", 4, {8, 8}));
        void *m = matrices_.back().get();
        const long previous = test::lock(m, 1);
        unsigned char *data = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &data);
        const vxl_matrix_info i = test::info_of(m);
        for (int64_t y = 0; data && y < 8; ++y)
            for (int64_t b = 0; b < 32; ++b)
                data[y * i.dimstride[1] + b] = static_cast<unsigned char>(y * 32 + b);
        test::lock(m, previous);
        return vxl_object_register(m, gensym(name.c_str()));
    }
    void *empty_matrix(const std::string &name)
    {
        matrices_.push_back(test::make("char", 4, {2, 2}));
        return vxl_object_register(matrices_.back().get(), gensym(name.c_str()));
    }
    static std::vector<double> pattern()
    {
        std::vector<double> v;
        for (int k = 0; k < 256; ++k)
            v.push_back(k);
        return v;
    }

private:
    std::vector<test::matrix_ptr> matrices_;
};

// What a script's copy_texture answers, run in a fresh state.
bool script_copy(const std::string &material, const char *kind, const std::string &matrix)
{
    lua_State *L = qorlua_newstate();
    const std::string chunk = "copied = require('vxl').findregistered('" + material + "'):copy_texture('" + kind +
                              "', '" + matrix + "')";
    EXPECT_EQ(qorlua_dostring(L, nullptr, chunk.c_str(), "copy"), 0);
    lua_getglobal(L, "copied");
    const bool answer = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    qorlua_close(L);
    return answer;
}

TEST_F(MaterialClone, CopyTextureReadsTheInputsTextureIntoTheMatrix)
{
    const std::string name = unique("mc_mtl"), source = unique("mc_src"), into = unique("mc_into");
    pattern_matrix(source);
    void *destination = empty_matrix(into);
    auto *m = static_cast<vxl_gl_material *>(vxl_object_new(gensym("vxl_gl_material"), gensym(ctx.c_str())));
    ASSERT_NE(m, nullptr);
    vxl_attr_setsym(m, gensym("name"), gensym(name.c_str()));
    qor_atom load[2] = {S("vxl_matrix"), S(source.c_str())};
    vxl_object_method(m, gensym("vxl_gl_texture"), test::P(2), load);
    lib(box("vxl.gl.shape", {ctx.c_str(), "@shape", "sphere", "@material", name.c_str()}));
    frame();

    // The context found (here none) is current again afterwards.
    vxl_gl_set_context(nullptr);
    EXPECT_TRUE(script_copy(name, "diffuse", into));
    EXPECT_EQ(test::cells(destination), pattern());
    EXPECT_EQ(vxl_gl_get_context(), nullptr);

    // An input without a texture, or no input at all, copies nothing.
    for (const char *kind : {"specular", "environment", "nonsense", ""}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(script_copy(name, kind, into));
    }
    EXPECT_EQ(test::cells(destination), pattern());
    vxl_object_free(m);
}

} // namespace
