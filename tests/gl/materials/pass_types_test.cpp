// Pass types: the name a "pass" element defines.
#include "vexil/gl_pass.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The type name of the first "pass" element of text read as the file named so.
std::string first_pass_name(const char *file, const char *text)
{
    auto *doc = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
    EXPECT_EQ(vxl_xml_document_read_buffer(doc, text), VXL_ERR_NONE) << text;
    EXPECT_EQ(object_attr_setsym(doc, gensym("filename"), gensym(file)), QOR_ERR_NONE);
    qor_linklist *passes = vxl_xml_document_getelementsbytagname(doc, gensym("pass"));
    std::string name = "(no pass element)";
    if (passes && vxl_linklist_getsize(passes) > 0)
        name = vxl_gl_pass_getfxname(static_cast<vxl_xml_element *>(vxl_linklist_getindex(passes, 0)))->s_name;
    if (passes)
        vxl_linklist_chuck(passes);
    vxl_object_free(doc);
    return name;
}

TEST(PassTypes, APassIsNamedByNameThenFxnameThenItsFileWithoutExtension)
{
    initialize();
    const struct {
        const char *file, *text, *name;
    } rows[] = {
        {"bloom.xml", "<pass name=\"glow\" fxname=\"other\"/>", "glow"},
        {"bloom.xml", "<pass name=\"\" fxname=\"other\"/>", "other"},
        {"bloom.xml", "<pass/>", "bloom"},
        {"bloom.xml", "<pass name=\"\" fxname=\"\"/>", "bloom"},
        {"soft.blur.xml", "<pass/>", "soft.blur"},
        {"plain", "<pass/>", "plain"},
        {"folder/bloom.xml", "<pass/>", "bloom"},
        {"bloom.xml", "<passes><group><pass/></group></passes>", "bloom"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(first_pass_name(r.file, r.text), r.name) << r.file << " " << r.text;
}

} // namespace
