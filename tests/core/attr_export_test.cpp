// "exportattrs" and "importattrs": an object's user attributes to an XML file and back.
#include "core/attr_export.hpp"
#include "support/console_capture.hpp"
#include "vexil/attr.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Exports an object's user attributes to XML and imports them again, using a small class whose
// attributes map onto the fields below. The suite setup builds and registers that class once, and
// each test then gets its own temporary folder, set as the default path so that bare file names
// resolve there. Tests make objects by class name, send them "exportattrs" or "importattrs", and
// compare fields, file bytes and console errors. Two attributes are closed to users in one
// direction each, which shows what an export leaves out and what an import refuses.
struct subject {
    qor_object ob;
    long dim[2];
    long planecount;
    qor_symbol *type;
    long locked;   // users may read it, not write it
    long hidden;   // users may write it, not read it
    long settings; // calls of the recording setter
    long last_count;
};

qor_class *subject_class = nullptr;

// The export test expects these starting values in its XML. The 9 in locked would be lost if an
// import wrote the 1 it is offered. settings is not set here although a test expects it to be 0,
// so the allocation has to hand out zeroed fields.
void *subject_new()
{
    auto *x = static_cast<subject *>(vxl_object_alloc(subject_class));
    if (x) {
        x->dim[0] = 320;
        x->dim[1] = 240;
        x->planecount = 4;
        x->type = gensym("char");
        x->locked = 9;
    }
    return x;
}

// Records each write of "hidden".
vxl_err record(subject *x, void *, long count, qor_atom *atoms)
{
    // Counted before the count is looked at, so even an empty write shows up, and settings staying
    // 0 means the setter was not reached.
    ++x->settings;
    x->last_count = count;
    // An empty write carries no atom to read, so hidden then keeps its value.
    if (count > 0)
        x->hidden = long(vxl_atom_getlong(atoms));
    return VXL_ERR_NONE;
}

// Flags and offset travel as pointers because vxl_object_new takes untyped arguments. A null
// setter leaves the write to the attribute itself, which stores straight into the field at the
// offset.
void *offset_attr(const char *name, qor_symbol *type, long flags, qor_method set, size_t offset)
{
    return vxl_object_new(gensym("vxl_attr_offset"), const_cast<char *>(name), type,
                          reinterpret_cast<void *>(flags), nullptr, set, reinterpret_cast<void *>(offset));
}

class AttrExport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        // Leaves early when an earlier run in the same process has built the class, or when the
        // attribute classes do not exist. In the second case subject_class stays null, and SetUp
        // skips on that.
        if (subject_class || !vxl_class_findbyname(gensym("vxl_attr_offset")))
            return;
        subject_class = vxl_class_new("attr_export_subject", QOR_METHOD(subject_new), nullptr, sizeof(subject), 0);
        // Added as type, planecount, dim, while the export test expects dim, planecount, type, so
        // the order of adding is not the order in the file.
        vxl_class_addattr(subject_class, offset_attr("type", _vxl_sym_symbol, 0, nullptr, offsetof(subject, type)));
        vxl_class_addattr(subject_class, offset_attr("planecount", _vxl_sym_long, 0, nullptr,
                                                     offsetof(subject, planecount)));
        // The 2 is the array size. The last null before the field offset is the offset of a count
        // field, here none, so both elements are read each time.
        vxl_class_addattr(subject_class, vxl_object_new(gensym("vxl_attr_offset_array"), const_cast<char *>("dim"),
                                                        _vxl_sym_long, reinterpret_cast<void *>(2), nullptr,
                                                        nullptr, nullptr, nullptr,
                                                        reinterpret_cast<void *>(offsetof(subject, dim))));
        vxl_class_addattr(subject_class, offset_attr("locked", _vxl_sym_long, QOR_ATTR_SET_OPAQUE_USER, nullptr,
                                                     offsetof(subject, locked)));
        vxl_class_addattr(subject_class, offset_attr("hidden", _vxl_sym_long, QOR_ATTR_GET_OPAQUE_USER,
                                                     QOR_METHOD(record), offsetof(subject, hidden)));
        // Needed before make(), which finds the class by name.
        vxl_class_register(subject_class);
    }

    void SetUp() override
    {
        if (!subject_class)
            GTEST_SKIP() << "the attribute classes are not registered";
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/vexil-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = qor_searchpath_add(folder.c_str());
        // Read before the next line overwrites it, so that TearDown can put it back.
        previous_default = path_getdefault();
        path_setdefault(path);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when there is no folder or path to undo.
        if (!subject_class)
            return;
        // The default moves off the folder before the folder leaves the search path and is
        // deleted.
        path_setdefault(previous_default);
        qor_searchpath_remove(folder.c_str());
        std::filesystem::remove_all(folder);
    }

    static subject *make() { return static_cast<subject *>(vxl_object_new(gensym("attr_export_subject"))); }

    // Sends a message with a single symbol argument, the file name, as a count of 1 and the atom's
    // address. The pointer-sized result is narrowed back to an error code.
    static vxl_err send(void *o, const char *message, const char *file)
    {
        qor_atom a;
        vxl_atom_setsym(&a, gensym(file));
        return reinterpret_cast<vxl_err>(vxl_object_method(o, gensym(message), reinterpret_cast<void *>(1), &a));
    }

    // Binary mode keeps the bytes as written for an exact comparison. A file that cannot be opened
    // gives an empty string.
    std::string contents(const char *name)
    {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void put(const char *name, const std::string &text) { std::ofstream(folder + "/" + name) << text; }

    std::string folder;
    short path = 0, previous_default = 0;
    test::console_capture console;
};

TEST_F(AttrExport, ExportsUserAttributesInSortedOrderAndImportsThem)
{
    subject *a = make();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(send(a, "exportattrs", "a.xml"), VXL_ERR_NONE);
    // The class name appears with dots where the registered name has underscores. locked and
    // hidden are absent, as users lack one direction of access to each.
    EXPECT_EQ(contents("a.xml"), "<oznobject class=\"attr.export.subject\">\n"
                                 "\t<attribute name=\"dim\" value=\"320 240\" />\n"
                                 "\t<attribute name=\"planecount\" value=\"4\" />\n"
                                 "\t<attribute name=\"type\" value=\"char\" />\n"
                                 "</oznobject>\n");

    subject *b = make();
    // The values exported from a are overwritten with different ones first, so the matches below
    // can only come from the import.
    b->dim[0] = b->dim[1] = 1;
    b->planecount = 1;
    b->type = gensym("float32");
    EXPECT_EQ(send(b, "importattrs", "a.xml"), VXL_ERR_NONE);
    EXPECT_EQ(b->dim[0], 320);
    EXPECT_EQ(b->dim[1], 240);
    EXPECT_EQ(b->planecount, 4);
    EXPECT_EQ(b->type, gensym("char"));
    EXPECT_TRUE(console.lines.empty());
    vxl_object_free(a);
    vxl_object_free(b);
}

TEST_F(AttrExport, ImportSetsOnlyWhatUsersMaySet)
{
    // planecount comes last, so its 3 arriving shows that the refused, valueless and unknown
    // entries before it are passed over without ending the import.
    put("hand.xml", "<oznobject class=\"other.class\">\n"
                    "\t<attribute name=\"locked\" value=\"1\" />\n"
                    "\t<attribute name=\"hidden\" />\n"
                    "\t<attribute name=\"missing\" value=\"2\" />\n"
                    "\t<attribute name=\"planecount\" value=\"3\" />\n"
                    "</oznobject>\n");
    subject *x = make();
    EXPECT_EQ(send(x, "importattrs", "hand.xml"), VXL_ERR_NONE);
    EXPECT_EQ(x->locked, 9);     // not settable by users
    EXPECT_EQ(x->settings, 0);   // not readable by users, so never exported either
    EXPECT_EQ(x->planecount, 3); // the root's class is not checked
    vxl_object_free(x);
}

TEST_F(AttrExport, ImportOfAMissingFileIsReported)
{
    subject *x = make();
    // A file that cannot be read still answers VXL_ERR_NONE. The failure shows in the console
    // error and in the object keeping its planecount of 4.
    EXPECT_EQ(send(x, "importattrs", "nothing-here.xml"), VXL_ERR_NONE);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              std::vector<std::string>{"vxl_object_importattrs: error reading import file"});
    EXPECT_EQ(x->planecount, 4);
    EXPECT_EQ(vxl_object_exportattrs(nullptr, nullptr, 0, nullptr), VXL_ERR_INVALID_PTR);
    vxl_object_free(x);
}

} // namespace
