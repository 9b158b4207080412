// Internal links between the host runtime's parts (queue, clocks, files).
#pragma once

#include "qor/qor.h"

#include <string>
#include <vector>

namespace qor {

// Disarms the clocks of an object being freed; waits for one that is running
// on the scheduler thread unless called there.
void clocks_object_freed(void *o);

// An open file over a descriptor it now owns; null (and closed) on failure.
qor_filehandle sysfile_wrap(int fd);

// The folder of a path id; false for an unknown id.
bool path_folder(short path, std::string &folder);
// The path id of a folder (made on first use).
short path_of_folder(const std::string &folder);
// The file type of a path by its extension ('fold' for a folder, 0 unknown).
uint32_t file_type_of(const std::string &path);
// The folders of the search path, in order.
std::vector<std::string> search_folders();

// Whether a file may be opened by its full name while files are confined
// (confine.cpp); a refused one is said on the console.
bool file_allowed(const std::string &full, bool writing);
// Tells the confinement's listener of a file written.
void file_written(const std::string &full);

} // namespace qor
