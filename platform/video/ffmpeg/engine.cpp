// The engine object "vxl.ffmpeg.engine": the library makes one without a box
// to tell the engine that it starts ("init") and stops ("terminate").
#include "ffmpeg_engine.h"
#include "movie.hpp"
#include "record.hpp"

#include "qor/qor.h"

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

const char *const engine_class_name = "vxl.ffmpeg.engine";

void *engine_new(qor_symbol *, long, qor_atom *)
{
    return object_alloc(class_findbyname(gensym("box"), gensym(engine_class_name)));
}

// URLs need FFmpeg's network layer. Its own log stays quiet: the engine's
// errors go to the host console. The classes are made once: a class keeps
// what mixing an interface in made for as long as the process lives.
void engine_init(void *)
{
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
    static std::once_flag classes;
    std::call_once(classes, [] {
        vxl_ffmpeg::register_movie_class();
        vxl_ffmpeg::register_record_class();
    });
}

void engine_terminate(void *)
{
    avformat_network_deinit();
}

void engine_loader()
{
    qor_class *c = class_new(engine_class_name, QOR_METHOD(engine_new), nullptr, long(sizeof(qor_object)), nullptr,
                             QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(engine_init), "init", QOR_A_CANT, 0);
    class_addmethod(c, QOR_METHOD(engine_terminate), "terminate", QOR_A_CANT, 0);
    class_register(gensym("box"), c);
}

} // namespace

extern "C" void vxl_ffmpeg_install(void)
{
    qor_factory_add(gensym(engine_class_name), engine_loader);
}
