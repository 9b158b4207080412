// The shader object: its defaults, binding and unbinding its unit textures
// for a drawing object that may go away, parameters set by name before and
// after a load, the parameter queries, program settings, the reset of user
// parameters, the records of their values, the dump, and disposal.
#include "shader_fixture.hpp"

#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::O;
using test::S;
using test::standin_heard;
using test::sy;

class Shader : public test::shader_test {};

// A GLSL description with a user and a state parameter and an integer one,
// all bound to the vertex program "vp".
const char *const described = R"(<vexilshader name="d">
  <param name="gain" type="float" default="0.5" description="how_loud"/>
  <param name="mvp" type="mat4" state="MODELVIEW_PROJECTION_MATRIX"/>
  <param name="tex0" type="int" default="0"/>
  <param name="unused" type="vec2" default="1 2"/>
  <language name="glsl" version="1.0">
    <bind param="gain" program="vp"/>
    <bind param="mvp" program="vp"/>
    <bind param="tex0" program="fp"/>
    <program name="vp" type="vertex"><![CDATA[void main() { gl_Position = ftransform(); }]]></program>
    <program name="fp" type="fragment"><![CDATA[void main() { gl_FragColor = vec4(1.0); }]]></program>
  </language>
</vexilshader>)";

// The three programs sit in fixed slots: the lookups below show "gp" answering slot 1 and "ps"
// slot 2. Other tests index the array directly on the strength of this order, so reordering it
// breaks them too.
TEST_F(Shader, StartsUnloadedWithThreeResetPrograms)
{
    vxl_gl_shader *x = shader();
    EXPECT_EQ(x->program_count, 3);
    for (vxl_gl_shader_program *p : x->programs) {
        ASSERT_NE(p, nullptr);
        // Before a load the text length and the GL object both read -1, so a length of 0 would
        // already mean something else than "nothing loaded yet".
        EXPECT_EQ(p->text_length, -1);
        EXPECT_EQ(p->gl_object, -1);
        EXPECT_EQ(p->entry, sy("main"));
    }
    EXPECT_EQ(vxl_attr_getsym(x, sy("prefer")), sy("auto"));
    EXPECT_EQ(vxl_attr_getsym(x, sy("compiler")), sy("auto"));
    EXPECT_EQ(vxl_attr_getlong(x, sy("automatic")), 0);
    EXPECT_EQ(vxl_attr_getlong(x, sy("layer")), -999999);
    EXPECT_EQ(x->verbose_warning, 1);
    // Slot 31 is the last of the 32 unit flags. They start at 1, so the first bind that finds no
    // rectangle texture on a unit in use counts as a change, which the rectangle test further down
    // relies on.
    EXPECT_EQ(x->rectangle[31], 1);
    EXPECT_EQ(vxl_gl_shader_get_program_by_type(x, sy("ps")), x->programs[2]);
    EXPECT_EQ(vxl_gl_shader_get_program_by_type(x, sy("gp")), x->programs[1]);
    // A type the lookup does not know yields null plus one console line; it does not fall back to
    // one of the three programs.
    EXPECT_EQ(vxl_gl_shader_get_program_by_type(x, sy("hull")), nullptr);
    EXPECT_EQ(console_count("vxl.gl.shader: unkown shader program type hull"), 1);
    EXPECT_EQ(send(x, "get_shader"), intptr_t(x));
}

TEST_F(Shader, BindKeepsTheDrawingObjectUntilUnbindAndDrivesOnlyRegisteredUnits)
{
    vxl_gl_shader *x = shader();
    test::recorder *drawing = object();
    test::recorder *named = object("sh_unit_named");
    test::recorder *loose = object(); // on a unit, but under no name
    // The units are filled directly instead of through a description, so the shader has textures
    // to bind while it still has no backend.
    x->units[0] = loose;
    x->units[3] = named;
    // The mismatch error comes from having nothing loaded, yet the call has already stored the
    // drawing object and bound the unit. A caller must not read the error as "nothing happened",
    // and a matching unbind is still due.
    EXPECT_EQ(vxl_gl_shader_bind(x, nullptr, 1, std::vector<qor_atom>{O(drawing)}.data()), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(vxl_gl_shader_drawing_object(x), drawing);
    EXPECT_EQ(standin_heard(named), std::vector<std::string>{"bind 3"});
    EXPECT_EQ(named->shader_bound, 1);
    // Only a texture registered under a name gets the bind message, with its unit number as the
    // argument. The unnamed one on unit 0 is passed over, and its bound mark stays 0.
    EXPECT_TRUE(standin_heard(loose).empty());
    EXPECT_EQ(loose->shader_bound, 0);
    EXPECT_EQ(drawing->texturecount, 1);

    // A bind without atoms keeps the object; unbind forgets it.
    vxl_gl_shader_bind(x, nullptr, 0, nullptr);
    EXPECT_EQ(vxl_gl_shader_drawing_object(x), drawing);
    // Unbind returns the same error without a backend but still does its whole job: it clears the
    // texture count on the drawing object, sends "unbind 3" to the named texture, and drops the
    // object.
    EXPECT_EQ(vxl_gl_shader_unbind(x, nullptr, 0, nullptr), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(drawing->texturecount, 0);
    // There are two "bind 3" entries because the bind without atoms drove the units again; binding
    // is not skipped when the same object is already bound.
    EXPECT_EQ(standin_heard(named), (std::vector<std::string>{"bind 3", "bind 3", "unbind 3"}));
    EXPECT_EQ(vxl_gl_shader_drawing_object(x), nullptr);
    vxl_gl_shader_bind(x, nullptr, 0, nullptr);
    EXPECT_EQ(vxl_gl_shader_drawing_object(x), nullptr);
}

TEST_F(Shader, ADrawingObjectFreedWhileBoundIsForgottenNotTouched)
{
    vxl_gl_shader *x = shader();
    x->units[0] = object("sh_unit_freed_case");
    test::recorder *drawing = object();
    vxl_gl_shader_bind(x, nullptr, 1, std::vector<qor_atom>{O(drawing)}.data());
    // The object goes away between bind and unbind. The shader has to drop its pointer at this
    // moment, since the following unbind would otherwise write a texture count through it.
    release(drawing);
    EXPECT_EQ(vxl_gl_shader_drawing_object(x), nullptr);
    // Unbind sets no texture count on it (the sanitizer would see the freed block).
    EXPECT_EQ(vxl_gl_shader_unbind(x, nullptr, 0, nullptr), VXL_ERR_MISMATCH_TYPE);
}

TEST_F(Shader, AUnitTurningRectangleOrBackHasTheProgramsBuiltAgainOnce)
{
    vxl_gl_shader *x = shader();
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    ASSERT_NE(g, nullptr);
    // The owner and its kind are saved here and put back at the end, because the scene graph
    // belongs to the fixture's surroundings and not to this shader.
    void *previous_owner = g->owner;
    const int64_t previous_kind = g->owner_kind;
    g->owner = object(); // a renderer owns the root
    g->owner_kind = 1;
    test::recorder *unit0 = object("sh_rect_unit");
    unit0->rectangle = 1;
    vxl_gl_state_bind_texture(g->state, 1, unit0); // units 0 and 1 in use, 0 empty
    // Trace of the five steps, with every flag starting at 1. Step one rebuilds because unit 0
    // goes from 1 to 0, though unit 1 stays 1. Step two changes nothing. Step three takes unit 1
    // from 1 to 0, step four changes nothing, and step five takes it back to 1. A rebuild follows
    // a change of a flag, not its value.
    struct step {
        int64_t rectangle; // of the texture on unit 1
        int64_t rebuilt;   // the programs are to be built again
    };
    // Unit 0 has no texture: it reads 0 against the flag 1 of a new shader.
    for (const step &st : {step{1, 1}, step{1, 0}, step{0, 1}, step{0, 0}, step{1, 1}}) {
        unit0->rectangle = st.rectangle;
        // Cleared by hand before each bind, so the value read afterwards comes from this bind
        // alone and not from an earlier step.
        x->params_changed = 0;
        vxl_gl_shader_bind(x, nullptr, 0, nullptr);
        EXPECT_EQ(x->params_changed, st.rebuilt);
        EXPECT_EQ(x->rectangle[0], 0);
        EXPECT_EQ(x->rectangle[1], st.rectangle);
        EXPECT_EQ(x->rectangle[2], 1); // above the units in use: untouched
    }
    vxl_gl_state_unbind_texture(g->state, 1, unit0);
    g->owner = previous_owner;
    g->owner_kind = previous_kind;
}

TEST_F(Shader, ParametersSetBeforeALoadWaitAndAreTakenByIt)
{
    vxl_gl_shader *x = shader();
    // The report about an unknown parameter further down is checked with verbose switched on.
    x->verbose = 1;
    // There is no parameter called "gain" yet, so the value is queued under its name. A second
    // value for the same name overwrites the queued one, which keeps the count at 1.
    send(x, "param", {S("gain"), F(0.25)});
    send(x, "param", {S("gain"), F(0.75)}); // replaces the pending value
    EXPECT_EQ(x->pending_count, 1);
    // A message without atoms and one with an empty name queue nothing; otherwise an entry that no
    // parameter can ever match would take up a slot.
    send(x, "param", {});
    send(x, "param", {S("")});
    EXPECT_EQ(x->pending_count, 1);
    ASSERT_EQ(read(x, described), VXL_ERR_NONE);
    // The load first creates "gain" with its default 0.5 and then applies the queued 0.75. The
    // default query still answers 0.5, so a queued value replaces the current value only.
    EXPECT_EQ(numbers(ask(x, "getparamval", {S("gain")})), std::vector<float>{0.75f});
    EXPECT_EQ(numbers(ask(x, "getparamdefault", {S("gain")})), std::vector<float>{0.5f});

    // Once loaded, a name no program has changes nothing and is reported.
    console.lines.clear();
    send(x, "param", {S("nobody"), F(1)});
    EXPECT_EQ(console_count("vxl.gl.shader: attempted to set unknown parameter 'nobody'"), 1);
    // The count is still 1 for two reasons: the load does not empty the queue, and an unknown name
    // on a loaded shader is not queued for later.
    EXPECT_EQ(x->pending_count, 1);
    send(x, "param", {S("gain"), F(0.1)});
    EXPECT_FLOAT_EQ(param(x, "gain")->floats[0], 0.1f);
}

TEST_F(Shader, PendingParametersStopAtTwoHundredFiftyFive)
{
    vxl_gl_shader *x = shader();
    for (int i = 0; i < 256; ++i)
        vxl_gl_shader_do_setparam(x, test::numbered("p", i), 1, std::vector<qor_atom>{F(i)}.data());
    // The names p0 to p254 fill slots 0 to 254 and the 256th, p255, is dropped. The last slot
    // stays null, so the list keeps a null entry behind its final item.
    EXPECT_EQ(x->pending_count, 255);
    EXPECT_EQ(x->pending[255], nullptr);
    EXPECT_EQ(x->pending[254]->name, sy("p254"));
}

TEST_F(Shader, QueriesAnswerTypesValuesAndListsWithoutCompanions)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, described), VXL_ERR_NONE);
    // The list follows the programs in slot order: "gain" and "mvp" belong to the vertex program,
    // "tex0" to the fragment program.
    EXPECT_EQ(words(ask(x, "getparamlist")), (std::vector<std::string>{"gain", "mvp", "tex0"}));
    EXPECT_EQ(words(ask(x, "getparamlist", {S("user")})), (std::vector<std::string>{"gain", "tex0"}));
    EXPECT_EQ(words(ask(x, "getparamlist", {S("state")})), std::vector<std::string>{"mvp"});
    // A selector that is not a symbol is treated like no selector and gives the full list.
    EXPECT_EQ(words(ask(x, "getparamlist", {L(3)})), (std::vector<std::string>{"gain", "mvp", "tex0"}));
    // The companion of unit 0 is there, in the vertex program, and never listed.
    ASSERT_NE(param(x, "intel_texdim0"), nullptr);
    // "tex0" is an integer parameter with default 0, which makes it stand for unit 0 and creates
    // this companion. It lands in the vertex program although "tex0" itself is bound to the
    // fragment program.
    EXPECT_EQ(param(x, "intel_texdim0")->program, sy("vp"));
    EXPECT_EQ(param(x, "intel_texdim0")->type, sy("vec2"));
    EXPECT_EQ(words(ask(x, "getparamtype", {S("mvp")})), std::vector<std::string>{"mat4"});
    EXPECT_EQ(words(ask(x, "getparamdescription", {S("gain")})), std::vector<std::string>{"how_loud"});
    EXPECT_EQ(numbers(ask(x, "getparamval", {S("mvp")})).size(), 16u);
    // A state parameter takes its value from GL state, so it has a current value of 16 floats for
    // a mat4 but no default to report.
    EXPECT_TRUE(ask(x, "getparamdefault", {S("mvp")}).empty());
    EXPECT_TRUE(ask(x, "getparamval", {S("unused")}).empty()); // bound nowhere: no parameter
    x->verbose = 1;
    EXPECT_TRUE(ask(x, "getparamtype", {S("unused")}).empty());
    EXPECT_EQ(console_count("vxl.gl.shader: attempted to get unknown parameter 'unused'"), 1);
}

TEST_F(Shader, AListOfStateParametersOnUserParametersAnswersNothing)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, R"(<s><param name="a" type="float"/>
      <language name="glsl"><bind param="a" program="p"/><program name="p" type="vertex"><![CDATA[x]]></program>
      </language></s>)"),
              VXL_ERR_NONE);
    // The filter matches no parameter here, and the answer is an empty list. The "user" query on
    // the next line shows that the parameter itself was loaded.
    EXPECT_TRUE(ask(x, "getparamlist", {S("state")}).empty());
    EXPECT_EQ(words(ask(x, "getparamlist", {S("user")})), std::vector<std::string>{"a"});
}

TEST_F(Shader, ProgramSettingsBeforeALoadOverrideTheDescriptionUpToEight)
{
    vxl_gl_shader *x = shader();
    send(x, "program_param", {S("vertices_out")}); // without a value: nothing
    EXPECT_EQ(x->program_param_count, 0);
    send(x, "program_param", {S("vertices_out"), L(64)});
    ASSERT_EQ(read(x, R"(<s><language name="glsl">
      <program name="g" type="geometry" vertices_out="8" input_type="lines" output_type="points"><![CDATA[g]]></program>
      </language></s>)"),
              VXL_ERR_NONE);
    // The stored 64 wins over the 8 in the description, while the input type, for which nothing
    // was stored, comes from the description.
    EXPECT_EQ(x->programs[1]->vertices_out, 64);
    EXPECT_EQ(x->programs[1]->input_type, sy("lines"));

    vxl_gl_shader *y = shader();
    for (int i = 0; i < 9; ++i)
        send(y, "program_param", {test::S(test::numbered("s", i)->s_name), L(i)});
    // Nine different names are sent, s0 to s8. The first eight are kept in order of arrival and s8
    // is dropped.
    EXPECT_EQ(y->program_param_count, 8);
    EXPECT_EQ(y->program_params[7]->name, sy("s7"));
    // A full list still accepts a name it already holds: s2 keeps its slot and its value goes from
    // 2 to 20.
    send(y, "program_param", {S("s2"), L(20)}); // a stored one takes the new value
    EXPECT_EQ(atom_getlong(y->program_params[2]->value), 20);
}

TEST_F(Shader, ProgramSettingsOnALoadedFileGoToTheGeometryProgramOnly)
{
    vxl_gl_shader *x = shader();
    // A file name alone makes the shader count as loaded, so no description has to be read. From
    // here on settings are passed to the program at once instead of being stored, which is why the
    // stored count stays 0 below.
    x->file = sy("loaded.vxs");
    x->programs[1]->vertices_out = 3;
    send(x, "program_param", {S("output_type"), S("triangle_strip")});
    send(x, "program_param", {S("vertices_out"), L(12)});
    send(x, "program_param", {S("reset"), L(1)}); // not a setting: not relayed
    EXPECT_EQ(x->programs[1]->output_type, sy("triangle_strip"));
    EXPECT_EQ(x->programs[1]->vertices_out, 12);
    vxl_object_method(x->programs[1], sy("vertices_out"), nullptr, nullptr); // no atoms: unchanged
    EXPECT_EQ(x->programs[1]->vertices_out, 12);
    EXPECT_EQ(x->program_param_count, 0);
    // The direct settings also mark the programs for building again, since the geometry types and
    // the vertex count take effect when the program is linked.
    EXPECT_EQ(x->params_changed, 1);
}

TEST_F(Shader, BuildResetRestoresUserDefaultsAndRecordsKeepCopies)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, described), VXL_ERR_NONE);
    send(x, "param", {S("gain"), F(0.9)});
    test::recorder *target = object();
    // Resetting for a build puts user parameters back to their defaults: "gain" was 0.9 and reads
    // 0.5 afterwards.
    vxl_object_method(x, sy("build_reset"), target);
    EXPECT_FLOAT_EQ(param(x, "gain")->floats[0], 0.5f);

    send(x, "param", {S("gain"), F(0.3)});
    // Recording writes each user parameter into two tables under its name, one for the current
    // value and one for the default. Here "gain" gives 0.3 and 0.5.
    ASSERT_EQ(vxl_gl_shader_cache_params(x), VXL_ERR_NONE);
    void *value = nullptr, *fallback = nullptr, *state = nullptr;
    hashtab_lookup(x->values, sy("gain"), &value);
    hashtab_lookup(x->defaults, sy("gain"), &fallback);
    hashtab_lookup(x->values, sy("mvp"), &state);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(state, nullptr); // state parameters are not recorded
    long n = 0;
    qor_atom *atoms = nullptr;
    atomarray_getatoms(static_cast<qor_atomarray *>(value), &n, &atoms);
    EXPECT_EQ(numbers(std::vector<qor_atom>(atoms, atoms + n)), std::vector<float>{0.3f});
    atomarray_getatoms(static_cast<qor_atomarray *>(fallback), &n, &atoms);
    EXPECT_EQ(numbers(std::vector<qor_atom>(atoms, atoms + n)), std::vector<float>{0.5f});
    send(x, "param", {S("gain"), F(0.4)});
    EXPECT_EQ(vxl_gl_shader_cache_params(x), VXL_ERR_NONE); // recorded anew
    // The value is looked up again because the second recording may have put a new atom array
    // under the name; the pointer from the first lookup must not be relied on.
    hashtab_lookup(x->values, sy("gain"), &value);
    atomarray_getatoms(static_cast<qor_atomarray *>(value), &n, &atoms);
    EXPECT_EQ(numbers(std::vector<qor_atom>(atoms, atoms + n)), std::vector<float>{0.4f});
}

TEST_F(Shader, TheDumpListsAProgramsParametersWithTheirValues)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, described), VXL_ERR_NONE);
    console.lines.clear();
    EXPECT_EQ(vxl_gl_shader_dump_program_params(x, x->programs[0]), VXL_ERR_NONE);
    std::vector<std::string> got;
    for (const test::console_line &l : console.lines)
        got.push_back(l.text);
    // Stops the test here if fewer lines were printed, so the fixed indices below cannot run past
    // the end.
    ASSERT_GE(got.size(), 4u);
    // The header gives language, program name and source. The source reads <null> because the text
    // was written inline and no file was named.
    EXPECT_EQ(got.front(), "-- START PARAMS: glsl : vp -> <null> --");
    EXPECT_EQ(got[1], " user param: float gain : ");
    EXPECT_EQ(got[2], "    [ 0.500000 ]");
    EXPECT_EQ(got[3], "state param: mat4 mvp : MODELVIEW_PROJECTION_MATRIX <null> ");
    EXPECT_EQ(got.back(), "-- END PARAMS: glsl : vp -> <null> --");
    console.lines.clear();
    EXPECT_EQ(vxl_gl_shader_dump_program_params(x, x->programs[1]), VXL_ERR_NONE);
    EXPECT_EQ(console_count("vxl.gl.shader: program has no parameters defined: glsl : <none> -> <none>"), 1);
    EXPECT_EQ(vxl_gl_shader_dump_program_params(x, nullptr), VXL_ERR_MISMATCH_TYPE);
    console.lines.clear();
    EXPECT_EQ(send(x, "dump", {S("params")}), VXL_ERR_NONE); // through the GLSL row, every program
    EXPECT_EQ(console_count("-- START PARAMS: glsl : vp -> <null> --"), 1);
}

TEST_F(Shader, DisposeForgetsTheFileSoTheNextBindHasNothing)
{
    vxl_gl_shader *x = shader();
    renderer(x);
    folder.write("disposed.vxs", described);
    ASSERT_EQ(vxl_gl_shader_read_vxs(x, nullptr, 1, std::vector<qor_atom>{S("disposed.vxs")}.data()), VXL_ERR_NONE);
    ASSERT_NE(x->file, nullptr);
    ASSERT_EQ(send(x, "dispose"), VXL_ERR_NONE);
    // Dispose clears the file, the backend and the parameter slots together. The bind that follows
    // then fails as it does on a new shader, instead of using programs that are gone.
    EXPECT_EQ(x->file, nullptr);
    EXPECT_EQ(x->backend, nullptr);
    EXPECT_EQ(x->programs[0]->param_slots, 0);
    EXPECT_EQ(send(x, "bind", {O(object())}), VXL_ERR_MISMATCH_TYPE);
    // Dispose checks its pointer and reports a null shader as an error.
    EXPECT_EQ(vxl_gl_shader_dispose(nullptr), VXL_ERR_INVALID_PTR);
}

} // namespace
