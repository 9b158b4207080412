/*
 * Collects pass definitions from XML files into one process-wide table and finds them again by
 * name. vxl_gl_pass_build_typelist empties the table and reads the folders; each file that parses
 * is handed to types_add_document, which names its elements through vxl_gl_pass_getfxname. The
 * table points into the documents and the registry owns those, so an element from types_find is
 * valid until types_clear, and a rebuild makes it stale.
 */
#include "gl/materials/pass/pass_types.hpp"

#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"

#include <qor/path.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxl::pass {
namespace {

// map holds pointers into documents, so a document has to stay as long as its types are listed. In
// names just the first count entries are valid.
struct type_registry {
    qor_atom names[VXL_GL_PASS_TYPELIST_MAX];
    long count = 0;
    // Types past the listed ones stay here, selectable by name and by file.
    std::unordered_map<qor_symbol *, vxl_xml_element *> map;
    std::vector<vxl_xml_document *> documents;
    bool overflow_reported = false;
};

type_registry &registry()
{
    static type_registry r;
    return r;
}

void add_type(type_registry &r, vxl_xml_element *pass)
{
    qor_symbol *name = vxl_gl_pass_getfxname(pass);
    // A later definition of the same name replaces the earlier one, so the order in which folders
    // are read decides which wins.
    r.map[name] = pass;
    if (r.count < VXL_GL_PASS_TYPELIST_MAX) {
        atom_setsym(&r.names[r.count++], name);
    } else if (!r.overflow_reported) {
        r.overflow_reported = true;
        vxl_object_post(nullptr, "vxl.gl.pass: more than %d pass types; %s and later ones are not listed",
                        VXL_GL_PASS_TYPELIST_MAX, name->s_name);
    }
}

// Every file directly in the folder that parses becomes a document of types.
void read_folder(short folder)
{
    qor_folder *f = path_openfolder(folder);
    if (!f)
        return;
    char name[QOR_MAX_FILENAME_CHARS];
    qor_fourcc type = 0;
    while (path_foldernextfile(f, &type, name)) {
        if (type == QOR_TYPE_FOLDER)
            continue;
        auto *doc = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
        if (!doc)
            break;
        // On success types_add_document takes over the document and may free it at once, so doc
        // must not be used after that call.
        if (vxl::xml::read_file_in(doc, name, folder) == VXL_ERR_NONE)
            types_add_document(doc);
        else
            vxl_xml_document_free(doc);
    }
    path_closefolder(f);
}

// The path id of the folder's subfolder of that name; 0 when there is none.
short subfolder(short folder, const char *name)
{
    char full[QOR_MAX_PATH_CHARS], file[QOR_MAX_FILENAME_CHARS];
    short id = 0;
    // A nonzero result from either call means failure. A file name left in file means the path is
    // not a folder, so that also gives 0.
    if (path_topathname(folder, name, full) || path_frompathname(full, &id, file) || file[0])
        return 0;
    return id;
}

// The first of the names that is a subfolder; 0 when neither is.
short either_subfolder(short folder, const char *first, const char *second)
{
    const short id = subfolder(folder, first);
    return id ? id : subfolder(folder, second);
}

bool host_is_runtime()
{
    void *app = gensym("qor")->s_thing;
    return app && object_attr_getlong(app, gensym("isruntime")) != 0;
}

} // namespace

void types_add_document(vxl_xml_document *doc)
{
    type_registry &r = registry();
    qor_linklist *passes = vxl_xml_document_getelementsbytagname(doc, gensym("pass"));
    const long n = passes ? vxl_linklist_getsize(passes) : 0;
    for (long i = 0; i < n; ++i)
        add_type(r, static_cast<vxl_xml_element *>(vxl_linklist_getindex(passes, i)));
    if (passes)
        vxl_linklist_chuck(passes);
    if (n > 0)
        r.documents.push_back(doc);
    else
        vxl_xml_document_free(doc);
}

vxl_xml_element *types_find(qor_symbol *name)
{
    const auto &map = registry().map;
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

const qor_atom *types_list(long *count)
{
    *count = registry().count;
    return registry().names;
}

void types_clear()
{
    type_registry &r = registry();
    // Emptied before the documents are freed, because its values point into them. The old names
    // stay in their array, but a count of 0 puts them out of use.
    r.map.clear();
    for (vxl_xml_document *d : r.documents)
        vxl_xml_document_free(d);
    r.documents.clear();
    r.count = 0;
    r.overflow_reported = false;
}

} // namespace vxl::pass

using namespace vxl::pass;

VXL_API void vxl_gl_pass_build_typelist(void)
{
    types_clear();
    // The folder on the search path only shows that passes are installed.
    short found = 0;
    // nameinpath returns nonzero when it finds nothing, so the error needs both names to fail. The
    // types are already cleared by then and the list stays empty.
    if (nameinpath("passes", &found) && nameinpath("vxl-passes", &found)) {
        vxl_object_error(nullptr, "error locating vexil-passes folder");
        return;
    }
    short misc = 0;
    // Read before the packages, so a package type replaces one of the same name from here.
    if (host_is_runtime() && path_sysnameinpath("misc", &misc) == 0)
        if (const short f = either_subfolder(misc, "passes", "vxl-passes"))
            read_folder(f);
    long count = 0;
    short *media = packages_createsubpathlist("media", &count);
    for (long i = 0; i < count; ++i)
        if (const short vexil = subfolder(media[i], "vexil"))
            if (const short f = subfolder(vexil, "passes"))
                read_folder(f);
    sysmem_freeptr(media);
}

qor_symbol *vxl_gl_pass_getfxname(vxl_xml_element *pass)
{
    for (const char *attr : {"name", "fxname"}) {
        qor_symbol *s = vxl_xml_element_getattribute_sym(pass, gensym(attr));
        if (s && s->s_name[0])
            return s;
    }
    const vxl_xml_document *doc = pass ? pass->ownerdocument : nullptr;
    std::string file = doc && doc->filename ? doc->filename->s_name : "";
    if (const size_t slash = file.rfind('/'); slash != std::string::npos)
        file.erase(0, slash + 1);
    // Cut to 255 characters before the extension is looked for. Just the last dot counts:
    // "a/blur.soft.xml" gives "blur.soft". Two unnamed elements in one file get the same name, and
    // the map keeps the later one.
    file.resize(std::min<size_t>(file.size(), 255));
    if (const size_t dot = file.rfind('.'); dot != std::string::npos)
        file.resize(dot);
    return gensym(file.c_str());
}
