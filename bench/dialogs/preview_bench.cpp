// The preview dialog's costs per user action, through the plug-in's entry
// point on the headless screen: each run of the dialog is timed with K
// actions and without, and the difference shared out over the K actions,
// so the dialog's set-up and its first preview do not count.
//   Update:     a typed amount: slider, graph, preview (UpdatePrev, DopBox)
//   SliderStep: one horizontal mouse step while dragging the amount slider
//               (DoSlider1, CalcPrev, Drawcurve, the field)
// Each for a photograph-sized area (6000 x 4000, RGB) and a small one
// (320 x 240): the preview maps only its sparse grid, so the two should be
// alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "test_host.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"
#ifdef ONDULE_HOST_RESAMPLER
#include "resampler.h"
#include "thread_pool.h"
#endif

namespace {

constexpr int kActions = 64;
// The amount slider, in global coordinates, on the 1024 x 768 screen.
constexpr int16_t kSliderLeft = 283 + 290, kSliderRow = 160 + 178 + 7;

struct Fixture {
    TestHost host;
#ifdef ONDULE_HOST_RESAMPLER
    // Bilinear, as the command resamples by default, on all cores.
    ondule::ThreadPool pool{std::thread::hardware_concurrency()};
    ondule::Resampler resampler{pool, ondule::EdgePolicy::Clamp};
#endif
    explicit Fixture(int width, int height) {
        std::string error;
        if (!toolbox::open_screen(toolbox::ScreenOptions{}, &error))
            throw std::runtime_error(error);
        toolbox::set_resource(FourCC("WPRF"), 16000, {1});
        host.set_image(width, height, 3);
        host.keepResamples = false;
#ifdef ONDULE_HOST_RESAMPLER
        host.sampler = [this](const ResampleBlock& block) { resampler.resample(block); };
#endif
    }
    ~Fixture() { toolbox::close_screen(); }

    // Seconds for one whole Continue call that runs the dialog on `post`'s
    // input and then cancels it.
    double dialog_seconds(const std::function<void()>& post) {
        host.set_params(10, 5, kStyleAngular);
        host.call(kSelectorParameters);
        host.call(kSelectorPrepare);
        host.call(kSelectorStart);
        host.deliver_buffers();
        post();
        toolbox::post_key(kEscapeChar);
        const auto start = std::chrono::steady_clock::now();
        host.call(kSelectorContinue);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        host.call(kSelectorFinish);
        toolbox::discard_input();
        return seconds;
    }
};

// Alternating amounts, each a change: "5", Backspace (0), "6", ...
void post_typed_values() {
    for (int i = 0; i < kActions; ++i) toolbox::post_key(i % 2 ? 0x08 : uint8_t('1' + (i / 2) % 9));
}

// A drag over kActions positions; each is given twice, so that the
// dialog's two looks at the mouse per step find it there.
void post_drag() {
    toolbox::post_mouse_down(kSliderLeft + 80, kSliderRow);
    for (int i = 0; i < kActions; ++i)
        for (int twice = 0; twice < 2; ++twice)
            toolbox::post_mouse_move(int16_t(kSliderLeft + 10 + 2 * i), kSliderRow);
    toolbox::post_mouse_up(kSliderLeft + 138, kSliderRow);
}

void run(benchmark::State& state, void (*post)()) {
    Fixture f(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const double with = f.dialog_seconds(post);
        const double without = f.dialog_seconds([] {});
        state.SetIterationTime((with - without) / kActions);
    }
    state.SetLabel(std::to_string(state.range(0)) + " x " + std::to_string(state.range(1)));
}

void Update(benchmark::State& state) { run(state, post_typed_values); }
void SliderStep(benchmark::State& state) { run(state, post_drag); }

BENCHMARK(Update)
    ->Args({6000, 4000})
    ->Args({320, 240})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SliderStep)
    ->Args({6000, 4000})
    ->Args({320, 240})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
