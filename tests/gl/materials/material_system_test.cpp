// The material system: which definition a file gives, its defaults and
// texture texts, the scene graphs it tells, its reading errors, the
// settings kernel's "material" message, the checks of the script functions
// and the protected calls into the generator script.
#include "material_system_fixture.hpp"
#include "qorlua.h"

#include <gmock/gmock.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using test::definition;
using test::element;
using test::O;
using test::S;
using ::testing::HasSubstr;

// Adds two lookups that accept a null list, so a test that finds no record fails in its comparison
// instead of crashing.
class MaterialSystem : public test::material_system_test {
protected:
    // Copies the symbols' names in list order. The loop condition tests the list before asking for
    // its size, so a null list gives an empty vector.
    static std::vector<std::string> textures(qor_linklist *l)
    {
        std::vector<std::string> out;
        for (long i = 0; l && i < linklist_getsize(l); ++i)
            out.push_back(static_cast<qor_symbol *>(linklist_getindex(l, i))->s_name);
        return out;
    }
    // Answers null both for a null list and for a name the list lacks, so a caller that needs the
    // parameter must check before using it.
    static vxl_gl_material_param *param(vxl_gl_material_param_list *l, const char *name)
    {
        return l ? vxl_gl_material_param_list_get_param(l, gensym(name)) : nullptr;
    }
};

// A chunk's answer; a raised error may follow the place Lua puts first.
::testing::Matcher<std::string> answers(const std::string &expected)
{
    // compare looks at no more than the first seven characters and copes with shorter text: "nil"
    // differs from "error: " and is then matched exactly.
    const std::string error = "error: ";
    if (expected.compare(0, error.size(), error) != 0)
        return ::testing::Eq(expected);
    // Checks the two ends separately, so the expected "error: boom" also accepts an answer with a
    // chunk name and line number between "error: " and "boom".
    return ::testing::AllOf(::testing::StartsWith(error), ::testing::EndsWith(expected.substr(error.size())));
}

// The tests that compare stored code use this as the known text; it differs from "void main() {
// }", so a replaced definition can be told from a kept one.
constexpr const char *unlit = "void main() { vxl_Material.color = vec4(1.); }";

TEST_F(MaterialSystem, ThereIsOneInstance)
{
    // The fixture got sys from the same getter, so equal pointers mean that a second call makes no
    // new system.
    EXPECT_EQ(vxl_gl_material_system_get(), sys);
    // Creating the class by name must give null and post an error, although the class is
    // registered under that name.
    EXPECT_EQ(vxl_object_new(gensym("vxl_gl_material_system")), nullptr);
    // Counted before the script below tries the same thing, so the one error belongs to the native
    // attempt.
    EXPECT_EQ(errors_with("vxl_gl_material_system: the library makes the one instance"), 1);
    // Nor can a script of a user's state make one to reach the tables.
    lua_State *user = qorlua_newstate();
    ASSERT_NE(user, nullptr);
    // pcall turns a raised error into false, so the assert passes when new raises. Had new
    // returned an instance, the assert itself would raise and the result would not be 0.
    EXPECT_EQ(qorlua_dostring(user, nullptr, "assert(not pcall(require('vxl').new, 'vxl_gl_material_system'))", "user"),
              0);
    qorlua_close(user);
}

TEST_F(MaterialSystem, AFileDefinesTheFirstAcceptedKindOnly)
{
    // One row per file: the name looked up and the one table that must hold it. A null kind means
    // that none of the three tables may have it.
    const struct {
        const char *file, *name;
        const char *kind; // the table that gets `name`, null for none
    } rows[] = {
        {"both.xml", "both_l", "light"},
        {"nocode.xml", "nocode_m", "material"},
        {"emptycode.xml", "empty_m", "material"},
        {"volume.xml", "vol_v", "volume"},
        {"noroot.xml", "noroot_l", nullptr},
        {"second_root.xml", "first_root_l", "light"},
    };
    // Both elements have code, so the order in the file decides: the light comes first and both_m
    // must not be stored.
    ASSERT_EQ(read("both.xml", definition(element("light", "both_l", unlit) + element("material", "both_m", unlit))),
              VXL_ERR_NONE);
    // A light with no code, or with an empty CDATA section, does not end the search; the material
    // after it is the definition the file gives.
    read("nocode.xml", definition("<light name=\"nocode_l\"/>" + element("material", "nocode_m", unlit)));
    read("emptycode.xml", definition("<light name=\"empty_l\"><![CDATA[]]></light>" +
                                     element("material", "empty_m", unlit)));
    // The element may sit deeper than the root's direct children, here inside a description.
    read("volume.xml", definition("<description>" + element("volume", "vol_v", unlit) + "</description>"));
    // Without a vexilmaterial element nothing is defined, even though the light itself is
    // complete.
    read("noroot.xml", "<other>" + element("light", "noroot_l", unlit) + "</other>");
    // The vexilmaterial element need not be the outermost one. Of two, the first gives the
    // definition.
    read("second_root.xml", "<all>" + definition(element("light", "first_root_l", unlit)) +
                                definition(element("light", "second_root_l", unlit)) + "</all>");
    for (const auto &r : rows) {
        qor_symbol *name = gensym(r.name);
        // A null kind becomes the empty string, which equals none of the three names, so each
        // comparison below then expects a null code.
        const std::string kind = r.kind ? r.kind : "";
        EXPECT_EQ(vxl_gl_material_system_get_light_code(name) != nullptr, kind == "light") << r.file;
        EXPECT_EQ(vxl_gl_material_system_get_material_code(name) != nullptr, kind == "material") << r.file;
        EXPECT_EQ(vxl_gl_material_system_get_volume_code(name) != nullptr, kind == "volume") << r.file;
    }
    // These two names lost to an earlier element in their files, and must be absent rather than
    // stored beside the winner.
    EXPECT_EQ(vxl_gl_material_system_get_material_code(gensym("both_m")), nullptr);
    EXPECT_EQ(vxl_gl_material_system_get_light_code(gensym("second_root_l")), nullptr);
    EXPECT_EQ(code_of(vxl_gl_material_system_get_light_code(gensym("both_l"))), unlit);
    // The file has neither param nor texture elements, yet its volume record still has both lists;
    // they are empty, not null.
    EXPECT_NE(vxl_gl_material_system_get_volume_defaults(gensym("vol_v")), nullptr);
    EXPECT_NE(vxl_gl_material_system_get_volume_texturues(gensym("vol_v")), nullptr);
    // A definition without a name is stored under the empty symbol.
    read("noname.xml", definition("<material><![CDATA[" + std::string(unlit) + "]]></material>"));
    EXPECT_NE(vxl_gl_material_system_get_material_code(gensym("")), nullptr);
    // Passing over a kind without code, a file without the root or a missing name is not an error,
    // so none of the reads above may post one.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(MaterialSystem, ParamsBecomeDefaultsByName)
{
    // The params stand before, after and inside other elements, which shows that their place
    // relative to the material does not matter.
    read("params.xml",
         definition("<description><param name=\"gain\" type=\"float\" default=\"0.5 7\"/></description>" +
                    element("material", "params_m", unlit) +
                    "<param name=\"vtf\" type=\"float\" default=\"2\"/>"
                    "<param default=\"3\"/>"
                    "<param name=\"tint\" type=\"vec3\" default=\"1 2 3 4 5\"/>"
                    "<param name=\"late\" type=\"vec2\" default=\"1\"/><param name=\"late\" type=\"vec2\" default=\"8 9\"/>"
                    "<param name=\"tex\" type=\"samplerVxl2\" default=\"2.9\"/>"
                    "<param name=\"bare\" type=\"sampler2D\"/>"
                    "<param name=\"huge\" type=\"sampler2D\" default=\"1e30\"/>"));
    vxl_gl_material_param_list *d = vxl_gl_material_system_get_material_defaults(gensym("params_m"));
    ASSERT_NE(d, nullptr);
    // The key is the name looked up and also the expected name and alias. A unit of -1 means that
    // the parameter reads no texture unit; 1e30 is too large for a long and becomes LONG_MAX.
    const struct {
        const char *key, *type;
        std::vector<float> values;
        long unit;
    } rows[] = {
        {"gain", "float", {0.5f}, -1},
        {"heightmap", "sampler2D", {2}, 2},  // "vtf" is the vertex heightmap
        {"<NO NAME>", "float", {3}, -1},     // no name, no type
        {"tint", "vec3", {1, 2, 3}, -1},     // no more values than the type holds
        {"late", "vec2", {8, 9}, -1},        // the later one of a name
        {"tex", "samplerVxl2", {2.9f}, 2},   // a sampler's unit: its first default, truncated
        {"bare", "sampler2D", {0}, -1},      // a sampler without default reads no unit
        {"huge", "sampler2D", {1e30f}, LONG_MAX},
    };
    for (const auto &r : rows) {
        vxl_gl_material_param *p = param(d, r.key);
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(p, nullptr) << r.key;
        EXPECT_EQ(p->name, gensym(r.key));
        EXPECT_EQ(p->alias, gensym(r.key));
        // Symbols are interned, so comparing pointers compares the names.
        EXPECT_EQ(p->type, gensym(r.type)) << r.key;
        // Building the vector from count checks the length as well: "0.5 7" for a float must leave
        // one value, and "1 2 3 4 5" for a vec3 must leave three.
        EXPECT_EQ(std::vector<float>(p->values, p->values + p->count), r.values) << r.key;
        // A freshly read parameter has its current values equal to its defaults.
        EXPECT_EQ(std::vector<float>(p->defaults, p->defaults + p->count), r.values) << r.key;
        EXPECT_EQ(p->unit, r.unit) << r.key;
    }
    // The vertex heightmap is renamed, not added twice: it is found under "heightmap" and no
    // longer under the name in the file.
    EXPECT_EQ(param(d, "vtf"), nullptr);
}

TEST_F(MaterialSystem, TexturesAreStoredWholeAndEscaped)
{
    // Long enough to show a text cut short, since the whole element must come back with all 300
    // characters.
    const std::string long_value(300, 'x');
    // Covers attribute order, a texture inside a description, characters that need escaping, a
    // long value and an element with no attributes at all.
    read("tex.xml", definition(element("material", "tex_m", unlit) +
                               "<texture file=\"stone.png\" rectangle=\"0\"/>"
                               "<description><texture name=\"a&quot;b&lt;c&gt;&amp;\"/></description>"
                               "<texture file=\"" + long_value + "\"/><texture/>"));
    // The list holds one symbol per texture whose name is the element's text, in the order the
    // elements stand in the file.
    const std::vector<std::string> t = textures(vxl_gl_material_system_get_material_textures(gensym("tex_m")));
    EXPECT_EQ(t, (std::vector<std::string>{
                     "<texture file=\"stone.png\" rectangle=\"0\" />",
                     "<texture name=\"a&quot;b&lt;c&gt;&amp;\" />",
                     "<texture file=\"" + long_value + "\" />",
                     "<texture />",
                 }));
    // Each text reads back as the element it came from.
    vxl_xml_document *d = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
    ASSERT_EQ(vxl_xml_document_read_buffer(d, t[1].c_str()), VXL_ERR_NONE);
    // The document is itself a node, and its first child is the parsed root element.
    auto *e = static_cast<vxl_xml_element *>(d->node.firstchild);
    ASSERT_NE(e, nullptr);
    // Parsing undoes the escaping: the stored &quot; &lt; &gt; and &amp; become the plain
    // characters again.
    EXPECT_EQ(vxl_xml_element_getattribute_sym(e, gensym("name")), gensym("a\"b<c>&"));
    vxl_object_free(d);
}

TEST_F(MaterialSystem, ReadingADefinitionTellsTheGraphsThatUseItsName)
{
    void *m = made.make("vxl_gl_material", "", "ms_graph");
    ASSERT_NE(m, nullptr);
    // The type is the name of the definition a material uses, and it is what a read compares with
    // the name it has just stored.
    test::standins::fields(m)->type = gensym("ms_used");
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph(gensym("ms_graph"));
    vxl_gl_scenegraph_add_material(g, m);
    test::standin_log().clear();
    // No material in the graph uses ms_other, so nothing may be sent.
    read("other.xml", definition(element("material", "ms_other", unlit)));
    EXPECT_EQ(test::standin_heard(m), std::vector<std::string>{});
    // The name matches the material's type, so it hears rebuild once, not once per element or
    // table.
    read("used.xml", definition(element("material", "ms_used", unlit)));
    EXPECT_EQ(test::standin_heard(m), std::vector<std::string>{"rebuild"});
    // A light definition named by a light's type rebuilds them too.
    light("ms_graph", "ms_lamp");
    // Attaching the light may itself send messages to the graph's materials, so the log is cleared
    // again before the read.
    test::standin_log().clear();
    read("lamp.xml", definition(element("light", "ms_lamp", unlit)));
    EXPECT_EQ(test::standin_heard(m), std::vector<std::string>{"rebuild"});
    // A replaced record is freed with its code; the new one is found.
    read("used2.xml", definition(element("material", "ms_used", "void main() { }")));
    // The second definition under the same name replaces the first, so the lookup gives the new
    // code.
    EXPECT_EQ(code_of(vxl_gl_material_system_get_material_code(gensym("ms_used"))), "void main() { }");
    // Undoes the add above while m still exists, so the graph keeps no pointer to it.
    vxl_gl_scenegraph_remove_material(g, m);
}

TEST_F(MaterialSystem, ReadingErrorsLeaveTheTablesAsTheyWere)
{
    // A name with a path in it gets the same answer as a missing file. Broken XML has its own
    // message, matched up to the quote because the rest depends on the file.
    const struct {
        const char *name;
        const char *error;
    } rows[] = {
        {"absent.xml", "vxl.gl.material.system: can't find file absent.xml"},
        {"/etc/passwd", "vxl.gl.material.system: can't find file /etc/passwd"},
        {"../x.xml", "vxl.gl.material.system: can't find file ../x.xml"},
        {"broken.xml", "vxl.gl.material.system: error reading material xml file '"},
    };
    // The material element is never closed, so its name has already been seen when parsing fails.
    folder.write("broken.xml", "<vexilmaterial><material name=\"broken_m\">");
    for (const auto &r : rows) {
        // Cleared for each row so that the count of one belongs to this read alone.
        console.lines.clear();
        vxl_gl_material_system_read(gensym(r.name));
        EXPECT_EQ(errors_with(r.error), 1) << r.name;
    }
    // A file that fails to parse stores nothing, not even the element that came before the
    // failure.
    EXPECT_EQ(vxl_gl_material_system_get_material_code(gensym("broken_m")), nullptr);
    // Text that is no XML reads nothing and says why in its answer.
    EXPECT_NE(vxl_gl_material_system_read_source("<vexilmaterial>"), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_material_system_read_source(nullptr), VXL_ERR_INVALID_PTR);
    // Reading from text fills the same tables as reading a file, with no file involved.
    ASSERT_EQ(vxl_gl_material_system_read_source(definition(element("light", "src_l", unlit)).c_str()),
              VXL_ERR_NONE);
    EXPECT_NE(vxl_gl_material_system_get_light_code(gensym("src_l")), nullptr);
}

TEST_F(MaterialSystem, TheKernelsMaterialMessageReadsByNameOrByDialog)
{
    // The settings kernel is the object bound to the symbol "vxl".
    void *kernel = gensym("vxl")->s_thing;
    ASSERT_NE(kernel, nullptr);
    folder.write("k1.xml", definition(element("material", "kernel_named", unlit)));
    // write returns the file's path, which is what a dialog would answer; the message by name uses
    // the bare file name instead.
    const std::string chosen = folder.write("k2.xml", definition(element("material", "kernel_chosen", unlit)));
    folder.write("k3.xml", definition(element("material", "kernel_empty", unlit)));
    // The message's first word selects the action and the second names the file, which is found
    // through the search path.
    std::vector<qor_atom> named = {S("read"), S("k1.xml")};
    vxl_object_method_typed(kernel, gensym("material"), long(named.size()), named.data(), nullptr);
    EXPECT_NE(vxl_gl_material_system_get_material_code(gensym("kernel_named")), nullptr);
    // Sets the answer the next dialog gives. With "read" alone there is no name, so the kernel has
    // to ask.
    qor_dialog_answer(chosen.c_str());
    std::vector<qor_atom> alone = {S("read")};
    vxl_object_method_typed(kernel, gensym("material"), 1, alone.data(), nullptr);
    EXPECT_NE(vxl_gl_material_system_get_material_code(gensym("kernel_chosen")), nullptr);
    qor_dialog_answer(folder.file("k3.xml").c_str());
    // An empty name counts as no name, so this opens the dialog too and reads k3.xml.
    std::vector<qor_atom> empty = {S("read"), S("")};
    vxl_object_method_typed(kernel, gensym("material"), 2, empty.data(), nullptr);
    EXPECT_NE(vxl_gl_material_system_get_material_code(gensym("kernel_empty")), nullptr);
    // A cancelled dialog and another first word read nothing.
    qor_dialog_answer(nullptr);
    vxl_object_method_typed(kernel, gensym("material"), 1, alone.data(), nullptr);
    // k1.xml exists, so the word "load" is the reason that nothing is done.
    std::vector<qor_atom> other = {S("load"), S("k1.xml")};
    vxl_object_method_typed(kernel, gensym("material"), 2, other.data(), nullptr);
    // Removes the prepared answer so that it cannot reach a later test.
    qor_dialog_reset();
    // Neither the cancelled dialog nor the unknown word may post an error.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(MaterialSystem, ARaisingOrRefusingVerifyKeepsTheTables)
{
    read("v1.xml", definition(element("material", "verified_m", unlit)));
    // verify is a global of the generator script, called with the system and the code before a
    // definition is stored. The chunk returns nothing, so "nil" means that the assignment ran.
    ASSERT_EQ(lua("verify = function() error('no such code') end"), "nil");
    console.lines.clear();
    read("v2.xml", definition(element("material", "verified_m", "void main() { }")));
    EXPECT_EQ(errors_with("error verifying shader: "), 1);
    EXPECT_EQ(errors_with("no such code"), 1);
    // verify answers two values: whether the code is accepted, and its text. Here false refuses
    // the code without raising.
    ASSERT_EQ(lua("verify = function(s, c) return false, c end"), "nil");
    read("v2.xml", definition(element("material", "verified_m", "void main() { }")));
    // After the raise and the refusal the first definition is still there unchanged.
    EXPECT_EQ(code_of(vxl_gl_material_system_get_material_code(gensym("verified_m"))), unlit);
    // An accepted text is the one the script answers.
    ASSERT_EQ(lua("verify = function(s, c) return s:nlights('none') == 0, '// checked\\n' .. c end"), "nil");
    read("v2.xml", definition(element("material", "verified_m", "void main() { }")));
    EXPECT_EQ(code_of(vxl_gl_material_system_get_material_code(gensym("verified_m"))),
              "// checked\nvoid main() { }");
    // The Lua state belongs to the one system and outlives this test, so an accepting verify is
    // put back for the tests that follow.
    ASSERT_EQ(lua("verify = function(s, c) return true, c end"), "nil");
    // Each read must leave the Lua stack balanced, including the one whose verify raised.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(MaterialSystem, ScriptFunctionsCheckTheirArguments)
{
    // Lights are indexed from 0 in the order they are attached: 0 is the point light, 1 the
    // shadowed sf_lamp.
    light("sf_ctx", "point");
    light("sf_ctx", "sf_lamp", 1);
    // Only sf_lamp gets a definition, which is why lightcode gives its text for index 1 and nil
    // for index 0.
    read("sf.xml", definition(element("light", "sf_lamp", "void main() { illuminate { } }")));
    // A genuine list, but one that the system has not lent to the scripts, so create_param must
    // refuse it.
    vxl_gl_material_param_list *foreign = vxl_gl_material_param_list_new();
    lua_pushlightuserdata(L, foreign);
    lua_setglobal(L, "foreign");
    // Indices run from 0 to the number of lights less one: with two lights, 2 is refused.
    // Fractions are truncated, so 0.9 gives light 0, while NaN and infinity are invalid. The
    // string '1' is not taken as a number.
    const struct {
        const char *chunk, *answer;
    } rows[] = {
        {"return sys:nlights('sf_ctx')", "2"},
        {"return sys:nlights('nowhere')", "0"},
        {"return sys:lightname('sf_ctx', 1)", "sf_lamp"},
        {"return sys:lightname('sf_ctx', 0.9)", "point"},
        {"return sys:lightshadows('sf_ctx', 1)", "1"},
        {"return sys:lightshadows('sf_ctx', 0)", "0"},
        {"return sys:lightcode('sf_ctx', 1)", "void main() { illuminate { } }"},
        {"return sys:lightcode('sf_ctx', 0)", "nil"},
        {"return sys:set_lightparams('nothing', 0)", "nil"},
        {"return sys:nlights()", "error: vxl_gl_material_system.nlights: invalid arguments"},
        {"return sys:nlights(3)", "error: vxl_gl_material_system.nlights: invalid arguments"},
        {"return sys:lightname('sf_ctx')", "error: vxl_gl_material_system.lightname: invalid arguments"},
        {"return sys:lightname('sf_ctx', -1)", "error: vxl_gl_material_system.lightname: invalid light index"},
        {"return sys:lightname('sf_ctx', 0/0)", "error: vxl_gl_material_system.lightname: invalid light index"},
        {"return sys:lightname('sf_ctx', 1/0)", "error: vxl_gl_material_system.lightname: invalid light index"},
        {"return sys:lightcode('sf_ctx', 2)", "error: vxl_gl_material_system.lightcode: invalid light index"},
        {"return sys:lightcode('sf_ctx', '1')", "error: vxl_gl_material_system.lightcode: invalid arguments"},
        {"return sys:lightshadows('nowhere', 0)", "error: vxl_gl_material_system.lightshadows: invalid light index"},
        {"return sys:lightshadows(nil, 0)", "error: vxl_gl_material_system.lightshadows: invalid arguments"},
        {"return sys:create_param(foreign, 'a', 'float', 'a')",
         "error: vxl_gl_material_system.create_param: invalid arguments"},
        {"return sys:create_param(nil, 'a', 'float', 'a')",
         "error: vxl_gl_material_system.create_param: invalid arguments"},
        {"return sys:set_lightparams(1, 0)", "error: vxl_gl_material_system.set_lightparams: invalid arguments"},
        {"return sys:set_lightparams('sf_lamp')",
         "error: vxl_gl_material_system.set_lightparams: invalid arguments"},
    };
    for (const auto &r : rows)
        EXPECT_THAT(lua(r.chunk), answers(r.answer)) << r.chunk;
    // The refused create_param must not have touched the list.
    EXPECT_EQ(hashtab_getsize(foreign), 0);
    vxl_gl_material_param_list_free(foreign);
}

TEST_F(MaterialSystem, AListIsLentToTheScriptsForOneCallOnly)
{
    light("lend_ctx", "point");
    light("lend_ctx", "directional", 1);
    // The material takes units 0, 1 and 2, so the first one free for a shadow map is 3.
    call("set_texunits", {test::L(3)});
    generate("lend_ctx");
    vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
    // Wraps the script's own light_params to save the list it receives in a global, so that it can
    // be tried again after the call has ended.
    ASSERT_EQ(lua("real_light_params = light_params\n"
                  "function light_params(s, l, i) kept = l return real_light_params(s, l, i) end"),
              "nil");
    // Index 1 is the second light, the directional one with shadows.
    ASSERT_EQ(call("light_params", {O(sys), O(list), test::L(1)}, nullptr, "error setting light parameters"),
              VXL_ERR_NONE);
    // The shadow map of the second light reads the unit after the material's three.
    vxl_gl_material_param *p = vxl_gl_material_param_list_get_param(list, gensym("shadowMap"));
    ASSERT_NE(p, nullptr);
    // The list's key is the plain name, while the parameter's name is the shader's uniform,
    // numbered from 1: light index 1 gives shadowMap2.
    EXPECT_EQ(p->name, gensym("shadowMap2"));
    EXPECT_EQ(p->type, gensym("sampler2D"));
    EXPECT_EQ(p->unit, 3);
    EXPECT_EQ(p->values[0], 3.0f);
    EXPECT_EQ(p->defaults[0], 3.0f);
    // The pointer is still valid here, since the list is not yet freed; it is refused because the
    // call that lent it has returned.
    EXPECT_THAT(lua("return sys:create_param(kept, 'late', 'float', 'late', 1)"),
                answers("error: vxl_gl_material_system.create_param: invalid arguments"));
    EXPECT_EQ(vxl_gl_material_param_list_get_param(list, gensym("late")), nullptr);
    // The material's uniforms come without defaults.
    ASSERT_EQ(call("setmaterial", {S("with_gain"), S("uniform float gain; uniform samplerVxl0 diffuse;\n"
                                                   "void main() { vxl_Material.color = vec4(gain); }")}),
              VXL_ERR_NONE);
    generate("lend_ctx");
    vxl_gl_material_param_list *mine = vxl_gl_material_param_list_new();
    ASSERT_EQ(call("mtl_params", {O(sys), O(mine)}, nullptr, "error setting material parameters"), VXL_ERR_NONE);
    vxl_gl_material_param *gain = vxl_gl_material_param_list_get_param(mine, gensym("gain"));
    vxl_gl_material_param *diffuse = vxl_gl_material_param_list_get_param(mine, gensym("diffuse"));
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(diffuse, nullptr);
    // Without a default the value is zero.
    EXPECT_EQ(gain->values[0], 0.0f);
    EXPECT_EQ(diffuse->type, gensym("samplerVxl0"));
    // Even a samplerVxl0 has no unit here, because the unit comes from a default and the uniform
    // has none.
    EXPECT_EQ(diffuse->unit, -1);
    // Restores the shared state's own light_params and drops the saved list before it is freed
    // below.
    ASSERT_EQ(lua("light_params = real_light_params kept = nil"), "nil");
    vxl_gl_material_param_list_free(list);
    vxl_gl_material_param_list_free(mine);
}

TEST_F(MaterialSystem, ShadowMapsTakeTheUnitsAfterEveryOneTheMaterialReads)
{
    light("units_ctx", "directional", 1);
    // Each row gives the material's uniforms, a chunk that sets a default, the number of input
    // units and the unit expected for the shadow map. With one input and ONlut on unit 1 the map
    // gets 2; samplerVxl3 pushes it to 4; a default of NaN claims no unit, leaving 0.
    const struct {
        const char *uniforms, *defaults;
        long texunits;
        const char *shadow_unit;
    } rows[] = {
        {"", "", 2, "2"},
        // A lookup table on the unit after the inputs.
        {"uniform samplerVxl0 diffuse; uniform sampler2D ONlut;", "setmaterial_param('ONlut', 'sampler2D', {1})", 1,
         "2"},
        {"uniform samplerVxl3 diffuse;", "", 1, "4"},
        {"uniform sampler2D lut;", "setmaterial_param('lut', 'sampler2D', {0/0})", 0, "0"},
    };
    for (const auto &r : rows) {
        ASSERT_EQ(call("setmaterial", {S("units_m"), S((std::string(r.uniforms) +
                                                        " void main() { vxl_Material.color = vec4(1.); }")
                                                           .c_str())}),
                  VXL_ERR_NONE);
        // Runs after setmaterial, so that the default applies to the material just set. An empty
        // chunk also answers "nil".
        ASSERT_EQ(lua(r.defaults), "nil");
        call("set_texunits", {test::L(r.texunits)});
        // The closing quote is part of the searched text, so an expected 2 does not match a unit
        // such as 20.
        EXPECT_THAT(generate("units_ctx"),
                    HasSubstr(std::string("<param name=\"shadowMap1\" type=\"int\" default=\"") + r.shadow_unit +
                              "\" />"))
            << r.uniforms;
    }
}

TEST_F(MaterialSystem, ALightDefinitionsDefaultsReachItsUniforms)
{
    // The code uses the plain name strength; the param gives its default under that same name.
    read("spot.xml", definition(element("light", "ld_spot", "uniform float strength; void main() { illuminate {\n"
                                                        "vxl_Light.diffuse = vxl_Light.diffuse * strength; } }") +
                                "<param name=\"strength\" type=\"float\" default=\"2.5\"/>"));
    light("ld_ctx", "ld_spot");
    const std::string text = generate("ld_ctx");
    // The first light's uniforms get the suffix 1, and the default from the file must travel with
    // the renamed uniform.
    EXPECT_THAT(text, HasSubstr("<param name=\"strength1\" type=\"float\" default=\"2.5\" />"));
    // Light arrays count from 0 but uniform suffixes from 1, so the one light appears as index 0
    // and as strength1. The light's own diffuse is read from the GL light source.
    EXPECT_THAT(text, HasSubstr("vxl_Light[0].diffuse = gl_LightSource[0].diffuse * strength1;"));
}

TEST_F(MaterialSystem, AFailedGenerationSaysWhyAndTheStateStaysUsable)
{
    // setmaterial accepts code that does not parse; the error comes later, from generate.
    ASSERT_EQ(call("setmaterial", {S("bad"), S("void main() { x = ; }")}), VXL_ERR_NONE);
    // Starts with known text, so the check below can show that a failed call does not write to its
    // result.
    void *text = text_object("before");
    EXPECT_EQ(call("generate", {O(sys), S("gen_ctx")}, text), VXL_ERR_GENERIC);
    EXPECT_EQ(errors_with("error generating material: parse error: line 1 near ';': assignment_expression.expression"),
              1);
    EXPECT_STREQ(static_cast<const char *>(object_method(text, gensym("getptr"))), "before");
    // Calling a name the script does not define fails like any raised error, under the default
    // prefix.
    EXPECT_EQ(call("no_such_global"), VXL_ERR_GENERIC);
    EXPECT_EQ(errors_with("error generating material: attempt to call a nil value"), 1);
    // A raising global called through the Lua object's "call" leaves the
    // state as it was.
    ASSERT_EQ(lua("function boom() error('boom') end"), "nil");
    console.lines.clear();
    // A raising function makes "call" answer non-null. The argument count is passed through a
    // pointer-sized parameter, hence the cast of 0.
    EXPECT_NE(object_method(sys->lua, gensym("call"), gensym("boom"), reinterpret_cast<void *>(0), nullptr), nullptr);
    object_method(sys->lua, gensym("clearstack"));
    EXPECT_EQ(errors_with("boom"), 1);
    // Replaces the material that cannot be parsed, so the same state can generate again.
    ASSERT_EQ(call("setmaterial", {S("default")}), VXL_ERR_NONE);
    EXPECT_THAT(generate("gen_ctx"), HasSubstr("<vexilshader name=\"vxl.gl.material.vxs\">"));
    EXPECT_EQ(lua_gettop(L), 0);
    object_free(text);
    // Refused calls change nothing.
    EXPECT_EQ(vxl_gl_material_system_call(nullptr, gensym("generate"), 0, nullptr, nullptr, "x"), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_material_system_call(sys, gensym("generate"), 1, nullptr, nullptr, "x"), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_material_system_call(sys, gensym("generate"), 0, nullptr, nullptr, nullptr), VXL_ERR_INVALID_PTR);
}

} // namespace
