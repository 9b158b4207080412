// Shader descriptions: the choice of language, programs from files and
// inline text, unit textures, parameters and their companions, rereading an
// unchanged or touched file, the assembly headers and instruction counts,
// and file names from outside input that must stay on the search path.
#include "shader_fixture.hpp"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;
using test::sy;

constexpr uint32_t fragment_program_arb = 0x8804, vertex_program_arb = 0x8620;

// The first line of each text is its header. Language and GL target are read from it, so nothing
// may stand before it, as the header test below shows with a leading comment.
const char *const arb_vertex = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
const char *const arb_fragment = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";

// Builds descriptions from small pieces: program() goes inside language(), and that goes inside
// doc(). Order matters, since programs and languages are taken in the order in which they are
// written.
class ShaderDescription : public test::shader_test {
protected:
    static std::string program(const char *name, const char *type, const std::string &body,
                               const std::string &extra = "")
    {
        // The body goes into a CDATA section, so angle brackets and line breaks in shader text
        // reach the loader unchanged. The extra attributes follow the closing quote directly and
        // need their own leading space.
        return "<program name=\"" + std::string(name) + "\" type=\"" + type + "\"" + extra + "><![CDATA[" + body +
               "]]></program>";
    }
    static std::string language(const char *name, const std::string &inside)
    {
        return "<language name=\"" + std::string(name) + "\">" + inside + "</language>";
    }
    static std::string doc(const std::string &inside) { return "<vexilshader name=\"t\">" + inside + "</vexilshader>"; }
    // "glsl" first, "arb" second, one vertex and one fragment program each.
    static std::string two_languages()
    {
        return doc(language("glsl", program("gv", "vertex", "void main() {}") + program("gf", "fragment", "void main() {}")) +
                   language("arb", program("av", "vp", arb_vertex) + program("af", "fp", arb_fragment)));
    }
    static vxl_err read_file(vxl_gl_shader *x, const char *name)
    {
        return vxl_gl_shader_read_vxs(x, nullptr, 1, std::vector<qor_atom>{S(name)}.data());
    }
    // Counts error lines that contain the given part, so a file name or other detail may follow
    // it. Lines pile up until the console is cleared, which tests that check the same message
    // twice must do in between.
    long errors_with(const std::string &part) const
    {
        long n = 0;
        for (const std::string &t : console.texts(QOR_CONSOLE_ERROR))
            n += t.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(ShaderDescription, TheFirstLoadableLanguageOrThePreferredOneIsLoaded)
{
    ASSERT_NE(test::gl_shared::get().context(), nullptr); // the assembly support check reads it
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, two_languages()), VXL_ERR_NONE);
    // With the preference at its default "auto" the first language that loads is taken, here
    // "glsl", and "arb" is left alone.
    EXPECT_EQ(x->backend, sy("glsl"));
    EXPECT_EQ(x->language, sy("glsl"));
    EXPECT_EQ(x->programs[0]->name, sy("gv"));
    EXPECT_EQ(text(x->programs[2]), "void main() {}");

    vxl_attr_setsym(x, sy("prefer"), sy("arb"));
    ASSERT_EQ(read(x, two_languages()), VXL_ERR_NONE);
    // The backend and the language are separate: the "arb" language runs on the "asm" backend. The
    // short type names "vp" and "fp" fill the same slots 0 and 2 as "vertex" and "fragment".
    EXPECT_EQ(x->backend, sy("asm"));
    EXPECT_EQ(x->language, sy("arb"));
    EXPECT_EQ(x->programs[0]->name, sy("av"));
    EXPECT_EQ(x->programs[0]->gl_target, vertex_program_arb);
    EXPECT_EQ(x->programs[2]->gl_target, fragment_program_arb);
    // The key joins the shader's file and the program name. This description came from memory, so
    // the file part reads <null>.
    EXPECT_EQ(x->programs[2]->cache_key, sy("<null>:af"));

    vxl_attr_setsym(x, sy("prefer"), sy("cg"));
    console.lines.clear();
    // Reading the text succeeds even though the preferred language is absent. The failure shows on
    // the console, and as a result only when the description is interpreted directly, as two lines
    // further down.
    EXPECT_EQ(read(x, two_languages()), VXL_ERR_NONE);
    EXPECT_EQ(errors_with("vxl.gl.shader: prefered language 'cg' not specified in shader description!"), 1);
    EXPECT_EQ(errors_with("vxl.gl.shader: error loading shader!"), 1);
    EXPECT_EQ(vxl_gl_shader_read_xml(x), VXL_ERR_GENERIC);
}

TEST_F(ShaderDescription, ALanguageWhoseSourceIsMissingGivesWayToTheNext)
{
    vxl_gl_shader *x = shader();
    folder.write("present.glsl", "void main() { }\r\n");
    // The first "glsl" block names a file that does not exist, the second one that does. The
    // loader reports the first failure and moves on to the next block, even though both have the
    // same language name.
    const std::string d =
        doc(language("glsl", "<program name=\"v\" type=\"vertex\" source=\"missing.glsl\"/>") +
            language("glsl", "<program name=\"w\" type=\"vertex\" source=\"present.glsl\"/>") +
            language("cg", program("c", "vertex", "x")));
    ASSERT_EQ(read(x, d), VXL_ERR_NONE);
    EXPECT_EQ(errors_with("vxl.gl.shader: can't find file missing.glsl"), 1);
    EXPECT_EQ(errors_with("vxl.gl.shader: unable to load program!"), 1);
    EXPECT_EQ(x->programs[0]->name, sy("w"));
    EXPECT_EQ(x->programs[0]->source, sy("present.glsl"));
    EXPECT_EQ(text(x->programs[0]), "void main() { }\n"); // line endings become line feeds

    // "cg" is refused with its own line; an unknown language with an error.
    vxl_gl_shader *y = shader();
    // Neither language can be used, so the search runs to the end: one line for "cg", one error
    // for "hlsl", and a final error that nothing usable was found.
    read(y, doc(language("cg", program("c", "vertex", "x")) + language("hlsl", program("h", "vertex", "x"))));
    EXPECT_EQ(console_count("vxl.gl.shader: this version of vxllib doesn't support CG"), 1);
    EXPECT_EQ(errors_with("vxl.gl.shader: unknown language type!"), 1);
    EXPECT_EQ(errors_with("vxl.gl.shader: unable to find usable language implementation."), 1);
}

TEST_F(ShaderDescription, WithoutLanguagesNothingLoadsAndNothingFails)
{
    vxl_gl_shader *x = shader();
    // A description without any language is valid. The shader stays without a backend, and no
    // error is printed or returned.
    ASSERT_EQ(read(x, doc("<param name=\"a\" type=\"float\"/>")), VXL_ERR_NONE);
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
    EXPECT_EQ(x->backend, nullptr);
    EXPECT_EQ(vxl_gl_shader_read_xml(x), VXL_ERR_NONE);
    // A description that does not parse names the shader's file.
    EXPECT_NE(read(x, "<vexilshader><param"), VXL_ERR_NONE);
    EXPECT_EQ(errors_with("vxl.gl.shader: error reading shader xml file '<null>'"), 1);
}

TEST_F(ShaderDescription, TexturesTakeTheirPositionAsUnitAndALaterOneWins)
{
    vxl_gl_shader *x = shader();
    void *a = texture("sh_tex_a");
    void *b = texture("sh_tex_b");
    void *c = texture("sh_tex_c");
    test::recorder *other = object("sh_not_a_texture");
    // The position in the list counts from 0 and serves as unit when none is given. So the first
    // element takes unit 0, the third unit 2, and both elements with unit 5 write the same slot,
    // where the later one stays.
    ASSERT_EQ(read(x, doc("<texture name=\"sh_tex_a\"/><texture name=\"sh_tex_b\" unit=\"5\"/>"
                          "<texture name=\"sh_tex_c\"/><texture name=\"sh_tex_a\" unit=\"5\"/>"
                          "<texture/><texture name=\"sh_not_a_texture\" unit=\"7\"/>"
                          "<texture name=\"sh_nobody\" unit=\"9\"/>")),
              VXL_ERR_NONE);
    EXPECT_EQ(x->units[0], a);
    EXPECT_EQ(x->units[2], c); // third element, no "unit"
    EXPECT_EQ(x->units[5], a); // the later element for unit 5
    EXPECT_NE(x->units[5], b);
    // The fifth element has no name, so its position, unit 4, stays empty.
    EXPECT_EQ(x->units[4], nullptr);
    EXPECT_EQ(x->units[7], nullptr);
    EXPECT_EQ(x->units[9], nullptr);
    // A texture found by name belongs to whoever registered it. The shader marks it as not owned,
    // so it is not the shader's to free.
    EXPECT_EQ(x->owned[0], 0);
    // One message is for the registered object that is not a texture and one for the name nobody
    // registered. The element without a name adds none.
    EXPECT_EQ(console_count("vxl.gl.shader: couldn't get texture object!"), 2);
    (void)other;
}

TEST_F(ShaderDescription, UnitsOutsideTheThirtyTwoSlotsAreSkipped)
{
    vxl_gl_shader *x = shader();
    texture("sh_far");
    ASSERT_EQ(read(x, doc("<texture name=\"sh_far\" unit=\"40\"/><texture name=\"sh_far\" unit=\"-1\"/>"
                          "<texture name=\"sh_far\" unit=\"31\"/>")),
              VXL_ERR_NONE);
    EXPECT_EQ(console_count("vxl.gl.shader: texture unit 40 is not one of 0 to 31"), 1);
    EXPECT_EQ(console_count("vxl.gl.shader: texture unit -1 is not one of 0 to 31"), 1);
    // Units 40 and -1 are dropped, not clamped or wrapped into range: slots 0 to 30 stay empty,
    // and only the valid unit 31 is filled.
    for (long u = 0; u < 31; ++u)
        EXPECT_EQ(x->units[u], nullptr) << u;
    EXPECT_NE(x->units[31], nullptr);
}

TEST_F(ShaderDescription, ParametersNeedABindToAProgramThatExists)
{
    vxl_gl_shader *x = shader();
    // Four cases: "free" has no bind, "lost" is bound to a program that does not exist, and "kept"
    // and "reg" are bound to "av" with an indexed target. Only the last two become parameters.
    const std::string d = doc("<param name=\"free\" type=\"float\"/><param name=\"lost\" type=\"float\"/>"
                              "<param name=\"kept\" type=\"vec4\" default=\"1 2\" min=\"0 0\" max=\"1.5 1.5\"/>"
                              "<param name=\"reg\" type=\"float\" default=\"3\"/>" +
                              language("arb", "<bind param=\"lost\" program=\"nowhere\"/>"
                                              "<bind param=\"kept\" program=\"av\" target=\"local[16]\"/>"
                                              "<bind param=\"reg\" program=\"av\" target=\"env[3]\"/>" +
                                                  program("av", "vertex", arb_vertex)));
    ASSERT_EQ(read(x, d), VXL_ERR_NONE);
    EXPECT_EQ(param(x, "free"), nullptr);
    EXPECT_EQ(param(x, "lost"), nullptr);
    vxl_gl_shader_param *kept = param(x, "kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->kind, sy("local"));
    EXPECT_EQ(kept->location, 16);
    // The default "1 2" has two of four components. The 1 is within its limits, the 2 is cut to
    // the maximum 1.5, and the two components not given become 0.
    EXPECT_EQ(std::vector<float>(kept->floats, kept->floats + 4), (std::vector<float>{1, 1.5f, 0, 0}));
    vxl_gl_shader_param *reg = param(x, "reg");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->kind, sy("environment"));
    EXPECT_EQ(reg->location, 3);
    // A float bound to an assembly register has to fill all four components, so the single default
    // 3 is repeated.
    EXPECT_EQ(std::vector<float>(reg->floats, reg->floats + reg->float_count), (std::vector<float>{3, 3, 3, 3}));
}

TEST_F(ShaderDescription, TargetsParseIntoKindAndIndex)
{
    struct row {
        const char *target;
        const char *kind;
        long index;
    };
    // Valid indices run from 0 to 7 for "env" and from 0 to 16 for "local", and a missing index
    // means 0. Anything else keeps the whole target as its kind with index -1, so "env[8]" is not
    // taken for an environment register.
    const row rows[] = {{"env", "environment", 0},    {"env[0]", "environment", 0}, {"env[7]", "environment", 7},
                        {"env[8]", "env[8]", -1},      {"local", "local", 0},        {"local[16]", "local", 16},
                        {"local[17]", "local[17]", -1}, {"", "", -1},               {"texunit", "texunit", -1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.target);
        qor_symbol *kind = nullptr;
        // Starts at a value no row expects, so a row with -1 passes only if the parser really
        // wrote it.
        long index = 99;
        vxl_gl_shader_parse_target(sy(r.target), &kind, &index);
        EXPECT_EQ(kind, sy(r.kind));
        EXPECT_EQ(index, r.index);
    }
}

TEST_F(ShaderDescription, IntegerParametersGetOneCompanionPerUnitInRange)
{
    vxl_gl_shader *x = shader();
    std::string params, binds;
    for (long i = 0; i < 33; ++i) {
        const std::string n = test::numbered("t", i)->s_name;
        // 0 to 31 once each, then 99 (outside the units) and 0 again.
        const long unit = i < 32 ? i : 99;
        params += "<param name=\"" + n + "\" type=\"int\" default=\"" + std::to_string(unit) + "\"/>";
        binds += "<bind param=\"" + n + "\" program=\"fp\"/>";
    }
    // Unit 0 is already used by t0, so this parameter must not create a second companion for it.
    params += "<param name=\"again\" type=\"int\" default=\"0\"/>";
    binds += "<bind param=\"again\" program=\"fp\"/>";
    ASSERT_EQ(read(x, doc(params + language("glsl", binds + program("vp", "vertex", "v") + program("fp", "fragment", "f")))),
              VXL_ERR_NONE);
    const vxl_gl_shader_program *vertex = x->programs[0];
    long companions = 0;
    // Slots are filled from the front, so the first empty one ends the list. The null check on the
    // array covers a program without parameters.
    for (int64_t i = 0; vertex->params && i < vertex->param_slots && vertex->params[i]; ++i, ++companions) {
        EXPECT_EQ(vertex->params[i]->type, sy("vec2"));
        EXPECT_EQ(vertex->params[i]->description, sy("param to handle texture dimensions"));
    }
    // The 34 parameters name 32 different valid units, but the companions stop at 31:
    // intel_texdim0 to intel_texdim30. Neither the repeated unit 0 nor the invalid unit 99 adds
    // one.
    EXPECT_EQ(companions, 31);
    EXPECT_NE(param(x, "intel_texdim30"), nullptr);
    EXPECT_EQ(param(x, "intel_texdim31"), nullptr); // past the 31st
    EXPECT_EQ(param(x, "intel_texdim99"), nullptr); // no such unit
    // A unit out of range costs only the companion; the parameter itself is still created.
    EXPECT_NE(param(x, "t32"), nullptr);
}

TEST_F(ShaderDescription, AnUnchangedFileIsNotReadAgainAndATouchedOneIs)
{
    vxl_gl_shader *x = shader();
    // Sent before the first load, so 0.75 stays in the queue and is applied again by every later
    // read in this test.
    send(x, "param", {S("gain"), F(0.75)});
    auto body = [&](const char *level) {
        return doc("<param name=\"gain\" type=\"float\" default=\"0.5\"/><param name=\"level\" type=\"float\" "
                   "default=\"" + std::string(level) + "\"/>" +
                   language("glsl", "<bind param=\"gain\" program=\"v\"/><bind param=\"level\" program=\"v\"/>" +
                                        program("v", "vertex", "x")));
    };
    const std::string file = folder.write("reread.vxs", body("0.1"));
    ASSERT_EQ(read_file(x, "reread.vxs"), VXL_ERR_NONE);
    // The file is stored as its resolved path, not as the short name that was passed in.
    EXPECT_EQ(x->file, sy(std::filesystem::canonical(file).c_str()));
    EXPECT_FLOAT_EQ(param(x, "gain")->floats[0], 0.75f);
    EXPECT_FLOAT_EQ(param(x, "level")->floats[0], 0.1f);

    // Changed on disk under the same date: only the pending value is set again.
    const auto date = std::filesystem::last_write_time(file);
    folder.write("reread.vxs", body("0.3"));
    // Writing the file changed its date, so the old one is put back. The loader compares dates and
    // not contents, and so must keep the old level 0.1.
    std::filesystem::last_write_time(file, date);
    // On a loaded shader this changes the current value but not the queued one. The next read
    // therefore sets "gain" from 0.2 back to 0.75, even though the file is not parsed again.
    send(x, "param", {S("gain"), F(0.2)});
    ASSERT_EQ(read_file(x, "reread.vxs"), VXL_ERR_NONE);
    EXPECT_FLOAT_EQ(param(x, "gain")->floats[0], 0.75f);
    EXPECT_FLOAT_EQ(param(x, "level")->floats[0], 0.1f);
    EXPECT_NE(x->description_path, 0); // kept for the programs of that file

    // Ten seconds is well beyond the resolution of file dates, so the change is noticed on any
    // file system.
    std::filesystem::last_write_time(file, date + std::chrono::seconds(10));
    ASSERT_EQ(read_file(x, "reread.vxs"), VXL_ERR_NONE);
    EXPECT_FLOAT_EQ(param(x, "level")->floats[0], 0.3f);
    EXPECT_EQ(x->description_path, 0);

    // The "file" attribute reads its file whatever its date.
    folder.write("reread.vxs", body("0.4"));
    // The date is the same as at the last read, so the new level 0.4 can only come from the
    // attribute forcing a read.
    std::filesystem::last_write_time(file, date + std::chrono::seconds(10));
    vxl_attr_setsym(x, sy("file"), sy("reread.vxs"));
    EXPECT_FLOAT_EQ(param(x, "level")->floats[0], 0.4f);
}

TEST_F(ShaderDescription, InlineTextLosesOnlyItsLeadingBlanks)
{
    vxl_gl_shader *x = shader();
    ASSERT_EQ(read(x, doc(language("glsl", program("v", "vertex", "\n\r\n \t  void main() {}\n  ") +
                                               "<program name=\"f\" type=\"fragment\"><!--\n  kept -->"
                                               "</program>"))),
              VXL_ERR_NONE);
    // Line breaks, spaces and tabs are removed up to the first other character. Everything after
    // it stays, including the blanks at the end.
    EXPECT_EQ(text(x->programs[0]), "void main() {}\n  ");
    EXPECT_EQ(text(x->programs[2]), "kept "); // a comment when there is no CDATA section
    EXPECT_EQ(x->programs[0]->source, sy(""));

    // The geometry program took no part in the load, so its text serves as an empty target for
    // calling the loader directly.
    vxl_gl_shader_program *p = x->programs[1];
    int64_t length = 0;
    uint64_t date = 7;
    // Of the eight characters, two line feeds and four spaces are skipped, which leaves a length
    // of 2. The length passed in counts the blanks; the one handed back does not.
    EXPECT_EQ(vxl_gl_shader_load_source_from_mem(x, "\n\n    a;", 8, p->text, &length, &date), VXL_ERR_NONE);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(*p->text), "a;");
    // A length of 0 is no error and leaves the earlier text in place.
    EXPECT_EQ(vxl_gl_shader_load_source_from_mem(x, "b", 0, p->text, &length, &date), VXL_ERR_NONE);
    EXPECT_EQ(std::string(*p->text), "a;"); // nothing to take
}

TEST_F(ShaderDescription, ASourceBesideTheDescriptionIsFoundOnlyWhileItIsRead)
{
    test::temp_folder elsewhere; // not on the search path
    elsewhere.write("beside.glsl", "void main() {}");
    elsewhere.write("beside.vxs", doc(language("glsl", "<program name=\"v\" type=\"vertex\" source=\"beside.glsl\"/>")));
    vxl_gl_shader *x = shader();
    // Reading without a file name asks through the file dialog. The prepared answer is a full
    // path, which is how a description outside the search path can be opened at all.
    qor_dialog_answer(elsewhere.file("beside.vxs").c_str());
    ASSERT_EQ(vxl_gl_shader_read_vxs(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(text(x->programs[0]), "void main() {}");
    // The same name that worked as a source a moment ago now fails: the folder of the description
    // is searched only during its own load, and a later message has just the search path.
    EXPECT_EQ(send(x, "glslvp", {S("beside.glsl")}), VXL_ERR_DATA_UNAVAILABLE);
    EXPECT_EQ(errors_with("vxl.gl.shader: can't find file beside.glsl"), 1);
    // The prepared answer would otherwise also serve later dialogs.
    qor_dialog_reset();
}

TEST_F(ShaderDescription, NamesThatLeaveTheSearchPathAreRefusedBeforeAnythingOpensThem)
{
    test::temp_folder outer; // beside the search-path folder
    outer.write("x.glsl", "void main() {}");
    // This file exists below the search path folder and is still refused, because a name may not
    // carry a folder part. The files in the outer folder exist as well, so those refusals are not
    // simply due to a missing file.
    folder.write("inside/x.glsl", "void main() {}");
    // Leads from the search path folder up to its parent and down into the outer folder, a
    // relative way to a file that really exists.
    const std::string up = "../" + std::filesystem::path(outer.path()).filename().string() + "/x.glsl";
    for (const std::string &name :
         {std::string("/etc/hostname"), up, std::string("inside/x.glsl"), outer.file("x.glsl")}) {
        SCOPED_TRACE(name);
        console.lines.clear();
        vxl_gl_shader *x = shader();
        // As the description itself.
        EXPECT_EQ(read_file(x, name.c_str()), VXL_ERR_GENERIC);
        EXPECT_EQ(x->file, sy(""));
        // As a program source, a texture file and a program file.
        read(x, doc("<texture file=\"" + name + "\"/>" +
                    language("glsl", "<program name=\"v\" type=\"vertex\" source=\"" + name + "\"/>")));
        EXPECT_EQ(text(x->programs[0]), "");
        EXPECT_EQ(x->units[0], nullptr);
        EXPECT_EQ(send(x, "glslfp", {S(name.c_str())}), VXL_ERR_DATA_UNAVAILABLE);
        EXPECT_EQ(text(x->programs[2]), "");
        // One error for each way in: the description, the texture file, the program source and the
        // "glslfp" message. A new way to pass a file name needs the same check and would raise
        // this count.
        EXPECT_EQ(errors_with("vxl.gl.shader: can't find file " + name), 4);
        // The texture name is refused before an internal texture is created for it, so no error
        // about creating one may appear.
        EXPECT_EQ(errors_with("unable to create internal texture"), 0);
    }
}

TEST_F(ShaderDescription, AssemblyHeadersDecideLanguageAndTarget)
{
    vxl_gl_shader *x = shader();
    x->verbose = 1;
    folder.write("frag.txt", arb_fragment);
    folder.write("commented.txt", std::string("# a comment first\n") + arb_vertex);
    // The message picks the slot and the text picks the target. Fragment text sent with "arbvp"
    // lands in program 0, which keeps its type "vertex" but gets the fragment target from its
    // header.
    EXPECT_EQ(send(x, "arbvp", {S("frag.txt")}), VXL_ERR_NONE);
    EXPECT_EQ(x->backend, sy("asm"));
    EXPECT_EQ(x->programs[0]->language, sy("arb"));
    EXPECT_EQ(x->programs[0]->gl_target, fragment_program_arb);
    EXPECT_EQ(x->programs[0]->type, sy("vertex"));

    vxl_gl_shader *y = shader();
    // The text holds a valid program, but its header is not on the first line, so it is refused.
    EXPECT_EQ(send(y, "arbfp", {S("commented.txt")}), VXL_ERR_GENERIC);
    EXPECT_EQ(errors_with("vxl.gl.shader: invalid ASM program!"), 1);

    // Header, declaration, a comment holding an opcode, one instruction, END.
    const std::string counted = "!!ARBfp1.0\nTEMP r0;\n# MOV r0, r1;\nMOV result.color, fragment.color;\nEND\n";
    vxl_gl_shader *z = shader();
    z->verbose = 1;
    ASSERT_EQ(vxl_gl_shader_load_asmfp_from_mem(z, counted.c_str(), long(counted.size())), VXL_ERR_NONE);
    // Only the MOV outside the comment counts. The header, the TEMP declaration, the opcode inside
    // the comment and END do not.
    EXPECT_EQ(z->programs[2]->instruction_count, 1);
    EXPECT_EQ(console_count("vxl.gl.shader: ARB program instructions = 1"), 1);
    EXPECT_EQ(vxl_str_begins_with("intel_texdim3", "intel_texdim"), 1);
    EXPECT_EQ(vxl_str_begins_with("intel", "intel_texdim"), 0);
    // An empty prefix matches any text, even an empty one, while a text shorter than the prefix
    // does not match.
    EXPECT_EQ(vxl_str_begins_with("", ""), 1);
}

TEST_F(ShaderDescription, AnotherCompilerLeavesGlslTextUnloaded)
{
    vxl_gl_shader *x = shader();
    vxl_attr_setsym(x, sy("compiler"), sy("external"));
    ASSERT_EQ(read(x, doc(language("glsl", program("v", "vertex", "void main() {}")))), VXL_ERR_NONE);
    EXPECT_EQ(x->language, sy("glsl"));
    EXPECT_EQ(x->programs[0]->name, sy("v"));
    // With the compiler set to "external" the description is still interpreted, so language and
    // program name are set, but the text is not loaded and no backend is chosen. Setting "native"
    // on the same shader and reading again loads it.
    EXPECT_EQ(text(x->programs[0]), "");
    EXPECT_EQ(x->backend, nullptr);
    vxl_attr_setsym(x, sy("compiler"), sy("native"));
    ASSERT_EQ(read(x, doc(language("glsl", program("v", "vertex", "void main() {}")))), VXL_ERR_NONE);
    EXPECT_EQ(text(x->programs[0]), "void main() {}");
}

TEST_F(ShaderDescription, AssemblyProgramsNeedTheContextsSupportOnceALanguageIsKnown)
{
    vxl_gl_context *previous = vxl_gl_get_context();
    // Without a current context the support check has nothing to ask, which makes its failure
    // repeatable on any driver.
    vxl_gl_set_context(nullptr);
    vxl_gl_shader *x = shader();
    x->verbose = 1;
    // The first program has no language to check yet; the second checks the first's.
    EXPECT_EQ(vxl_gl_shader_load_asmvp_from_mem(x, arb_vertex, long(std::strlen(arb_vertex))), VXL_ERR_NONE);
    // The first program made the language known, so this load runs the support check and passes on
    // its error. The order of the two loads matters: whichever comes first goes unchecked.
    EXPECT_EQ(vxl_gl_shader_load_asmfp_from_mem(x, arb_fragment, long(std::strlen(arb_fragment))),
              VXL_ERR_INVALID_PTR);
    EXPECT_EQ(console_count("vxl.gl.shader: unable to verify system support for ARB ASM programs"), 1);
    ASSERT_NE(test::gl_shared::get().context(), nullptr);
    EXPECT_EQ(vxl_gl_shader_verify_asm(x), VXL_ERR_NONE); // the driver has ARB programs
    // The current context is shared with other tests, so the previous one is made current again.
    vxl_gl_set_context(previous);
}

TEST_F(ShaderDescription, GlslMessagesFallBackToTheFragmentProgramWithOneFile)
{
    vxl_gl_shader *x = shader();
    folder.write("one.glsl", "a");
    folder.write("two.glsl", "b");
    // The first file goes to the vertex program and the second to the fragment program.
    EXPECT_EQ(send(x, "glsl", {S("one.glsl"), S("two.glsl")}), VXL_ERR_NONE);
    EXPECT_EQ(text(x->programs[0]), "a");
    EXPECT_EQ(text(x->programs[2]), "b");
    EXPECT_EQ(x->backend, sy("glsl"));
    vxl_gl_shader *y = shader();
    // With one file only the vertex program gets text. The fragment program stays empty, and the
    // message still succeeds.
    EXPECT_EQ(send(y, "glsl", {S("one.glsl")}), VXL_ERR_NONE);
    EXPECT_EQ(text(y->programs[0]), "a");
    EXPECT_EQ(text(y->programs[2]), "");
}

} // namespace
