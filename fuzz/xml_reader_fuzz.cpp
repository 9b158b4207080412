// Arbitrary bytes into the XML reader. Whatever the reader accepts must
// write out, in its own encoding, as text that reads back, and that text
// must write out again byte for byte.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string written(vxl_xml_document *d)
{
    long n = 0;
    char *text = nullptr;
    if (vxl_xml_document_write_buffer(d, &n, &text) != VXL_ERR_NONE)
        std::abort();
    std::string s(text, size_t(n));
    sysmem_freeptr(text);
    return s;
}

vxl_xml_document *new_document()
{
    auto *d = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
    if (!d)
        std::abort();
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::start_quiet_library();
    if (size > 1 << 20)
        return 0;
    vxl_xml_document *doc = new_document();
    bool read = vxl_xml_document_read_bytes(doc, reinterpret_cast<const char *>(data), long(size)) == VXL_ERR_NONE;
    vxl_xml_document_print(doc);
    if (read) {
        std::string first = written(doc);
        vxl_xml_document *again = new_document();
        if (vxl_xml_document_read_bytes(again, first.data(), long(first.size())) != VXL_ERR_NONE)
            std::abort();
        if (written(again) != first)
            std::abort();
        vxl_object_free(again);
    }
    vxl_object_free(doc);
    return 0;
}
