// One 64x64 GL context per test binary: a matrix-target context record made
// on first use and destroyed when the binary's tests end (the EGL display
// itself is never terminated). Tests that make their own contexts get the
// shared one back as current in SetUp.
#pragma once

#include "platform/gl-native/glnative.h"
#include "support/matrix.hpp"
#include "vexil/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace test {

class gl_shared : public ::testing::Environment {
public:
    static gl_shared &get()
    {
        static gl_shared *self = [] {
            auto *e = new gl_shared;
            ::testing::AddGlobalTestEnvironment(e); // owned by GoogleTest
            return e;
        }();
        return *self;
    }

    // The context record, current; null when the machine cannot make one.
    vxl_gl_context *context()
    {
        if (!context_) {
            target_ = make("char", 4, {64, 64});
            vxl_gl_context_info info{};
            info.target_kind = VXL_GL_TARGET_MATRIX;
            context_ = vxl_gl_create_context(target_.get(), &info);
            pixelformat_ = info.pixelformat;
        }
        vxl_gl_set_context(context_);
        return context_;
    }
    void *target() { return target_.get(); }

    void TearDown() override
    {
        if (context_) {
            vxl_gl_set_context(nullptr);
            vxl_gl_destroy_context(context_);
            vxl_gl_pixelformat_free(pixelformat_);
        }
        context_ = nullptr;
        pixelformat_ = nullptr;
        target_.reset();
    }

private:
    vxl_gl_context *context_ = nullptr;
    vxl_gl_pixelformat *pixelformat_ = nullptr;
    matrix_ptr target_;
};

// Registered before the tests start, so that GoogleTest tears it down.
inline gl_shared &gl_shared_registered = gl_shared::get();

class gl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = gl_shared::get().context();
        ASSERT_NE(ctx, nullptr) << "no GL context on this machine";
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { gl_shared::get().context(); }
    vxl_gl_context *ctx = nullptr;
};

} // namespace test
