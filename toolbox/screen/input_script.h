// Input steps and the script files that list them, one step a line:
//
//   # a comment
//   move H V          the mouse to (H, V), global
//   down [H V]        press the button (where the mouse is, or at H V)
//   up [H V]          release it
//   click H V         press and release at one place
//   key KEY           press a key: a character (a, 7, .), or Return, Enter,
//                     Tab, Backspace, Delete, Escape, Left, Right, Up, Down,
//                     Space; prefixed with cmd-, shift-, option-, control-
//   type "text"       a key press per character
//   wait TICKS        let TICKS ticks (1/60 s) pass before the next step
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/types.h"

namespace toolbox {

struct InputStep {
    enum class Kind { move, press, release, key, wait };
    Kind kind = Kind::move;
    Point where{};
    bool at_mouse = false;  // press or release where the mouse already is
    uint8_t ch = 0;
    uint8_t keyCode = 0;
    int16_t modifiers = 0;
    uint32_t ticks = 0;
};

// The platform's key code for a character code (0 for plain characters).
uint8_t key_code_for(uint8_t ch);

// Appends the steps of a script; false with "NAME:LINE: reason".
bool parse_input_script(const std::string& text, const std::string& name,
                        std::vector<InputStep>* steps, std::string* error);

}  // namespace toolbox
