// `qor run` as a user runs it, in its own process: files kept inside the
// patch's folders and listed, statements that fail by what they set off,
// a long chain of operators, the host shader files on the search path, the
// reading of the file, the "print" box and what reaches it, and the prefix
// of console lines.
#include "png_image.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// gets the same environment as the test process.
extern char **environ;

namespace {

// What one finished process left behind. A code of -1 with both strings empty means that the
// process could not be started or waited for, which no test expects.
struct command {
    int code = -1;
    std::string out, err;
};

// A folder for one run: the patch in patch/, its files in out/.
class Runner : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each TEST_F, so tests don't share this folder. The rows
    // of a loop inside one test do share it, and files left by one row are still there for the
    // next.
    test::temp_folder dir;

    std::string patch_folder() const { return dir.file("patch"); }
    // Only the path is formed here. The fixture never creates this folder, so tests can take its
    // existence as a sign that `qor` got as far as making it.
    std::string out_folder() const { return dir.file("out"); }

    // `qor ARGS...` started in the patch's folder; its output is caught
    // beside that folder.
    command qor(const std::vector<std::string> &args)
    {
        // The child changes into this folder before it starts, and the spawn would fail if it
        // weren't there. A folder that already exists is no error.
        std::filesystem::create_directories(patch_folder());
        const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // O_TRUNC empties the file for each run, so a test that runs several commands never reads
        // the text of an earlier one.
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions are carried out in the child, so the test process keeps its own working
        // directory. Relative names such as "p.qorpat" or "." then mean the patch's folder.
        posix_spawn_file_actions_addchdir_np(&files, patch_folder().c_str());
        // By custom the first argument is the program's own name. posix_spawn wants pointers to
        // non-const char, hence the casts; the pointers refer to strings in `args`, which outlives
        // the call.
        std::vector<char *> argv{const_cast<char *>(VEXIL_QOR)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        // The argument list has no count, and its end is marked by this null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A failure comes back as the returned error number, not through errno, so 0 is the only
        // value that means a child exists.
        const int spawned = posix_spawn(&pid, VEXIL_QOR, &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        command c;
        int status = 0;
        // The order matters: after a failed spawn there is no child, and waitpid must not be
        // reached. The wait also makes sure the process has ended before its two output files are
        // read.
        if (spawned != 0 || waitpid(pid, &status, 0) != pid)
            return c;
        // A death by signal is folded into the same number the way shells do it: signal 11 gives
        // 128 + 11 = 139. It therefore can't be mistaken for the 0, 1 or 2 that the tests expect.
        c.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        c.out = dir.read("stdout.txt");
        c.err = dir.read("stderr.txt");
        return c;
    }

    // Writes the text under one fixed name, replacing that of an earlier call, and runs it. The
    // name is given relative to the patch's folder, which is why expected errors begin with
    // "p.qorpat:" and a line number.
    command run(const std::string &text)
    {
        dir.write("patch/p.qorpat", text);
        return qor({"run", "p.qorpat", "--out", out_folder()});
    }

    // A 2 x 2 PNG of one colour, written by the library outside any run.
    void write_png(const std::string &file, long a, long r, long g, long b)
    {
        // The library is used here in the test process itself, which shares no state with the
        // `qor` processes started by qor().
        initialize();
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        vxl_matrix_info info;
        vxl_matrix_info_default(&info);
        info.dim[0] = info.dim[1] = 2;
        void *m = vxl_object_new(_vxl_sym_vxl_matrix, &info);
        // The cell's values go in the order alpha, red, green, blue, so write_png(file, 255, 1, 2,
        // 3) is an opaque, nearly black picture.
        qor_atom cell[] = {test::L(a), test::L(r), test::L(g), test::L(b)}, name = test::S(file.c_str());
        // The argument before the atoms is their count, passed in a pointer-sized slot: 4 for the
        // cell here, 1 for the file name in the next call.
        vxl_object_method(m, _vxl_sym_setall, reinterpret_cast<void *>(4L), cell);
        vxl_object_method(m, gensym("export_image_surface"), reinterpret_cast<void *>(1L), &name);
        vxl_object_free(m);
    }
};

TEST_F(Runner, NamesLeadingOutOfThePatchsFoldersAreRefused)
{
    // The picture really exists at the place the importmovie rows point to, so their errors can't
    // come from a missing file.
    write_png(dir.file("outside.png"), 255, 1, 2, 3);
    // Starts with the quote that closes the file name, since each row puts the name directly
    // before it.
    const std::string up = "\" refused: it goes up a folder (\"..\")";
    struct row {
        std::string statement, refusal;
    };
    // The expected text shows which folder a relative name is joined to: the output folder for
    // write, exportattrs and read, the patch's folder for importmovie. The last two rows use
    // absolute names without "..", which get a different refusal.
    const row rows[] = {
        {"send a write ../victim.vxf", "file \"" + out_folder() + "/../victim.vxf" + up},
        {"send a exportattrs ../attrs.xml", "file \"" + out_folder() + "/../attrs.xml" + up},
        {"send a read ../outside.vxf", "file \"" + out_folder() + "/../outside.vxf" + up},
        {"send a importmovie ../outside.png", "file \"" + patch_folder() + "/../outside.png" + up},
        {"send a write " + dir.file("victim.vxf"),
         "file \"" + dir.file("victim.vxf") + "\" refused: outside the folder files are written to"},
        {"send a importmovie " + dir.file("outside.png"),
         "file \"" + dir.file("outside.png") + "\" refused: outside the folders files are read from"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.statement);
        // The statement under test is always the third line, after the header and the box, hence
        // the ":3:" looked for below.
        const command c = run("qorpat 1\nbox a vxl.matrix refused_a 4 char 2 2\n" + r.statement + "\n");
        EXPECT_EQ(c.code, 1);
        EXPECT_NE(c.err.find("p.qorpat:3: " + r.refusal + "\n"), std::string::npos) << c.err;
        EXPECT_EQ(c.out, "");
        // An error message alone would not prove that nothing was written. From out/,
        // "../victim.vxf" is exactly this path, so a write that slipped through would show up
        // here.
        EXPECT_FALSE(std::filesystem::exists(dir.file("victim.vxf")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("attrs.xml")));
    }
}

TEST_F(Runner, FilesInsideAreWrittenListedAndReadBack)
{
    write_png(dir.file("patch/in.png"), 255, 40, 50, 60);
    const command c = run("qorpat 1\n"
                          "box a vxl.matrix inside_a 4 char 2 2\n"
                          "send a setall 255 10 20 30\n"
                          "export inside_a a.png\n"
                          "send a write m.vxf\n"
                          "send a exportattrs attrs.xml\n"
                          "box b vxl.matrix inside_b 4 char 2 2\n"
                          "send b read m.vxf\n"
                          "export inside_b b.png\n"
                          "box c vxl.matrix inside_c 4 char 2 2\n"
                          "send c importmovie in.png\n"
                          "export inside_c c.png\n");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.err, "");
    const std::string out = out_folder() + "/";
    // Standard output names each file written, in the order of the statements. The read and
    // importmovie lines add nothing to it.
    EXPECT_EQ(c.out, out + "a.png\n" + out + "m.vxf\n" + out + "attrs.xml\n" + out + "b.png\n" + out + "c.png\n");
    // The way through m.vxf has to keep the picture exactly, while the import of a PNG may be off
    // by 1.
    EXPECT_EQ(test::read_png(out + "b.png").difference(test::read_png(out + "a.png")), 0);
    EXPECT_LE(test::read_png(out + "c.png").difference(test::read_png(dir.file("patch/in.png"))), 1);
}

// The folders below the patch's are on the search path too: a file in one
// is found by its plain name.
TEST_F(Runner, FilesInTheFoldersBelowThePatchAreFoundByName)
{
    std::filesystem::create_directories(dir.file("patch/pictures/more"));
    // The picture lies two levels down, so a search that covers just the direct subfolders of the
    // patch would miss it.
    write_png(dir.file("patch/pictures/more/deep.png"), 255, 70, 80, 90);
    const command c = run("qorpat 1\n"
                          "box a vxl.matrix below_a 4 char 2 2\n"
                          "send a importmovie deep.png\n"
                          "export below_a a.png\n");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.err, "");
    EXPECT_LE(test::read_png(out_folder() + "/a.png").difference(test::read_png(dir.file("patch/pictures/more/deep.png"))),
              1);
}

// Built-in shader descriptions name the host's shader files.
TEST_F(Runner, TheHostShaderFilesAreOnTheSearchPath)
{
    // The second name exists nowhere and serves as the contrast: a file that is found but can't be
    // loaded gives a different error from one that isn't found.
    const command c = run("qorpat 1\n"
                          "box a vxl.matrix shader_file_a 4 char 2 2\n"
                          "send a importmovie sh.passthru.xform.vp.glsl\n"
                          "send a importmovie sh.nowhere.glsl\n");
    // Found but no image, the file goes to the video engine, which finds no movie in it.
    EXPECT_EQ(c.err, "p.qorpat:3: error loading file sh.passthru.xform.vp.glsl\n"
                     "p.qorpat:4: can't find file sh.nowhere.glsl\n");
}

TEST_F(Runner, AStatementFailsWhenWhatItSetsOffPostsAnError)
{
    struct row {
        const char *what, *lines;
        int line;
        const char *text;
    };
    const row rows[] = {
        {"a message nothing understands", "box m vxl.matrix fail_m 4 char 2 2\nsend m frobnicate 1\n", 4,
         "doesn't understand \"frobnicate\""},
        {"a private message", "box r vxl.gl.render fail_ctx\nsend r vxl_glchunk 12345\n", 4,
         "\"vxl_glchunk\" is private"},
        {"a matrix name nothing holds", "box m vxl.matrix fail_m 4 char 2 2\nsend m vxl_matrix nosuch\n", 4,
         "matrix unknown"},
        {"a calculation error",
         "box a vxl.matrix fail_a 1 char 3 3\nbox lm vxl.la.mult\nwire a 0 lm 1\nwire a 0 lm 0\nsend a bang\n", 7,
         "mismatch type"},
        {"a render with nothing to draw into", "box r vxl.gl.render fail_ctx\nsend r bang\n", 4,
         "no context to draw in"},
        {"a mistyped operator name",
         "box m vxl.matrix fail_m 4 char 2 2\nbox o vxl.op @op mutl\nwire m 0 o 0\nsend m bang\n", 6,
         "vxl_op: no operator mutl"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const command c = run(std::string("qorpat 1\nbox p print\n") + r.lines + "send p after\n");
        EXPECT_EQ(c.code, 1);
        const std::string at = "p.qorpat:" + std::to_string(r.line) + ": ";
        const size_t found = c.err.find(at);
        // Without a match there is no position to search from, so the test stops here instead of
        // going on to a misleading second failure.
        ASSERT_NE(found, std::string::npos) << c.err;
        // The search starts at the line number's position, so the same words under an earlier line
        // would not count.
        EXPECT_NE(c.err.find(r.text, found), std::string::npos) << c.err;
        // The rest runs.
        EXPECT_EQ(c.out, "print: after\n");
    }
}

TEST_F(Runner, AChainOf300OperatorsComputesToItsEnd)
{
    std::string text = "qorpat 1\nbox m vxl.matrix chain_m 4 char 2 2\nsend m setall 255 7 8 9\n";
    std::string prev = "m";
    // Each round adds a box and a wire from the one before: the first gives "box o1 vxl.op @op
    // pass" and "wire m 0 o1 0". Only box 300 gets a fixed output name, because the export below
    // needs a name to ask for.
    for (int i = 1; i <= 300; ++i) {
        std::string box = "o";
        box += std::to_string(i);
        text += "box " + box + " vxl.op @op pass" + (i == 300 ? " @out_name chain_end\n" : "\n");
        text += "wire " + prev + " 0 " + box + " 0\n";
        prev = box;
    }
    text += "send m bang\nexport chain_m start.png\nexport chain_end end.png\n";
    const command c = run(text);
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.err, "");
    const std::string out = out_folder() + "/";
    EXPECT_EQ(c.out, out + "start.png\n" + out + "end.png\n");
    // Every operator just passes its input on, so any difference would mean that the chain broke
    // off or changed the cells on the way.
    EXPECT_EQ(test::read_png(out + "end.png").difference(test::read_png(out + "start.png")), 0);
}

TEST_F(Runner, ReadingTheFile)
{
    struct row {
        const char *what, *text;
        int code;
        const char *err, *out;
    };
    // Code 0 stands for a file that ran, 2 for one refused by the check beforehand. The wire rows
    // put "send p ran" ahead of the faulty line and still expect no output, which shows that the
    // whole file is checked before its first statement runs.
    const row rows[] = {
        {"a comment after the words", "qorpat 1\nbox p print\nsend p hi # a comment; with, $1\n", 0, "",
         "print: hi\n"},
        {"a comment line after blanks", "qorpat 1\n \t # a note; with, $1\nbox p print\nsend p hi\n", 0, "",
         "print: hi\n"},
        {"a \"#\" inside a word or quoted", "qorpat 1\nbox p print\nsend p a#b \"#c\"\n", 0, "", "print: a#b #c\n"},
        {"a byte order mark", "\xEF\xBB\xBFqorpat 1\nbox p print\nsend p hi\n", 0, "", "print: hi\n"},
        {"CR LF line ends", "qorpat 1\r\nbox p print\r\nsend p hi\r\n", 0, "", "print: hi\n"},
        {"CR line ends", "qorpat 1\rbox p print\rsend p hi\r", 2,
         "p.qorpat:1: lines end with a carriage return alone: a patch's lines end with LF or CR LF\n", ""},
        {"a wire from an outlet the box lacks",
         "qorpat 1\nbox p print\nsend p ran\nbox m vxl.matrix read_m 4 char 2 2\nwire m 2 p 0\n", 2,
         "p.qorpat:5: outlet 2 of \"m\": vxl.matrix has 2 outlets, 0 to 1\n", ""},
        {"a wire to an inlet the box lacks",
         "qorpat 1\nbox p print\nsend p ran\nbox m vxl.matrix read_m 4 char 2 2\nwire m 0 p 1\n", 2,
         "p.qorpat:5: inlet 1 of \"p\": print has 1 inlet, 0\n", ""},
        {"a wire from a box without outlets",
         "qorpat 1\nbox p print\nsend p ran\nbox m vxl.matrix read_m 4 char 2 2\nwire p 0 m 0\n", 2,
         "p.qorpat:5: outlet 0 of \"p\": print has no outlets\n", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one folder. An output folder left by an earlier row would make the
        // existence test below fail for each row with code 2.
        std::filesystem::remove_all(out_folder());
        const command c = run(r.text);
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.out, r.out);
        // A file that fails its check runs nothing and makes no folder.
        EXPECT_EQ(std::filesystem::exists(out_folder()), r.code != 2);
    }
}

TEST_F(Runner, ArgumentsRefusedBeforeAnythingIsRead)
{
    struct row {
        const char *what;
        std::vector<std::string> args;
        std::string err;
    };
    // The last part alone has 1600 characters, so the limit of 1535 is passed however short the
    // temporary folder's path is.
    const std::string long_out = out_folder() + "/" + std::string(1600, 'a');
    const row rows[] = {
        {"a folder as the file", {"run", ".", "--out", out_folder()}, ".:0: is a folder, not a patch file\n"},
        {"an output folder name too long", {"run", "p.qorpat", "--out", long_out},
         "qor: the output folder's name is longer than 1535 bytes\n"},
    };
    // A valid patch, so that the second row can fail only because of its output folder.
    dir.write("patch/p.qorpat", "qorpat 1\n");
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const command c = qor(r.args);
        EXPECT_EQ(c.code, 2);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.out, "");
        EXPECT_FALSE(std::filesystem::exists(out_folder()));
    }
}

TEST_F(Runner, APrintBoxPrintsEachMessageOnALine)
{
    const command c = run("qorpat 1\n"
                          "box p print\n"
                          "box m vxl.matrix print_m 4 char 2 2\n"
                          "wire m 0 p 0\n"
                          "send p bang\n"
                          "send p foo 1 2.5 bar\n"
                          "send m bang\n"
                          "box q print label\n");
    // A matrix reaches the print box as the message vxl_matrix followed by the matrix's name, not
    // as its cells.
    EXPECT_EQ(c.out, "print: bang\nprint: foo 1 2.5 bar\nprint: vxl_matrix print_m\n");
    EXPECT_EQ(c.code, 1);
    EXPECT_NE(c.err.find("p.qorpat:8: print: takes no arguments\n"), std::string::npos) << c.err;
}

TEST_F(Runner, AnOperatorThatYieldsANumberSendsItAfterEachCalculation)
{
    struct row {
        const char *what, *box, *cells;
        int code;
        const char *out, *err;
    };
    // Completes the "box a" line begun below and then sets the diagonal to 2 and 3 with zeros
    // elsewhere: the determinant is 2 * 3 - 0 * 0 = 6 and the trace 2 + 3 = 5.
    const char *const real = "1 float64 2 2\nsend a setcell 0 0 val 2.\nsend a setcell 1 1 val 3.\n";
    // The swap row has ones off the diagonal only: 0 * 0 - 1 * 1 = -1, so a lost sign would show.
    // The complex row has i twice on the diagonal, and i * i = -1, printed as real part then
    // imaginary part. The char row fails on its type, and no result is sent.
    const row rows[] = {
        {"a determinant", "vxl.la.determinant", real, 0, "print: result 6.\n", ""},
        {"a trace", "vxl.la.trace", real, 0, "print: result 5.\n", ""},
        {"a diagonal product", "vxl.la.diagproduct", real, 0, "print: result 6.\n", ""},
        {"a determinant with one swap", "vxl.la.determinant",
         "1 float32 2 2\nsend a setcell 1 0 val 1.\nsend a setcell 0 1 val 1.\n", 0, "print: result -1.\n", ""},
        {"a complex determinant", "vxl.la.determinant",
         "2 float64 2 2\nsend a setcell 0 0 val 0. 1.\nsend a setcell 1 1 val 0. 1.\n", 0, "print: result -1. 0.\n",
         ""},
        {"a calculation that fails", "vxl.la.determinant",
         "1 char 2 2\nsend a setcell 0 0 val 2\nsend a setcell 1 1 val 3\n", 1, "",
         "p.qorpat:9: vxl.la.determinant: mismatch type\n"},
        {"output mode 0", "vxl.la.determinant @outputmode 0", real, 0, "", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const command c = run(std::string("qorpat 1\nbox p print\nbox a vxl.matrix result_a ") + r.cells + "box d " +
                              r.box + "\nwire a 0 d 0\nwire d 0 p 0\nsend a bang\n");
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    // A name no matrix holds calculates nothing, so nothing leaves.
    const command c = run("qorpat 1\nbox p print\nbox d vxl.la.determinant\nwire d 0 p 0\nsend d vxl_matrix nosuch\n");
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "p.qorpat:5: vxl.la.determinant: matrix unknown\n");
}

TEST_F(Runner, EachConsoleLineCarriesOnePrefixTheClassAsThePatchNamesIt)
{
    struct row {
        const char *what, *lines, *err;
    };
    // The two vxl_glchunk rows send the same message to boxes of different classes, and each error
    // must name the class written in the patch. In the last row the message already begins with
    // "vxl_op:", so no "vxl.op:" may be put before it.
    const row rows[] = {
        {"a message the box lacks", "box m vxl.matrix prefix_m 4 char 2 2\nsend m frobnicate 1\n",
         "p.qorpat:3: vxl.matrix: doesn't understand \"frobnicate\"\n"},
        {"a private message of the box", "box m vxl.matrix prefix_m 4 char 2 2\nsend m assist\n",
         "p.qorpat:3: vxl.matrix: \"assist\" is private\n"},
        {"a private message of the library object inside", "box r vxl.gl.render prefix_ctx\nsend r vxl_glchunk 1\n",
         "p.qorpat:3: vxl.gl.render: \"vxl_glchunk\" is private\n"},
        {"the same library class in another box", "box w vxl.world prefix_ctx\nsend w vxl_glchunk 1\n",
         "p.qorpat:3: vxl.world: \"vxl_glchunk\" is private\n"},
        {"an error the library posts for the box",
         "box a vxl.matrix prefix_a 1 char 3 3\nbox lm vxl.la.mult\nwire a 0 lm 1\nwire a 0 lm 0\nsend a bang\n",
         "p.qorpat:6: vxl.la.mult: mismatch type\n"},
        {"a line that names its class itself",
         "box m vxl.matrix prefix_m 4 char 2 2\nbox o vxl.op @op mutl\nwire m 0 o 0\nsend m bang\n",
         "p.qorpat:5: vxl_op: no operator mutl\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const command c = run(std::string("qorpat 1\n") + r.lines);
        EXPECT_EQ(c.code, 1);
        EXPECT_EQ(c.err, r.err);
    }
}

} // namespace
