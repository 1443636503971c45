#pragma once
// The fixture of the tests that draw on a real GL context (Mesa): one hidden W × H context
// for the whole suite, a fresh GPU layer over it for every test, and every error the layer
// reports during a test fails that test. Without a context every test is skipped.
//
// A derived SetUp calls GlFixture::SetUp() first and returns when IsSkipped() or
// HasFatalFailure().
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/gl/gl_backend.hpp"
#include "gpu/gl_context.hpp"

namespace zintu::testing {

template <int W, int H>
class GlFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        context_ = GlTestContext::create(W, H, &why).release();
        if (!context_) skip_reason_ = "no GL 4.3 context: " + why;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }

    void SetUp() override {
        if (!context_) GTEST_SKIP() << skip_reason_;
        auto made = gpu::gl::create_from_current_context();
        ASSERT_TRUE(made) << made.error().full();
        gpu_ = *made;
        gpu_.device.set_error_handler([this](std::string_view m) { errors_.emplace_back(m); });
    }

    void TearDown() override { EXPECT_TRUE(errors_.empty()) << errors_.front(); }

    static inline GlTestContext* context_ = nullptr;
    static inline std::string skip_reason_;
    gpu::GpuContext gpu_;
    std::vector<std::string> errors_;
};

}  // namespace zintu::testing
