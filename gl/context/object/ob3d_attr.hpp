// The attribute table of vxl_ob3d_setup: each row's condition on the class
// flags, its access flags, its accessors and its inspector metadata.
#pragma once

#include "vexil/attr.h"
#include "vexil/ob3d.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vxl::ob3d {

struct attr_meta {
    bool category;        // the inspector category "OB3D"
    const char *label;
    const char *style;
    const char *enumvals; // one string of words, or items separated by '|'
    bool basic;
};

struct attr_row {
    const char *name;
    qor_symbol *const *type;
    long size; // above 0: an array attribute of at most size values
    size_t offset;
    size_t count_offset;
    long need; // class flags that must all be set
    long skip; // class flags of which none may be set
    long flags;
    vxl_attr_getter get;
    vxl_attr_setter set;
    attr_meta meta;
};

struct metadata_item {
    const char *name;
    qor_symbol *type; // how the host parses the text
    std::string text;
};

std::span<const attr_row> attr_table();
// The attribute object of a row with the given access flags.
void *make_attr(const attr_row &r, long flags);
// Adds the rows that apply to the flags; without a finder cell only
// "override" and "implicit_context", hidden and not deferred. The count added.
long add_attributes(qor_class *c, long flags, bool with_finder);
// What the host's inspector is handed for a row, in order.
std::vector<metadata_item> metadata_of(const attr_row &r);
void attach_metadata(qor_class *c, const attr_row &r);

} // namespace vxl::ob3d
