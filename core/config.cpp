// The configuration file: host message text found on the search path.
#include "vexil/kernel.h"

#include <cstdio>

extern "C" {

VXL_API void vxl_load_config(void)
{
    char name[QOR_MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", "vexil-config.txt");
    short path = 0;
    qor_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return;
    void *text = binbuf_new();
    if (!text)
        return;
    // Each message goes to the object bound to its first word: "vexil" and
    // "vxl" name the settings kernel.
    if (binbuf_read(text, name, path, 0) == QOR_ERR_NONE)
        binbuf_eval(text);
    object_free(text);
}

} // extern "C"
