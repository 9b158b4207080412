// Assembly programs on the binary's 64x64 context: compiled at bind, their
// parameters sent as program local and environment parameters and read back
// from GL, a vertex program placed by the modelview-projection state,
// compile errors reported whatever the error-check setting, NV
// programs through a seam that records the NV calls, and the dump.
#include "gl/context/gl_procs.hpp"
#include "shader_fixture.hpp"
#include "support/gl.hpp"
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test::S;
using test::sy;


// Takes assembly programs from a textual description to GL and checks what arrives there. A test
// builds a shader with described, binds it, which compiles the programs and sends their
// parameters, then reads back parameters, pixels or console lines before or after the unbind. GL
// errors are drained at the start, and the global error-check setting, which some tests switch
// off, is put back at the end. For NV programs the context's function table is replaced for a
// while by recorders that write to one global list.
class ShaderAssembly : public test::shader_test {
protected:
    void SetUp() override
    {
        test::shader_test::SetUp();
        ASSERT_NE(test::gl_shared::get().context(), nullptr);
        // GL may hold several error flags and returns one a call, so the loop runs until none is
        // left. An error from an earlier test would otherwise be blamed on this one.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        // The setting is global, so a test that cleared it, or stopped halfway, must not pass it
        // on to the next.
        _vxl_glerrorcheck = 1;
        test::shader_test::TearDown();
        test::gl_shared::get().context();
    }
    // A shader of a description of one fragment program "af" in the
    // language, with the parameters and binds given.
    vxl_gl_shader *described(const std::string &fragment, const std::string &params = "",
                             const std::string &binds = "", const char *language = "arb")
    {
        vxl_gl_shader *x = shader();
        renderer(x);
        // Parameters stand outside the language element and binds inside it. The CDATA section
        // lets program text hold characters such as < without escaping.
        const std::string d = "<vexilshader name=\"t\">" + params + "<language name=\"" + language + "\">" + binds +
                              "<program name=\"af\" type=\"fragment\"><![CDATA[" + fragment +
                              "]]></program></language></vexilshader>";
        EXPECT_EQ(read(x, d), VXL_ERR_NONE);
        return x;
    }
    // Local parameters belong to the program bound to the target, so this must be called between
    // bind and unbind.
    static std::array<float, 4> local(GLenum target, GLuint index)
    {
        // Filled with zeros first, so a query that writes nothing reads as four zeros.
        std::array<float, 4> v{};
        vxl::gl::call<vxl::gl::slot_GetProgramLocalParameterfvARB>(target, index, v.data());
        return v;
    }
    // Environment parameters belong to the target and are shared by its programs, so a value sent
    // for one program is still there for the next.
    static std::array<float, 4> env(GLenum target, GLuint index)
    {
        std::array<float, 4> v{};
        vxl::gl::call<vxl::gl::slot_GetProgramEnvParameterfvARB>(target, index, v.data());
        return v;
    }
    // The corners at -1 and 1 fill the viewport while the matrices are identity. The finish makes
    // sure that the drawing is done before pixels are read.
    static void quad()
    {
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
        glFinish();
    }
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }
};

// The program just copies local parameter 0 to the output, so a green quad proves that the default
// value of the parameter travelled through the bind to GL.
TEST_F(ShaderAssembly, AFragmentProgramColoursTheQuadWithItsLocalParameter)
{
    vxl_gl_shader *x = described("!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n",
                                 "<param name=\"tint\" type=\"vec4\" default=\"0 1 0 1\"/>",
                                 "<bind param=\"tint\" program=\"af\" target=\"local[0]\"/>");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    quad();
    EXPECT_EQ(vxl_gl_shader_unbind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    // Two pixels near opposite corners show that the whole quad was coloured; the clear colour was
    // black.
    EXPECT_EQ(test::texture_test::pixel(5, 5), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(test::texture_test::pixel(60, 60), (std::array<int, 3>{0, 255, 0}));
    // The unbind must also switch the target off, or later fixed-function drawing would still run
    // the program.
    EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A parameter takes one index for each four floats, counted up from the index in its target. Two
// vec4 at local[3] fill 3 and 4, and one mat4 at local[0] fills 0 to 3.
TEST_F(ShaderAssembly, ParametersGoToConsecutiveIndicesFromTheirLocation)
{
    // The field environment says which of the two sets to read back, and it has to agree with the
    // target string.
    struct send_case {
        const char *type, *count, *target;
        std::vector<GLuint> indices; // filled with 1, 2, 3, ... in turn
        bool environment;
    };
    const send_case cases[] = {
        {"vec4", "2", "local[3]", {3, 4}, false}, {"mat4", "1", "local[0]", {0, 1, 2, 3}, false},
        {"vec4", "2", "env[5]", {5, 6}, true},    {"mat4", "1", "env[4]", {4, 5, 6, 7}, true},
    };
    for (const send_case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.target);
        std::string values;
        // The default is the run 1, 2, 3 and so on, four numbers for each index, so two indices
        // give 1 to 8.
        for (size_t i = 1; i <= c.indices.size() * 4; ++i)
            values += std::to_string(i) + " ";
        vxl_gl_shader *x = described("!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n",
                                     "<param name=\"p\" type=\"" + std::string(c.type) + "\" count=\"" + c.count +
                                         "\" default=\"" + values + "\"/>",
                                     std::string("<bind param=\"p\" program=\"af\" target=\"") + c.target + "\"/>");
        ASSERT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
        for (size_t v = 0; v < c.indices.size(); ++v) {
            // The vector at position v starts at v * 4 + 1: the second one must read 5, 6, 7, 8.
            const float first = float(v * 4 + 1);
            const std::array<float, 4> expected{first, first + 1, first + 2, first + 3};
            EXPECT_EQ(c.environment ? env(GL_FRAGMENT_PROGRAM_ARB, c.indices[v])
                                    : local(GL_FRAGMENT_PROGRAM_ARB, c.indices[v]),
                      expected);
        }
        vxl_gl_shader_unbind(x, nullptr, 0, nullptr);
        release(x);
    }
    // A parameter of three components is never sent.
    vxl_gl_shader *x = described("!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n",
                                 "<param name=\"p\" type=\"vec3\" default=\"7 7 7\"/>",
                                 "<bind param=\"p\" program=\"af\" target=\"local[20]\"/>");
    ASSERT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    // Index 20 was not used by the cases above, so zeros here mean that the value 7 was not sent.
    EXPECT_EQ(local(GL_FRAGMENT_PROGRAM_ARB, 20), (std::array<float, 4>{}));
    vxl_gl_shader_unbind(x, nullptr, 0, nullptr);
    // A target past the indices a description names leaves the parameter
    // without one, and it is not sent: the driver does not survive index -1.
    vxl_gl_shader *y = described("!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n",
                                 "<param name=\"p\" type=\"vec4\" default=\"7 7 7 7\"/>",
                                 "<bind param=\"p\" program=\"af\" target=\"env[8]\"/>");
    // Checked before the bind, because the bind below tests the right thing only if the parameter
    // really has no index.
    ASSERT_EQ(param(y, "p")->location, -1);
    EXPECT_EQ(vxl_gl_shader_bind(y, nullptr, 0, nullptr), VXL_ERR_NONE);
    vxl_gl_shader_unbind(y, nullptr, 0, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The compile happens at the bind, so that is where the failure is returned. The report must not
// depend on the error-check setting, and the GL error has to be consumed, or a later check would
// find it and blame other code.
TEST_F(ShaderAssembly, ABrokenProgramIsReportedAndTakenOffTheQueueWhateverTheCheckSetting)
{
    const char *broken = "!!ARBfp1.0\nMOV result.color fragment.color;\nEND\n";
    for (int64_t check : {1, 0}) {
        SCOPED_TRACE(check);
        // The lines are counted and searched below, so those of the first pass must not be seen in
        // the second.
        console.lines.clear();
        _vxl_glerrorcheck = check;
        vxl_gl_shader *x = described(broken);
        EXPECT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_GENERIC);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<std::string> e = errors();
        const auto report = std::find_if(e.begin(), e.end(), [](const std::string &t) {
            // The line and column agree with the driver's own message.
            return t.starts_with("vxl.gl.shader: ASM ERROR (2:18) : line 2, char 18: error: syntax error");
        });
        // Both checks must stop the test, since the next line reads the entry after the report,
        // which holds the source line.
        ASSERT_NE(report, e.end());
        ASSERT_NE(report + 1, e.end());
        EXPECT_EQ(report[1], "MOV result.color fragment.color;");
        EXPECT_EQ(console_count("vxl.gl.shader: unable to load ARB af program"), 1);
        // The failed compile has destroyed the shader; a good program binds.
        EXPECT_EQ(x->backend, nullptr);
        // Slot 2 is the fragment program, and -1 marks that it has no GL object.
        EXPECT_EQ(x->programs[2]->gl_object, -1);
        const char *good = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
        // The same shader is loaded again on purpose: a failed compile must leave it in a state
        // from which it can start over.
        ASSERT_EQ(vxl_gl_shader_load_asmfp_from_mem(x, good, long(std::strlen(good))), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
        EXPECT_GE(x->programs[2]->gl_object, 0);
        vxl_gl_shader_unbind(x, nullptr, 0, nullptr);
        release(x);
    }
}

// The position is a byte offset into the source, held to the range from 0 to its length, and then
// turned into a line and a column that both count from 1.
TEST_F(ShaderAssembly, TheErrorReportNamesTheLineAndColumnOfThePositionHeldToTheText)
{
    struct report_case {
        const char *source;
        long position;
        const char *first, *second;
    };
    const report_case cases[] = {
        {"ab\ncd\nef", 4, "vxl.gl.shader: ASM ERROR (2:2) : oops", "cd"},
        {"ab\r\ncd", 0, "vxl.gl.shader: ASM ERROR (1:1) : oops", "ab"},
        {"ab\ncd", -5, "vxl.gl.shader: ASM ERROR (1:1) : oops", "ab"},
        {"ab\ncd", 500, "vxl.gl.shader: ASM ERROR (2:3) : oops", "cd"},
        {"ab\n", 500, "vxl.gl.shader: ASM ERROR (2:1) : oops", ""},
    };
    for (const report_case &c : cases) {
        SCOPED_TRACE(c.position);
        console.lines.clear();
        vxl_gl_shader_post_compile_error_asm("oops", c.source, c.position);
        EXPECT_EQ(errors(), (std::vector<std::string>{c.first, c.second}));
    }
    console.lines.clear();
    // The quoted line is cut to 1023 characters, so a very long source line cannot flood the
    // console.
    const std::string long_line(3000, 'x');
    vxl_gl_shader_post_compile_error_asm("oops", long_line.c_str(), 2);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1], std::string(1023, 'x'));
}

// The dump posts one framed block for the program that has text and a note for each slot that has
// none.
TEST_F(ShaderAssembly, TheDumpPostsTheSourceAssemblyOrParametersOfEachProgram)
{
    vxl_gl_shader *x = described("!!ARBfp1.0\n\tMOV result.color, fragment.color;\nEND",
                                 "<param name=\"p\" type=\"vec4\" default=\"1 2 3 4\"/>",
                                 "<bind param=\"p\" program=\"af\" target=\"local[1]\"/>");
    struct dump_case {
        const char *what, *first, *last;
    };
    const dump_case cases[] = {
        {"source", "-- START SOURCE CODE: arb : af -> <null> --", "-- END SOURCE CODE: arb : af -> <null> --"},
        {"", "-- START SOURCE CODE: arb : af -> <null> --", "-- END SOURCE CODE: arb : af -> <null> --"},
        {"assembly", "-- START ASM CODE: arb : af -> <null> --", "-- END ASM CODE: arb : af -> <null> --"},
    };
    for (const dump_case &c : cases) {
        SCOPED_TRACE(c.what);
        console.lines.clear();
        EXPECT_EQ(send(x, "dump", {S(c.what)}), VXL_ERR_NONE);
        std::vector<std::string> all;
        // Lines of each kind are gathered, not just errors as in the other tests.
        for (const test::console_line &l : console.lines)
            all.push_back(l.text);
        ASSERT_FALSE(all.empty());
        EXPECT_NE(std::find(all.begin(), all.end(), c.first), all.end());
        // The tab in the source comes out as four blanks, so the posted text is not the raw
        // source.
        EXPECT_NE(std::find(all.begin(), all.end(), "    MOV result.color, fragment.color;"), all.end());
        EXPECT_EQ(all.back(), c.last);
        // The vertex and geometry slots hold no text.
        EXPECT_EQ(console_count("program has no"), 2);
    }
    console.lines.clear();
    EXPECT_EQ(send(x, "dump", {S("params")}), VXL_ERR_NONE);
    EXPECT_EQ(console_count("-- START PARAMS: "), 1);
    // A dump without its argument and a dump of a shader with nothing loaded give the same error
    // code.
    EXPECT_EQ(send(x, "dump"), VXL_ERR_MISMATCH_TYPE);
    vxl_gl_shader *unloaded = shader();
    EXPECT_EQ(send(unloaded, "dump", {S("source")}), VXL_ERR_MISMATCH_TYPE);
}

// ---- NV programs through the seam ----

std::vector<std::string> nv_calls;

// Hands out a fixed name, so the later entries show whether the shader passes on the name it was
// given. The recorders are plain functions called through GL's table and have no object to write
// to, hence the global list.
void APIENTRY record_gen(GLsizei, GLuint *names)
{
    nv_calls.push_back("gen");
    names[0] = 77;
}
void APIENTRY record_bind(GLenum, GLuint name)
{
    nv_calls.push_back("bind " + std::to_string(name));
}
void APIENTRY record_load(GLenum, GLuint name, GLsizei, const GLubyte *)
{
    nv_calls.push_back("load " + std::to_string(name));
}
// Writes the index and the first of the four components, cut to an integer, which is enough to
// tell the vectors of the tests apart.
void APIENTRY record_parameter(GLenum, GLuint index, const GLfloat *v)
{
    nv_calls.push_back("parameter " + std::to_string(index) + " " + std::to_string(int(v[0])));
}
void APIENTRY record_delete(GLsizei, const GLuint *names)
{
    nv_calls.push_back("delete " + std::to_string(names[0]));
}

// The capability record says NV programs are there and the NV slots of the
// context's table record their calls; both come back afterwards.
class nv_seam {
public:
    // The table is that of the current context and is changed in place, so a context must be
    // current when the seam is made.
    nv_seam() : table_(vxl_gl_get_context()->procs)
    {
        seam_->vertex_program_nv = seam_->fragment_program_nv = 1;
        // The real entries have to be saved before the first one is replaced.
        for (int s : slots)
            saved_.push_back(table_[s]);
        table_[vxl::gl::slot_GenProgramsNV] = reinterpret_cast<vxl_gl_proc>(record_gen);
        table_[vxl::gl::slot_BindProgramNV] = reinterpret_cast<vxl_gl_proc>(record_bind);
        table_[vxl::gl::slot_LoadProgramNV] = reinterpret_cast<vxl_gl_proc>(record_load);
        table_[vxl::gl::slot_ProgramParameter4fvNV] = reinterpret_cast<vxl_gl_proc>(record_parameter);
        table_[vxl::gl::slot_DeleteProgramsNV] = reinterpret_cast<vxl_gl_proc>(record_delete);
        // The list outlives the seam, so it is emptied here for each new use.
        nv_calls.clear();
    }
    ~nv_seam()
    {
        // Entries go back by position: saved_[i] belongs to slots[i], because the constructor
        // filled it in the same order.
        for (size_t i = 0; i < std::size(slots); ++i)
            table_[slots[i]] = saved_[i];
    }
    // A copy would write the saved entries back a second time, perhaps over those of a newer seam.
    nv_seam(const nv_seam &) = delete;
    nv_seam &operator=(const nv_seam &) = delete;

private:
    // This list drives both saving and restoring. A recorder installed for a slot that is not
    // listed here would stay in the context's table after the test.
    static constexpr int slots[] = {vxl::gl::slot_GenProgramsNV, vxl::gl::slot_BindProgramNV,
                                    vxl::gl::slot_LoadProgramNV, vxl::gl::slot_ProgramParameter4fvNV,
                                    vxl::gl::slot_DeleteProgramsNV};
    vxl_gl_proc *table_;
    test::capability_seam seam_;
    std::vector<vxl_gl_proc> saved_;
};

TEST_F(ShaderAssembly, NvProgramsCompileBindSubmitAndDestroyThroughTheirOwnCalls)
{
    // A sound ARB program leaves GL's error position at -1 for the recorded load.
    vxl_gl_shader *warm = described("!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n");
    // Must come before the seam is made, since this program is to be compiled by the real driver.
    ASSERT_EQ(vxl_gl_shader_bind(warm, nullptr, 0, nullptr), VXL_ERR_NONE);
    vxl_gl_shader_unbind(warm, nullptr, 0, nullptr);
    nv_seam seam;
    // This driver refuses the NV targets of glEnable and glDisable.
    _vxl_glerrorcheck = 0;
    // The mat2 parameter has no bind, so it must not show up among the recorded calls. The vec4
    // pair is bound to index 2.
    vxl_gl_shader *x = described("!!FP1.0\nEND\n",
                                 "<param name=\"m\" type=\"mat2\" default=\"1 2 3 4\"/>"
                                 "<param name=\"v\" type=\"vec4\" count=\"2\" default=\"5 5 5 5 6 6 6 6\"/>",
                                 "<bind param=\"v\" program=\"af\" target=\"local[2]\"/>", "nv");
    ASSERT_EQ(x->language, sy("nv"));
    EXPECT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_shader_unbind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    // Destroyed while the seam is still in place, so that the made-up name 77 goes to the recorder
    // and not to the driver. The shader object itself outlives the seam.
    EXPECT_EQ(vxl_gl_shader_destroy(x), VXL_ERR_NONE);
    // Compiled at the first bind, then again by the link for each slot
    // without a program; bound, bound with its parameters, destroyed.
    const std::vector<std::string> compile{"gen", "bind 77", "load 77"};
    std::vector<std::string> expected = compile;
    // Two more rounds, each deleting the old object before compiling anew.
    for (int again = 0; again < 2; ++again) {
        expected.push_back("delete 77");
        expected.insert(expected.end(), compile.begin(), compile.end());
    }
    // The pair of vectors goes to indices 2 and 3, with first components 5 and 6.
    expected.insert(expected.end(), {"bind 77", "bind 77", "parameter 2 5", "parameter 3 6", "delete 77"});
    EXPECT_EQ(nv_calls, expected);
    // With checking switched off, the errors raised by the NV targets stay queued, so they are
    // drained here before another test can meet them.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The parameter is an int where the NV calls take floats. The test looks for a single message and
// leaves the result of the bind open.
TEST_F(ShaderAssembly, AnNvProgramRefusesParametersThatAreNotFloats)
{
    nv_seam seam;
    _vxl_glerrorcheck = 0;
    vxl_gl_shader *x = described("!!FP1.0\nEND\n", "<param name=\"i\" type=\"int\" default=\"1\"/>",
                                 "<bind param=\"i\" program=\"af\" target=\"local[0]\"/>", "nv");
    vxl_gl_shader_bind(x, nullptr, 0, nullptr);
    EXPECT_EQ(console_count("vxl.gl.shader: invalid parameter type for NV program."), 1);
    // As above, the destroy has to come before the seam ends and the real delete call returns to
    // the table.
    vxl_gl_shader_destroy(x);
    while (glGetError() != GL_NO_ERROR) {
    }
}

// No seam here: the test relies on a context that reports no NV programs. The description lists nv
// first, so reaching arb shows that an unusable language is passed over and not treated as a
// failure.
TEST_F(ShaderAssembly, WithoutNvProgramsADescriptionGoesOnToItsArbLanguage)
{
    vxl_gl_shader *x = shader();
    renderer(x);
    ASSERT_EQ(read(x, "<vexilshader name=\"t\"><language name=\"nv\"><program name=\"nf\" type=\"fragment\">"
                      "<![CDATA[!!FP1.0\nEND\n]]></program></language><language name=\"arb\">"
                      "<program name=\"af\" type=\"fragment\"><![CDATA[!!ARBfp1.0\nEND\n]]></program>"
                      "</language></vexilshader>"),
              VXL_ERR_NONE);
    EXPECT_EQ(x->language, sy("arb"));
    // The fragment slot holds the program of the second language, with nothing left over from the
    // first.
    EXPECT_EQ(x->programs[2]->name, sy("af"));
    EXPECT_EQ(x->programs[2]->language, sy("arb"));
    // An NV program alone is refused with the answer of the missing hardware.
    const char *nv = "!!FP1.0\nEND\n";
    EXPECT_EQ(vxl_gl_shader_load_asmfp_from_mem(shader(), nv, long(std::strlen(nv))), VXL_ERR_HW_UNAVAILABLE);
}

// The fragment loader is used for each text, so the program lands in slot 2 even when its header
// names a vertex program. The language and the GL target come from the header and not from the
// loader.
TEST_F(ShaderAssembly, TheHeaderDecidesLanguageAndTarget)
{
    struct header_case {
        const char *text, *language;
        GLenum target;
    };
    const header_case cases[] = {
        {"!!ARBvp1.0", "arb", GL_VERTEX_PROGRAM_ARB}, {"!!ARBfp1.0", "arb", GL_FRAGMENT_PROGRAM_ARB},
        {"!!VP2.0", "nv", GL_VERTEX_PROGRAM_NV},      {"!!VP1.0", "nv", GL_VERTEX_PROGRAM_NV},
        {"!!FP1.0", "nv", GL_FRAGMENT_PROGRAM_NV},    {"!!FP1.1", "nv", GL_FRAGMENT_PROGRAM_NV},
        {"!!FP2.0", "nv", GL_FRAGMENT_PROGRAM_NV},
    };
    // Needed for the NV headers, which are refused when the capability record does not offer them.
    // The programs are loaded but not bound, so no compile takes place.
    nv_seam seam;
    for (const header_case &c : cases) {
        SCOPED_TRACE(c.text);
        vxl_gl_shader *x = shader();
        const std::string text = std::string(c.text) + "\nEND\n";
        ASSERT_EQ(vxl_gl_shader_load_asmfp_from_mem(x, text.c_str(), long(text.size())), VXL_ERR_NONE);
        EXPECT_EQ(x->programs[2]->language, sy(c.language));
        EXPECT_EQ(x->programs[2]->gl_target, c.target);
        EXPECT_EQ(x->backend, sy("asm"));
    }
    vxl_gl_shader *x = shader();
    // The length 7 counts the header and its line break, without the closing zero.
    EXPECT_EQ(vxl_gl_shader_load_asmfp_from_mem(x, "!!GLSL\n", 7), VXL_ERR_GENERIC);
    EXPECT_EQ(console_count("vxl.gl.shader: invalid ASM program!"), 1);
}

TEST_F(ShaderAssembly, AVertexProgramFollowsTheModelviewProjectionState)
{
    vxl_gl_shader *x = shader();
    renderer(x);
    // The program adds up c[0] * x + c[1] * y + c[2] * z + c[3] * w, so the four local parameters
    // must arrive as the columns of the matrix. Sent as rows, the translation would end up in w
    // and the quad would miss its place.
    const char *vertex = "!!ARBvp1.0\nPARAM c[4] = { program.local[0..3] };\nTEMP r;\n"
                         "MUL r, c[0], vertex.position.x;\nMAD r, c[1], vertex.position.y, r;\n"
                         "MAD r, c[2], vertex.position.z, r;\nMAD result.position, c[3], vertex.position.w, r;\nEND\n";
    const char *fragment = "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n";
    // The matrix has a state instead of a default, so its value is taken from the renderer's
    // matrices and has to be set up before the bind.
    ASSERT_EQ(read(x, std::string("<vexilshader name=\"t\">"
                                  "<param name=\"mvp\" type=\"mat4\" state=\"MODELVIEW_PROJECTION_MATRIX\"/>"
                                  "<param name=\"tint\" type=\"vec4\" default=\"1 0 0 1\"/><language name=\"arb\">"
                                  "<bind param=\"mvp\" program=\"av\" target=\"local[0]\"/>"
                                  "<bind param=\"tint\" program=\"af\" target=\"local[0]\"/>"
                                  "<program name=\"av\" type=\"vertex\"><![CDATA[") +
                      vertex + "]]></program><program name=\"af\" type=\"fragment\"><![CDATA[" + fragment +
                      "]]></program></language></vexilshader>"),
              VXL_ERR_NONE);
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    vxl_gl_state *s = g ? vxl_gl_scenegraph_get_state(g) : nullptr;
    ASSERT_NE(s, nullptr);
    // The quad over the whole viewport, halved by the modelview and moved
    // right by the projection: it covers x from 0 to 1 and y from -0.5 to 0.5.
    const float half[3] = {0.5f, 0.5f, 1}, right[3] = {0.5f, 0, 0};
    // Projection first, then modelview, which leaves modelview as the current mode for the rest of
    // the drawing.
    vxl_gl_state_matrix_mode(s, sy("projection"));
    vxl_gl_state_load_identity(s);
    vxl_gl_state_translate(s, right);
    vxl_gl_state_matrix_mode(s, sy("modelview"));
    vxl_gl_state_load_identity(s);
    vxl_gl_state_scale(s, half);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(vxl_gl_shader_bind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    quad();
    vxl_gl_shader_unbind(x, nullptr, 0, nullptr);
    // Both matrices go back to identity, starting with modelview, which is still current, and the
    // mode ends at modelview again.
    vxl_gl_state_load_identity(s);
    vxl_gl_state_matrix_mode(s, sy("projection"));
    vxl_gl_state_load_identity(s);
    vxl_gl_state_matrix_mode(s, sy("modelview"));
    using rgb = std::array<int, 3>;
    // On 64x64 pixels the quad covers x from 32 to 64 and y from 16 to 48. Pixel (48, 32) is
    // inside, (16, 32) lies to its left and (48, 4) below it, so a lost translation or a lost
    // scale would each fail a check.
    EXPECT_EQ(test::texture_test::pixel(48, 32), (rgb{255, 0, 0}));
    EXPECT_EQ(test::texture_test::pixel(16, 32), (rgb{0, 0, 0}));
    EXPECT_EQ(test::texture_test::pixel(48, 4), (rgb{0, 0, 0}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
