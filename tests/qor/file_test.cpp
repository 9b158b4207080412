// Files, folders by path id, the search path, dialogs and preferences.
#include "qor/qor.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Puts two folders on the search path and runs the file calls against them, while the last tests
// cover preferences without folders. Folders travel as short ids; path_topathname turns an id and
// a name back into a full name, which is compared with the expected one on disk. Since first is
// added before second, it wins when both hold the same name. Search path, default folder,
// packages, dialog answers and preferences outlive a single test, so the tests clear or restore
// them.
struct Files : ::testing::Test {
    test::temp_folder first, second;
    short first_id = 0, second_id = 0;
    void SetUp() override
    {
        first_id = qor_searchpath_add(first.path().c_str());
        second_id = qor_searchpath_add(second.path().c_str());
        // Ids of search folders are negative, which leaves 0 free to mean that no folder was
        // found.
        ASSERT_LT(first_id, 0);
        ASSERT_LT(second_id, 0);
    }
    void TearDown() override
    {
        // One test has already removed this folder in its body, so the removal has to cope with a
        // folder that is no longer listed.
        qor_searchpath_remove(first.path().c_str());
        qor_searchpath_remove(second.path().c_str());
    }
};

TEST_F(Files, LocateSearchesTheFoldersInOrderByType)
{
    first.write("a.txt", "first");
    second.write("a.txt", "second");
    second.write("m.vxf", "");
    second.write("sub/b.xml", "");
    std::filesystem::create_directory(second.file("folder"));
    // Types follow from the file name: .vxf gives the first of these, .txt and .xml the second.
    const qor_fourcc vxf = QOR_FOURCC('V', 'x', 'L', '!'), text = QOR_FOURCC('T', 'E', 'X', 'T');
    struct row {
        std::string name;
        std::vector<qor_fourcc> types;
        std::string found; // the full name found; empty: not found
        qor_fourcc type;
    } rows[] = {
        {"a.txt", {}, first.file("a.txt"), text},
        {"m.vxf", {vxf}, second.file("m.vxf"), vxf},
        {"a.txt", {vxf}, "", 0},
        {"sub/b.xml", {}, second.file("sub/b.xml"), text},
        {second.file("m.vxf"), {}, second.file("m.vxf"), vxf},
        {"folder", {}, "", 0},
        {"folder", {QOR_TYPE_FOLDER}, second.file("folder"), QOR_TYPE_FOLDER},
        {"missing.txt", {}, "", 0},
        {"", {}, "", 0},
    };
    // "a.txt" is in both folders and comes from the first. Asking for it with the vxf type finds
    // nothing, because neither copy has that type. A folder is found when the list asks for the
    // folder type, but not with an empty list. A full name works as well as a plain one.
    for (auto &r : rows) {
        char name[QOR_MAX_PATH_CHARS];
        // The call writes into the name it is given, so it gets a copy in a buffer of full path
        // size.
        std::snprintf(name, sizeof name, "%s", r.name.c_str());
        short path = 0;
        qor_fourcc type = 0;
        // Returns 0 when found and 1 when not. On 1 the loop goes on without looking at the
        // outputs.
        short found = locatefile_extended(name, &path, &type, r.types.data(), short(r.types.size()));
        ASSERT_EQ(found, r.found.empty() ? 1 : 0) << r.name;
        if (found != 0)
            continue;
        char full[QOR_MAX_PATH_CHARS];
        ASSERT_EQ(path_topathname(path, name, full), 0);
        EXPECT_EQ(full, r.found);
        EXPECT_EQ(name, std::filesystem::path(r.found).filename().string()); // the plain name is written back
        EXPECT_EQ(type, r.type) << r.name;
    }
    char name[QOR_MAX_PATH_CHARS] = "a.txt";
    // With the first folder gone, the same name must now come from the second. The null arguments
    // show that type and type list may be left out.
    qor_searchpath_remove(first.path().c_str());
    short path = 0;
    ASSERT_EQ(locatefile_extended(name, &path, nullptr, nullptr, 0), 0);
    EXPECT_EQ(path, second_id);
}

TEST_F(Files, NamesOfFoldersAndFiles)
{
    first.write("x.png", "");
    char full[QOR_MAX_PATH_CHARS], file[QOR_MAX_FILENAME_CHARS];
    EXPECT_EQ(path_topathname(first_id, "x.png", full), 0);
    EXPECT_EQ(full, first.file("x.png"));
    // path_topathname needs an existing entry; path_topotentialname below builds the name of a
    // file yet to be made.
    EXPECT_NE(path_topathname(first_id, "y.png", full), 0);
    EXPECT_EQ(path_topotentialname(first_id, "y.png", full, 0), 0);
    EXPECT_EQ(full, first.file("y.png"));
    // An empty name stands for the folder itself.
    EXPECT_EQ(path_topathname(first_id, "", full), 0);
    EXPECT_EQ(full, first.path());
    EXPECT_NE(path_topathname(12, "x.png", full), 0);

    short path = 0;
    // The file need not exist, but its folder must.
    EXPECT_EQ(path_frompotentialpathname(first.file("new.jpg").c_str(), &path, file), 0);
    EXPECT_EQ(path, first_id);
    EXPECT_STREQ(file, "new.jpg");
    // Four refusals: a name without a folder, a folder that does not exist, a root with no file
    // name, and a name of QOR_MAX_FILENAME_CHARS letters, which leaves no room in the buffer for
    // the closing null.
    for (std::string bad : {std::string("new.jpg"), first.file("nofolder/new.jpg"), std::string("/"),
                            "/" + std::string(QOR_MAX_FILENAME_CHARS, 'n')})
        EXPECT_NE(path_frompotentialpathname(bad.c_str(), &path, file), 0) << bad;

    // An existing name only: a folder gives its own id, a file its folder's.
    std::filesystem::create_directory(first.file("sub"));
    EXPECT_EQ(path_frompathname(first.file("x.png").c_str(), &path, file), 0);
    EXPECT_EQ(path, first_id);
    EXPECT_STREQ(file, "x.png");
    ASSERT_EQ(path_frompathname(first.file("sub").c_str(), &path, file), 0);
    EXPECT_STREQ(file, "");
    EXPECT_EQ(path_topathname(path, "", full), 0);
    EXPECT_EQ(full, first.file("sub"));
    for (std::string bad : {first.file("new.jpg"), std::string("x.png"), std::string("")})
        EXPECT_NE(path_frompathname(bad.c_str(), &path, file), 0) << bad;

    qor_fileinfo info{};
    EXPECT_EQ(path_fileinfo("x.png", first_id, &info), 0);
    // The type is always four characters, so the three letters of the extension are filled up with
    // a blank.
    EXPECT_EQ(info.type, QOR_FOURCC('P', 'N', 'G', ' '));
    EXPECT_NE(path_fileinfo("nothing", first_id, &info), 0);
    EXPECT_EQ(path_topathname(path_tempfolder(), "", full), 0);
    EXPECT_EQ(path_topathname(path_getdefault(), "", full), 0);
    // The default folder is shared, so it is kept here and put back at the end of the test.
    short working = path_getdefault();
    path_setdefault(second_id);
    EXPECT_EQ(path_getdefault(), second_id);
    path_setdefault(working);
}

TEST_F(Files, NamesInPathAreFilesOrFoldersDirectlyInASearchFolder)
{
    std::filesystem::create_directory(second.file("passes"));
    first.write("a.txt", "");
    second.write("a.txt", "");
    second.write("sub/b.xml", "");
    struct row {
        const char *name;
        short path; // 0: not found
    } rows[] = {
        {"passes", second_id}, {"a.txt", first_id}, {"b.xml", 0}, {"sub/b.xml", 0}, {"missing", 0}, {"", 0},
    };
    // "b.xml" exists only inside a subfolder, so it is not found by its plain name, nor as
    // "sub/b.xml", which locatefile_extended accepts.
    for (auto &r : rows) {
        // Starting from 0 lets the check below also prove that a failed search leaves path alone.
        short path = 0;
        EXPECT_EQ(nameinpath(r.name, &path), r.path ? 0 : 1) << r.name;
        EXPECT_EQ(path, r.path) << r.name;
    }
    EXPECT_EQ(nameinpath(nullptr, nullptr), 1);
}

TEST_F(Files, SystemFoldersAreFoundByKindWhileTheyExist)
{
    test::temp_folder misc;
    short path = 0;
    EXPECT_EQ(path_sysnameinpath("misc", &path), 1);
    // A folder that does not exist is refused when it is set, not later at the lookup.
    EXPECT_EQ(qor_sysfolder_set("misc", first.file("none").c_str()), QOR_ERR_NOT_FOUND);
    ASSERT_EQ(qor_sysfolder_set("misc", misc.path().c_str()), QOR_ERR_NONE);
    ASSERT_EQ(path_sysnameinpath("misc", &path), 0);
    char full[QOR_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(path, "", full), 0);
    EXPECT_EQ(full, misc.path());
    EXPECT_EQ(path_sysnameinpath("other", &path), 1);
    EXPECT_EQ(path_sysnameinpath(nullptr, &path), 1);
    // A null folder clears the kind again, so later tests do not find it.
    ASSERT_EQ(qor_sysfolder_set("misc", nullptr), QOR_ERR_NONE);
    EXPECT_EQ(path_sysnameinpath("misc", &path), 1);
}

TEST_F(Files, PackageSubfoldersAreListedInPackageOrderWhereTheyExist)
{
    test::temp_folder a, b, c;
    a.write("media/x.png", "");
    c.write("media/vexil/passes/p.xml", "");
    b.write("media", ""); // a file, not a folder
    for (auto *package : {&a, &b, &c})
        ASSERT_EQ(qor_package_add(package->path().c_str()), QOR_ERR_NONE);
    EXPECT_EQ(qor_package_add(a.file("none").c_str()), QOR_ERR_NOT_FOUND);
    // Starts at -1 so that a call that forgets to set the count is noticed.
    long count = -1;
    short *list = packages_createsubpathlist("media", &count);
    ASSERT_EQ(count, 2);
    ASSERT_NE(list, nullptr);
    char full[QOR_MAX_PATH_CHARS];
    for (long i = 0; i < count; ++i) {
        ASSERT_EQ(path_topathname(list[i], "", full), 0);
        // The second package has a file called media and is skipped, so index 0 belongs to a and
        // index 1 to c.
        EXPECT_EQ(full, (i == 0 ? a : c).file("media"));
    }
    // The list belongs to the caller. When nothing matches, the result is null with a count of 0,
    // and there is nothing to free.
    sysmem_freeptr(list);
    EXPECT_EQ(packages_createsubpathlist("none", &count), nullptr);
    EXPECT_EQ(count, 0);
    qor_packages_clear();
    EXPECT_EQ(packages_createsubpathlist("media", &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(Files, AFolderListsItsOwnEntriesInNameOrder)
{
    // Written out of order so that the listing has to sort them.
    first.write("b.xml", "");
    first.write("a", "");
    first.write("sub/c.txt", "");
    qor_folder *folder = path_openfolder(first_id);
    ASSERT_NE(folder, nullptr);
    first.write("d.txt", ""); // made after opening: not listed
    std::vector<std::pair<std::string, qor_fourcc>> seen;
    char name[QOR_MAX_FILENAME_CHARS];
    qor_fourcc type = 0;
    while (path_foldernextfile(folder, &type, name))
        seen.emplace_back(name, type);
    // Once the end is reached, asking again still gives 0.
    EXPECT_EQ(path_foldernextfile(folder, &type, name), 0);
    path_closefolder(folder);
    // "a" has no extension and gets type 0. "sub" is listed as a folder, but the file inside it is
    // not.
    const std::vector<std::pair<std::string, qor_fourcc>> expected = {
        {"a", 0}, {"b.xml", QOR_FOURCC('T', 'E', 'X', 'T')}, {"sub", QOR_TYPE_FOLDER}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(path_openfolder(0), nullptr);
    EXPECT_EQ(path_openfolder(12), nullptr);
    EXPECT_EQ(path_foldernextfile(nullptr, &type, name), 0);
    path_closefolder(nullptr);
}

TEST_F(Files, ReadWritePositionAndEnd)
{
    qor_filehandle f = nullptr;
    ASSERT_EQ(path_createsysfile("data.bin", first_id, 0, &f), 0);
    // The count goes both ways: the bytes wanted going in, the bytes really moved coming out.
    int64_t n = 10;
    EXPECT_EQ(sysfile_write(f, &n, "0123456789"), QOR_ERR_NONE);
    EXPECT_EQ(n, 10);
    int64_t pos = -1, size = -1;
    EXPECT_EQ(sysfile_getpos(f, &pos), QOR_ERR_NONE);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 2), QOR_ERR_NONE);
    // Moves on from the current position: 2 + 3 = 5, so the two bytes read next are "56".
    EXPECT_EQ(sysfile_setpos(f, QOR_SYSFILE_FROMMARK, 3), QOR_ERR_NONE);
    char buf[16] = {};
    n = 2;
    EXPECT_EQ(sysfile_read(f, &n, buf), QOR_ERR_NONE);
    EXPECT_STREQ(buf, "56");
    // Three bytes before the end of ten is position 7. Asking for 8 bytes from there yields "789",
    // a count of 3 and the end-of-file error.
    EXPECT_EQ(sysfile_setpos(f, QOR_SYSFILE_FROMLEOF, -3), QOR_ERR_NONE);
    n = 8;
    EXPECT_EQ(sysfile_read(f, &n, buf), QOR_ERR_EOF); // cut short by the end
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_NE(sysfile_setpos(f, QOR_SYSFILE_FROMSTART, -1), QOR_ERR_NONE);
    EXPECT_NE(sysfile_setpos(f, 9, 0), QOR_ERR_NONE);
    // A negative count is refused, and the count is set to 0 so the caller does not take the
    // buffer as filled.
    n = -1;
    EXPECT_NE(sysfile_read(f, &n, buf), QOR_ERR_NONE);
    EXPECT_EQ(n, 0);
    // Cuts the ten bytes down to four, which is why the file reads "0123" after closing.
    EXPECT_EQ(sysfile_seteof(f, 4), QOR_ERR_NONE);
    EXPECT_NE(sysfile_seteof(f, -1), QOR_ERR_NONE);
    EXPECT_EQ(sysfile_geteof(f, &size), QOR_ERR_NONE);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(sysfile_close(f), QOR_ERR_NONE);
    EXPECT_EQ(first.read("data.bin"), "0123");

    ASSERT_EQ(path_opensysfile("data.bin", first_id, &f, QOR_READ_PERM), 0);
    n = 1;
    EXPECT_NE(sysfile_write(f, &n, "x"), QOR_ERR_NONE); // opened for reading only
    qor_filehandle copy = nullptr;
    ASSERT_EQ(path_createsysfile("copy.bin", second_id, 0, &copy), 0);
    EXPECT_EQ(sysfile_spoolcopy(f, copy, 4), QOR_ERR_NONE);
    sysfile_close(copy);
    sysfile_close(f);
    EXPECT_EQ(second.read("copy.bin"), "0123");
    EXPECT_NE(path_opensysfile("missing", first_id, &f, QOR_READ_PERM), 0);
    // f still held the handle closed above; a failed open has to overwrite it with null.
    EXPECT_EQ(f, nullptr);
    std::filesystem::create_directory(first.file("dir"));
    EXPECT_NE(path_opensysfile("dir", first_id, &f, QOR_READ_PERM), 0);
}

TEST_F(Files, WholeTextReadsConvertLineBreaks)
{
    // Holds all three kinds of line break, CR LF, CR and LF, so a conversion must treat the pair
    // as one break and not as two.
    first.write("t.txt", "a\r\nb\rc\nd");
    struct row {
        long flags;
        std::string text;
    } rows[] = {
        {0, "a\r\nb\rc\nd"},
        {QOR_TEXT_LB_UNIX, "a\nb\nc\nd"},
        {QOR_TEXT_LB_NATIVE, "a\nb\nc\nd"},
        {QOR_TEXT_LB_MAC, "a\rb\rc\rd"},
        {QOR_TEXT_LB_PC, "a\r\nb\r\nc\r\nd"},
        {QOR_TEXT_LB_UNIX | QOR_TEXT_NULL_TERMINATE, std::string("a\nb\nc\nd", 8)},
    };
    // The last row expects 8 bytes: seven characters after conversion and the closing null, which
    // counts in the handle size.
    for (auto &r : rows) {
        qor_filehandle f = nullptr;
        ASSERT_EQ(path_opensysfile("t.txt", first_id, &f, QOR_READ_PERM), 0);
        // Starts empty; the read resizes the handle to fit the text.
        qor_handle h = sysmem_newhandle(0);
        EXPECT_EQ(sysfile_readtextfile(f, h, 0, r.flags), QOR_ERR_NONE);
        EXPECT_EQ(std::string(*h, size_t(sysmem_handlesize(h))), r.text) << r.flags;
        // The file was just read to its end, yet this gives its first three bytes, so the call
        // reads from the start whatever the position. A limit of 0, as used above, means the whole
        // file.
        EXPECT_EQ(sysfile_readtextfile(f, h, 3, 0), QOR_ERR_NONE);
        EXPECT_EQ(std::string(*h, size_t(sysmem_handlesize(h))), "a\r\n");
        EXPECT_NE(sysfile_readtextfile(f, h, -1, 0), QOR_ERR_NONE);
        sysmem_freehandle(h);
        sysfile_close(f);
    }
}

TEST_F(Files, DialogsTakeScriptedAnswersAndCancelWhenNoneIsLeft)
{
    // Answers and the record of shown dialogs are shared state, so leftovers are dropped first.
    // The four answers below are then used up in order, one for each dialog.
    qor_dialog_reset();
    qor_dialog_answer(first.file("chosen.vxf").c_str());
    qor_dialog_answer(nullptr);
    qor_dialog_answer(first.file("nofolder/x.txt").c_str());
    qor_dialog_answer(second.file("saved").c_str());
    char name[QOR_MAX_FILENAME_CHARS] = "";
    short path = 0;
    qor_fourcc type = 0;
    const qor_fourcc list[] = {QOR_FOURCC('V', 'x', 'L', '!')};
    EXPECT_EQ(open_dialog(name, &path, &type, list, 1), 0);
    EXPECT_STREQ(name, "chosen.vxf");
    EXPECT_EQ(path, first_id);
    EXPECT_EQ(type, list[0]);
    // The null answer is a cancel. The next one names a folder that does not exist and ends the
    // same way, with 1.
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    std::snprintf(name, sizeof name, "matrix.vxf");
    dialog_setkey(QOR_FOURCC('e', 'x', 'p', 'i'));
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, list, 1), 0);
    EXPECT_STREQ(name, "saved");
    EXPECT_EQ(path, second_id);
    EXPECT_EQ(type, list[0]); // no extension: the first type of the list
    // The fifth dialog finds no answer left and cancels, but still counts as shown.
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 1);
    qor_dialog_record last{};
    EXPECT_EQ(qor_dialog_shown(&last), 5);
    EXPECT_EQ(last.kind, QOR_DIALOG_OPEN);
    EXPECT_EQ(last.key, 0); // a key serves one dialog
    qor_dialog_reset();
    qor_dialog_answer(nullptr);
    std::snprintf(name, sizeof name, "matrix.vxf");
    dialog_setkey(7);
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, list, 1), 1);
    // The reset also set the count back, so this is 1 and not 6.
    EXPECT_EQ(qor_dialog_shown(&last), 1);
    // The record keeps what the dialog was given, here the proposed name, even though it was
    // cancelled.
    EXPECT_STREQ(last.name, "matrix.vxf");
    EXPECT_EQ(last.typecount, 1);
    EXPECT_EQ(last.types[0], list[0]);
    EXPECT_EQ(last.key, 7);
}

TEST_F(Files, ConfinedFilesAreWrittenInOneFolderAndReadFromThereOrTheSearchPath)
{
    test::temp_folder out, outside;
    first.write("in.txt", "in");
    outside.write("x.txt", "x");
    short outside_id = 0;
    char file[QOR_MAX_FILENAME_CHARS];
    // Gets an id for a folder that is not on the search path, so the refusals below come from the
    // confinement and not from a bad id.
    ASSERT_EQ(path_frompotentialpathname(outside.file("x.txt").c_str(), &outside_id, file), 0);
    const short before = path_getdefault();
    std::vector<std::string> heard;
    // A lambda without captures can be passed as a plain function pointer; the vector reaches it
    // through context.
    auto listen = [](void *context, const char *name) {
        static_cast<std::vector<std::string> *>(context)->push_back(name);
    };
    // A folder that does not exist is refused, and the default folder is still the old one for the
    // next call.
    ASSERT_EQ(qor_files_confine(outside.file("none").c_str(), listen, &heard), QOR_ERR_NOT_FOUND);
    ASSERT_EQ(qor_files_confine(out.path().c_str(), listen, &heard), QOR_ERR_NONE);
    // Confining makes the given folder the default one, which is how its id is obtained here.
    const short out_id = path_getdefault();
    auto open = [](const char *name, short path, short perm) {
        qor_filehandle f = nullptr;
        const short e = path_opensysfile(name, path, &f, perm);
        // A refused open leaves the handle null, and there is nothing to close.
        if (f)
            sysfile_close(f);
        return e == 0;
    };
    auto make = [](const char *name, short path) {
        qor_filehandle f = nullptr;
        const short e = path_createsysfile(name, path, 0, &f);
        if (f)
            sysfile_close(f);
        return e == 0;
    };
    const std::string outside_x = outside.file("x.txt");
    struct row {
        const char *what;
        std::function<bool()> done;
        const char *refusal; // null: allowed
    };
    // The rows depend on their order: the second reads the file the first one made. Reading is
    // allowed from the folder and the search path, writing in the folder alone.
    const row rows[] = {
        {"made in the default folder", [&] { return make("a.txt", path_getdefault()); }, nullptr},
        {"read back there", [&] { return open("a.txt", out_id, QOR_READ_PERM); }, nullptr},
        {"read from the search path", [&] { return open("in.txt", first_id, QOR_READ_PERM); }, nullptr},
        {"made above the folder", [&] { return make("../a.txt", out_id); }, "it goes up a folder (\"..\")"},
        {"made elsewhere", [&] { return make("y.txt", outside_id); }, "outside the folder files are written to"},
        {"written on the search path", [&] { return open("in.txt", first_id, QOR_WRITE_PERM); },
         "outside the folder files are written to"},
        {"read elsewhere", [&] { return open("x.txt", outside_id, QOR_READ_PERM); },
         "outside the folders files are read from"},
        {"looked up elsewhere",
         [&] {
             char name[QOR_MAX_PATH_CHARS];
             std::snprintf(name, sizeof name, "%s", outside_x.c_str());
             return locatefile_extended(name, nullptr, nullptr, nullptr, 0) == 0;
         },
         "outside the folders files are read from"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A new capture for each row, so the errors counted belong to that row.
        test::console_capture console;
        EXPECT_EQ(r.done(), r.refusal == nullptr);
        const std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
        // Must stop on a wrong count, because the check below reads errors[0].
        ASSERT_EQ(errors.size(), r.refusal ? 1u : 0u);
        if (r.refusal) {
            EXPECT_NE(errors[0].find(std::string(" refused: ") + r.refusal), std::string::npos) << errors[0];
        }
    }
    // The listener hears of the one file that was made; reads and refused calls are not reported.
    EXPECT_EQ(heard, std::vector<std::string>{out.file("a.txt")});
    // Null ends the confinement, which brings back the earlier default folder and drops the
    // listener: the file made next is allowed but no longer heard.
    ASSERT_EQ(qor_files_confine(nullptr, nullptr, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(path_getdefault(), before);
    EXPECT_TRUE(make("y.txt", outside_id));
    EXPECT_EQ(heard.size(), 1u);
}

TEST(Preferences, ReadFromTheMapWithFallbacks)
{
    qor_atom a[2];
    atom_setlong(&a[0], 144);
    atom_setsym(&a[1], gensym("avf"));
    qor_symbol *dpi = gensym("export_dpi"), *engine = gensym("videoengine");
    ASSERT_EQ(qor_preferences_set(dpi, 1, &a[0]), QOR_ERR_NONE);
    ASSERT_EQ(qor_preferences_set(engine, 1, &a[1]), QOR_ERR_NONE);
    EXPECT_EQ(preferences_getlong(dpi, 72), 144);
    // The value is a symbol, so the fallback 72 is returned instead of a converted number.
    EXPECT_EQ(preferences_getlong(engine, 72), 72); // not a number
    EXPECT_EQ(preferences_getsym(engine), gensym("avf"));
    EXPECT_EQ(preferences_getsym(dpi), nullptr);
    // A count of 0 removes the preference, and the fallback applies again.
    qor_preferences_set(dpi, 0, nullptr);
    EXPECT_EQ(preferences_getlong(dpi, 72), 72);
    qor_preferences_clear();
    EXPECT_EQ(preferences_getsym(engine), nullptr);
    EXPECT_NE(qor_preferences_set(dpi, -1, a), QOR_ERR_NONE);
}

TEST(Preferences, TheObjectShowsDeclaredPreferencesAsAttributes)
{
    void *prefs = qor_preferences_object();
    ASSERT_NE(prefs, nullptr);
    // Asking again gives the same object, so callers share it.
    EXPECT_EQ(qor_preferences_object(), prefs);
    qor_symbol *engine = gensym("videoengine"), *enumvals = gensym("enumvals");
    // The attribute does not exist until the preference is declared.
    EXPECT_EQ(object_attr_get(prefs, engine), nullptr);
    // The text is split at the blank into two symbols, which gives the count of 2 below.
    ASSERT_EQ(qor_preferences_declare(engine, "enumvals", "avf kinmod"), QOR_ERR_NONE);
    long count = 0;
    qor_atom *atoms = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(prefs, engine, enumvals, &count, &atoms), QOR_ERR_NONE);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(atom_getsym(atoms + 1), gensym("kinmod"));
    // The atoms were allocated for the caller, who has to free them.
    sysmem_freeptr(atoms);
    // The value is the preference's, both ways.
    EXPECT_EQ(object_attr_getsym(prefs, engine), nullptr);
    ASSERT_EQ(object_attr_setsym(prefs, engine, gensym("kinmod")), QOR_ERR_NONE);
    EXPECT_EQ(preferences_getsym(engine), gensym("kinmod"));
    qor_atom qt;
    atom_setsym(&qt, gensym("qt"));
    qor_preferences_set(engine, 1, &qt);
    EXPECT_EQ(object_attr_getsym(prefs, engine), gensym("qt"));
    // Clears the declarations along with the values, so the attribute itself is gone afterwards.
    qor_preferences_clear();
    EXPECT_EQ(object_attr_get(prefs, engine), nullptr);
    EXPECT_NE(object_attr_attr_getvalueof(prefs, engine, enumvals, &count, &atoms), QOR_ERR_NONE);
    EXPECT_EQ(qor_preferences_declare(nullptr, "enumvals", "x"), QOR_ERR_INVALID_PTR);
}

} // namespace
