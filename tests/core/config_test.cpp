// The configuration file "vexil-config.txt", evaluated from the search path.
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

namespace {

struct Config : ::testing::Test {
    test::temp_folder folder;
    int64_t threads = 0, thresh = 0, java = 0;
    void SetUp() override
    {
        initialize();
        threads = _vxl_parallelthreads;
        thresh = _vxl_parallelthresh;
        java = _vxl_javaload;
    }
    void TearDown() override
    {
        qor_searchpath_remove(folder.path().c_str());
        vxl_parallel_setthreadcount(long(threads));
        _vxl_parallelthresh = thresh;
        _vxl_javaload = java;
    }
};

TEST_F(Config, TheFileSetsThreadsAndSwitchesJava)
{
    folder.write("vexil-config.txt", "vexil parallelthreads 4;\r\nnobody here 1;\nvxl java 1;\n"
                                     "vxl parallelthreshold 0;\n");
    qor_searchpath_add(folder.path().c_str());
    test::console_capture console;
    vxl_load_config();
    EXPECT_EQ(_vxl_parallelthreads, 4);
    EXPECT_EQ(_vxl_javaload, 1);
    EXPECT_EQ(_vxl_parallelthresh, 1); // clamped as a message would be
    // A line for no receiver is reported and the rest still read.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"nobody: no such object"});
}

TEST_F(Config, AMissingOrUnreadableFileLeavesTheSettings)
{
    test::console_capture console;
    vxl_load_config(); // nothing on the search path
    std::filesystem::create_directory(folder.file("vexil-config.txt")); // a folder is not the file
    qor_searchpath_add(folder.path().c_str());
    vxl_load_config();
    EXPECT_EQ(_vxl_parallelthreads, threads);
    EXPECT_EQ(_vxl_parallelthresh, thresh);
    EXPECT_EQ(_vxl_javaload, java);
    EXPECT_TRUE(console.lines.empty());
}

} // namespace
