// Material files: export of an object's material settings, import into the
// object's internal material or a material itself, dialogs and failures.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"
#include "support/gl_standins.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Equal texts give the same symbol, so the tests compare symbols by pointer, as in EXPECT_EQ(name,
// S("chosen.vxlmtl")).
qor_symbol *S(const char *s)
{
    return gensym(s);
}

qor_atom sym(const std::string &s)
{
    qor_atom a;
    atom_setsym(&a, gensym(s.c_str()));
    return a;
}

// The vector starts at -1, so a value the getter leaves alone shows up as a mismatch instead of
// passing for a 0.
std::vector<float> floats(void *o, const char *attr, long n)
{
    std::vector<float> v(size_t(n), -1);
    vxl_attr_getfloat_array(o, S(attr), n, v.data());
    return v;
}

class MaterialFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        qor_dialog_reset();
        test::standin_log().clear();
        test::hear_material_file_messages(); // the internal material is the real class
        mesh = objects.make("test_ob3d_mesh", 0, "ctx");
    }
    void TearDown() override { qor_dialog_reset(); }

    // Calls the two functions directly rather than through a message, so that the error code comes
    // back. A name other than "export_material" goes to the import. With no arguments the count is
    // 0, which is the case that brings up a dialog.
    vxl_err call(void *o, const char *msg, std::vector<qor_atom> args = {})
    {
        qor_symbol *m = S(msg);
        return msg == std::string("export_material")
                   ? vxl_ob3d_export_material(o, m, long(args.size()), args.data())
                   : vxl_ob3d_import_material(o, m, long(args.size()), args.data());
    }
    // Answers null when the path can't be resolved or no dictionary was read, so callers assert
    // before they use it. The dictionary belongs to the caller, who frees it with object_free.
    qor_dictionary *read(const std::string &full)
    {
        short path = 0;
        char name[QOR_MAX_FILENAME_CHARS];
        qor_dictionary *d = nullptr;
        if (path_frompotentialpathname(full.c_str(), &path, name) == 0)
            dictionary_read(name, path, &d);
        return d;
    }
    // Keeps the order in which the dictionary lists its keys. The names are copied into strings
    // before the key array is released.
    std::vector<std::string> keys(qor_dictionary *d)
    {
        long n = 0;
        qor_symbol **k = nullptr;
        dictionary_getkeys(d, &n, &k);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i)
            out.push_back(k[i]->s_name);
        sysmem_freeptr(k);
        return out;
    }

    test::console_capture console;
    test::temp_folder folder;
    test::ob3d_objects objects;
    test::standins standins;
    void *mesh = nullptr;
};

// The keys are compared as a list, so their order counts too. A mesh without a material writes
// none of the generator entries, such as diffuse_model or params, which the next test looks for.
TEST_F(MaterialFile, ExportFromAMeshWithoutMaterialWritesTheFileNameAndTheSevenKeys)
{
    const float red[4] = {1, 0, 0, 1};
    vxl_attr_setfloat_array(mesh, S("color"), 4, red);
    const std::string file = folder.file("plain.vxlmtl");
    ASSERT_EQ(call(mesh, "export_material", {sym(file)}), VXL_ERR_NONE);
    qor_dictionary *d = read(file);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"filename", "color", "mat_emission", "mat_ambient", "mat_diffuse",
                                                 "mat_specular", "shininess", "fog_params"}));
    // With a path as argument, "filename" holds that full path; an export through the dialog
    // stores the bare file name instead.
    qor_symbol *name = nullptr;
    dictionary_getsym(d, S("filename"), &name);
    EXPECT_EQ(name, S(file.c_str()));
    long n = 0;
    qor_atom *a = nullptr;
    dictionary_getatoms(d, S("fog_params"), &n, &a);
    EXPECT_EQ(n, 7);
    dictionary_getatoms(d, S("color"), &n, &a);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(atom_getfloat(a), 1.0);
    object_free(d);
}

// Goes round in three steps: export a mesh bound to the material "shiny", import the file into a
// second mesh that gets an internal material, then import it again to see that material reused.
TEST_F(MaterialFile, ExportThenImportCarriesTheSettingsIntoOneInternalMaterial)
{
    void *material = standins.make("vxl_gl_material", "shiny", "ctx");
    // The material's description carries its shader's parameters.
    vxl_gl_material_shader *shader = static_cast<vxl_gl_material *>(material)->material_shader;
    // The parameter gain is declared in the shader's list first and then given 0.5 through the
    // shader. That 0.5 travels through the file and is looked for again at the end of the test.
    vxl_gl_material_param_list *exported = vxl_gl_material_param_list_new();
    vxl_gl_material_param_list_add_name(exported, vxl_gl_material_param_new(S("gain"), S("gain"), S("float")));
    vxl_gl_material_shader_set_params(shader, exported);
    qor_atom gain[2];
    atom_setsym(gain, S("gain"));
    atom_setfloat(gain + 1, 0.5);
    ASSERT_EQ(vxl_gl_material_shader_set_param(shader, 2, gain), VXL_ERR_NONE);
    qor_atom named = sym("shiny");
    object_attr_setvalueof(mesh, S("material"), 1, &named);
    // These values are set on the mesh, not on "shiny", and the import has to bring back the same
    // numbers.
    const float green[4] = {0, 1, 0, 0.5f};
    vxl_attr_setfloat_array(mesh, S("mat_diffuse"), 4, green);
    vxl_attr_setfloat(mesh, S("shininess"), 12);
    const std::string file = folder.file("shiny.vxlmtl");
    ASSERT_EQ(call(mesh, "export_material", {sym(file)}), VXL_ERR_NONE);
    short written_path = 0;
    char written_name[QOR_MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompotentialpathname(file.c_str(), &written_path, written_name), 0);
    qor_dictionary *written = nullptr;
    ASSERT_EQ(dictionary_read(written_name, written_path, &written), QOR_ERR_NONE);
    // These four entries come with the bound material; the export of the plain mesh has none of
    // them.
    for (const char *key : {"diffuse_model", "fog", "params", "textures"})
        EXPECT_TRUE(dictionary_hasentry(written, S(key))) << key;
    object_free(written);

    void *other = objects.make("test_ob3d_mesh", 0, "ctx");
    t_ob3d *x = vxl_ob3d_get_ob3d(other);
    // Both attributes are set to the opposite of what the import leaves behind, so the checks
    // below can't pass on values that were already there.
    vxl_attr_setlong(other, S("lighting_enable"), 0);
    vxl_attr_setlong(other, S("auto_material"), 1);
    ASSERT_EQ(call(other, "import_material", {sym(file)}), VXL_ERR_NONE);
    void *internal = x->internal_material;
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(vxl_object_classname(internal), S("vxl_gl_material"));
    EXPECT_EQ(vxl_attr_getsym(internal, S("drawto")), S("ctx"));
    // Exactly one "generate" is heard, however many settings the file carried.
    EXPECT_EQ(test::standin_heard(internal), std::vector<std::string>{"generate"});
    EXPECT_EQ(vxl_attr_getsym(internal, S("diffuse_model")), S("lambert"));
    // The colour is read from the mesh and from its internal material, since the import has to set
    // both.
    EXPECT_EQ(floats(other, "mat_diffuse", 4), (std::vector<float>{0, 1, 0, 0.5f}));
    EXPECT_EQ(floats(internal, "mat_diffuse", 4), (std::vector<float>{0, 1, 0, 0.5f}));
    EXPECT_EQ(vxl_attr_getfloat(internal, S("shininess")), 12);
    EXPECT_EQ(vxl_attr_getlong(other, S("lighting_enable")), 1);
    EXPECT_EQ(vxl_attr_getlong(other, S("auto_material")), 0);
    EXPECT_EQ(vxl_attr_getlong(other, S("fog")), 1);
    // The mask picks this one flag out, so other bits in bind_flags don't disturb the check.
    EXPECT_EQ(x->bind_flags & VXL_OB3D_BIND_INTERNAL, VXL_OB3D_BIND_INTERNAL);
    EXPECT_EQ(x->matfile, S(file.c_str()));

    // The next import reuses the material: its generator settings are
    // emptied and the file's parameters set.
    auto *m = static_cast<vxl_gl_material *>(internal);
    // Gives the generator a texture entry, so that the second import has something to empty.
    vxl_gl_material_generator_texture(m->generator, S("diffuse"), 1);
    vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
    vxl_gl_material_param_list_add_name(list, vxl_gl_material_param_new(S("gain"), S("gain"), S("float")));
    // The shader keeps this very list, which is why the value can be read through the same pointer
    // after the import.
    vxl_gl_material_shader_set_params(m->material_shader, list);
    ASSERT_EQ(call(other, "import_material", {sym(file)}), VXL_ERR_NONE);
    // The same pointer as before shows that no second material was made.
    EXPECT_EQ(x->internal_material, internal);
    EXPECT_EQ(m->generator->textures, nullptr);
    EXPECT_EQ(vxl_gl_material_param_list_get_param(list, S("gain"))->values[0], 0.5f);
}

// A material receives the settings itself, so no internal material is made for it and its override
// is switched on. The file has two entries, and diffuse_model, which it lacks, keeps its value.
TEST_F(MaterialFile, ImportIntoAMaterialSetsItsOwnSettingsAndOverride)
{
    void *material = standins.make("vxl_gl_material", "target", "ctx");
    const std::string file = folder.file("m.vxlmtl");
    qor_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("specular_model"), S("phong"));
    qor_atom emission[4];
    // Gives 0, 0.25, 0.5 and 0.75, which a float holds exactly, so the values can be compared with
    // == after the round trip through the file.
    for (int i = 0; i < 4; ++i)
        atom_setfloat(emission + i, 0.25 * i);
    dictionary_appendatoms(d, S("mat_emission"), 4, emission);
    short path = 0;
    char name[QOR_MAX_FILENAME_CHARS];
    // The dictionary functions take a bare name and a path number, so the full path is split
    // before the write.
    ASSERT_EQ(path_frompotentialpathname(file.c_str(), &path, name), 0);
    ASSERT_EQ(dictionary_write(d, name, path), QOR_ERR_NONE);
    object_free(d);
    vxl_gl_material_generator *settings = static_cast<vxl_gl_material *>(material)->generator;
    vxl_gl_material_generator_texture(settings, S("diffuse"), 1);
    ASSERT_EQ(call(material, "import_material", {sym(file)}), VXL_ERR_NONE);
    EXPECT_EQ(settings->textures, nullptr); // emptied first
    EXPECT_EQ(vxl_attr_getlong(material, S("override")), 1);
    EXPECT_EQ(vxl_attr_getsym(material, S("specular_model")), S("phong"));
    EXPECT_EQ(vxl_attr_getsym(material, S("diffuse_model")), S("lambert")); // missing: unchanged
    EXPECT_EQ(floats(material, "mat_emission", 4), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(vxl_ob3d_get_ob3d(material)->internal_material, nullptr);
    EXPECT_EQ(test::standin_heard(material), (std::vector<std::string>{"generate"}));
}

// Without an answer set beforehand, a dialog counts as cancelled. The test first cancels both
// messages, then answers both with the same file, so that the import reads what the export wrote.
TEST_F(MaterialFile, DialogsChooseTheFileAndCancellingChangesNothing)
{
    // Cancelled: nothing written or read, no error.
    ASSERT_EQ(call(mesh, "export_material"), VXL_ERR_NONE);
    qor_dialog_record last{};
    // The result is the number of dialogs shown so far, and the record describes the latest one.
    ASSERT_EQ(qor_dialog_shown(&last), 1);
    EXPECT_EQ(last.kind, QOR_DIALOG_SAVE);
    EXPECT_STREQ(last.name, "untitled.vxlmtl");
    EXPECT_STREQ(last.prompt, "Save Materials...");
    EXPECT_EQ(last.autoextension, 1);
    ASSERT_EQ(last.typecount, 1);
    EXPECT_EQ(last.types[0], QOR_FOURCC('V', 'm', 't', 'l'));
    EXPECT_EQ(call(mesh, "import_material"), VXL_ERR_NONE);
    EXPECT_EQ(vxl_ob3d_get_ob3d(mesh)->internal_material, nullptr);

    const std::string file = folder.file("chosen.vxlmtl");
    qor_dialog_answer(file.c_str());
    ASSERT_EQ(call(mesh, "export_material"), VXL_ERR_NONE);
    qor_dictionary *d = read(file);
    ASSERT_NE(d, nullptr);
    qor_symbol *name = nullptr;
    dictionary_getsym(d, S("filename"), &name);
    // The dialog path stores just the file's name, not the folder it was chosen in.
    EXPECT_EQ(name, S("chosen.vxlmtl"));
    object_free(d);
    qor_dialog_answer(file.c_str());
    ASSERT_EQ(call(mesh, "import_material"), VXL_ERR_NONE);
    qor_dialog_shown(&last);
    EXPECT_EQ(last.kind, QOR_DIALOG_OPEN);
    // The open dialog passes no list of types, whereas the save dialog passed one.
    EXPECT_EQ(last.typecount, 0);
    EXPECT_NE(vxl_ob3d_get_ob3d(mesh)->internal_material, nullptr);
    // Covers the cancelled calls as well: giving up a dialog prints no error.
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
}

// A bare name is found once its folder is on the search path. A file that can't be read returns an
// error and leaves the earlier values alone.
TEST_F(MaterialFile, NamesAreLookedUpOnTheSearchPathAndBadFilesAreRefused)
{
    folder.write("found.vxlmtl", "qordict 1\n{ k 9:shininess 1 f 3 }\n");
    // Differs from the good file in one number: it announces 1000 where a single value, f 3,
    // follows.
    folder.write("bad.vxlmtl", "qordict 1\n{ k 9:shininess 1000 f 3 }\n");
    EXPECT_EQ(call(mesh, "import_material", {sym("found.vxlmtl")}), VXL_ERR_GENERIC); // not on the path
    EXPECT_EQ(vxl_ob3d_get_ob3d(mesh)->internal_material, nullptr);
    // A successful add answers a negative number, so the assertion is that the folder really is on
    // the path.
    ASSERT_LT(qor_searchpath_add(folder.path().c_str()), 0);
    EXPECT_EQ(call(mesh, "import_material", {sym("found.vxlmtl")}), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getfloat(mesh, S("shininess")), 3);
    EXPECT_EQ(call(mesh, "import_material", {sym("bad.vxlmtl")}), VXL_ERR_GENERIC);
    // One line in the whole list also shows that the name not found earlier returned its error
    // without printing.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              std::vector<std::string>{"unable to load Vexil material file bad.vxlmtl"});
    EXPECT_EQ(vxl_attr_getfloat(mesh, S("shininess")), 3);
    // The search path outlasts the test, so the temporary folder is taken off again.
    qor_searchpath_remove(folder.path().c_str());

    // A folder that does not exist cannot be written to.
    const std::string nowhere = folder.file("missing/x.vxlmtl");
    EXPECT_EQ(call(mesh, "export_material", {sym(nowhere)}), VXL_ERR_GENERIC);
    // The line for bad.vxlmtl may still be in the list, so the newest one is compared.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).back(), "unable to save Vexil material file " + nowhere);
    // No record: an error.
    void *plain = vxl_object_new(S("vxl_anim_node"));
    EXPECT_EQ(call(plain, "export_material", {sym(folder.file("n.vxlmtl"))}), VXL_ERR_GENERIC);
    // This object was made outside the fixture's helpers, so the test frees it itself.
    vxl_object_free(plain);
}

} // namespace
