// What starts every line the command writes about a run or its command
// line, and the title of its window: the command's name.
#pragma once

namespace ondule {

inline constexpr char kMessagePrefix[] = "ondule: ";

}  // namespace ondule
