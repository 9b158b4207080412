// A material's generator settings: entries kept in byte order whatever
// order they arrive in, what counts as a change, reset, and the description.
#include "vexil/gl_material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Flattens the linked list into "name=flag" strings in list order, so one comparison covers order,
// names and flags. A null list gives an empty vector.
std::vector<std::string> entries(const vxl_gl_material_generator_entry *e)
{
    std::vector<std::string> out;
    for (; e; e = e->next)
        out.push_back(std::string(e->name->s_name) + "=" + std::to_string(e->on));
    return out;
}

// Destroys the settings even when an ASSERT leaves the test early.
struct settings {
    vxl_gl_material_generator *x = vxl_gl_material_generator_create();
    ~settings() { vxl_gl_material_generator_destroy(x); }
};

TEST(MaterialGeneratorSettings, EntriesStaySortedAndOnlyAChangedFlagCounts)
{
    settings s;
    ASSERT_NE(s.x, nullptr);
    EXPECT_STREQ(s.x->name->s_name, "default");
    // The steps build on each other. A kind seen for the first time counts as a change even with
    // flag 0 ("zz"), while repeating the stored flag gives 0, as with the second "diffuse" and the
    // second "ambient" 0.
    const struct {
        const char *kind;
        long on, changed;
    } steps[] = {
        {"specular", 1, 1}, {"ambient", 1, 1}, {"diffuse", 1, 1}, {"diffuse", 1, 0},
        {"ambient", 0, 1},  {"ambient", 0, 0}, {"zz", 0, 1},      {"AB", 1, 1},
    };
    for (const auto &st : steps)
        EXPECT_EQ(vxl_gl_material_generator_texture(s.x, gensym(st.kind), st.on), st.changed) << st.kind;
    // Byte order: capitals first.
    EXPECT_EQ(entries(s.x->textures),
              (std::vector<std::string>{"AB=1", "ambient=0", "diffuse=1", "specular=1", "zz=0"}));
    EXPECT_EQ(vxl_gl_material_generator_option(s.x, gensym("fresnel"), 1), 1);
    EXPECT_EQ(vxl_gl_material_generator_option(s.x, gensym("bump"), 0), 1);
    EXPECT_EQ(entries(s.x->options), (std::vector<std::string>{"bump=0", "fresnel=1"}));

    // Setting the model already held gives 0, and so does the unknown component "glossy", which
    // leaves the specular model at "blinn".
    EXPECT_EQ(vxl_gl_material_generator_set_model(s.x, gensym("diffuse"), gensym("toon")), 1);
    EXPECT_EQ(vxl_gl_material_generator_set_model(s.x, gensym("diffuse"), gensym("toon")), 0);
    EXPECT_EQ(vxl_gl_material_generator_set_model(s.x, gensym("glossy"), gensym("phong")), 0);
    EXPECT_EQ(s.x->specular_model, gensym("blinn"));

    s.x->heightmap_mode = gensym("vtf");
    // Reset drops both lists and the heightmap mode but keeps the chosen models, so "toon" is
    // still there.
    vxl_gl_material_generator_reset(s.x);
    EXPECT_EQ(s.x->textures, nullptr);
    EXPECT_EQ(s.x->options, nullptr);
    EXPECT_EQ(s.x->heightmap_mode, gensym(""));
    EXPECT_EQ(s.x->diffuse_model, gensym("toon"));
    EXPECT_EQ(vxl_gl_material_generator_texture(nullptr, gensym("diffuse"), 1), 0);
}

TEST(MaterialGeneratorSettings, TheDescriptionListsEveryEntryWhateverItsFlag)
{
    settings s;
    vxl_gl_material_generator_texture(s.x, gensym("diffuse"), 1);
    vxl_gl_material_generator_texture(s.x, gensym("normals"), 0);
    vxl_gl_material_generator_option(s.x, gensym("fresnel"), 0);
    // "tex_" and 300 letters would be 304 bytes; cut to 255, the key is "tex_" and 251 letters.
    const std::string long_kind(300, 'k');
    vxl_gl_material_generator_texture(s.x, gensym(long_kind.c_str()), 1);
    qor_dictionary *d = vxl_gl_material_generator_get_description(s.x);
    ASSERT_NE(d, nullptr);
    qor_symbol *model = nullptr;
    ASSERT_EQ(dictionary_getsym(d, gensym("diffuse_model"), &model), QOR_ERR_NONE);
    EXPECT_EQ(model, gensym("lambert"));
    qor_atom_long v = 0;
    for (const char *key : {"tex_diffuse", "tex_normals", "fresnel"}) {
        EXPECT_EQ(dictionary_getlong(d, gensym(key), &v), QOR_ERR_NONE) << key;
        // Entries switched off are listed with 1 too: the normals texture and fresnel were both
        // added with flag 0.
        EXPECT_EQ(v, 1) << key;
    }
    // A key holds at most 255 bytes.
    EXPECT_TRUE(dictionary_hasentry(d, gensym(("tex_" + long_kind).substr(0, 255).c_str())));
    // An empty heightmap mode gets no key; it appears once a mode is set.
    EXPECT_FALSE(dictionary_hasentry(d, gensym("heightmap_mode")));
    // Each description is a new dictionary that the caller frees.
    object_free(d);
    s.x->heightmap_mode = gensym("parallax");
    d = vxl_gl_material_generator_get_description(s.x);
    EXPECT_EQ(dictionary_getsym(d, gensym("heightmap_mode"), &model), QOR_ERR_NONE);
    EXPECT_EQ(model, gensym("parallax"));
    // Three textures, one option, heightmap_mode and two further keys, one of them diffuse_model.
    EXPECT_EQ(dictionary_getentrycount(d), 7);
    object_free(d);
}

} // namespace
