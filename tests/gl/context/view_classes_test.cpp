// What the set-ups of the context view, GL window and GL information classes
// give each class: its messages in the order they were added, with their
// type codes, and its attributes in order, with type, size, access flags and
// the words the inspector shows.
#include "support/inspector.hpp"
#include "vexil/gl_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Looks a class up by name after starting the library, for helpers that turn its message and
// attribute tables into lines of text. The tests compare those lines with written-out lists, so an
// entry that is missing, moved or given other flags shows as a difference. The context view and
// the information class are compared whole. The window is compared only as far as its own entries,
// because those of its view follow them.
qor_class *class_named(const char *name)
{
    initialize();
    return class_findbyname(gensym("vexil"), gensym(name));
}

// "name" for a private message, "name/type" for any other.
std::vector<std::string> messages_of(const char *cls)
{
    long n = 0;
    qor_messentry **list = class_messlist(class_named(cls), &n);
    std::vector<std::string> out;
    // A class with three entries or fewer gives an empty list.
    for (long i = 3; i < n; ++i) { // after "class_vexil", "importattrs" and "exportattrs"
        std::ostringstream m;
        m << list[i]->m_sym->s_name;
        // Just the first type code is printed, as a number: front with code 8 becomes "front/8",
        // and the types of further arguments do not show.
        if (list[i]->m_type[0] != QOR_A_CANT)
            m << "/" << int(list[i]->m_type[0]);
        out.push_back(m.str());
    }
    return out;
}

// Whether the inspector shows the attribute among the basic ones: "basic" 1.
bool is_basic(qor_class *c, qor_symbol *attr)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    // The call starts with a null atoms pointer and allocates the memory itself, which is why it
    // is freed below. A failure to read the word counts as not basic.
    if (class_attr_attr_getvalueof(c, attr, gensym("basic"), &count, &atoms) != QOR_ERR_NONE)
        return false;
    // Worked out before the free, since the atoms cannot be read after it.
    const bool basic = count == 1 && atoms[0].a_type == QOR_A_LONG && atom_getlong(atoms) == 1;
    sysmem_freeptr(atoms);
    return basic;
}

// "name type[size] @flags" and each inspector word there is: "label=...",
// "style=...", "basic".
std::vector<std::string> attrs_of(const char *cls)
{
    qor_class *c = class_named(cls);
    long n = 0;
    qor_symbol **names = nullptr;
    std::vector<std::string> out;
    // The keys come back in the order the attributes were added, which the expected lists rely on.
    // The array is the caller's to free, the symbols in it are not.
    if (hashtab_getkeys(static_cast<qor_hashtab *>(class_attr_table(c)), &n, &names) != QOR_ERR_NONE)
        return out;
    for (long i = 0; i < n; ++i) {
        auto *a = static_cast<vxl_attr *>(vxl_class_attr_get(c, names[i]));
        std::ostringstream line;
        line << a->name->s_name << " " << a->type->s_name;
        // The class is tested before the cast because the size member belongs to the array kind of
        // attribute; pos then prints as "pos long[2]".
        if (object_classname(a) == _vxl_sym_vxl_attr_offset_array)
            line << "[" << reinterpret_cast<vxl_attr_offset_array *>(a)->size << "]";
        // std::hex stays in force for the rest of the stream, so the size has to be written before
        // the flags: after them a size of 16 would read as [10].
        line << " @" << std::hex << a->flags;
        // A word with no text is left out, so canrebuild prints as just "canrebuild long
        // @8040300".
        for (const char *word : {"label", "style"})
            if (std::string v = test::inspector_meta(cls, a->name->s_name, word); !v.empty())
                line << " " << word << "=" << v;
        if (is_basic(c, a->name))
            line << " basic";
        out.push_back(line.str());
    }
    sysmem_freeptr(names);
    return out;
}

using lines = std::vector<std::string>;

TEST(ViewClasses, TheContextViewsMessagesAndAttributes)
{
    const lines messages{"rebuild", "destroy", "update", "reshape", "attach", "set_frame", "get_frame",
                         "handle_key", "get_key_info", "handle_mouse", "handle_mousewheel", "get_mouse_info",
                         "get_mousewheel_info", "getcontext", "gettarget", "make_current", "swap", "is_visible",
                         "is_valid", "describe", "calcpickray", "copytocache", "copyfromcache", "notify", "register"};
    EXPECT_EQ(messages_of("vxl_gl_context_view"), messages);
    // In this list the attributes with flags 8040300 have no inspector words, while those with
    // 8040000 each have a label.
    const lines attrs{
        "canrebuild long @8040300",
        "doublebuffer long @8040000 label=Double Buffer style=onoff",
        "fsaa long @8040000 label=FSAA style=onoff basic",
        "depthbuffer long @8040000 label=Depth Buffer style=onoff",
        "stereo long @8040000 label=Stereo style=onoff",
        "sync long @8040000 label=Sync style=onoff basic",
        "shared long @8040000 label=Shared style=onoff",
        "idlemouse long @8040000 label=Idlemouse style=onoff",
        "mousewheel long @8040000 label=Mousewheel style=onoff",
        "name symbol @8040000 label=Name basic",
        "ownerreshape long @8040300",
        "freeing long @8040300",
        "shared_context symbol @8040300",
        "scalefactor float32 @8040300",
        "allow_hi_res long @8040300",
    };
    EXPECT_EQ(attrs_of("vxl_gl_context_view"), attrs);
}

TEST(ViewClasses, TheGlWindowsMessagesAndAttributesBeforeThoseOfItsView)
{
    const lines own_messages{"update", "notify", "getnative_drawable", "getnative_window", "getrect", "getfsrect",
                             "vxl_matrix", "front/8", "key", "keyup", "mousemove", "mouseenter", "mousedown",
                             "mouseleave", "mousedrag", "mouseup", "mousewheel", "recreate"};
    const lines messages = messages_of("vxl_gl_window");
    // An assertion that stops the test, because the iterators below would run past the end of a
    // shorter list.
    ASSERT_GE(messages.size(), own_messages.size());
    // With 18 messages of its own, the first 18 lines are compared and the rest is ignored, so a
    // message added behind them goes unnoticed here.
    EXPECT_EQ(lines(messages.begin(), messages.begin() + long(own_messages.size())), own_messages);
    // Some of these names are in the view's list as well, and the two need not agree: fsaa is
    // basic there but not here.
    const lines own_attrs{
        "border long @8040000 label=Border style=onoff basic",
        "grow long @8040000 label=Grow style=onoff",
        "fsmenubar long @8040000 label=Fullscreen Menubar style=onoff basic",
        "fullscreen long @8040000 label=Fullscreen style=onoff basic",
        "visible long @8040000 label=Visible style=onoff",
        "floating long @8040000 label=Floating style=onoff basic",
        "noaccel long @8040000 label=Noaccel style=onoff",
        "title symbol @8040000 label=Title basic",
        "pickray long @8040000 label=Pickray style=onoff",
        "pos long[2] @8040000 label=Pos basic",
        "size long[2] @8040000 label=Size basic",
        "rect long[4] @8040000 label=Rect",
        "doublebuffer long @8040000 label=Double Buffer style=onoff",
        "fsaa long @8040000 label=FSAA style=onoff",
        "depthbuffer long @8040000 label=Depth Buffer style=onoff",
        "stereo long @8040000 label=Stereo style=onoff",
        "sync long @8040000 label=Sync style=onoff basic",
        "shared long @8040000 label=Shared style=onoff",
        "allow_hi_res long @8040300",
    };
    const lines attrs = attrs_of("vxl_gl_window");
    ASSERT_GE(attrs.size(), own_attrs.size());
    EXPECT_EQ(lines(attrs.begin(), attrs.begin() + long(own_attrs.size())), own_attrs);
}

TEST(ViewClasses, TheGlInformationsMessagesAndReadOnlyAttributes)
{
    EXPECT_EQ(messages_of("vxl_gl_info"), (lines{"setup/67", "disable/67", "query_renderers", "glget/14"}));
    lines want;
// The expected lines come from the header's own field list, so a field added there is expected
// here without an edit. For fbo the macro gives "fbo long @40202"; the type and flags are what
// this test fixes.
#define FIELD_LINE(word, name) want.push_back(#name " long @40202");
    VXL_GL_SUPPORT_FIELDS(FIELD_LINE)
#undef FIELD_LINE
    for (const char *name : {"vendor", "renderer", "version", "glu_version", "glsl_version"})
        want.push_back(std::string(name).append(" symbol @40202"));
    // The five text attributes are expected after the number fields. The whole lists are compared,
    // so an extra attribute at the end fails too.
    EXPECT_EQ(attrs_of("vxl_gl_info"), want);
}

} // namespace
