// The headless backend: the screen stays in memory and time is virtual.
#include "backend.h"

namespace toolbox {
namespace {

class HeadlessBackend final : public Backend {
   public:
    bool real_time() const override { return false; }
    uint32_t ticks() override { return now_; }
    void wait(uint32_t ticks, InputSink&) override { now_ += ticks; }
    void poll(InputSink&) override {}
    void present(const uint32_t*, int, int) override {}
    void beep() override {}
    void show_cursor(CursorShape) override {}

   private:
    uint32_t now_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace toolbox
