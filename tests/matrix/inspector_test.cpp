// Inspector metadata of the matrix, the operator object and the named matrix
// wrapper, as the host's inspector reads it back.
#include "support/inspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using test::inspector_meta;

// Each row is one lookup of class, attribute and metadata key, compared as an exact string, so a
// changed label, a reordered type list or a lost style fails on the row that names it.
TEST(Inspector, MetadataOfTheMatrixClasses)
{
    const struct {
        const char *cls, *attr, *name, *want;
    } rows[] = {
        {"vxl_matrix", "type", "label", "Type"},
        {"vxl_matrix", "type", "style", "enum"},
        {"vxl_matrix", "type", "enumvals", "char long float32 float64"},
        {"vxl_matrix", "dim", "label", "Dim"},
        {"vxl_matrix", "planecount", "label", "Planecount"},
        {"vxl_matrix", "dimstride", "label", ""},
        {"vxl_op", "op", "label", "Op"},
        {"vxl_op", "op", "style", "enum"},
        {"vxl_matrix_wrapper", "name", "label", "Title"},
        {"vxl_matrix_wrapper", "planemap", "label", "Planemap"},
        {"vxl_matrix_wrapper", "dstdimend", "label", "Dstdimend"},
        {"vxl_matrix_wrapper", "adapt", "label", "Adapt"},
        {"vxl_matrix_wrapper", "usedstdim", "label", "Usedstdim"},
        {"vxl_matrix_wrapper", "type", "style", "enum"},
        {"vxl_matrix_wrapper", "type", "enumvals", "char long float32 float64"},
        {"vxl_matrix_wrapper", "type", "label", ""}, // a forwarded attribute of its own
    };
    for (auto &r : rows)
        EXPECT_EQ(inspector_meta(r.cls, r.attr, r.name), r.want) << r.cls << " " << r.attr << " " << r.name;
    // The operator list is one long string, so only its start, a stretch in the middle and its end
    // are spelled out. The spaces at both ends of the searched stretch make it match whole words
    // only.
    const std::string ops = inspector_meta("vxl_op", "op", "enumvals");
    EXPECT_EQ(ops.substr(0, 22), "* / + sub !/ !- +m -m ");
    EXPECT_NE(ops.find(" >=p <=p ==p !=p sin "), std::string::npos);
    EXPECT_EQ(ops.substr(ops.size() - 27), "sqrt ceil floor round trunc");
    // Single spaces separate the words, so 65 spaces mean 66 operators.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), ' ') + 1, 66); // one word per operator
}

} // namespace
