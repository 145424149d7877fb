// A headless screen with the test resources, fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

class ScreenTest : public ::testing::Test {
   protected:
    void SetUp() override {
        std::string error;
        toolbox::ScreenOptions options;
        options.width = 480;
        options.height = 320;
        ASSERT_TRUE(toolbox::open_screen(options, &error)) << error;
        ASSERT_TRUE(toolbox::open_resource_file(TOOLBOX_TEST_DATA "/test.rsrc", &error)) << error;
        toolbox::reset_beep_count();
        // A test whose input runs out stops within seconds instead of hanging.
        toolbox::set_starvation_limit(6000);
    }
    void TearDown() override {
        toolbox::close_screen();
        toolbox::close_resource_file();
    }

    static bool black(int h, int v) { return toolbox::screen_pixel(h, v) == 0x000000; }
    static bool white(int h, int v) { return toolbox::screen_pixel(h, v) == 0xFFFFFF; }
};

// Global position of a dialog's local point.
inline Point global_of(GrafPtr port, int h, int v) {
    return Point{int16_t(v - port->portBits.bounds.top), int16_t(h - port->portBits.bounds.left)};
}
