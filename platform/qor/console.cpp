// The console sink, the global critical section and system time.
#include "internal.hpp"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace {

// Formats console messages and hands them to one replaceable sink; unless another is set, this
// function writes them to the standard streams. The variadic entry points differ only in object
// and kind and meet in emit, which formats the text and calls the sink with its context. The same
// code provides one process-wide critical section and a millisecond and tick clock.
void default_sink(void *, void *object, int kind, const char *text)
{
    if (kind == QOR_CONSOLE_CPOST) {
        std::fputs(text, stdout);
        std::fflush(stdout);
        return;
    }
    qor_symbol *name = object && object_islive(object) ? object_classname(object) : nullptr;
    const char *tag = kind == QOR_CONSOLE_ERROR ? "error: " : "";
    if (name)
        std::fprintf(stderr, "%s%s: %s\n", tag, name->s_name, text);
    else
        std::fprintf(stderr, "%s%s\n", tag, text);
}

struct console_state {
    std::mutex lock;
    qor_console_sink sink = default_sink;
    void *context = nullptr;
};

console_state &console()
{
    static console_state *c = new console_state;
    return *c;
}

void emit(void *object, int kind, const char *fmt, va_list ap)
{
    char stack[2048];
    va_list copy;
    // Formatting uses up an argument list, and a long message is formatted twice, so the first
    // pass works on a copy.
    va_copy(copy, ap);
    int n = std::vsnprintf(stack, sizeof stack, fmt, copy);
    va_end(copy);
    std::string heap;
    const char *text = stack;
    // vsnprintf returns the full length without the terminator: 2047 characters just fit, while
    // 2048 need a heap buffer of 2049 bytes.
    if (n >= int(sizeof stack)) {
        heap.resize(size_t(n) + 1);
        std::vsnprintf(heap.data(), heap.size(), fmt, ap);
        text = heap.c_str();
    } else if (n < 0) {
        text = "";
    }
    console_state &c = console();
    qor_console_sink sink;
    void *context;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        sink = c.sink;
        context = c.context;
    }
    // Called with the lock released, so a sink may post or replace itself. The text lives only
    // until emit returns.
    sink(context, object, kind, text);
}

std::recursive_mutex &global_section()
{
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

} // namespace

extern "C" {

QOR_API qor_console_sink qor_console_setsink(qor_console_sink sink, void *context,
                                             void **previous_context)
{
    console_state &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    // The default sink is reported as null, and null sets the default, so a caller can restore
    // whatever it got back.
    qor_console_sink previous = c.sink == default_sink ? nullptr : c.sink;
    if (previous_context)
        *previous_context = c.context;
    c.sink = sink ? sink : default_sink;
    c.context = sink ? context : nullptr;
    return previous;
}

QOR_API void object_post(void *o, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(o, QOR_CONSOLE_POST, fmt, ap);
    va_end(ap);
}

QOR_API void object_error(void *o, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(o, QOR_CONSOLE_ERROR, fmt, ap);
    va_end(ap);
}

QOR_API void post(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(nullptr, QOR_CONSOLE_POST, fmt, ap);
    va_end(ap);
}

QOR_API void cpost(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(nullptr, QOR_CONSOLE_CPOST, fmt, ap);
    va_end(ap);
}

QOR_API long critical_enter(void *)
{
    // The argument is ignored: callers share one lock. A thread may enter again while holding it,
    // but must exit as many times.
    global_section().lock();
    return 0;
}

QOR_API long critical_exit(void *)
{
    global_section().unlock();
    return 0;
}

QOR_API uint64_t systime_ms(void)
{
    using namespace std::chrono;
    // The steady clock doesn't follow changes to the wall clock; only differences between readings
    // have meaning.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QOR_API uint64_t systime_ticks(void)
{
    // Sixty ticks a second. Multiplying first keeps short times: 50 ms gives 3000 / 1000 = 3,
    // where dividing first would give 0.
    return systime_ms() * 60 / 1000;
}

} // extern "C"
