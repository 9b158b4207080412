// Reading and writing documents as files: found on the search path or
// chosen in the file dialogs.
#include "core/boundary.hpp"
#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/symbols.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr qor_fourcc text_type = QOR_FOURCC('T', 'E', 'X', 'T');

// The file name of the message's first atom when it is a symbol: into name,
// at most 511 characters. A longer name is refused rather than cut, since
// the cut name would be another file's. 1 named, 0 none, -1 refused.
int name_argument(long argc, const qor_atom *argv, char (&name)[QOR_MAX_FILENAME_CHARS])
{
    qor_symbol *s = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if (!s)
        return 0;
    if (std::strlen(s->s_name) >= sizeof name)
        return -1;
    std::snprintf(name, sizeof name, "%s", s->s_name);
    return 1;
}

// The whole file, as its bytes: the parser handles line breaks itself, and a
// UTF-16 file holds zero bytes and line-break bytes inside its characters.
bool read_file(qor_filehandle f, std::string &bytes)
{
    int64_t size = 0;
    if (sysfile_geteof(f, &size) != QOR_ERR_NONE || size < 0 || uint64_t(size) > bytes.max_size())
        return false;
    if (!vxl::guarded([&] { bytes.resize(size_t(size)); })) {
        vxl_object_error(nullptr, "vxl_xml_document: could not allocate buffer for reading file");
        return false;
    }
    int64_t count = size;
    return sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 0) == QOR_ERR_NONE &&
           sysfile_read(f, &count, bytes.data()) == QOR_ERR_NONE && count == size;
}

bool write_file(qor_filehandle f, const std::string &text)
{
    int64_t count = int64_t(text.size());
    int64_t at = 0;
    return sysfile_write(f, &count, text.data()) == QOR_ERR_NONE && count == int64_t(text.size()) &&
           sysfile_getpos(f, &at) == QOR_ERR_NONE && sysfile_seteof(f, at) == QOR_ERR_NONE;
}

} // namespace

namespace vxl::xml {

vxl_err read_file_in(vxl_xml_document *x, const char *name, short path)
{
    qor_filehandle f = nullptr;
    if (!is_document(x) || !name || path_opensysfile(name, path, &f, QOR_READ_PERM) || !f)
        return VXL_ERR_GENERIC;
    x->filename = gensym(name);
    x->path = path;
    vxl_xml_node_removeallchildren(&x->node);
    std::string bytes;
    bool read = read_file(f, bytes);
    sysfile_close(f);
    if (!read)
        return VXL_ERR_GENERIC;
    return vxl_xml_document_read_bytes(x, bytes.data(), long(bytes.size()));
}

} // namespace vxl::xml

extern "C" {

VXL_API vxl_err vxl_xml_document_read(vxl_xml_document *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!vxl::xml::is_document(x))
        return VXL_ERR_GENERIC;
    char name[QOR_MAX_FILENAME_CHARS] = {};
    short path = 0;
    qor_fourcc type = 0;
    int named = name_argument(argc, argv, name);
    if (named < 0 || (named ? locatefile_extended(name, &path, &type, nullptr, 0)
                            : open_dialog(name, &path, &type, nullptr, 0)))
        return VXL_ERR_GENERIC;
    return vxl::xml::read_file_in(x, name, path);
}

VXL_API vxl_err vxl_xml_document_write(vxl_xml_document *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!vxl::xml::is_document(x))
        return VXL_ERR_GENERIC;
    char name[QOR_MAX_FILENAME_CHARS] = "untitled.xml";
    short path = 0;
    qor_fourcc type = text_type;
    int named = name_argument(argc, argv, name);
    if (named > 0) {
        path = path_getdefault();
    } else if (named == 0 && saveasdialog_extended(name, &path, &type, &text_type, 1)) {
        return VXL_ERR_NONE; // cancelled
    }
    qor_filehandle f = nullptr;
    if (named < 0 || path_createsysfile(name, path, text_type, &f) || !f) {
        vxl_object_error(nullptr, "vxl_xml_document_write: could not open file %s",
                         named < 0 ? atom_getsym(argv)->s_name : name);
        return VXL_ERR_GENERIC;
    }
    x->filename = gensym(name);
    x->path = path;
    bool written = vxl::guarded(false, [&] {
        std::string text;
        return vxl::xml::document_text(x, text) && write_file(f, text);
    });
    if (sysfile_close(f) != QOR_ERR_NONE)
        written = false;
    if (!written) {
        vxl_object_error(nullptr, "vxl_xml_document_write: could not write file %s", name);
        return VXL_ERR_GENERIC;
    }
    return VXL_ERR_NONE;
}

} // extern "C"
