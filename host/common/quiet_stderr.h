// Standard error shared by the command's lines and the libraries that
// write traces of their own there.
#pragma once

#include <mutex>

namespace ondule {

// Held by whoever writes to standard error.
std::mutex& stderr_lock();

// While it lives, standard error goes nowhere and the command's own
// writers wait: around a library call that prints traces of a damaged
// file, which the one line naming the file says better. Nothing the
// command says is lost; the caller must not say anything meanwhile.
class QuietStderr {
   public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

   private:
    std::lock_guard<std::mutex> hold_;
    int saved_ = -1;  // standard error as it was
};

}  // namespace ondule
