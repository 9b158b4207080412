// The windowing framework's GL classes over one EGL surfaceless display.
#include "glnative.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>


// Implements pixel formats, contexts and pixel buffers on a single EGL display, and reads finished
// frames back for the caller. An attribute list is parsed into a request, choose matches it to an
// EGL configuration, and that configuration serves the context and the surfaces made for it.
// Attaching a view, off-screen memory or a pixel buffer decides which surface drawable returns;
// making the context current binds it, and a flush copies the image to memory or to the view's
// sink. The current context is tracked per thread, while the display list, filter and overrides
// are shared under seams_lock.
struct glnat_pixelformat {
    EGLConfig config;
    glnat_request request;
};

// The surface is made at the first attachment, because it needs the configuration of a context.
struct glnat_pbuffer {
    int32_t target, internal_format, max_level, width, height;
    EGLSurface surface;
};

// The view, the off-screen memory and the pixel buffer are borrowed: releasing the context frees
// none of them, so each must outlive its attachment. Only the EGL context and the context's own
// surface belong to it.
struct glnat_context {
    EGLContext egl;
    EGLConfig config;
    glnat_request request;
    glnat_view *view;
    struct {
        int32_t width, height, rowbytes;
        void *data;
    } offscreen;
    glnat_pbuffer *pbuffer;
    EGLSurface surface; // our own pbuffer for a view or off-screen memory
    int32_t surface_width, surface_height;
    int32_t swap_interval;
    int32_t swap_rect[4];
    int64_t frames;
    std::vector<unsigned char> shown; // the last frame handed to the sink
    std::vector<unsigned char> scratch; // one band of the image being read
};

namespace {

// Formats, contexts and pixel buffers together: each create adds one and each release takes one
// away.
std::atomic<int64_t> live{0};

// Guards the variables from here to string_overrides. It isn't recursive, so code holding it must
// not call an exported function that takes it.
std::mutex seams_lock;
glnat_pixelformat_filter filter = nullptr;
void *filter_context = nullptr;
std::set<std::string> hidden_procs;
std::vector<glnat_display> displays{{1, 0, 0, 1920, 1080}};
double framework_version = 1265.0;
std::vector<std::pair<uint32_t, std::string>> string_overrides;

// The library is linked, never loaded late, so its thread data can sit at a
// fixed offset: every GL step asks for the current context, and the general
// model's look-up per access showed in the frame path.
#define GLNAT_THREAD_DATA thread_local __attribute__((tls_model("initial-exec")))

// This can be out of date after another EGL context has been bound; glnat_context_current compares
// it with egl_current before returning it.
GLNAT_THREAD_DATA glnat_context *current = nullptr;
// The EGL context this thread last made current. Every make-current of the
// process goes through make_current below, so the hot question "is it still
// current" needs no call into EGL, whose dispatch asks the kernel each time.
GLNAT_THREAD_DATA EGLContext egl_current = EGL_NO_CONTEXT;

EGLDisplay display()
{
    // Made once and never terminated: terminating unloads the driver under
    // every other context of the process.
    static EGLDisplay d = [] {
        // The platform call is an extension, so it is looked up at run time. If it is missing or
        // initialisation fails, EGL_NO_DISPLAY is kept for the rest of the process, and creating
        // formats or contexts returns null.
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay dpy = get_platform_display
                             ? get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                             : EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (dpy != EGL_NO_DISPLAY && !eglInitialize(dpy, &major, &minor))
            dpy = EGL_NO_DISPLAY;
        return dpy;
    }();
    return d;
}

bool make_current(EGLSurface draw, EGLSurface read, EGLContext context)
{
    if (!eglMakeCurrent(display(), draw, read, context))
        return false;
    // Recorded only after success, so a failed bind leaves the earlier record in place.
    egl_current = context;
    return true;
}

glnat_request parse(const int32_t *a)
{
    glnat_request r{};
    // The list ends with a zero. Flags take one entry, sizes take the entry after them as well,
    // and a repeated attribute overrides the earlier one.
    for (; *a; ++a) {
        switch (*a) {
        case GLNAT_PFA_WINDOW:
        case GLNAT_PFA_OFFSCREEN:
        case GLNAT_PFA_PIXELBUFFER: r.target = *a; break;
        case GLNAT_PFA_DOUBLEBUFFER: r.doublebuffer = 1; break;
        case GLNAT_PFA_STEREO: r.stereo = 1; break;
        case GLNAT_PFA_COLORFLOAT: r.colorfloat = 1; break;
        case GLNAT_PFA_ACCELERATED: r.accelerated = 1; break;
        case GLNAT_PFA_FULLSCREEN: r.fullscreen = 1; break;
        case GLNAT_PFA_MULTISAMPLE:
        case GLNAT_PFA_NORECOVERY: break;
        // The renderer's value is skipped, so that it isn't taken for another attribute.
        case GLNAT_PFA_RENDERERID: ++a; break;
        case GLNAT_PFA_AUXBUFFERS: r.auxbuffers = *++a; break;
        case GLNAT_PFA_COLORSIZE: r.colorsize = *++a; break;
        case GLNAT_PFA_ALPHASIZE: r.alphasize = *++a; break;
        case GLNAT_PFA_DEPTHSIZE: r.depthsize = *++a; break;
        case GLNAT_PFA_STENCILSIZE: r.stencilsize = *++a; break;
        case GLNAT_PFA_SAMPLEBUFFERS: r.samplebuffers = *++a; break;
        case GLNAT_PFA_SAMPLES: r.samples = *++a; break;
        default: break;
        }
        // A value just consumed may itself have been the terminating zero; the loop's own
        // increment would then step past the end of the list.
        if (!*a)
            break;
    }
    return r;
}

EGLint attrib(EGLConfig c, EGLint name)
{
    // Stays 0 if the query fails, so a configuration that can't answer looks as if it lacks the
    // feature.
    EGLint v = 0;
    eglGetConfigAttrib(display(), c, name, &v);
    return v;
}

// The configuration closest to the request that has at least what it asks
// for; EGL_NO_CONFIG_KHR when none has. Colour sizes count the channels as the
// framework does: 32 bits are four channels of 8, 24 three of 8, 16 are 5-6-5,
// float sizes four or three channels of size / 4 or size / 3.
EGLConfig choose(const glnat_request &r)
{
    // The driver offers neither stereo nor auxiliary buffers.
    if (r.stereo || r.auxbuffers > 0)
        return nullptr;
    int channel = 0, alpha = std::max(r.alphasize, 0);
    if (r.colorfloat) {
        channel = r.colorsize >= 64 && r.colorsize % 4 == 0 ? r.colorsize / 4 : r.colorsize / 3;
        if (r.colorsize % 4 == 0)
            alpha = std::max(alpha, channel);
    } else if (r.colorsize > 16) {
        // Any integer size above 16 needs 8 bits in each colour channel. A size of 24 leaves alpha
        // as requested, while 32 raises it to at least 8.
        channel = 8;
        if (r.colorsize >= 32)
            alpha = std::max(alpha, 8);
    } else if (r.colorsize > 0) {
        // The minimum is 5 for green as well, so a 5-6-5 configuration qualifies and its spare
        // green bit adds 1 to the score.
        channel = 5;
    }
    const bool multisample = r.samplebuffers > 0;
    EGLint n = 0;
    // The first call only counts the configurations, and the second fills the array and updates n
    // to the number written.
    eglGetConfigs(display(), nullptr, 0, &n);
    std::vector<EGLConfig> all(size_t(std::max(n, 0)));
    eglGetConfigs(display(), all.data(), n, &n);
    EGLConfig best = nullptr;
    long best_score = LONG_MAX;
    for (EGLint i = 0; i < n; ++i) {
        EGLConfig c = all[size_t(i)];
        // Surfaces here are all EGL pbuffers, even those for views, so a configuration without
        // pbuffer support is of no use.
        if (!(attrib(c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) || !(attrib(c, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT))
            continue;
        const bool is_float = attrib(c, EGL_COLOR_COMPONENT_TYPE_EXT) == EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT;
        if (is_float != bool(r.colorfloat))
            continue;
        if (r.accelerated && attrib(c, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG)
            continue;
        const EGLint red = attrib(c, EGL_RED_SIZE), green = attrib(c, EGL_GREEN_SIZE),
                     blue = attrib(c, EGL_BLUE_SIZE), a = attrib(c, EGL_ALPHA_SIZE), depth = attrib(c, EGL_DEPTH_SIZE),
                     stencil = attrib(c, EGL_STENCIL_SIZE), buffers = attrib(c, EGL_SAMPLE_BUFFERS),
                     samples = attrib(c, EGL_SAMPLES);
        if (red < channel || green < channel || blue < channel || a < alpha)
            continue;
        if (depth < std::max(r.depthsize, 0) || stencil < std::max(r.stencilsize, 0))
            continue;
        // Without a multisample request, configurations that have sample buffers are rejected
        // outright, not merely scored lower.
        if (multisample ? buffers < 1 || samples < r.samples : buffers != 0)
            continue;
        // The score is the excess over the request, with extra samples counting fourfold. For
        // 24-bit colour and depth 16, an 8-8-8 configuration with depth 24 and nothing else scores
        // 8, and so does 8-8-8-8 with depth 16; on a tie the earlier one stays.
        const long score = long(red - channel) + (green - channel) + (blue - channel) + (a - alpha) +
                           (depth - std::max(r.depthsize, 0)) + (stencil - std::max(r.stencilsize, 0)) +
                           4L * (samples - (multisample ? r.samples : 0));
        if (score < best_score) {
            best_score = score;
            best = c;
        }
    }
    return best;
}

bool make_surface(glnat_context *c, int32_t width, int32_t height)
{
    // A surface of the right size is kept, so repeated updates at one size neither recreate it nor
    // lose its contents.
    if (c->surface != EGL_NO_SURFACE && c->surface_width == width && c->surface_height == height)
        return true;
    if (c->surface != EGL_NO_SURFACE) {
        // EGL puts off destroying a surface that is still current, so it is unbound first while
        // the context stays current. The caller has to bind the new surface.
        if (current == c && eglGetCurrentContext() == c->egl)
            make_current(EGL_NO_SURFACE, EGL_NO_SURFACE, c->egl);
        eglDestroySurface(display(), c->surface);
        c->surface = EGL_NO_SURFACE;
    }
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    c->surface = eglCreatePbufferSurface(display(), c->config, attributes);
    // The size falls back to 0 on failure, so it never describes a surface that doesn't exist.
    c->surface_width = c->surface != EGL_NO_SURFACE ? width : 0;
    c->surface_height = c->surface != EGL_NO_SURFACE ? height : 0;
    return c->surface != EGL_NO_SURFACE;
}

// The surface the context draws into now: a pixel buffer's, its own pbuffer
// of the view's or the off-screen memory's size, or none.
EGLSurface drawable(glnat_context *c)
{
    // The order is the precedence: a pixel buffer hides off-screen memory, and off-screen memory
    // hides a view.
    if (c->pbuffer)
        return c->pbuffer->surface;
    if (c->offscreen.data)
        return make_surface(c, c->offscreen.width, c->offscreen.height) ? c->surface : EGL_NO_SURFACE;
    // An empty view still gets a surface: a size of 0 by 0 becomes 1 by 1.
    if (c->view)
        return make_surface(c, std::max(c->view->width, 1), std::max(c->view->height, 1)) ? c->surface
                                                                                          : EGL_NO_SURFACE;
    return EGL_NO_SURFACE;
}

void bind_pack_buffer(GLuint buffer)
{
    // Looked up once, at the first call; if the function isn't available, binding does nothing.
    static auto bind = reinterpret_cast<PFNGLBINDBUFFERPROC>(eglGetProcAddress("glBindBuffer"));
    if (bind)
        bind(GL_PIXEL_PACK_BUFFER, buffer);
}

// Where an image is read to: memory of the off-screen size with its own row
// pitch, in one of the pixel orders.
struct image_dest {
    unsigned char *bytes;
    size_t rowbytes;
    int32_t order;
};

// Reverses the bytes of each pixel of a row (BGRA to ARGB), in place when to
// is from.
[[gnu::always_inline]] inline void reverse_loop(unsigned char *to, const unsigned char *from, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        // Going through a local copy works for unaligned rows, and it loads the whole pixel before
        // storing, which makes reversing in place possible. Bytes B, G, R, A come out as A, R, G,
        // B.
        uint32_t p;
        std::memcpy(&p, from + i * 4, 4);
        p = __builtin_bswap32(p);
        std::memcpy(to + i * 4, &p, 4);
    }
}

// The loop compiled for the wider vector units too, chosen at run time: at
// HD sizes it would otherwise cost as much as the read. (Chosen by a test,
// not by the loader: a loader-run chooser breaks the thread sanitizer.)
__attribute__((target("avx2"))) void reverse_pixels_avx2(unsigned char *to, const unsigned char *from,
                                                         size_t pixels)
{
    // The loop must be inlined here: that is what compiles it for this function's wider vectors.
    reverse_loop(to, from, pixels);
}

void reverse_pixels(unsigned char *to, const unsigned char *from, size_t pixels)
{
    // The processor is asked once, and later rows only test the stored answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        reverse_pixels_avx2(to, from, pixels);
    else
        reverse_loop(to, from, pixels);
}

bool has_pack_invert()
{
    // Going through glnat_get_string lets an override of the extension string switch this path on
    // or off. No string counts as no support.
    const char *e = glnat_get_string(GL_EXTENSIONS);
    return e && std::strstr(e, "GL_MESA_pack_invert");
}

constexpr GLenum pack_invert = 0x8758; // GL_PACK_INVERT_MESA

// Reads from the current context, so the caller binds c first. The off-screen width and height
// must be at least 1, which glnat_context_set_offscreen ensures. The pack settings are saved here
// and put back at the end, because drawing code may rely on them.
void read_image(glnat_context *c, const image_dest &to)
{
    auto &o = c->offscreen;
    GLint pack_buffer = 0, alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels);
    // With a pack buffer bound, glReadPixels would take the destination pointer as an offset into
    // that buffer.
    if (pack_buffer)
        bind_pack_buffer(0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL gives rows bottom-up. The image is read in bands small enough to stay
    // in cache, each band's rows put into place top row first (inverted by the
    // driver straight into the destination where it can, else through a
    // scratch band) and reordered while the band is still in cache, so the
    // image crosses memory once.
    const size_t row = size_t(o.width) * 4;
    // At 1920 pixels a row is 7680 bytes, so a band has 262144 / 7680 = 34 rows. A row larger than
    // the budget still gives a band of one, and a small image is one band.
    const int32_t band = int32_t(std::clamp<size_t>((256u << 10) / row, 1, size_t(o.height)));
    // GL counts the pack row length in pixels, so a pitch that isn't a multiple of 4 bytes can't
    // be expressed and goes through the scratch band.
    const bool inverts = to.rowbytes % 4 == 0 && has_pack_invert();
    std::vector<unsigned char> &scratch = c->scratch;
    // The scratch memory stays with the context, so later frames of the same size don't allocate.
    if (!inverts)
        scratch.resize(row * size_t(band));
    glPixelStorei(GL_PACK_ROW_LENGTH, inverts ? GLint(to.rowbytes / 4) : 0);
    if (inverts)
        glPixelStorei(pack_invert, 1);
    for (int32_t y0 = 0; y0 < o.height; y0 += band) {
        // The last band may be shorter. With height 100 and bands of 34, the band at 0 starts at
        // row 66 from the top, and the one at 68 has 32 rows and starts at row 0.
        const int32_t n = std::min(band, o.height - y0);
        // GL rows y0 to y0 + n - 1 are rows height - y0 - n to height - 1 - y0 from the top.
        unsigned char *top = to.bytes + size_t(o.height - y0 - n) * to.rowbytes;
        if (inverts) {
            glReadPixels(0, y0, o.width, n, GL_BGRA, GL_UNSIGNED_BYTE, top);
            // The pixels arrive as BGRA, so only the ARGB order needs this second pass, done in
            // place.
            if (to.order == GLNAT_ORDER_ARGB)
                for (int32_t k = 0; k < n; ++k)
                    reverse_pixels(top + size_t(k) * to.rowbytes, top + size_t(k) * to.rowbytes, size_t(o.width));
            continue;
        }
        glReadPixels(0, y0, o.width, n, GL_BGRA, GL_UNSIGNED_BYTE, scratch.data());
        for (int32_t k = 0; k < n; ++k) {
            // Scratch row 0 is the lowest row of the band, so it goes to the band's last row in
            // the destination.
            unsigned char *dst = top + size_t(n - 1 - k) * to.rowbytes;
            if (to.order == GLNAT_ORDER_ARGB)
                reverse_pixels(dst, scratch.data() + size_t(k) * row, size_t(o.width));
            else
                std::memcpy(dst, scratch.data() + size_t(k) * row, row);
        }
    }
    if (inverts)
        glPixelStorei(pack_invert, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels);
    if (pack_buffer)
        bind_pack_buffer(GLuint(pack_buffer));
}

// Reads the surface top row first and hands it to the sink.
void show_frame(glnat_context *c)
{
    // The caller has already checked that there is a view with a sink and that this context is
    // current with its own surface.
    const int32_t w = c->surface_width, h = c->surface_height;
    const size_t row = size_t(w) * 4;
    // The image is kept in the context, so the pointer given to the sink outlives the call, until
    // the next frame shown or the context's release.
    c->shown.resize(row * size_t(h));
    std::vector<unsigned char> band(row);
    GLint alignment = 4, pack_buffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    if (pack_buffer)
        bind_pack_buffer(0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int32_t y = 0; y < h; ++y) {
        glReadPixels(0, y, w, 1, GL_BGRA, GL_UNSIGNED_BYTE, band.data());
        std::memcpy(c->shown.data() + size_t(h - 1 - y) * row, band.data(), row);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (pack_buffer)
        bind_pack_buffer(GLuint(pack_buffer));
    c->view->sink(c->view->sink_context, w, h, int32_t(row), c->shown.data());
}

// Finishes drawing and, when the surface is the off-screen size, reads the
// image into the destination (none: the attached memory); reading through a
// context that is not current gives the thread its current context back.
// True when it read.
bool flush_reading(glnat_context *c, const image_dest *to)
{
    // Counts flushes with something to draw into, whether or not an image is then read.
    if (c->surface != EGL_NO_SURFACE || c->pbuffer)
        ++c->frames;
    // The sink gets frames only from the view's own surface; a pixel buffer or off-screen memory
    // takes the view's place.
    if (c->view && c->view->sink && !c->pbuffer && glnat_context_current() == c && c->surface != EGL_NO_SURFACE &&
        !c->offscreen.data)
        show_frame(c);
    // The surface can still have an earlier attachment's size, or none after a failed creation;
    // reading is allowed only when it matches the memory described.
    const bool reads = c->offscreen.data && c->surface != EGL_NO_SURFACE &&
                       c->surface_width == c->offscreen.width && c->surface_height == c->offscreen.height;
    const image_dest attached{static_cast<unsigned char *>(c->offscreen.data), size_t(c->offscreen.rowbytes),
                              GLNAT_ORDER_BGRA};
    if (!to)
        to = &attached;
    if (glnat_context_current() == c) {
        if (reads)
            read_image(c, *to);
        else
            glFlush();
        // A read needs no separate flush, because glReadPixels waits for the drawing before it.
        return reads;
    }
    // With nothing to read, a context that isn't current is left alone and the thread's binding
    // isn't disturbed.
    if (!reads)
        return false;
    // Both surfaces are saved with the context, since drawing and reading may use different ones.
    // Restoring through make_current also sets egl_current back, so the thread's current pointer
    // stays valid.
    EGLContext previous = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    if (!make_current(c->surface, c->surface, c->egl))
        return false;
    read_image(c, *to);
    make_current(draw, read, previous);
    return true;
}

// The software renderer's properties, by code.
const std::pair<int32_t, int32_t> renderer_table[] = {
    {53, 1},  {54, 0},   {70, GLNAT_RENDERER_ID}, {73, 0},   {75, 0},   {76, 1},   {78, 1},
    {80, 1},  {81, 1},   {83, 1},                 {84, 0},   {100, 0x6}, {103, 0x7FFFFC}, {104, 0},
    {105, 0x1C07},       {106, 0x81},             {107, 0},  {108, 1},  {109, 4},  {110, 0x1}, {111, 0},
    {120, 0}, {121, 0},  {122, 1},                {123, 1},  {129, 1},
};
// Adding or removing a row needs this count changed too.
static_assert(std::size(renderer_table) == 26);

} // namespace

extern "C" {

GLNAT_API glnat_pixelformat *glnat_pixelformat_create(const int32_t *attributes)
{
    if (!attributes || display() == EGL_NO_DISPLAY)
        return nullptr;
    const glnat_request r = parse(attributes);
    {
        std::lock_guard<std::mutex> guard(seams_lock);
        // The filter runs with the lock held, so it must not call functions here that take the
        // lock. It sees the parsed request before any configuration is looked for.
        if (filter && !filter(filter_context, &r))
            return nullptr;
    }
    EGLConfig config = choose(r);
    if (!config)
        return nullptr;
    auto *f = new glnat_pixelformat{config, r};
    ++live;
    return f;
}

GLNAT_API void glnat_pixelformat_release(glnat_pixelformat *format)
{
    if (!format)
        return;
    // The configuration belongs to the display and isn't freed. Contexts copy what they need, so a
    // format may go before the contexts made from it.
    delete format;
    --live;
}

GLNAT_API int32_t glnat_pixelformat_value(const glnat_pixelformat *f, int32_t attribute)
{
    if (!f)
        return 0;
    // These are the values of the chosen configuration, which can exceed the request: a depth of
    // 16 asked for may read back as 24.
    switch (attribute) {
    case GLNAT_PFA_DEPTHSIZE: return attrib(f->config, EGL_DEPTH_SIZE);
    case GLNAT_PFA_STENCILSIZE: return attrib(f->config, EGL_STENCIL_SIZE);
    case GLNAT_PFA_ALPHASIZE: return attrib(f->config, EGL_ALPHA_SIZE);
    case GLNAT_PFA_COLORSIZE:
        // Alpha is included, so 8-8-8-8 gives 32 and 5-6-5 gives 16.
        return attrib(f->config, EGL_RED_SIZE) + attrib(f->config, EGL_GREEN_SIZE) + attrib(f->config, EGL_BLUE_SIZE) +
               attrib(f->config, EGL_ALPHA_SIZE);
    case GLNAT_PFA_SAMPLES: return attrib(f->config, EGL_SAMPLES);
    case GLNAT_PFA_SAMPLEBUFFERS: return attrib(f->config, EGL_SAMPLE_BUFFERS);
    default: return 0;
    }
}

GLNAT_API const glnat_request *glnat_pixelformat_request(const glnat_pixelformat *f)
{
    return f ? &f->request : nullptr;
}

GLNAT_API glnat_context *glnat_context_create(glnat_pixelformat *format, glnat_context *share)
{
    if (!format || display() == EGL_NO_DISPLAY)
        return nullptr;
    // Per thread: without it creation fails with EGL_BAD_MATCH.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext egl = eglCreateContext(display(), format->config, share ? share->egl : EGL_NO_CONTEXT, nullptr);
    if (egl == EGL_NO_CONTEXT)
        return nullptr;
    // The braces zero the remaining fields, so a new context has no view, memory or pixel buffer.
    // Its surface is made when something is attached or it becomes current.
    auto *c = new glnat_context{};
    c->egl = egl;
    c->config = format->config;
    c->request = format->request;
    c->surface = EGL_NO_SURFACE;
    c->swap_interval = 1;
    ++live;
    return c;
}

GLNAT_API void glnat_context_release(glnat_context *c)
{
    if (!c)
        return;
    // Unbinding first lets EGL destroy the context at once instead of when it stops being current.
    // This reaches only the calling thread, so the context must not be current on another one.
    if (eglGetCurrentContext() == c->egl)
        make_current(EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (current == c)
        current = nullptr;
    if (c->surface != EGL_NO_SURFACE)
        eglDestroySurface(display(), c->surface);
    eglDestroyContext(display(), c->egl);
    delete c;
    --live;
}

GLNAT_API int glnat_context_make_current(glnat_context *c)
{
    if (!c)
        return 0;
    eglBindAPI(EGL_OPENGL_API);
    // With nothing attached this is EGL_NO_SURFACE, and the context is bound without a surface.
    EGLSurface s = drawable(c);
    if (!make_current(s, s, c->egl))
        return 0;
    current = c;
    return 1;
}

GLNAT_API glnat_context *glnat_context_current(void)
{
    // If another EGL context has been bound since, the pointer is cleared, so the answer is null
    // and never the wrong context.
    if (current && egl_current != current->egl)
        current = nullptr;
    return current;
}

GLNAT_API void glnat_context_clear_current(void)
{
    make_current(EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    current = nullptr;
}

GLNAT_API void glnat_context_update(glnat_context *c)
{
    if (!c)
        return;
    // Both answers are taken before drawable runs, because it may unbind and replace the surface
    // they describe.
    const EGLSurface before = eglGetCurrentContext() == c->egl ? eglGetCurrentSurface(EGL_DRAW) : EGL_NO_SURFACE;
    const bool was_current = glnat_context_current() == c;
    EGLSurface s = drawable(c);
    // Rebinding is skipped when the surface stayed the same, which spares a costly call at each
    // update without a change.
    if (was_current && s != before)
        make_current(s, s, c->egl);
}

GLNAT_API void glnat_context_flush(glnat_context *c)
{
    if (c)
        flush_reading(c, nullptr);
}

GLNAT_API int glnat_context_flush_into(glnat_context *c, void *data, int32_t rowbytes, int32_t order)
{
    if (!c)
        return 0;
    // An unusable destination still gets an ordinary flush into the attached memory, but returns
    // 0. The product is formed in 64 bits, as 4 * width can exceed 32.
    if (!data || int64_t(rowbytes) < 4 * int64_t(c->offscreen.width)) {
        flush_reading(c, nullptr);
        return 0;
    }
    const image_dest to{static_cast<unsigned char *>(data), size_t(rowbytes), order};
    return flush_reading(c, &to) ? 1 : 0;
}

GLNAT_API void glnat_context_set_parameter(glnat_context *c, int32_t parameter, const int32_t *values)
{
    if (!c || !values)
        return;
    // The interval reads one value and the rectangle four, so the caller's array must be that
    // long; other parameters are ignored.
    if (parameter == GLNAT_CP_SWAPINTERVAL)
        c->swap_interval = values[0];
    else if (parameter == GLNAT_CP_SWAPRECTANGLE)
        std::copy(values, values + 4, c->swap_rect);
}

GLNAT_API void glnat_context_get_parameter(const glnat_context *c, int32_t parameter, int32_t *values)
{
    if (!c || !values)
        return;
    if (parameter == GLNAT_CP_SWAPINTERVAL)
        values[0] = c->swap_interval;
    else if (parameter == GLNAT_CP_SWAPRECTANGLE)
        std::copy(c->swap_rect, c->swap_rect + 4, values);
}

GLNAT_API void glnat_context_set_view(glnat_context *c, glnat_view *view)
{
    if (!c)
        return;
    // Null detaches the view. The update then resizes or drops the surface, unless a pixel buffer
    // or off-screen memory takes precedence.
    c->view = view;
    glnat_context_update(c);
}

GLNAT_API glnat_view *glnat_context_view(const glnat_context *c)
{
    return c ? c->view : nullptr;
}

GLNAT_API void glnat_context_clear_drawable(glnat_context *c)
{
    if (!c)
        return;
    c->view = nullptr;
    c->offscreen = {};
    c->pbuffer = nullptr;
    // The context stays current without a surface. Its own surface is kept, so attaching something
    // of the same size later can use it again.
    if (glnat_context_current() == c)
        make_current(EGL_NO_SURFACE, EGL_NO_SURFACE, c->egl);
}

GLNAT_API void glnat_context_set_offscreen(glnat_context *c, int32_t width, int32_t height, int32_t rowbytes,
                                           void *data)
{
    // A description that can't be used is ignored and the earlier attachment stays. The pitch
    // check keeps every row of the image inside its own rowbytes.
    if (!c || !data || width < 1 || height < 1 || int64_t(rowbytes) < 4 * int64_t(width))
        return;
    c->offscreen = {width, height, rowbytes, data};
    glnat_context_update(c);
}

GLNAT_API int32_t glnat_context_virtual_screen(const glnat_context *)
{
    return 0;
}

GLNAT_API glnat_pbuffer *glnat_pbuffer_create(int32_t target, int32_t internal_format, int32_t max_level,
                                              int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return nullptr;
    // Only the description is stored here, so success doesn't yet mean that EGL can make a surface
    // of this size.
    auto *p = new glnat_pbuffer{target, internal_format, max_level, width, height, EGL_NO_SURFACE};
    ++live;
    return p;
}

GLNAT_API void glnat_pbuffer_release(glnat_pbuffer *p)
{
    if (!p)
        return;
    // Contexts keep a plain pointer to the buffer, so it must be detached from them before this.
    if (p->surface != EGL_NO_SURFACE)
        eglDestroySurface(display(), p->surface);
    delete p;
    --live;
}

GLNAT_API void glnat_context_set_pbuffer(glnat_context *c, glnat_pbuffer *p, int32_t, int32_t, int32_t)
{
    if (!c || !p)
        return;
    if (p->surface == EGL_NO_SURFACE) {
        const EGLint attributes[] = {EGL_WIDTH, p->width, EGL_HEIGHT, p->height, EGL_NONE};
        // The first context attached determines the configuration. Contexts attached later share
        // this surface, so theirs has to be compatible with it.
        p->surface = eglCreatePbufferSurface(display(), c->config, attributes);
        // On failure the context keeps whatever it drew into before.
        if (p->surface == EGL_NO_SURFACE)
            return;
    }
    c->pbuffer = p;
    if (glnat_context_current() == c)
        make_current(p->surface, p->surface, c->egl);
}

GLNAT_API int glnat_context_texture_from_pbuffer(glnat_context *c, glnat_pbuffer *p, int32_t)
{
    // Works only for the buffer now attached to this context, and only once its surface exists.
    if (!c || !p || p->surface == EGL_NO_SURFACE || c->pbuffer != p)
        return 0;
    // Read the pixel buffer through its own context, then give the image to
    // the texture bound in the context that was current.
    EGLContext previous = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    std::vector<unsigned char> image(size_t(p->width) * size_t(p->height) * 4);
    if (!make_current(p->surface, p->surface, c->egl))
        return 0;
    // Waits until the drawing into the pixel buffer is complete before it is read.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, p->width, p->height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    make_current(draw, read, previous);
    // Without a context to return to there is no bound texture to receive the image.
    if (previous == EGL_NO_CONTEXT)
        return 0;
    glTexImage2D(GLenum(p->target), 0, p->internal_format, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.data());
    return 1;
}

GLNAT_API const char *glnat_get_string(uint32_t name)
{
    {
        std::lock_guard<std::mutex> guard(seams_lock);
        // An override needs no current context, unlike glGetString below. The pointer leads into
        // the list, so a later glnat_set_string can make it invalid.
        for (const auto &o : string_overrides)
            if (o.first == name)
                return o.second.c_str();
    }
    return reinterpret_cast<const char *>(glGetString(GLenum(name)));
}

GLNAT_API void *glnat_get_proc_address(const char *name)
{
    if (!name)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(seams_lock);
        // A hidden name looks exactly like one that EGL doesn't know.
        if (hidden_procs.count(name))
            return nullptr;
    }
    return reinterpret_cast<void *>(eglGetProcAddress(name));
}

GLNAT_API void glnat_set_displays(const glnat_display *list, int32_t count)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    // Null or an empty list brings back the default, a single display numbered 1 of 1920 by 1080.
    if (!list || count <= 0)
        displays = {{1, 0, 0, 1920, 1080}};
    else
        displays.assign(list, list + count);
}

GLNAT_API int32_t glnat_displays_in_rect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t *ids,
                                         int32_t max)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    int32_t found = 0;
    for (const glnat_display &d : displays) {
        // The limit applies even when ids is null, so a caller that only wants the count must pass
        // a large enough max.
        if (found >= max)
            break;
        const int64_t l = std::max<int64_t>(x, d.x), t = std::max<int64_t>(y, d.y);
        // The ends are summed in 64 bits so that large coordinates can't overflow. Ends are
        // exclusive: a rectangle starting at x 1920 doesn't meet a display that covers 0 to 1919.
        const int64_t r = std::min<int64_t>(int64_t(x) + width, int64_t(d.x) + d.width);
        const int64_t b = std::min<int64_t>(int64_t(y) + height, int64_t(d.y) + d.height);
        if (l < r && t < b) {
            if (ids)
                ids[found] = d.id;
            ++found;
        }
    }
    return found;
}

GLNAT_API uint32_t glnat_display_at_point(int32_t x, int32_t y)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    // The first match in list order wins where displays overlap. The right and bottom edges are
    // outside, and 0 means no display.
    for (const glnat_display &d : displays)
        if (x >= d.x && y >= d.y && int64_t(x) < int64_t(d.x) + d.width && int64_t(y) < int64_t(d.y) + d.height)
            return d.id;
    return 0;
}

GLNAT_API double glnat_framework_version(void)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    return framework_version;
}

GLNAT_API void glnat_set_pixelformat_filter(glnat_pixelformat_filter f, void *context)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    // The function and its context change under one lock, so a format being created never sees one
    // without the other.
    filter = f;
    filter_context = context;
}

GLNAT_API void glnat_hide_proc(const char *name, int hidden)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> guard(seams_lock);
    // Names form a set, so one call to show a name undoes any number of calls that hid it.
    if (hidden)
        hidden_procs.insert(name);
    else
        hidden_procs.erase(name);
}

GLNAT_API void glnat_set_framework_version(double version)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    framework_version = version;
}

GLNAT_API void glnat_set_string(uint32_t name, const char *text)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    // Removing the old entry first keeps at most one override for each name; null text therefore
    // restores the answer from GL.
    std::erase_if(string_overrides, [&](const auto &o) { return o.first == name; });
    if (text)
        string_overrides.emplace_back(name, text);
}

GLNAT_API int64_t glnat_live_objects(void)
{
    return live.load();
}

} // extern "C"

extern "C" {

GLNAT_API int32_t glnat_online_displays(uint32_t *ids, int32_t max)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    int32_t n = 0;
    for (const glnat_display &d : displays) {
        if (n >= max)
            break;
        // With null ids the displays are still counted, up to max.
        if (ids)
            ids[n] = d.id;
        ++n;
    }
    return n;
}

GLNAT_API int32_t glnat_display_renderers(uint32_t display, int32_t *renderers, int32_t max)
{
    std::lock_guard<std::mutex> guard(seams_lock);
    const bool known = std::any_of(displays.begin(), displays.end(), [&](const auto &d) { return d.id == display; });
    // Every listed display has the same single renderer; an unknown display has none.
    if (!known || max < 1)
        return 0;
    if (renderers)
        renderers[0] = GLNAT_RENDERER_ID;
    return 1;
}

GLNAT_API int glnat_describe_renderer(int32_t renderer, int32_t property, int32_t *value)
{
    if (renderer != GLNAT_RENDERER_ID || !value)
        return 0;
    if (property == 84) { // the display mask: every display
        std::lock_guard<std::mutex> guard(seams_lock);
        uint32_t mask = 0;
        // Each display sets the bit of its number: displays 1 and 2 give 2 | 4 = 6. Numbers of 32
        // and above add nothing, because shifting that far would be undefined.
        for (const glnat_display &d : displays)
            mask |= d.id < 32 ? 1u << d.id : 0u;
        *value = int32_t(mask);
        return 1;
    }
    for (const auto &p : renderer_table)
        if (p.first == property) {
            *value = p.second;
            return 1;
        }
    // For an unknown property the caller's value is left untouched.
    return 0;
}

GLNAT_API int64_t glnat_context_frames(const glnat_context *c)
{
    return c ? c->frames : 0;
}

} // extern "C"
