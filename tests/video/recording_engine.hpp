// A video engine of our own for the tests: engine objects "vxl.NAME.engine"
// and movie, recorder and grabber classes "vxl_KIND_NAME_imp" that log every
// message they receive, one line each, in the order received.
#pragma once

#include "qor/qor.h"

#include <string>
#include <vector>

namespace test::engine {

// Every line logged since the last clear: "CLASS MESSAGE ARG...", numbers as
// integers, symbols as their text.
std::vector<std::string> &log();

// The object of an engine's movie class, the owner of a movie interface
// (its "base"). Its messages log what they are given; "copy_bitmap" fills
// frame_height rows of frame_rowbytes bytes with pattern(x, y).
struct movie_object {
    qor_object ob;
    long size[3];
    void *base;
    qor_symbol *engine;
    long time;
    long movie_dim[2];
    long dim[2];
    long unique;
    long force_align_bitmap;
    double rate;
    long frame_rowbytes, frame_height;
    long load_result, submit_result, planemap_result; // what those messages answer
};

inline unsigned char pattern(long x, long y)
{
    return static_cast<unsigned char>(x + 3 * y + 1);
}

// The base's private message, as the owner reaches it (through "decorator"
// where the owner has no message of that name).
void *call(movie_object *owner, const char *message, void *a = nullptr, void *b = nullptr, void *c = nullptr,
           void *d = nullptr, void *e = nullptr);

// An engine's class of one kind ("movie", "record" or "grab"), installed
// while the value lives (otherwise its constructor makes nothing, as if there
// were no such class); its objects log "new" with their three sizes.
class engine_class {
public:
    engine_class(const char *kind, const char *engine);
    ~engine_class();
    engine_class(const engine_class &) = delete;
    engine_class &operator=(const engine_class &) = delete;
    qor_symbol *name() const { return name_; }

private:
    qor_symbol *name_;
    int slot_;
};

// Enters the loaders of the host classes "vxl.NAME.engine" in the factory
// table; their objects log "init" and "terminate" under that class name.
void add_engine_objects(const std::vector<std::string> &names);

} // namespace test::engine
