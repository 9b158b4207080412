// Captures the host console for the life of the fixture.
#pragma once

#include "qor/qor.h"

#include <string>
#include <vector>

namespace test {

struct console_line {
    void *object;
    int kind;
    std::string text;
};

class console_capture {
public:
    // The sink is given this object's address, so the object must not be copied. The sink it
    // replaces is kept for the destructor, so nested captures must end in reverse order.
    console_capture() { previous_ = qor_console_setsink(sink, this, &previous_context_); }
    ~console_capture() { qor_console_setsink(previous_, previous_context_, nullptr); }
    console_capture(const console_capture &) = delete;
    console_capture &operator=(const console_capture &) = delete;

    std::vector<console_line> lines;

    std::vector<std::string> texts(int kind) const
    {
        std::vector<std::string> out;
        for (auto &l : lines)
            if (l.kind == kind)
                out.push_back(l.text);
        return out;
    }

private:
    static void sink(void *context, void *object, int kind, const char *text)
    {
        // The text is copied into a string, so the caller's buffer may go once this returns; it
        // must not be null.
        static_cast<console_capture *>(context)->lines.push_back({object, kind, text});
    }
    qor_console_sink previous_ = nullptr;
    void *previous_context_ = nullptr;
};

} // namespace test
