// Draws a line of text in three fonts on a headless screen and prints how
// many pixels it set, for tests that move the toolbox away from its font
// module.
#include <cstdio>
#include <string>

#include "toolbox_control/screen.h"

int main() {
    std::string error;
    if (!toolbox::open_screen(toolbox::ScreenOptions{}, &error)) {
        std::fprintf(stderr, "text_probe: %s\n", error.c_str());
        return 2;
    }
    GrafPort port{};
    OpenPort(&port);
    Rect area{0, 0, 100, 300};
    EraseRect(&area);
    const unsigned char text[] = "\x06Ondule";
    MoveTo(10, 20);
    DrawString(text);
    TextFace(bold);
    MoveTo(10, 50);
    DrawString(text);
    TextSize(24);
    MoveTo(10, 90);
    DrawString(text);
    int set = 0;
    for (int v = area.top; v < area.bottom; ++v)
        for (int h = area.left; h < area.right; ++h) set += toolbox::screen_pixel(h, v) == 0;
    std::printf("%d\n", set);
    ClosePort(&port);
    toolbox::close_screen();
    return 0;
}
