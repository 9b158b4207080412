// The library's file wrappers over the host's open files.
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

namespace {

// Takes one file through write, seek, read, cut and close, where each step relies on the position
// and size left by the one before.
TEST(FileWrappers, ReadWriteSeekAndCut)
{
    test::temp_folder folder;
    short path = qor_searchpath_add(folder.path().c_str());
    qor_filehandle f = nullptr;
    ASSERT_EQ(path_createsysfile("w.bin", path, 0, &f), 0);
    int64_t n = 6, pos = 0, size = 0;
    EXPECT_EQ(vxl_file_fswrite(f, &n, "abcdef"), QOR_ERR_NONE);
    EXPECT_EQ(vxl_file_setfpos(f, QOR_SYSFILE_FROMSTART, 1), QOR_ERR_NONE);
    char buf[8] = {};
    // Three bytes from position 1 are "bcd", which leaves the position at 4.
    n = 3;
    EXPECT_EQ(vxl_file_fsread(f, &n, buf), QOR_ERR_NONE);
    EXPECT_STREQ(buf, "bcd");
    EXPECT_EQ(vxl_file_getfpos(f, &pos), QOR_ERR_NONE);
    EXPECT_EQ(pos, 4);
    n = 5;
    EXPECT_EQ(vxl_file_fsread(f, &n, buf), QOR_ERR_EOF); // the host's number, passed on
    // Five bytes were asked for at position 4 of 6; n comes back as the 2 that were read, along
    // with the end-of-file error.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(vxl_file_seteof(f, 2), QOR_ERR_NONE);
    EXPECT_EQ(vxl_file_geteof(f, &size), QOR_ERR_NONE);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(vxl_file_seteof(f, -1), QOR_ERR_NONE); // taken as 0
    EXPECT_EQ(vxl_file_geteof(f, &size), QOR_ERR_NONE);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(vxl_file_fsclose(f), QOR_ERR_NONE);
    EXPECT_EQ(vxl_file_fsclose(nullptr), QOR_ERR_INVALID_PTR);
    qor_searchpath_remove(folder.path().c_str());
}

} // namespace
