// The texture's attributes: what each setter stores, which mark the texture
// for a rebuild at the next bind, the refusals of the checked words, and the
// flags and inspector metadata each carries.
#include "support/inspector.hpp"
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;
using test::sym;

// Sets attributes on texture objects and reads them back, and detects a rebuild by binding with
// verbose tracing on and searching the captured console for the line that tells of a deletion.
// Most tests walk a table of cases and take a new texture for a row, so that values a row leaves
// out show their starting state. The helpers cover setting with the error returned, reading a
// metadata flag and that bind. The last test uses a small class of its own to hand the texture
// matrix records with one field spoilt.
class TextureAttrs : public test::texture_test {
protected:
    // A metadata item of the long 1 ("basic", "undocumented").
    static bool meta_is_one(const char *attr, const char *name)
    {
        long count = 0;
        qor_atom *atoms = nullptr;
        qor_class *c = vxl_class_findbyname(sym("vxl_gl_texture"));
        if (class_attr_attr_getvalueof(c, sym(attr), sym(name), &count, &atoms) != QOR_ERR_NONE)
            return false;
        // The count is tested first, so the atom is read only when there is exactly one. The
        // answer is taken before the list is freed, which is the caller's job.
        const bool one = count == 1 && atoms[0].a_type == QOR_A_LONG && atom_getlong(atoms) == 1;
        sysmem_freeptr(atoms);
        return one;
    }
    static vxl_err put(void *t, const char *attr, std::vector<qor_atom> values)
    {
        // The setter's error is passed on because the refusal tests check it; a plain attribute
        // call without a result would hide it.
        return vxl_err(object_attr_setvalueof(t, sym(attr), long(values.size()), values.data()));
    }
    // Whether the next bind deletes the GL texture and makes it anew.
    bool rebuilds_at_bind(void *t)
    {
        // Asking has a side effect: the bind carries out the pending rebuild, so a second call
        // answers false. The flag is global and is raised for this bind alone, and the console is
        // cleared first so that an earlier deletion is not counted.
        _vxl_gl_texture_verbose = 1;
        console.lines.clear();
        EXPECT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        _vxl_gl_texture_verbose = 0;
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
        const std::vector<std::string> p = console.texts(QOR_CONSOLE_POST);
        return std::find(p.begin(), p.end(), "destroying data...") != p.end();
    }
};

TEST_F(TextureAttrs, ValuesAreStoredAsEachSetterReadsThem)
{
    // The three result lists default to empty, and an empty one is not checked, so a row fills in
    // the kind of value it reads back.
    struct store_case {
        const char *attr;
        std::vector<qor_atom> values;
        std::vector<long> longs = {};        // read back as longs, when given
        std::vector<std::string> words = {}; // or as words
        std::vector<float> floats = {};      // or as floats
    };
    // Values are converted before they are stored. A size below 1 becomes 1, and a dimension not
    // given reads 0, so {0, -5} gives {1, 1, 0}. Rectangle turns 5 into 1 but -3 into 0.
    // Anisotropy and priority drop the fraction: 5.7 becomes 5 and 0.5 becomes 0. Values past the
    // end of a list are ignored, like the fourth dim and the fifth erase colour. A short list
    // leaves the rest alone: bordercolor {1, 1} keeps its blue of 0.5 and alpha of 1.
    const store_case cases[] = {
        {"dim", {L(100)}, {100, 0, 0}},
        {"dim", {L(0), L(-5)}, {1, 1, 0}},
        {"dim", {L(64), L(64), L(1)}, {64, 64, 1}},
        {"dim", {L(8), L(9), L(10), L(11)}, {8, 9, 10}},
        {"wrap", {S("repeat")}, {}, {"repeat", "repeat", "repeat"}},
        {"wrap", {S("clamp"), S("")}, {}, {"clamp", "repeat", "repeat"}},
        {"wrap", {S("mirroredrepeat"), S("clampborder")}, {}, {"mirroredrepeat", "clampborder", "repeat"}},
        {"offset", {L(100), L(100)}, {100, 100, 0}},
        {"rectangle", {L(5)}, {1}},
        {"rectangle", {L(-3)}, {0}},
        {"flip", {L(2)}, {1}},
        {"flip", {L(0)}, {0}},
        {"anisotropy", {F(5.7f)}, {5}},
        {"priority", {F(0.5f)}, {}, {}, {0}},
        {"priority", {F(2.7f)}, {}, {}, {2}},
        {"type", {S("")}, {}, {"auto"}},
        {"type", {S("float32")}, {}, {"float32"}},
        {"colormode", {S("whatever")}, {}, {"whatever"}}, // reported when applied
        {"apply", {S("")}, {}, {"modulate"}},
        {"texgen", {S("projected")}, {}, {"projected"}},
        {"source", {S("constant"), S("previous")}, {}, {"constant", "previous", "texture", "color", "texture", "color"}},
        {"operand", {S("oneminusalpha")}, {}, {"oneminusalpha", "alpha", "color", "alpha", "color", "alpha"}},
        {"function", {S("add"), S("subtract")}, {}, {"add", "subtract"}},
        {"erase_color", {F(1), F(0.5f), F(0.25f), F(0), F(9)}, {}, {}, {1, 0.5f, 0.25f, 0}},
        {"blendcolor", {F(0.5f)}, {}, {}, {0.5f, 0, 0, 1}},
        {"bordercolor", {F(1), F(1)}, {}, {}, {1, 1, 0.5f, 1}},
        {"capture_source", {S("nothing_is_here")}, {}, {"nothing_is_here"}},
        {"capture_buffer", {S("depth")}, {}, {"depth"}},
        {"defaultimage", {S("white")}, {}, {"white"}},
        {"srcdimstart", {L(1), L(2), L(3)}, {1, 2, 3}},
        {"usedstdim", {L(1)}, {1}},
    };
    for (const store_case &c : cases) {
        SCOPED_TRACE(c.attr);
        void *t = texture();
        set(t, "wrap", {S("repeat")}); // a known start for the wrap cases
        EXPECT_EQ(put(t, c.attr, c.values), VXL_ERR_NONE);
        if (!c.longs.empty()) {
            EXPECT_EQ(longs(t, c.attr), c.longs);
        }
        if (!c.words.empty()) {
            EXPECT_EQ(words(t, c.attr), c.words);
        }
        if (!c.floats.empty()) {
            EXPECT_EQ(floats(t, c.attr), c.floats);
        }
    }
}

TEST_F(TextureAttrs, DimGivesTheTexturesDimensionality)
{
    struct dim_case {
        std::vector<qor_atom> dim;
        long target;
    };
    // The number of dims given picks the target, not their sizes: {64, 64, 1} is 3D although its
    // depth is 1, and two dims give a rectangle texture.
    for (const dim_case &c : {dim_case{{L(100)}, GL_TEXTURE_1D}, dim_case{{L(64), L(64), L(1)}, GL_TEXTURE_3D},
                              dim_case{{L(64), L(64)}, GL_TEXTURE_RECTANGLE_ARB}}) {
        void *t = texture();
        set(t, "adapt", {L(0)});
        // Adapt has been switched off, so the 4x4 matrix given next does not replace these dims
        // with its own two.
        put(t, "dim", c.dim);
        test::matrix_ptr m = test::make("char", 4, {4, 4});
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        // The target is read after a bind with a matrix in the texture; a new texture reports
        // GL_TEXTURE_2D, as a later test shows.
        ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
        EXPECT_EQ(vxl_gl_texture_get_gltarget(t), c.target);
        vxl_gl_texture_info info{};
        vxl_gl_texture_getinfo(t, &info);
        EXPECT_EQ(info.dimcount, c.target == GL_TEXTURE_1D ? 1 : c.target == GL_TEXTURE_3D ? 3 : 2);
    }
}

// Shaping settings that change mark the texture: the next bind deletes it
// and makes it anew. The others take effect at the bind as they are.
TEST_F(TextureAttrs, ShapingSettingsThatChangeRebuildAtTheNextBind)
{
    struct rebuild_case {
        const char *attr;
        std::vector<qor_atom> values;
        bool rebuilds;
    };
    // A setting is compared in its stored form, so a different number need not be a change:
    // rectangle 7 becomes the 1 already there, and anisotropy 0.9 and priority 0.5 are cut to 0,
    // while priority 1 does rebuild. The false rows also include real changes of settings that do
    // not shape the texture, such as filter from linear to nearest.
    const rebuild_case cases[] = {
        {"dim", {L(32), L(32)}, true},          {"dim", {L(256), L(256)}, false},
        {"type", {S("long")}, true},            {"type", {S("char")}, false}, // auto became char
        {"colormode", {S("rgb")}, true},        {"compress", {S("dxt1")}, true},
        {"rectangle", {L(0)}, true},            {"rectangle", {L(7)}, false},
        {"mipmap", {S("linear")}, true},        {"wrap", {S("clamp")}, true},
        {"wrap", {S("clampedge")}, false},      {"bordercolor", {F(1)}, true},
        {"bordercolor", {F(0.5f)}, false},      {"anisotropy", {L(2)}, true},
        {"anisotropy", {F(0.9f)}, false},       {"priority", {F(1)}, true},
        {"priority", {F(0.5f)}, false},         {"apply", {S("decal")}, false},
        {"filter", {S("nearest")}, false},      {"flip", {L(0)}, false},
        {"weight", {L(2)}, false},              {"texgen", {S("eyespace")}, false},
    };
    for (const rebuild_case &c : cases) {
        SCOPED_TRACE(c.attr);
        void *t = texture();
        // With adapt off the matrix leaves dim at its starting 256 by 256, which is why the row
        // that sets 256 by 256 counts as no change.
        test::matrix_ptr m = test::make("char", 4, {4, 4});
        set(t, "adapt", {L(0)});
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        // This bind sets the baseline: it shows that no mark is left over from the setup, so a
        // rebuild seen after the next line belongs to the setting under test.
        EXPECT_FALSE(rebuilds_at_bind(t));
        put(t, c.attr, c.values);
        EXPECT_EQ(rebuilds_at_bind(t), c.rebuilds);
        EXPECT_FALSE(rebuilds_at_bind(t)); // once
    }
}

// The checked words are refused with their mapping's message, keeping the
// old value; a list keeps what came before the refused word.
TEST_F(TextureAttrs, CheckedWordsAreRefusedAndTheOldValueKept)
{
    struct refusal_case {
        const char *attr;
        std::vector<qor_atom> values;
        std::vector<std::string> kept;
        const char *error;
    };
    // The lists are stored word by word up to the refused one. {"modulate", "mix"} keeps
    // "modulate" and leaves the second function at "replace"; the third source stays "texture"
    // because "here" is refused. An empty word is reported as '<null>'.
    const refusal_case cases[] = {
        {"correction", {S("best")}, {"nicest"}, "vxl.gl.texture: invalid correction mode 'best'"},
        {"filter", {S("cubic")}, {"linear"}, "vxl.gl.texture: invalid filter mode 'cubic'"},
        {"mipmap", {S("")}, {"none"}, "vxl.gl.texture: invalid mipmap mode '<null>'"},
        {"function", {S("modulate"), S("mix")}, {"modulate", "replace"},
         "vxl.gl.texture: combine function 'mix' not supported by hardware"},
        {"source", {S("previous"), S("texture"), S("here")},
         {"previous", "texture", "texture", "color", "texture", "color"}, "vxl.gl.texture: invalid combine source 'here'"},
        {"operand", {S("colour")}, {"color", "alpha", "color", "alpha", "color", "alpha"},
         "vxl.gl.texture: invalid combine op 'colour'"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.attr);
        void *t = texture();
        // The errors are compared as a whole list, so lines from making the texture must not be in
        // it; the row then also proves that one error was posted and not several.
        console.lines.clear();
        EXPECT_EQ(put(t, c.attr, c.values), VXL_ERR_GENERIC);
        EXPECT_EQ(words(t, c.attr), c.kept);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{c.error});
    }
    // A function the hardware lacks.
    test::capability_seam seam;
    // "addsigned" is a word the texture knows, as the inspector's list shows, so the refusal comes
    // from the capability cleared here and not from the spelling.
    seam->texture_env_add = 0;
    void *t = texture();
    EXPECT_EQ(put(t, "function", {S("addsigned")}), VXL_ERR_GENERIC);
    EXPECT_EQ(words(t, "function"), (std::vector<std::string>{"replace", "replace"}));
}

TEST_F(TextureAttrs, ModeIsAcceptedAndNotKeptAndTheGlFieldsAreHidden)
{
    void *t = texture();
    EXPECT_EQ(put(t, "mode", {S("dynamic")}), VXL_ERR_NONE);
    // The word was accepted without an error, yet the attribute reads back empty.
    EXPECT_EQ(words(t, "mode"), std::vector<std::string>{""});
    EXPECT_TRUE(meta_is_one("mode", "undocumented"));
    for (const char *hidden : {"width", "height", "depth", "gltarget", "gldatatype", "gldatasize", "glformat",
                               "glinternal", "glid", "capturing", "cubemap_face", "shader_bound"}) {
        auto *a = static_cast<vxl_attr *>(vxl_class_attr_get(vxl_class_findbyname(sym("vxl_gl_texture")), sym(hidden)));
        ASSERT_NE(a, nullptr) << hidden;
        // The flags are compared for equality, so an extra flag on one of these attributes fails
        // the test as well as a missing one.
        EXPECT_EQ(a->flags, QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER) << hidden; // 0x300
    }
    EXPECT_EQ(longs(t, "gltarget"), std::vector<long>{GL_TEXTURE_2D});
    EXPECT_EQ(longs(t, "cubemap_face"), std::vector<long>{GL_TEXTURE_CUBE_MAP_POSITIVE_X});
    // Hidden from the user does not mean read-only: code can still set the field, and the getter
    // returns the new value.
    vxl_attr_setlong(t, sym("glinternal"), long(GL_RGBA32F_ARB));
    EXPECT_EQ(vxl_gl_texture_get_glinternal(t), uint32_t(GL_RGBA32F_ARB));
}

TEST_F(TextureAttrs, TheInspectorShowsLabelsStylesWordsAndTheBasicOnes)
{
    struct meta_case {
        const char *attr, *name, *want;
    };
    // The words of an enumvals entry form one string separated by spaces and are compared whole,
    // so their order counts too. Adding or moving a word in the class needs the same edit here.
    const meta_case cases[] = {
        {"dim", "label", "Dim"},
        {"adapt", "style", "onoff"},
        {"type", "enumvals", "auto char long half float float16 float32"},
        {"colormode", "enumvals", "auto alpha depth intensity luminance lumalpha rgb argb uyvy"},
        {"colormode", "label", "Colormode"},
        {"compress", "enumvals", "none dxt1 dxt3 dxt5"},
        {"apply", "enumvals", "replace decal modulate blend combine"},
        {"rectangle", "style", "onoff"},
        {"correction", "enumvals", "fastest nicest"},
        {"filter", "enumvals", "none nearest linear"},
        {"mipmap", "label", "Mimap"},
        {"texgen", "enumvals", "none objectspace eyespace environment projected"},
        {"wrap", "enumvals", "clamp repeat clampedge clampborder mirroredrepeat"},
        {"function", "enumvals", "replace modulate add addsigned subtract interpolate dot3rgb dot3rgba"},
        {"source", "enumvals", "texture color constant previous"},
        {"operand", "enumvals", "color oneminuscolor alpha oneminusalpha"},
        {"bordercolor", "style", "rgba"},
        {"blendcolor", "label", "Blend Color"},
        {"defaultimage", "enumvals", "checker black white"},
        {"capture_buffer", "enumvals", "color depth"},
        {"texture_mode", "enumvals", "luminance intensity alpha"},
        {"erase_color", "style", "rgba"},
        {"usedstdim", "label", "Use Destdim"},
        {"dstdimstart", "label", ""},
        {"autoclear", "label", "Autoclear"},
    };
    for (const meta_case &c : cases)
        EXPECT_EQ(test::inspector_meta("vxl_gl_texture", c.attr, c.name), c.want) << c.attr << " " << c.name;
    for (const char *attr : {"adapt", "type", "colormode"})
        EXPECT_TRUE(meta_is_one(attr, "basic")) << attr;
    // The counter-check: without it, a helper that answered true for any attribute would pass the
    // lines above.
    EXPECT_FALSE(meta_is_one("dim", "basic"));
}

// An object is copied from only when it answers a sound "getinfo" record.
TEST_F(TextureAttrs, AMatrixWithoutASoundRecordIsRefusedAndChangesNothing)
{
    // The object header has to be the first member, because the allocated object is used through a
    // pointer to this struct.
    struct fake_matrix {
        qor_object ob;
        vxl_matrix_info info;
    };
    // The static makes the class once, however often the test runs in a process. The plus signs
    // turn the lambdas into plain function pointers, the form in which methods are registered. The
    // constructor makes nothing; the objects below come straight from vxl_object_alloc.
    static qor_class *fake = [] {
        qor_class *c = vxl_class_new("test_fake_matrix", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                     sizeof(fake_matrix), 0);
        vxl_class_addmethod(c, QOR_METHOD(+[](fake_matrix *m, vxl_matrix_info *i) -> void * {
                                *i = m->info;
                                return nullptr;
                            }),
                            "getinfo", QOR_A_CANT, 0);
        return c;
    }();
    struct bad_case {
        const char *what;
        vxl_matrix_info info;
    };
    // A case starts from a valid record of a 4x4 char matrix and spoils one field, so the refusal
    // can be put down to that field.
    auto with = [](auto edit) {
        vxl_matrix_info i = test::record("char", 4, {4, 4});
        edit(i);
        return i;
    };
    // The counts of 0 and 33 lie just outside 1 to 32, for planes and for dimensions alike.
    const bad_case cases[] = {
        {"no planes", with([](vxl_matrix_info &i) { i.planecount = 0; })},
        {"33 planes", with([](vxl_matrix_info &i) { i.planecount = 33; })},
        {"unknown type", with([](vxl_matrix_info &i) { i.type = gensym("complex"); })},
        {"a zero size", with([](vxl_matrix_info &i) { i.dim[1] = 0; })},
        {"no dimensions", with([](vxl_matrix_info &i) { i.dimcount = 0; })},
        {"33 dimensions", with([](vxl_matrix_info &i) { i.dimcount = 33; })},
    };
    void *t = texture();
    test::matrix_ptr good = test::make("char", 4, {8, 8});
    ASSERT_EQ(give(t, good.get()), VXL_ERR_NONE);
    // The matrix the texture holds after a good one is the reference. Comparing the pointer shows
    // that it is not replaced, and its size of 8 that it is not resized: the bad records say 4, so
    // a partial copy would show.
    void *cached = vxl_gl_texture_getmatrix(t);
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *m = static_cast<fake_matrix *>(vxl_object_alloc(fake));
        m->info = c.info;
        console.lines.clear();
        EXPECT_EQ(give(t, m), VXL_ERR_GENERIC);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"vxl.gl.texture: couldn't get matrix object!"});
        EXPECT_EQ(vxl_gl_texture_getmatrix(t), cached);
        EXPECT_EQ(test::info_of(cached).dim[0], 8);
        // Adapt is left on here, so the good matrix has set dim to 8 by 8, and a refused 4x4
        // record must not pull it along.
        EXPECT_EQ(longs(t, "dim"), (std::vector<long>{8, 8, 0}));
        vxl_object_free(m);
    }
    // A name nothing is registered under does nothing.
    qor_atom unknown = S("no_matrix_here");
    EXPECT_EQ(vxl_gl_texture_vxl_matrix(t, sym("vxl_matrix"), 1, &unknown), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_texture_vxl_matrix(t, sym("vxl_matrix"), 0, nullptr), VXL_ERR_NONE);
    // A null object handed over directly is an error, while the unknown name and the empty
    // argument list above answer none.
    EXPECT_EQ(vxl_gl_texture_domatrix(t, nullptr), VXL_ERR_GENERIC);
}

} // namespace
