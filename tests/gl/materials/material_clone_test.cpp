// A material's textures read back, copied and restored: "copy_texture" from
// Lua reads an input's texture into a matrix with the context restored,
// "clone" copies a material with its textures by value, a description writes
// the inputs' images and a thumbnail (or says why it could not, leaving
// nothing behind), and "set_textures" restores the inputs from it.
#include "gl/materials/light_fixture.hpp"
#include "support/atoms.hpp"
#include "support/gl.hpp"
#include "support/matrix.hpp"
#include "support/temp_folder.hpp"
#include "vexil/gl_context.h"
#include "vexil/gl_material.h"
#include "vexil/gl_material_clone.h"

#include "loaders.h"
#include "qorlua.h"

#include <lua.h>
#include <qor/dictionary.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using test::S;

class MaterialClone : public test::light_scene {
protected:
    // A registered w x h char matrix of 4 planes (w h at most 64) whose byte
    // at cell x, y, plane p is (x + w y) * 4 + p; plane 0 (alpha) is 255
    // when opaque.
    void *pattern_matrix(const std::string &name, int64_t w = 8, int64_t h = 8, bool opaque = false)
    {
        matrices_.push_back(test::make("char", 4, {w, h}));
        void *m = matrices_.back().get();
        const long previous = test::lock(m, 1);
        unsigned char *data = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &data);
        const vxl_matrix_info i = test::info_of(m);
        for (int64_t y = 0; data && y < h; ++y)
            for (int64_t b = 0; b < 4 * w; ++b)
                data[y * i.dimstride[1] + b] = static_cast<unsigned char>(opaque && b % 4 == 0 ? 255 : y * 4 * w + b);
        test::lock(m, previous);
        return vxl_object_register(m, gensym(name.c_str()));
    }
    // A material in the renderer's context under the name. Freed by the test.
    vxl_gl_material *new_material(const std::string &name)
    {
        auto *m = static_cast<vxl_gl_material *>(vxl_object_new(gensym("vxl_gl_material"), gensym(ctx.c_str())));
        EXPECT_NE(m, nullptr);
        if (m)
            vxl_attr_setsym(m, gensym("name"), gensym(name.c_str()));
        return m;
    }
    // A new material drawn on a sphere (shapes[name]) at the next frame; its
    // diffuse input loaded from the matrix named `diffuse` unless that is
    // empty.
    vxl_gl_material *drawn_material(const std::string &name, const std::string &diffuse = "")
    {
        vxl_gl_material *m = new_material(name);
        if (!m)
            return nullptr;
        if (!diffuse.empty()) {
            qor_atom load[2] = {S("vxl_matrix"), S(diffuse.c_str())};
            vxl_object_method(m, gensym("vxl_gl_texture"), test::P(2), load);
        }
        shapes[name] = lib(box("vxl.gl.shape", {ctx.c_str(), "@shape", "sphere", "@material", name.c_str()}));
        return m;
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

    std::map<std::string, void *> shapes;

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
    vxl_gl_material *m = drawn_material(name, source);
    ASSERT_NE(m, nullptr);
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

// What a script runs; its status.
int script(const std::string &chunk)
{
    lua_State *L = qorlua_newstate();
    const int status = qorlua_dostring(L, nullptr, chunk.c_str(), "clone");
    qorlua_close(L);
    return status;
}

TEST_F(MaterialClone, AClonesTexturesAreItsOwnFilledFromTheSourcesImages)
{
    const std::string src = unique("mc_src_mtl"), dst = unique("mc_dst_mtl"), image = unique("mc_img"),
                      into = unique("mc_into");
    pattern_matrix(image);
    void *destination = empty_matrix(into);
    vxl_gl_material *source = drawn_material(src, image);
    vxl_gl_material *clone = drawn_material(dst);
    ASSERT_TRUE(source && clone);
    const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    vxl_attr_setfloat_array(source, gensym("mat_diffuse"), 4, diffuse);
    vxl_attr_setsym(source, gensym("specular_model"), gensym("ward"));
    source->roughness = 0.125f;
    frame();

    vxl_gl_set_context(nullptr);
    ASSERT_EQ(script("local vxl = require('vxl')\n"
                     "vxl.findregistered('" + dst + "'):clone(vxl.findregistered('" + src + "'))"),
              0);
    EXPECT_EQ(vxl_gl_get_context(), nullptr);
    EXPECT_NE(clone->texture_names[0], source->texture_names[0]);
    EXPECT_NE(clone->textures[0], source->textures[0]);
    EXPECT_EQ(clone->texture_names[0], vxl_attr_getsym(clone->textures[0], gensym("name")));
    float copied[4] = {};
    EXPECT_EQ(vxl_attr_getfloat_array(clone, gensym("mat_diffuse"), 4, copied), 4);
    EXPECT_EQ(std::vector<float>(copied, copied + 4), std::vector<float>(diffuse, diffuse + 4));
    EXPECT_EQ(vxl_attr_getsym(clone, gensym("specular_model")), gensym("ward"));
    EXPECT_FLOAT_EQ(clone->roughness, 0.125f);

    // The clone's texture holds the image after the source's is emptied.
    vxl_attr_setlong(source, gensym("activeinput"), 0);
    vxl_object_method(source, gensym("clear"), test::P(0), nullptr);
    frame();
    EXPECT_TRUE(script_copy(dst, "diffuse", into));
    EXPECT_EQ(test::cells(destination), pattern());
    vxl_object_free(clone);
    vxl_object_free(source);
}

// The clone's environment becomes a cube map of its own, replacing its
// texture, with the source's settings and faces.
TEST_F(MaterialClone, ACubeMapEnvironmentIsClonedIntoACubeMapOfTheClone)
{
    const std::string src = unique("mc_src_mtl"), cube_name = unique("mc_cube"), image = unique("mc_pano");
    void *cube = vxl_object_new(gensym("vxl_gl_cubemap"), gensym(ctx.c_str()));
    ASSERT_NE(cube, nullptr);
    vxl_attr_setsym(cube, gensym("name"), gensym(cube_name.c_str()));
    vxl_attr_setlong(cube, gensym("edge_length"), 2);
    vxl_attr_setsym(cube, gensym("filter"), gensym("nearest"));
    vxl_object_method(cube, gensym("panorama_matrix"), pattern_matrix(image, 8, 6));
    vxl_gl_material *source = drawn_material(src);
    ASSERT_NE(source, nullptr);
    qor_atom named = S(cube_name.c_str());
    vxl_object_method(source, gensym("environment_texture"), test::P(1), &named);
    frame();

    vxl_gl_material *clone = vxl_gl_material_clone(source);
    ASSERT_NE(clone, nullptr);
    void *copy = clone->textures[5];
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, cube);
    EXPECT_EQ(vxl_object_classname(copy), gensym("vxl_gl_cubemap"));
    EXPECT_EQ(clone->texture_names[5], vxl_attr_getsym(copy, gensym("name")));
    EXPECT_EQ(vxl_attr_getlong(copy, gensym("edge_length")), 2);
    EXPECT_EQ(vxl_attr_getsym(copy, gensym("filter")), gensym("nearest"));
    const test::matrix_ptr original = test::make("char", 4, {1, 1}), copied = test::make("char", 4, {1, 1});
    vxl_object_method(cube, gensym("to_panorama_matrix"), original.get());
    vxl_object_method(copy, gensym("to_panorama_matrix"), copied.get());
    EXPECT_NE(test::cells(original.get()), std::vector<double>(8 * 6 * 4, 0.0));
    EXPECT_EQ(test::cells(copied.get()), test::cells(original.get()));
    EXPECT_EQ(test::info_of(copied.get()).dim[0], 8);
    vxl_object_free(clone);
    vxl_object_free(source);
    vxl_object_free(cube);
}

// A material with a diffuse texture and a cube-map environment, drawn once.
class MaterialDescription : public MaterialClone {
protected:
    void SetUp() override
    {
        MaterialClone::SetUp();
        cube = vxl_object_new(gensym("vxl_gl_cubemap"), gensym(ctx.c_str()));
        ASSERT_NE(cube, nullptr);
        const std::string cube_name = unique("md_cube");
        vxl_attr_setsym(cube, gensym("name"), gensym(cube_name.c_str()));
        vxl_attr_setlong(cube, gensym("edge_length"), 2);
        vxl_object_method(cube, gensym("panorama_matrix"), pattern_matrix(unique("md_pano"), 8, 6, true));
        source = drawn_material(unique("md_src"), unique_matrix_name());
        ASSERT_NE(source, nullptr);
        qor_atom named = S(cube_name.c_str());
        vxl_object_method(source, gensym("environment_texture"), test::P(1), &named);
        frame();
    }
    void TearDown() override
    {
        vxl_object_free(source);
        vxl_object_free(cube);
        MaterialClone::TearDown();
    }
    std::string unique_matrix_name()
    {
        const std::string name = unique("md_img");
        pattern_matrix(name, 8, 8, true);
        return name;
    }
    qor_dictionary *describe(const std::string &stem)
    {
        return vxl_gl_material_get_description(source, gensym(stem.c_str()));
    }
    // The input's image read back.
    std::vector<double> image_of(vxl_gl_material *m, const char *kind)
    {
        test::matrix_ptr into = test::make("char", 4, {1, 1});
        EXPECT_EQ(vxl_gl_material_copy_texture(m, gensym(kind), into.get()), VXL_ERR_NONE) << kind;
        return test::cells(into.get());
    }
    // The frame's cells, top row first, as alpha, red, green, blue.
    std::vector<int> frame_cells() const
    {
        std::vector<int> cells;
        for (int64_t y = 0; y < 64; ++y)
            for (int64_t x = 0; x < 64; ++x)
                for (int v : argb(x, y))
                    cells.push_back(v);
        return cells;
    }
    static std::vector<double> panorama_of(void *cubemap)
    {
        test::matrix_ptr into = test::make("char", 4, {1, 1});
        vxl_object_method(cubemap, gensym("to_panorama_matrix"), into.get());
        return test::cells(into.get());
    }

    test::temp_folder folder;
    void *cube = nullptr;
    vxl_gl_material *source = nullptr;
};

TEST_F(MaterialDescription, SetTexturesRestoresBothInputsFromTheDescriptionAndItsImages)
{
    const std::string stem = folder.path() + "/look";
    qor_dictionary *d = describe(stem);
    ASSERT_NE(d, nullptr);
    for (const char *file : {"look.diffuse.png", "look.environment.png"})
        EXPECT_TRUE(std::filesystem::exists(folder.path() + "/" + file)) << file;
    qor_dictionary *textures = nullptr, *diffuse = nullptr, *environment = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("textures"), &textures), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_getdictionary(textures, gensym("diffuse"), &diffuse), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_getdictionary(textures, gensym("environment"), &environment), QOR_ERR_NONE);
    qor_atom_long cubemap = 0, edge = 0;
    EXPECT_EQ(dictionary_getlong(environment, gensym("cubemap"), &cubemap), QOR_ERR_NONE);
    EXPECT_EQ(cubemap, 1);
    EXPECT_EQ(dictionary_getlong(environment, gensym("edge_length"), &edge), QOR_ERR_NONE);
    EXPECT_EQ(edge, 2);
    EXPECT_FALSE(dictionary_hasentry(diffuse, gensym("cubemap")));
    for (const char *key : {"params", "fog", "diffuse_model"})
        EXPECT_TRUE(dictionary_hasentry(d, gensym(key))) << key;

    // What is not a setting of the texture, or holds floats, is left alone.
    dictionary_appendsym(diffuse, gensym("name"), gensym("md_stolen"));
    dictionary_appendsym(diffuse, gensym("drawto"), gensym("md_elsewhere"));
    const qor_atom border[4] = {test::F(1), test::F(0), test::F(1), test::F(1)};
    dictionary_appendatoms(diffuse, gensym("bordercolor"), 4, border);
    dictionary_appendsym(diffuse, gensym("filter"), gensym("nearest"));

    vxl_gl_material *restored = drawn_material(unique("md_dst"));
    ASSERT_NE(restored, nullptr);
    void *texture = restored->textures[0];
    const std::vector<float> border_before = floats(texture, "bordercolor", 4);
    vxl_gl_set_context(nullptr);
    ASSERT_EQ(vxl_gl_material_set_textures(restored, gensym(stem.c_str()), textures), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_get_context(), nullptr);
    frame();
    EXPECT_EQ(restored->textures[0], texture);
    EXPECT_NE(vxl_attr_getsym(texture, gensym("name")), gensym("md_stolen"));
    EXPECT_EQ(vxl_attr_getsym(texture, gensym("drawto")), gensym(ctx.c_str()));
    EXPECT_EQ(floats(texture, "bordercolor", 4), border_before);
    EXPECT_EQ(vxl_attr_getsym(texture, gensym("filter")), gensym("nearest"));
    EXPECT_EQ(image_of(restored, "diffuse"), image_of(source, "diffuse"));
    void *restored_cube = restored->textures[5];
    ASSERT_EQ(vxl_object_classname(restored_cube), gensym("vxl_gl_cubemap"));
    EXPECT_EQ(restored->texture_names[5], vxl_attr_getsym(restored_cube, gensym("name")));
    EXPECT_EQ(vxl_attr_getlong(restored_cube, gensym("edge_length")), 2);
    EXPECT_EQ(panorama_of(restored_cube), panorama_of(cube));

    // "cubemap" 0 makes the environment a texture again.
    dictionary_appendlong(environment, gensym("cubemap"), 0);
    ASSERT_EQ(vxl_gl_material_set_textures(restored, gensym(stem.c_str()), textures), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_classname(restored->textures[5]), gensym("vxl_gl_texture"));
    object_free(d);
    vxl_object_free(restored);
}

int largest_difference(const std::vector<int> &a, const std::vector<int> &b)
{
    int most = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        most = std::max(most, std::abs(a[k] - b[k]));
    return most;
}

// A new material given the description's textures draws the sphere as the
// source does; before, without them, it draws it otherwise.
TEST_F(MaterialDescription, ARestoredMaterialDrawsAsTheSourceDoes)
{
    const std::string stem = folder.file("look");
    qor_dictionary *d = describe(stem);
    ASSERT_NE(d, nullptr);
    qor_dictionary *textures = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("textures"), &textures), QOR_ERR_NONE);
    frame();
    const std::vector<int> original = frame_cells();

    const std::string name = unique("md_restored");
    vxl_gl_material *restored = new_material(name);
    ASSERT_NE(restored, nullptr);
    void *sphere = shapes[vxl_attr_getsym(source, gensym("name"))->s_name];
    ASSERT_NE(sphere, nullptr);
    set(sphere, "material", {name.c_str()});
    frame();
    EXPECT_GT(largest_difference(frame_cells(), original), 1) << "the textures show in the frame";

    ASSERT_EQ(vxl_gl_material_set_textures(restored, gensym(stem.c_str()), textures), VXL_ERR_NONE);
    frame();
    EXPECT_LE(largest_difference(frame_cells(), original), 1);
    object_free(d);
    vxl_object_free(restored);
}

// A stem that is not an existing folder and a plain base name writes no file.
TEST_F(MaterialDescription, ABadStemWritesNothing)
{
    const std::string dir = folder.path();
    for (const std::string &stem : {std::string(".."), dir + "/..", dir + "/missing/look", dir + "/",
                                    dir + "/" + std::string(300, 'x')}) {
        SCOPED_TRACE(stem);
        console.lines.clear();
        qor_dictionary *d = describe(stem);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(dictionary_hasentry(d, gensym("textures")));
        object_free(d);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
                  std::vector<std::string>{"vxl.gl.material: invalid description path " + stem});
    }
    // No stem: the description alone.
    console.lines.clear();
    object_free(describe(""));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
}

// The thumbnail shows the torus drawn with the material over the erase
// colour, marked in its first cell; the context found is current again.
TEST_F(MaterialDescription, TheThumbnailShowsTheTorusAndIsMarkedInItsFirstCell)
{
    vxl_gl_set_context(nullptr);
    console.lines.clear();
    object_free(describe(folder.path() + "/look"));
    EXPECT_EQ(vxl_gl_get_context(), nullptr);
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
    test::matrix_ptr thumbnail = test::make("char", 4, {1, 1});
    ASSERT_EQ(vxl_jgraphics_matrix_readpng(thumbnail.get(), (folder.path() + "/look.thumbnail.png").c_str()),
              VXL_ERR_NONE);
    const vxl_matrix_info info = test::info_of(thumbnail.get());
    ASSERT_EQ(info.dim[0], 160);
    ASSERT_EQ(info.dim[1], 120);
    const std::vector<double> cells = test::cells(thumbnail.get());
    const auto cell = [&](int64_t x, int64_t y) {
        const auto at = cells.begin() + (y * 160 + x) * 4;
        return std::vector<double>(at, at + 4);
    };
    EXPECT_EQ(cell(0, 0), (std::vector<double>{255, 0, 0, 255}));
    // The ring runs 18 to 54 pixels from the centre; the hole and the corner
    // show the erase colour.
    EXPECT_EQ(cell(80, 60), cell(2, 2));
    for (auto [x, y] : {std::pair{80 + 36, 60}, std::pair{80 - 36, 60}, std::pair{80, 60 - 36}})
        EXPECT_NE(cell(x, y), cell(2, 2)) << x << " " << y;
}

// What a call left behind: the host objects live after it that were not
// before, by class, and the driver's pixel formats, contexts and pixel
// buffers it added.
class leftovers {
public:
    std::vector<std::string> objects() const
    {
        std::vector<std::string> left;
        for (void *o : live_objects())
            if (!before_.contains(o))
                left.push_back(object_classname(o)->s_name);
        return left;
    }
    int64_t driver_objects() const { return glnat_live_objects() - driver_before_; }

private:
    static std::set<void *> live_objects()
    {
        std::vector<void *> v(size_t(qor_live_objects(nullptr, 0)) + 256);
        v.resize(std::min(v.size(), size_t(qor_live_objects(v.data(), long(v.size())))));
        return {v.begin(), v.end()};
    }
    std::set<void *> before_ = live_objects();
    int64_t driver_before_ = glnat_live_objects();
};

// The driver has no pixel format while it lives.
struct refused_pixel_formats {
    refused_pixel_formats()
    {
        glnat_set_pixelformat_filter(+[](void *, const glnat_request *) { return 0; }, nullptr);
    }
    ~refused_pixel_formats() { glnat_set_pixelformat_filter(nullptr, nullptr); }
};

const char *const thumbnail_failed = "vxl.gl.material: unable to write thumbnail";

// A thumbnail whose window gets no context is reported and frees what it
// made; the caller's context is current again and the next description,
// with the driver back, draws it.
TEST_F(MaterialDescription, AThumbnailThatCannotBeDrawnLeavesNothingBehind)
{
    vxl_gl_context *current = vxl_gl_get_context();
    ASSERT_NE(current, nullptr);
    // The first thumbnail of a process loads the classes it uses, which stay.
    object_free(describe(folder.file("first")));
    ASSERT_TRUE(std::filesystem::exists(folder.file("first.thumbnail.png")));
    console.lines.clear();
    {
        const leftovers left;
        const refused_pixel_formats refused;
        object_free(describe(folder.file("refused")));
        EXPECT_EQ(left.objects(), std::vector<std::string>{});
        EXPECT_EQ(left.driver_objects(), 0);
    }
    EXPECT_EQ(vxl_gl_get_context(), current);
    const std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), thumbnail_failed), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.file("refused.thumbnail.png")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("refused.diffuse.png")));

    console.lines.clear();
    object_free(describe(folder.file("again")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("again.thumbnail.png")));
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
}

// A process whose host has the renderer's and the grid shape's plug-ins but
// not yet the window's, and a material that was never drawn.
class ThumbnailWithoutWindowPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        // Only a process that has not installed the plug-ins yet can miss one;
        // CTest runs each test in a process of its own.
        if (qor_factory_add(gensym("vxl.gl.render"), qor_plugins_load_render) != QOR_ERR_NONE ||
            qor_factory_add(gensym("vxl.gl.gridshape"), qor_plugins_load_gridshape) != QOR_ERR_NONE ||
            class_findbyname(gensym("box"), gensym("vxl.window")))
            GTEST_SKIP() << "the plug-ins were installed earlier in this process";
        material = static_cast<vxl_gl_material *>(vxl_object_new(gensym("vxl_gl_material"), gensym("tw_ctx")));
        ASSERT_NE(material, nullptr);
        // The classes that the check and a description load stay: loaded
        // before the test watches what a description leaves.
        for (const char *box : {"vxl.gl.render", "vxl.gl.gridshape"})
            object_free(newinstance(gensym(box), 0, nullptr));
        object_free(vxl_gl_material_get_description(material, gensym("")));
    }
    void TearDown() override { vxl_object_free(material); }
    qor_dictionary *describe(const char *stem)
    {
        return vxl_gl_material_get_description(material, gensym(folder.file(stem).c_str()));
    }

    vxl_gl_material *material = nullptr;
    test::temp_folder folder;
    test::console_capture console;
};

// The check that loads the thumbnail's classes fails while a plug-in is
// missing and is made again by the next description, which draws the
// thumbnail once the plug-in is there.
TEST_F(ThumbnailWithoutWindowPlugin, TheCheckIsMadeAgainOnceThePlugInIsThere)
{
    vxl_gl_context *current = test::gl_shared::get().context();
    ASSERT_NE(current, nullptr);
    {
        const leftovers left;
        object_free(describe("missing"));
        EXPECT_EQ(left.objects(), std::vector<std::string>{});
        EXPECT_EQ(left.driver_objects(), 0);
    }
    EXPECT_EQ(vxl_gl_get_context(), current);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              (std::vector<std::string>{"vxl.window: no such object", thumbnail_failed}));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing.thumbnail.png")));

    ASSERT_EQ(qor_factory_add(gensym("vxl.window"), qor_plugins_load_window), QOR_ERR_NONE);
    console.lines.clear();
    object_free(describe("installed"));
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
    EXPECT_TRUE(std::filesystem::exists(folder.file("installed.thumbnail.png")));
    EXPECT_EQ(vxl_gl_get_context(), current);
}

TEST_F(MaterialClone, ScriptFunctionsRefuseWhatIsNoMaterial)
{
    const std::string name = unique("mc_mtl"), other = unique("mc_matrix");
    vxl_gl_material *m = drawn_material(name);
    empty_matrix(other);
    for (const char *call : {"m:clone(o)", "m.clone(o, m)", "m.copy_texture(o, 'diffuse', o)"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(script("local vxl = require('vxl')\nlocal m, o = vxl.findregistered('" + name +
                         "'), vxl.findregistered('" + other + "')\n" + call),
                  0);
    }
    vxl_object_free(m);
}

} // namespace
