// The C boundary: an allocation that fails inside an exported function comes
// back as that function's error answer, never as an exception.
#include "support/failing_allocation.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Longer than any text a string keeps without allocating.
const std::string long_text(64, 'x');

// Sets up the objects and the symbol first, while allocation still works, so that the failure
// falls inside the function under test. Each row then wraps one exported call, and the loop
// compares its answer under a failing allocation with the expected one.
TEST(Boundary, AnAllocationFailureInsideAnExportedFunctionIsItsErrorAnswer)
{
    initialize();
    qor_class *c = vxl_class_new("boundary_test_class", nullptr, nullptr, sizeof(qor_object), 0);
    void *o = vxl_object_alloc(c);
    qor_symbol *long_name = gensym(long_text.c_str());
    auto *doc = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
    vxl_xml_text *text = vxl_xml_document_createtextnode(doc, long_text.c_str());
    ASSERT_TRUE(o && doc && text);
    vxl_xml_node_appendchild(&doc->node, &text->node);
    vxl_xml_node_setnodevalasstring(&doc->node, long_text.c_str());

    // The functions report failure in their own ways, so each call is widened to intptr_t for a
    // common comparison: an error code for most, a count of 0 for the array read, and -1 for the
    // encoder.
    struct row {
        const char *what;
        std::function<intptr_t()> call;
        intptr_t answer;
    } rows[] = {
        {"vxl_class_method_addargsafe",
         [&] { return vxl_class_method_addargsafe(c, long_text.c_str(), "param"); }, VXL_ERR_OUT_OF_MEM},
        {"vxl_xml_node_getnodevalasstring",
         [&] {
             long length = 0;
             char *s = nullptr;
             return vxl_xml_node_getnodevalasstring(&doc->node, &length, &s);
         },
         VXL_ERR_OUT_OF_MEM},
        {"vxl_xml_charnode_insertdata", [&] { return vxl_xml_charnode_insertdata(text, 2, long_text.c_str()); },
         VXL_ERR_OUT_OF_MEM},
        {"vxl_xml_document_write_buffer",
         [&] {
             long length = 0;
             char *s = nullptr;
             return vxl_xml_document_write_buffer(doc, &length, &s);
         },
         VXL_ERR_OUT_OF_MEM},
        {"vxl_attr_getlong_array",
         [&] {
             long values[2] = {};
             return intptr_t(vxl_attr_getlong_array(o, long_name, 2, values));
         },
         0},
        {"vxl_urlencode",
         [&] {
             // 256 bytes would hold the 64 characters even at three bytes each, so the -1 does not
             // come from a lack of room.
             char out[256];
             return intptr_t(vxl_urlencode(long_text.c_str(), out, sizeof out));
         },
         -1},
    };
    for (row &r : rows)
        EXPECT_EQ(test::first_allocation_failing(r.call), r.answer) << r.what;
    EXPECT_EQ(text->data, long_text); // a failed edit leaves the text as it was
    // The text node was appended to the document, so it is not freed separately, and its data has
    // to be checked before this.
    vxl_object_free(doc);
    vxl_object_free(o);
}

} // namespace
