// The host's text editor: what it keeps of its title, text and state.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Changes an editor by messages and reads it back through qor_editor_get, which fills a state
// struct or refuses the pointer. state_of wraps that call and fails the test if a live editor does
// not answer. A state is a snapshot, so tests fetch a new one after sending messages.
qor_editor_state state_of(void *e)
{
    qor_editor_state s{};
    EXPECT_EQ(qor_editor_get(e, &s), QOR_ERR_NONE);
    return s;
}

TEST(Editor, KeepsItsOwnerTitleTextAndFlags)
{
    // Any address will do as owner here: the test only checks that the editor gives the same
    // pointer back.
    int owner = 0;
    void *e = object_new(gensym("nobox"), gensym("jed"), &owner);
    ASSERT_NE(e, nullptr);
    qor_editor_state s = state_of(e);
    EXPECT_EQ(s.owner, &owner);
    EXPECT_STREQ(s.title->s_name, "");
    EXPECT_STREQ(s.text, "");
    EXPECT_EQ(s.visible + s.dirty, 0);

    object_method(e, gensym("title"), gensym("vxl.material.lambert.blinn"));
    std::string text = "<vexilshader />";
    object_method(e, gensym("settext"), const_cast<char *>(text.c_str()));
    text[1] = 'X'; // a copy is kept
    s = state_of(e);
    EXPECT_STREQ(s.title->s_name, "vxl.material.lambert.blinn");
    EXPECT_STREQ(s.text, "<vexilshader />");
    EXPECT_EQ(s.dirty, 1) << "a new text is unsaved";
    object_method(e, gensym("visible"), reinterpret_cast<void *>(1));
    object_method(e, gensym("dirty"), reinterpret_cast<void *>(0));
    s = state_of(e);
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.dirty, 0);

    // A text that cannot be copied leaves the one shown.
    qor_sysmem_failnext(1);
    object_method(e, gensym("settext"), const_cast<char *>("lost"));
    // Switches the forced failure off, so it cannot hit a later allocation.
    qor_sysmem_failnext(0);
    EXPECT_STREQ(state_of(e).text, "<vexilshader />");
    object_free(e);
}

TEST(Editor, OnlyALiveEditorAnswers)
{
    qor_editor_state s{};
    EXPECT_EQ(qor_editor_get(nullptr, &s), QOR_ERR_INVALID_PTR);
    qor_linklist *other = linklist_new();
    // A live object of another class is refused just like null or a freed editor.
    EXPECT_EQ(qor_editor_get(other, &s), QOR_ERR_INVALID_PTR);
    object_free(other);
    void *e = object_new(gensym("nobox"), gensym("jed"), nullptr);
    object_free(e);
    EXPECT_EQ(qor_editor_get(e, &s), QOR_ERR_INVALID_PTR);
}

} // namespace
