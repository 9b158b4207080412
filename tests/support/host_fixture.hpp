// A host fixture: the console captured, the main queue pumped, and calls run
// on the scheduler thread from a clock on virtual time.
#pragma once

#include "qor/qor.h"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace test {

class host_fixture : public ::testing::Test {
protected:
    console_capture console;

    // Runs what the main queue holds; returns how many entries ran.
    long pump() { return qor_queue_pump(); }

    // Runs fn on the scheduler thread, inside its poll, and returns when it is done.
    void on_scheduler(std::function<void()> fn)
    {
        scheduled c{std::move(fn)};
        qor_clock *clock = clock_new(&c, QOR_METHOD(fire));
        clock_delay(clock, 0);
        qor_sched_advance(1);
        clock_free(clock);
    }

private:
    struct scheduled {
        std::function<void()> fn;
    };
    static void fire(scheduled *c) { c->fn(); }
};

} // namespace test
