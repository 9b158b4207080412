// The named matrix wrapper: creation and joining by name, shared matrices,
// the name setter, "read" and "write" with the dialogs, "frommatrix" with
// the copy parameters, the forwarded attributes and messages, the operator
// shortcuts and the movie messages without a video engine.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::atoms;
using test::F;
using test::info_of;
using test::L;
using test::O;
using test::P;
using test::S;

// Takes the list by value because the constructor needs a mutable argument pointer. The arguments
// travel as a count and a pointer. A refused creation comes back as null, which some tests below
// expect, so the result must be checked before use.
void *new_wrapper(atoms a)
{
    return vxl_object_new(gensym("vxl_matrix_wrapper"), P(intptr_t(a.size())), a.data());
}

// Asks the wrapper afresh at each call, since renaming can switch it to a different matrix and
// freeing the matrix elsewhere leaves it with null. A caller that wants to watch one matrix
// through such a change must keep the pointer itself.
void *matrix_of(void *w)
{
    return vxl_object_method(w, gensym("getmatrix"));
}

// Copies just the dimcount entries in use out of the fixed array, so one vector comparison checks
// both the number of dimensions and their extents: a 3 by 2 matrix gives {3, 2}.
std::vector<int64_t> dims_of(void *m)
{
    vxl_matrix_info i = info_of(m);
    return {i.dim, i.dim + i.dimcount};
}

// The answer of a file or movie message: file name and result.
struct answer {
    std::string name;
    // The tests expect 1, 0 or -1, so this start value makes a reply that did not arrive fail the
    // comparison instead of passing by accident.
    long result = -99;
    bool operator==(const answer &) const = default;
};

// Lets a failed comparison print the file name and result in readable form; the test framework
// picks the operator up by argument lookup.
std::ostream &operator<<(std::ostream &os, const answer &a)
{
    return os << "[" << a.name << ", " << a.result << "]";
}

// The reply arrives as an atom array object inside rv, and it counts only with exactly two atoms,
// a symbol and then an integer. With anything else the defaults of answer remain. The array
// belongs to the caller, so it is freed here, after the name has been copied into a string.
answer ask(void *w, const char *msg, atoms a = {})
{
    qor_atom rv{};
    vxl_object_method_typed(w, gensym(msg), long(a.size()), a.data(), &rv);
    answer out;
    auto *array = static_cast<qor_atomarray *>(atom_getobj(&rv));
    long n = 0;
    qor_atom *values = nullptr;
    if (array && atomarray_getatoms(array, &n, &values) == QOR_ERR_NONE && n == 2)
        out = {vxl_atom_getsym(values)->s_name, long(vxl_atom_getlong(values + 1))};
    if (array)
        object_free(array);
    return out;
}

// For messages whose reply does not matter to the test. An object handed back in rv would still
// belong to the caller, so it is freed rather than leaked.
void send(void *w, const char *msg, atoms a)
{
    qor_atom rv{};
    vxl_object_method_typed(w, gensym(msg), long(a.size()), a.data(), &rv);
    if (void *o = atom_getobj(&rv))
        object_free(o);
}

// Cell values of a matrix through its typed "getcell".
std::vector<double> cell(void *w, atoms coords)
{
    // The values come one for each plane: a four-plane matrix filled with 9 gives {9, 9, 9, 9}.
    // Without a usable array the result is empty, which differs from a cell holding 0.
    qor_atom rv{};
    vxl_object_method_typed(w, gensym("getcell"), long(coords.size()), coords.data(), &rv);
    std::vector<double> out;
    auto *array = static_cast<qor_atomarray *>(atom_getobj(&rv));
    long n = 0;
    qor_atom *values = nullptr;
    if (array && atomarray_getatoms(array, &n, &values) == QOR_ERR_NONE)
        for (long k = 0; k < n; ++k)
            out.push_back(vxl_atom_getfloat(values + k));
    if (array)
        object_free(array);
    return out;
}

// Gives each test its own folder, console capture and list of wrappers, and isolates it from
// global state: the default path and the dialog record are set up before the test and put back
// after it.
class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        qor_dialog_reset();
        char file[QOR_MAX_FILENAME_CHARS];
        // Only the folder number is wanted. The path of a file "x" in the temporary folder is
        // split into folder and file name, and the name part is then ignored.
        path_frompotentialpathname(dir.file("x").c_str(), &folder, file);
        // Must be read before the next line replaces it, as TearDown restores the process-wide
        // default from this copy.
        previous_default = path_getdefault();
        path_setdefault(folder); // new wrappers take it for names without a folder
    }
    void TearDown() override
    {
        // Frees whatever the test left in the list. A wrapper from make that a test wants to end
        // early therefore has to go through release, or it would be freed twice.
        for (void *w : wrappers)
            object_free(w);
        path_setdefault(previous_default);
        qor_dialog_reset();
    }
    void *make(atoms a)
    {
        void *w = new_wrapper(std::move(a));
        // Refused creations give null and stay out of the list, so TearDown frees real objects
        // alone.
        if (w)
            wrappers.push_back(w);
        return w;
    }
    void release(void *w)
    {
        // Taken out of the list first, so that TearDown does not free the same wrapper again.
        std::erase(wrappers, w);
        object_free(w);
    }
    // Holds error lines alone, in a fresh copy at each call. Ordinary posts are a different kind
    // and have to be asked for separately, as the test of the taken name does.
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }

    // TearDown runs before these members are destroyed, so wrappers are freed while the folder and
    // the console capture still exist.
    test::temp_folder dir;
    test::console_capture console;
    short folder = 0, previous_default = 0;
    std::vector<void *> wrappers;
};

// ---- creation and joining ----

TEST_F(Wrapper, CreationArgumentsGiveNameLayoutAndAdapt)
{
    // The arguments are an optional name, then plane count, type and extents. Giving a layout
    // turns adapt off, so the matrix keeps its shape; without one it starts as four-plane char, 1
    // by 1, with adapt on.
    struct creation {
        const char *what;
        atoms args;
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
        long adapt;
    };
    const creation cases[] = {
        {"no arguments", {}, "char", 4, {1, 1}, 1},
        {"a name", {S("wrap_new_a")}, "char", 4, {1, 1}, 1},
        {"name and layout",
         {S("wrap_new_b"), L(1), S("float32"), L(320), L(240)},
         "float32",
         1,
         {320, 240},
         0},
        {"layout without a name", {L(2), S("long"), L(3), L(4), L(5)}, "long", 2, {3, 4, 5}, 0},
        {"32 extents",
         [] {
             // Built in a lambda because the 32 equal extents are easier to append than to spell
             // out. 32 is the largest number accepted; the 33 extents further down are refused.
             atoms a{S("wrap_new_c"), L(1), S("char")};
             a.insert(a.end(), 32, L(1));
             return a;
         }(),
         "char", 1, std::vector<int64_t>(32, 1), 0},
    };
    for (const creation &c : cases) {
        SCOPED_TRACE(c.what);
        void *w = make(c.args);
        ASSERT_TRUE(w);
        void *m = matrix_of(w);
        ASSERT_TRUE(m);
        vxl_matrix_info i = info_of(m);
        EXPECT_EQ(i.type, gensym(c.type));
        EXPECT_EQ(i.planecount, c.planes);
        EXPECT_EQ(dims_of(m), c.dims);
        EXPECT_EQ(object_attr_getlong(w, gensym("adapt")), c.adapt);
        qor_symbol *name = object_attr_getsym(w, _vxl_sym_name);
        ASSERT_TRUE(name);
        // Only a leading symbol fixes the name in advance. For the other cases the wrapper makes
        // up a name, so the checks below just require that it is not the empty symbol and that the
        // matrix is registered under it.
        if (!c.args.empty() && c.args[0].a_type == QOR_A_SYM) {
            EXPECT_EQ(name, atom_getsym(&c.args[0]));
        }
        EXPECT_NE(name, _vxl_sym_nothing);
        // What stands in the registry is the matrix, not the wrapper, which is why several
        // wrappers can find and share it by name.
        EXPECT_EQ(vxl_object_findregistered(name), m);
    }
    atoms too_many{S("wrap_new_d"), L(1), S("char")};
    too_many.insert(too_many.end(), 33, L(1));
    EXPECT_FALSE(make(too_many));
    // A refused creation must not leave a matrix behind under the name, or a later wrapper would
    // join it.
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_new_d")), nullptr);
    EXPECT_EQ(errors().back(), "vxl_matrix_wrapper: more than 32 dimensions");

    // A name held by something that is no matrix: nothing to join.
    void *other = linklist_new();
    vxl_object_register(other, gensym("wrap_new_taken"));
    EXPECT_FALSE(make({S("wrap_new_taken")}));
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST).back(), "error could not create vxl.matrix wrap_new_taken");
    // The failed attempt leaves the foreign object registered and alive, and the single free that
    // follows is enough to end it.
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_new_taken")), other);
    object_free(other);
    EXPECT_FALSE(object_islive(other));
}

TEST_F(Wrapper, JoiningByNameSharesTheMatrixUntilTheLastHolderGoes)
{
    void *a = make({S("wrap_join"), L(1), S("float32"), L(8), L(8)});
    void *m = matrix_of(a);
    void *b = make({S("wrap_join")}); // joins, shape unchanged
    EXPECT_EQ(matrix_of(b), m);
    EXPECT_EQ(info_of(m).type, _vxl_sym_float32);
    EXPECT_EQ(dims_of(m), (std::vector<int64_t>{8, 8}));
    void *c = make({S("wrap_join"), L(4), S("char"), L(3), L(2)}); // joins and reshapes
    EXPECT_EQ(matrix_of(c), m);
    // The new layout is applied to the shared matrix in place, so the pointer stays the same and
    // wrappers a and b see the new shape too.
    EXPECT_EQ(info_of(m).type, _vxl_sym_char);
    EXPECT_EQ(info_of(m).planecount, 4);
    EXPECT_EQ(dims_of(m), (std::vector<int64_t>{3, 2}));

    // The creator goes first, which shows that it has no special claim: the matrix lives as long
    // as one holder is left, here b.
    release(a);
    release(c);
    ASSERT_TRUE(object_islive(m));
    EXPECT_EQ(matrix_of(b), m);
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_join")), m);
    send(b, "setall", {L(9)}); // still usable
    // Column 2, row 1 is the last cell of the 3 by 2 shape that c set, and the four values are its
    // four planes.
    EXPECT_EQ(cell(b, {L(2), L(1)}), (std::vector<double>{9, 9, 9, 9}));
    release(b);
    EXPECT_FALSE(object_islive(m));
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_join")), nullptr);
}

TEST_F(Wrapper, AMatrixFreedElsewhereLeavesNoMatrixAndNoName)
{
    void *w = make({S("wrap_freed"), L(1), S("char"), L(2), L(2)});
    ASSERT_TRUE(w);
    // The file has to exist, so that the failing read below can be blamed on the absent matrix
    // rather than on an absent file, and so that a write that emptied it would be noticed.
    const std::string kept = dir.write("kept.vxf", "old contents");
    vxl_object_free(matrix_of(w)); // its only holder: really freed
    EXPECT_EQ(errors().back(), "vxl_matrix_wrapper: freeing referenced matrix wrap_freed");
    EXPECT_EQ(matrix_of(w), nullptr);
    EXPECT_EQ(object_attr_getsym(w, _vxl_sym_name), _vxl_sym_nothing);
    EXPECT_EQ(ask(w, "read", {S(kept.c_str())}), (answer{kept, -1}));
    EXPECT_EQ(errors().back(), "vxl.matrix: error reading file");
    EXPECT_EQ(ask(w, "write", {S(kept.c_str())}), (answer{kept, -1}));
    EXPECT_EQ(errors().back(), "vxl.matrix: error writing file");
    EXPECT_EQ(dir.read("kept.vxf"), "old contents"); // not emptied for nothing
    // Forwarded messages answer -1, the operator shortcuts 0.
    qor_atom v = L(1), rv{};
    // Called directly instead of through the typed call, because the return value itself is under
    // test here and not what is placed in rv.
    EXPECT_EQ(long(intptr_t(vxl_object_method(w, gensym("setall"), P(1), &v, &rv))), -1);
    EXPECT_EQ(long(intptr_t(vxl_object_method(w, gensym("mult"), P(1), &v, &rv))), 0);
    long count = 0;
    qor_atom *got = nullptr;
    EXPECT_EQ(object_attr_getvalueof(w, _vxl_sym_type, &count, &got), QOR_ERR_GENERIC);
}

// What the matrix says of a layout the wrapper gives it is said once, by the
// wrapper, under the prefix of the wrapper's own lines: at creation, and when
// the creation arguments reshape a matrix joined by name.
TEST_F(Wrapper, TheMatrixsLinesOnACreationLayoutComeOnceUnderTheWrappersPrefix)
{
    const std::string unknown = "vxl.matrix: warning: attempting to allocate matrix with unknown type";
    const struct {
        const char *what;
        atoms args;
        std::string line;
    } cases[] = {
        {"an unknown type", {S("wrap_line_a"), L(4), S("foo"), L(2), L(2)}, unknown},
        {"more than 32 planes", {S("wrap_line_b"), L(40), S("char"), L(2), L(2)},
         "vxl.matrix: warning: attempting to allocate matrix with more than 32 planes"},
        {"no planes", {S("wrap_line_c"), L(0), S("char"), L(2), L(2)},
         "vxl.matrix: warning: attempting to allocate matrix with less than 1 plane"},
        {"joining with an unknown type", {S("wrap_line_a"), L(4), S("foo"), L(3), L(3)}, unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the count of exactly one line below covers this creation
        // alone and would reveal a message said twice.
        console.lines.clear();
        // A bad type or plane count is just a warning, so a wrapper is still made. The first one
        // stays alive in the list, and the fourth case relies on that to join wrap_line_a.
        ASSERT_TRUE(make(c.args));
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text, c.line);
        // A wrapper without a box has no object to attach to the line, so the prefix is part of
        // the text itself.
        EXPECT_EQ(console.lines[0].object, nullptr);
    }
    // The 3 by 3 extents were applied although the type that came with them was unknown.
    EXPECT_EQ(dims_of(vxl_object_findregistered(gensym("wrap_line_a"))), (std::vector<int64_t>{3, 3}));
}

// Held by a box, as the host binding links them, the wrapper's lines are the
// box's, whose class the console shows: the matrix's lines on what comes
// through the wrapper too.
TEST_F(Wrapper, TheMatrixsLinesOnWhatComesThroughABoxedWrapperAreTheBoxs)
{
    // Static, so the class is created once even if the test is repeated in the same process.
    static qor_class *box_class = class_new("vxl.matrix", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    void *box = object_alloc(box_class);
    void *w = make({S("wrap_line_boxed")});
    // The link has to be stored before the messages below, because it decides which object their
    // console lines are attached to.
    object_obex_store(w, gensym("qorwrapper"), box);
    console.lines.clear();
    object_attr_setsym(w, _vxl_sym_type, gensym("foo"));
    send(w, "setinfo", {L(1), S("bar"), L(2), L(2)});
    // 2^20 times 2^20 is 2^40 cells, at least a tebibyte even at one byte a cell, so the
    // allocation is expected to fail and give the error line, after the two warnings about types.
    long huge[] = {1L << 20, 1L << 20};
    object_attr_setlong_array(w, _vxl_sym_dim, 2, huge);
    std::vector<std::pair<int, std::string>> seen;
    for (const test::console_line &l : console.lines) {
        EXPECT_EQ(l.object, box) << l.text;
        seen.emplace_back(l.kind, l.text);
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {QOR_CONSOLE_POST, "warning: attempting to allocate matrix with unknown type"},
        {QOR_CONSOLE_POST, "warning: attempting to allocate matrix with unknown type"},
        {QOR_CONSOLE_ERROR, "could not allocate matrix"},
    };
    EXPECT_EQ(seen, expected);
    // The wrapper goes before the box it is linked to. The box is not in the fixture's list, so it
    // is freed by hand.
    release(w);
    object_free(box);
}

// ---- the name ----

TEST_F(Wrapper, SettingTheNameJoinsWhatIsRegisteredThere)
{
    void *a = make({S("wrap_name_a"), L(1), S("char"), L(2), L(2)});
    void *b = make({S("wrap_name_b"), L(1), S("long"), L(5), L(5)});
    void *ma = matrix_of(a), *mb = matrix_of(b);
    // The new name is already registered, so a lets go of its own matrix and becomes a second
    // holder of b's. Nothing is copied.
    object_attr_setsym(a, _vxl_sym_name, gensym("wrap_name_b"));
    EXPECT_EQ(matrix_of(a), mb);
    EXPECT_FALSE(object_islive(ma)); // held by a alone
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_name_a")), nullptr);
    release(b);
    ASSERT_TRUE(object_islive(mb));
    release(a);
    EXPECT_FALSE(object_islive(mb));

    void *c = make({S("wrap_name_c")});
    void *mc = matrix_of(c);
    // Nobody is registered under this name and c is the sole holder, so the same matrix is moved
    // to the new name and its old entry disappears.
    object_attr_setsym(c, _vxl_sym_name, gensym("wrap_name_d"));
    EXPECT_EQ(matrix_of(c), mc);
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_name_d")), mc);
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_name_c")), nullptr);
    object_attr_setsym(c, _vxl_sym_name, _vxl_sym_nothing); // a unique name
    qor_symbol *unique = object_attr_getsym(c, _vxl_sym_name);
    EXPECT_NE(unique, _vxl_sym_nothing);
    EXPECT_EQ(vxl_object_findregistered(unique), mc);
    // The wrapper follows its matrix under the new name.
    vxl_object_free(mc);
    EXPECT_EQ(matrix_of(c), nullptr);
}

TEST_F(Wrapper, RenamingASharedMatrixLeavesItToTheOtherHolders)
{
    void *a = make({S("wrap_shared"), L(1), S("char"), L(3), L(1)});
    send(a, "setall", {L(5)});
    void *b = make({S("wrap_shared")});
    void *m = matrix_of(a);
    ASSERT_EQ(matrix_of(b), m);
    // The matrix has two holders and the new name is free. Renaming it in place would take it from
    // under b, so a gets a separate matrix with the same contents, and the old name keeps pointing
    // to the first one.
    object_attr_setsym(a, _vxl_sym_name, gensym("wrap_shared_moved"));
    EXPECT_EQ(matrix_of(b), m);
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_shared")), m);
    void *moved = matrix_of(a);
    EXPECT_NE(moved, m);
    EXPECT_EQ(vxl_object_findregistered(gensym("wrap_shared_moved")), moved);
    EXPECT_EQ(cell(a, {L(2), L(0)}), std::vector<double>{5}); // the contents came along
    // From here the two lifetimes are independent: each matrix ends with its own wrapper and
    // leaves the other untouched.
    release(a);
    EXPECT_FALSE(object_islive(moved));
    ASSERT_TRUE(object_islive(m));
    EXPECT_EQ(cell(b, {L(2), L(0)}), std::vector<double>{5});
    release(b);
    EXPECT_FALSE(object_islive(m));
}

// ---- files ----

TEST_F(Wrapper, WriteThenReadByNameInTheWrappersFolder)
{
    void *a = make({S("wrap_rw_a"), L(2), S("long"), L(3), L(2)});
    send(a, "setcell", {L(1), L(1), S("val"), L(7), L(-8)});
    EXPECT_EQ(ask(a, "write", {S("cells.vxf")}), (answer{"cells.vxf", 1}));
    // Six cells of two planes at 4 bytes make 48 bytes of cell data, so with the other 56 bytes
    // the file has 104.
    EXPECT_EQ(dir.read("cells.vxf").size(), 24u + 32u + 3 * 2 * 2 * 4);

    // Starts with the default char layout and adapt on, so the long type and the 3 by 2 shape
    // checked below can only have come from the file.
    void *b = make({S("wrap_rw_b")});
    EXPECT_EQ(ask(b, "read", {S("cells.vxf")}), (answer{"cells.vxf", 1}));
    EXPECT_EQ(info_of(matrix_of(b)).type, _vxl_sym_long);
    EXPECT_EQ(dims_of(matrix_of(b)), (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(cell(b, {L(1), L(1)}), (std::vector<double>{7, -8}));
    const std::string full = dir.file("cells.vxf");
    // The answer repeats the name as it was given, so a full path comes back as a full path.
    EXPECT_EQ(ask(b, "read", {S(full.c_str())}), (answer{full, 1}));
}

TEST_F(Wrapper, DialogsProposeTheFileAndCancellingAnswersNone)
{
    void *w = make({S("wrap_dialog"), L(1), S("char"), L(2), L(2)});
    const qor_fourcc vxf = QOR_FOURCC('V', 'x', 'L', '!');
    qor_dialog_record shown{};

    // A null answer plays the user cancelling. It has to be set before the message, since the
    // message opens the dialog and consumes the reply at once.
    qor_dialog_answer(nullptr);
    EXPECT_EQ(ask(w, "write"), (answer{"<none>", 0}));
    ASSERT_EQ(qor_dialog_shown(&shown), 1);
    EXPECT_EQ(shown.kind, QOR_DIALOG_SAVE);
    EXPECT_STREQ(shown.name, "matrix.vxf");
    EXPECT_EQ(shown.typecount, 1);
    EXPECT_EQ(shown.types[0], vxf);

    qor_dialog_answer(dir.file("chosen.vxf").c_str());
    // After a dialog the answer holds the bare file name, even though the dialog supplied a full
    // path.
    EXPECT_EQ(ask(w, "write"), (answer{"chosen.vxf", 1}));
    EXPECT_EQ(dir.read("chosen.vxf").size(), 24u + 32u + 4u);

    qor_dialog_answer(nullptr);
    EXPECT_EQ(ask(w, "read"), (answer{"<none>", 0}));
    qor_dialog_shown(&shown);
    EXPECT_EQ(shown.kind, QOR_DIALOG_OPEN);
    EXPECT_EQ(shown.types[0], vxf);
    qor_dialog_answer(dir.file("chosen.vxf").c_str());
    EXPECT_EQ(ask(w, "read"), (answer{"chosen.vxf", 1}));
}

TEST_F(Wrapper, FileFailuresAnswerMinusOneWithTheirLine)
{
    void *w = make({S("wrap_fail"), L(1), S("char"), L(2), L(2)});
    dir.write("bad.vxf", "FORM and then nothing of a matrix");
    // 252 letters and the 4 of the extension make 256 bytes. The last check of this test makes
    // sure that no file appears under the name cut to 255.
    const std::string long_name = std::string(252, 'n') + ".vxf"; // 256 bytes
    struct failure {
        const char *msg;
        std::string name, line;
    };
    const failure cases[] = {
        {"read", "missing.vxf", "vxl.matrix: can't find file missing.vxf"},
        {"read", "bad.vxf", "vxl.matrix: improper file format bad.vxf"},
        {"write", long_name, "vxl.matrix: could not create file " + long_name},
        {"write", "no_such_folder/m.vxf", "vxl.matrix: could not create file no_such_folder/m.vxf"},
    };
    for (const failure &c : cases) {
        SCOPED_TRACE(std::string(c.msg) + " " + c.name.substr(0, 20));
        EXPECT_EQ(ask(w, c.msg, {S(c.name.c_str())}), (answer{c.name, -1}));
        // Stops the case when no error was logged, because back() on an empty vector is undefined.
        ASSERT_FALSE(errors().empty());
        EXPECT_EQ(errors().back(), c.line);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(long_name.substr(0, 255))));
}

TEST_F(Wrapper, WritingOverALongerFileLeavesExactlyTheNewFileInItsOwnFolder)
{
    std::filesystem::create_directories(dir.file("sub"));
    const std::string target = dir.file("sub/m.vxf");
    void *big = make({S("wrap_big"), L(4), S("char"), L(16), L(16)});
    EXPECT_EQ(ask(big, "write", {S(target.c_str())}), (answer{target, 1}));
    // 16 by 16 cells of 4 bytes are 1024, giving 1080 bytes in all. The 2 by 2 matrix written over
    // it needs only 16 + 56 = 72, so the old tail has to be cut off.
    EXPECT_EQ(dir.read("sub/m.vxf").size(), 24u + 32u + 16 * 16 * 4);
    void *small = make({S("wrap_small"), L(4), S("char"), L(2), L(2)});
    EXPECT_EQ(ask(small, "write", {S(target.c_str())}), (answer{target, 1}));
    const std::string bytes = dir.read("sub/m.vxf");
    ASSERT_EQ(bytes.size(), 72u);
    // These four bytes are the big-endian number 0x48, which is 72, the size of the whole file.
    // The explicit length is needed because a string built from the literal alone would end at its
    // first zero byte.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\0\0\0\x48", 4));
    // A full path must win over the default folder; a file here would mean that the folder part
    // had been dropped.
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.vxf")));
}

// ---- copying ----

std::vector<double> char_row(void *m)
{
    // Reads raw bytes from the start of the data, one for each cell along the first dimension, so
    // it fits one-plane char matrices only. The values are copied, so the result stays valid after
    // the matrix is freed.
    vxl_matrix_info i = info_of(m);
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    auto *p = static_cast<unsigned char *>(d);
    return std::vector<double>(p, p + i.dim[0]);
}

TEST_F(Wrapper, FromMatrixCopiesWithTheWrappersParameters)
{
    void *src = make({S("wrap_fm_src"), L(1), S("char"), L(4), L(1)});
    for (long x = 0; x < 4; ++x)
        send(src, "setcell", {L(x), L(0), S("val"), L(10 * (x + 1))});
    struct copy_case {
        const char *what;
        long interp, usesrcdim, usedstdim;
        uint64_t flags;
    };
    // The expected flags add up: interp gives 2, the two range switches together give 12, and all
    // three give 14.
    const copy_case cases[] = {
        {"plain", 0, 0, 0, 0},
        {"interp", 1, 0, 0, 2},
        {"ranges", 0, 1, 1, 12},
        {"all", 1, 1, 1, 14},
    };
    for (const copy_case &c : cases) {
        SCOPED_TRACE(c.what);
        void *dst = make({L(1), S("char"), L(8), L(1)}); // adapt off: keeps its shape
        object_attr_setlong(dst, gensym("interp"), c.interp);
        object_attr_setlong(dst, gensym("usesrcdim"), c.usesrcdim);
        object_attr_setlong(dst, gensym("usedstdim"), c.usedstdim);
        // The source range runs backwards, from 3 to 0, while the destination range is 2 to 5.
        // They are set in every case, so the cases with the switches off also show that ranges are
        // then ignored. Each temporary vector lives until its call returns, so the pointer is
        // valid for long enough.
        object_attr_setlong_array(dst, gensym("srcdimstart"), 1, std::vector<qor_atom_long>{3}.data());
        object_attr_setlong_array(dst, gensym("srcdimend"), 1, std::vector<qor_atom_long>{0}.data());
        object_attr_setlong_array(dst, gensym("dstdimstart"), 1, std::vector<qor_atom_long>{2}.data());
        object_attr_setlong_array(dst, gensym("dstdimend"), 1, std::vector<qor_atom_long>{5}.data());
        send(dst, "frommatrix", {O(src)});

        vxl_matrix_frommatrix_info params{};
        params.flags = c.flags;
        // Each plane maps to itself. Left zeroed, the map would send every plane to plane 0.
        for (int p = 0; p < 32; ++p)
            params.planemap[p] = p;
        // srcdimend[0] is not assigned because it is already 0 from the initialisation, which
        // matches the value given to the wrapper.
        params.srcdimstart[0] = 3;
        params.dstdimstart[0] = 2;
        params.dstdimend[0] = 5;
        const vxl_matrix_info layout = info_of(matrix_of(dst));
        // A bare matrix of the same layout receives the same copy directly, which gives the
        // expected row without repeating the copying arithmetic here. It is not in the fixture's
        // list, so each pass frees it.
        void *reference = vxl_matrix_new(&layout);
        vxl_object_method(reference, _vxl_sym_frommatrix, matrix_of(src), &params);
        EXPECT_EQ(char_row(matrix_of(dst)), char_row(reference));
        // Comparing two copies alone would miss an error common to both, so the plain case is also
        // tied to fixed numbers: four cells stretched over eight repeat each value twice.
        if (c.flags == 0) {
            EXPECT_EQ(char_row(reference), (std::vector<double>{10, 10, 20, 20, 30, 30, 40, 40}));
        }
        vxl_object_free(reference);
    }
    // Adapt on: the matrix takes the source's layout; a name finds the source.
    void *adapting = make({S("wrap_fm_adapt")});
    send(adapting, "frommatrix", {S("wrap_fm_src")});
    EXPECT_EQ(info_of(matrix_of(adapting)).planecount, 1);
    EXPECT_EQ(dims_of(matrix_of(adapting)), (std::vector<int64_t>{4, 1}));
    EXPECT_EQ(char_row(matrix_of(adapting)), (std::vector<double>{10, 20, 30, 40}));
    // A name of no matrix, or an object that is no wrapper, copies nothing.
    send(adapting, "frommatrix", {S("wrap_fm_nothing_here")});
    send(adapting, "frommatrix", {O(matrix_of(src))});
    EXPECT_EQ(char_row(matrix_of(adapting)), (std::vector<double>{10, 20, 30, 40}));
}

// ---- forwarding ----

TEST_F(Wrapper, ForwardsTheMatrixsUserAttributes)
{
    void *w = make({S("wrap_attr"), L(2), S("long"), L(3), L(4)});
    void *m = matrix_of(w);
    struct forwarded {
        const char *name;
        long canget, canset;
    };
    // dimstride and size can be read but not set; the other three can be changed through the
    // wrapper.
    const forwarded cases[] = {
        {"type", 1, 1}, {"dim", 1, 1}, {"planecount", 1, 1}, {"dimstride", 1, 0}, {"size", 1, 0},
    };
    for (const forwarded &c : cases) {
        SCOPED_TRACE(c.name);
        void *attr = object_attr_get(w, gensym(c.name));
        ASSERT_TRUE(attr);
        EXPECT_EQ(long(intptr_t(object_method(attr, gensym("usercanget")))), c.canget);
        EXPECT_EQ(long(intptr_t(object_method(attr, gensym("usercanset")))), c.canset);
    }
    EXPECT_EQ(object_attr_get(w, gensym("flags")), nullptr);

    const qor_atom_long dims[] = {5, 6};
    EXPECT_EQ(object_attr_setlong_array(w, _vxl_sym_dim, 2, dims), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_setsym(w, _vxl_sym_type, _vxl_sym_float64), QOR_ERR_NONE);
    // m was fetched before the attributes were set, so this shows that the wrapper changes its
    // existing matrix instead of replacing it.
    EXPECT_EQ(dims_of(m), (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(info_of(m).type, _vxl_sym_float64);
    EXPECT_EQ(object_attr_getsym(w, _vxl_sym_type), _vxl_sym_float64);
    EXPECT_EQ(object_attr_getlong(w, _vxl_sym_planecount), 2);
    EXPECT_EQ(object_attr_getlong(w, gensym("size")), info_of(m).size);
    qor_atom_long strides[4] = {};
    // There is room for four values, but the return value counts those filled in, one for each of
    // the two dimensions.
    EXPECT_EQ(object_attr_getlong_array(w, gensym("dimstride"), 4, strides), 2);
    EXPECT_EQ(strides[1], info_of(m).dimstride[1]);
}

TEST_F(Wrapper, ForwardsMessagesWithWrappersStandingForTheirMatrices)
{
    void *a = make({S("wrap_fwd_a"), L(3), S("char"), L(2), L(2)});
    void *b = make({S("wrap_fwd_b"), L(1), S("float32"), L(7), L(5)});
    send(a, "setall", {L(1), L(2), L(3)});
    EXPECT_EQ(cell(a, {L(1), L(1)}), (std::vector<double>{1, 2, 3}));
    send(a, "setinfo", {O(b)}); // b stands for its matrix
    EXPECT_EQ(info_of(matrix_of(a)).type, _vxl_sym_float32);
    EXPECT_EQ(dims_of(matrix_of(a)), (std::vector<int64_t>{7, 5}));
    // Private messages without a typed form stay the matrix's own.
    for (const char *name : {"getdata", "lock", "getinfo", "register"})
        EXPECT_EQ(vxl_object_getmethod(a, gensym(name)), nullptr) << name;
    for (const char *name : {"clear", "setcell", "fillplane", "setplane2d", "op", "exprfill", "importattrs"})
        EXPECT_NE(vxl_object_getmethod(a, gensym(name)), nullptr) << name;
}

TEST_F(Wrapper, OperatorShortcutsSendOp)
{
    void *a = make({S("wrap_op_a"), L(1), S("float32"), L(3), L(1)});
    void *b = make({S("wrap_op_b"), L(1), S("float32"), L(3), L(1)});
    send(a, "setall", {F(1.0)});
    send(b, "setall", {F(2.0)});
    // The steps build on each other: 1.0 times 0.5 is 0.5, adding 2.0 gives 2.5, and subtracting
    // 2.0 gives 0.5 again. All of these are exact in float32, so plain equality is enough.
    send(a, "mult", {F(0.5)});
    EXPECT_EQ(cell(a, {L(2), L(0)}), std::vector<double>{0.5});
    send(a, "add", {O(b)}); // a wrapper operand stands for its matrix
    EXPECT_EQ(cell(a, {L(2), L(0)}), std::vector<double>{2.5});
    send(a, "op", {S("sub"), O(b)});
    EXPECT_EQ(cell(a, {L(0), L(0)}), std::vector<double>{0.5});
}

// ---- movies ----

TEST_F(Wrapper, MovieMessagesWithoutAVideoEngineAnswerNone)
{
    void *w = make({S("wrap_movie"), L(4), S("char"), L(4), L(4)});
    // The reply equals that of a cancelled dialog, with result 0, and so differs from the -1 of a
    // failed file read or write.
    EXPECT_EQ(ask(w, "importmovie", {S("no_such_movie.mov"), L(10)}), (answer{"<none>", 0}));
    EXPECT_EQ(ask(w, "exportimage", {S("out.png")}), (answer{"<none>", 0}));
    EXPECT_EQ(ask(w, "exportmovie", {S("out.mov")}), (answer{"<none>", 0}));
}

} // namespace
