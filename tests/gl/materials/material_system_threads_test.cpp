// Definition files read on one thread while another thread generates shader
// descriptions from the same tables and Lua state: every description is
// whole and written from one of the codes the light's definition had.
#include "material_system_fixture.hpp"

#include <atomic>
#include <string>
#include <thread>

namespace {

using test::definition;
using test::element;
using test::O;
using test::S;

// Adds nothing to the fixture; the suite has a name of its own, and the helpers used below come
// from the base class.
class MaterialSystemThreads : public test::material_system_test {};

TEST_F(MaterialSystemThreads, ReadsFilesWhileAnotherThreadGenerates)
{
    light("threads_ctx", "threads_lamp");
    // The codes differ only in the factor, so the factor in a generated text tells which reading
    // it came from.
    const std::string codes[] = {
        "void main() { illuminate { vxl_Light.diffuse = vxl_Light.diffuse * 0.25; } }",
        "void main() { illuminate { vxl_Light.diffuse = vxl_Light.diffuse * 0.75; } }",
    };
    // Read before the thread starts, so the light has a code from the first generate on.
    read("lamp.xml", definition(element("light", "threads_lamp", codes[0])));
    std::atomic<bool> done{false};
    std::atomic<long> generated{0}, wrong{0};
    std::thread build([&] {
        void *text = text_object("");
        // The second condition keeps the loop going until one description was generated, even if
        // the files are all read before this thread first runs.
        while (!done.load() || generated.load() == 0) {
            if (call("generate", {O(sys), S("threads_ctx")}, text) != VXL_ERR_NONE) {
                ++wrong;
                continue;
            }
            // Copied into a string of its own, since the next round hands the same text object to
            // generate again.
            const std::string out = static_cast<const char *>(object_method(text, gensym("getptr")));
            const bool quarter = out.find("gl_LightSource[0].diffuse * 0.25;") != std::string::npos;
            const bool three_quarters = out.find("gl_LightSource[0].diffuse * 0.75;") != std::string::npos;
            // Equal flags mean that neither factor or both were found; a missing end tag means the
            // text was cut short.
            if (quarter == three_quarters || out.find("</vexilshader>") == std::string::npos)
                ++wrong;
            ++generated;
        }
        object_free(text);
    });
    for (int i = 0; i < 60; ++i) {
        // Even rounds write 0.25 and odd ones 0.75, so from the second round on each reading
        // replaces the code with the other one.
        read("lamp.xml", definition(element("light", "threads_lamp", codes[i % 2]) +
                                    "<param name=\"gain\" type=\"float\" default=\"1\"/>"));
        read("other.xml", definition(element("material", "threads_material", codes[i % 2])));
    }
    done = true;
    // The thread uses this function's locals by reference, so it must end before they do and
    // before the counters are judged.
    build.join();
    EXPECT_GT(generated.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

} // namespace
