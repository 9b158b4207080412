// The image files of a material description. The path stem comes from a
// message and names files that are written, so it is taken only as an
// existing folder and a plain base name, and never cut to fit a buffer.
#include "core/boundary.hpp"
#include "vexil/gl.h"
#include "vexil/gl_material_clone.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Checked on the stem as given: the host's split would first resolve a last
// ".." into the folder above.
bool plain_base_name(std::string_view base)
{
    return !base.empty() && base.size() <= VXL_GL_MATERIAL_STEM_MAX && base != "." && base != ".." &&
           std::none_of(base.begin(), base.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

bool file_name(std::string_view stem, const char *image, char *name)
{
    const size_t slash = stem.rfind('/');
    if (!image || stem.size() >= QOR_MAX_PATH_CHARS || slash == std::string_view::npos ||
        !plain_base_name(stem.substr(slash + 1)))
        return false;
    short folder = 0;
    char base[QOR_MAX_FILENAME_CHARS];
    if (path_frompotentialpathname(std::string(stem).c_str(), &folder, base) != 0)
        return false;
    const std::string file = std::string(base) + "." + image + ".png";
    return file.size() < QOR_MAX_FILENAME_CHARS && path_topotentialname(folder, file.c_str(), name, 0) == 0;
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_gl_material_description_file(void *material, qor_symbol *stem, const char *image, char *name)
{
    if (!name)
        return VXL_ERR_INVALID_PTR;
    const char *text = stem ? stem->s_name : "";
    const bool made = vxl::guarded(false, [&] { return file_name(text, image, name); });
    if (made)
        return VXL_ERR_NONE;
    vxl_gl_object_error(material, "vxl.gl.material: invalid description path %s", text);
    return VXL_ERR_GENERIC;
}

} // extern "C"
