// The host's file calls under the library's names.
#include "vexil/file.h"

extern "C" {

// The result is the host's own qor_err, here and in the calls below; vxl_err_from_qor_err turns it
// into a vxl_err.
VXL_API qor_err vxl_file_fsclose(qor_filehandle file)
{
    return sysfile_close(file);
}

VXL_API qor_err vxl_file_fsread(qor_filehandle file, int64_t *count, void *buffer)
{
    return sysfile_read(file, count, buffer);
}

VXL_API qor_err vxl_file_fswrite(qor_filehandle file, int64_t *count, const void *buffer)
{
    return sysfile_write(file, count, buffer);
}

VXL_API qor_err vxl_file_seteof(qor_filehandle file, int64_t size)
{
    // A negative size is raised to zero: -5 asks for an empty file, 10 passes unchanged.
    return sysfile_seteof(file, size < 0 ? 0 : size);
}

VXL_API qor_err vxl_file_geteof(qor_filehandle file, int64_t *size)
{
    return sysfile_geteof(file, size);
}

VXL_API qor_err vxl_file_setfpos(qor_filehandle file, long mode, int64_t offset)
{
    // Unlike the size above, a negative offset reaches the host as given.
    return sysfile_setpos(file, mode, offset);
}

VXL_API qor_err vxl_file_getfpos(qor_filehandle file, int64_t *position)
{
    return sysfile_getpos(file, position);
}

} // extern "C"
