// The event queue, time, input scripts and the number conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "screen_fixture.h"

TEST_F(ScreenTest, EventAvailLeavesTheEventQueued) {
    toolbox::post_key('7');
    EventRecord e;
    // Delivered on the first look, and still there on the second.
    ASSERT_TRUE(EventAvail(keyDownMask, &e));
    // A mask may name several kinds; the queued key still matches although mouse presses are asked
    // for too.
    ASSERT_TRUE(EventAvail(keyDownMask | mDownMask, &e));
    EXPECT_EQ(e.what, keyDown);
    EXPECT_EQ(e.message & charCodeMask, '7');
    // No match gives false and a null event, and the key stays queued for the call below.
    EXPECT_FALSE(EventAvail(mDownMask, &e));
    EXPECT_EQ(e.what, nullEvent);
    // GetNextEvent takes the event out, so the look after it finds nothing.
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.message & charCodeMask, '7');
    EXPECT_FALSE(EventAvail(keyDownMask, &e));
}

TEST_F(ScreenTest, TimeIsVirtualAndWaitsHoldBackInput) {
    uint32_t start = TickCount();
    uint32_t end = 0;
    // The clock moves only as the calls advance it, so exact equality can be expected here.
    Delay(5, &end);
    EXPECT_EQ(end, start + 5);
    EXPECT_EQ(TickCount(), end);

    toolbox::post_wait(30);
    toolbox::post_click(10, 100);
    EventRecord e;
    int polls = 0;
    while (!GetNextEvent(mDownMask, &e)) ++polls;
    // The wait starts at end, so the click cannot be stamped earlier than 30 ticks later. At least
    // 30 empty polls means that a poll lets no more than about one tick pass.
    EXPECT_GE(e.when, end + 30);
    EXPECT_GE(polls, 30);
    EXPECT_EQ(e.where.h, 10);
    EXPECT_EQ(e.where.v, 100);
}

TEST_F(ScreenTest, StillDownAndGetMouseFollowTheButton) {
    // The content starts at (100, 100), so the global point (150, 130) is (50, 30) to GetMouse,
    // which answers in the current port's coordinates.
    Rect bounds{100, 100, 200, 200};
    WindowPtr w = NewWindow(nullptr, &bounds, nullptr, true, plainDBox,
                            reinterpret_cast<WindowPtr>(-1), false, 0);
    SetPort(w);
    toolbox::post_mouse_down(110, 120);
    toolbox::post_mouse_move(150, 130);
    toolbox::post_wait(5);
    toolbox::post_mouse_up(150, 130);
    EventRecord e;
    while (!GetNextEvent(mDownMask, &e)) {
    }
    // btnState is set while the button is up: clear in the press, set in the release below.
    EXPECT_FALSE(e.modifiers & btnState);
    Point p;
    GetMouse(&p);  // delivers the move
    EXPECT_EQ(p.h, 50);
    EXPECT_EQ(p.v, 30);
    EXPECT_TRUE(Button());
    int held = 0;
    while (StillDown()) ++held;
    // The five ticks of waiting keep the button down for at least four rounds.
    EXPECT_GE(held, 4);
    EXPECT_FALSE(Button());
    // StillDown notices the release without taking it from the queue.
    ASSERT_TRUE(GetNextEvent(mUpMask, &e));
    EXPECT_TRUE(e.modifiers & btnState);
    DisposeWindow(w);
}

TEST(InputScript, StepsAndFaults) {
    std::string error;
    ASSERT_TRUE(
        toolbox::run_script_text("# comment\nmove 10 20\nclick 5 6\nkey cmd-.\n"
                                 "type \"12\"\nwait 3\nkey Return\n",
                                 "ok.script", &error))
        << error;
    // In script order: the move is 1, the click 3, cmd-. 1, the two typed characters 2, the wait 1
    // and Return 1. The comment line adds nothing.
    EXPECT_EQ(toolbox::pending_input(), 1u + 3u + 1u + 2u + 1u + 1u);
    toolbox::discard_input();

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"jump 1 2", "bad.script:1: unknown step 'jump'"},
        {"\nmove 10", "bad.script:2: 'move' takes 2 values"},
        {"key F13", "bad.script:1: unknown key 'F13'"},
        {"wait soon", "bad.script:1: 'soon' is not a number of ticks"},
        {"click 1 x", "bad.script:1: '1 x' is not a point H V"},
        {"type 12", "bad.script:1: type takes a quoted string"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(toolbox::run_script_text(c.text, "bad.script", &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    // None of the faulty scripts left a step in the queue.
    EXPECT_EQ(toolbox::pending_input(), 0u);
    EXPECT_FALSE(toolbox::run_script_file("/nonexistent/input.script", &error));
    EXPECT_NE(error.find("/nonexistent/input.script"), std::string::npos);
    // A plain TEST has no fixture to clean up after it.
    toolbox::close_screen();
}

TEST(Numbers, ToAndFromPascalStrings) {
    struct Case {
        int32_t number;
        const char* text;
    };
    // The lowest value is written as a subtraction because 2147483648 does not fit in an int.
    const Case cases[] = {{0, "0"},
                          {7, "7"},
                          {-100, "-100"},
                          {150, "150"},
                          {2147483647, "2147483647"},
                          {-2147483647 - 1, "-2147483648"}};
    for (const Case& c : cases) {
        Str255 s;
        NumToString(c.number, s);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), c.text);
        // Starts at a value that is not in the table, so a call that left it alone would fail.
        int32_t back = 1;
        StringToNum(s, &back);
        EXPECT_EQ(back, c.number) << c.text;
    }
    struct Parse {
        const char* text;
        int32_t number;
    };
    // An empty string or a sign without digits reads as 0, and leading zeros are skipped.
    const Parse parses[] = {{"", 0}, {"-", 0}, {"+", 0}, {"-0", 0}, {"007", 7}, {"-250", -250}};
    for (const Parse& p : parses) {
        Str255 s;
        // The length goes in front and the terminating zero is not copied.
        s[0] = uint8_t(std::strlen(p.text));
        std::memcpy(s + 1, p.text, s[0]);
        int32_t n = 99;
        StringToNum(s, &n);
        EXPECT_EQ(n, p.number) << '"' << p.text << '"';
    }
}
