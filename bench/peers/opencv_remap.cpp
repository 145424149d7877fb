// OpenCV's remap on all cores with precomputed float maps, bilinear, the
// maps included: the peer of the command's filter stage. The maps move each
// pixel as one of the filter's styles does, by a sine of its distance from
// the centre (the shorter side stretched to a circle) read from a table by
// whole radius: diagonal along both axes, angular turned about the centre,
// radial along its radius.
//
//   opencv_remap IMAGE [RUNS [STYLE]]   prints the median of RUNS (default 9);
//                                       STYLE diagonal (default), angular or radial
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Style { Diagonal, Angular, Radial };

void build_maps(Style style, int width, int height, const std::vector<float>& shift, cv::Mat& mapX,
                cv::Mat& mapY) {
    const float xc = width / 2.0f, yc = height / 2.0f;
    const float squeeze = float(std::max(width, height)) / float(std::min(width, height));
    const bool wide = width > height;
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* mx = mapX.ptr<float>(y);
            float* my = mapY.ptr<float>(y);
            const float dy = (y - yc) * (wide ? squeeze : 1.0f);
            for (int x = 0; x < width; ++x) {
                const float dx = (x - xc) * (wide ? 1.0f : squeeze);
                const float radius = std::sqrt(dx * dx + dy * dy);
                const float s = shift[std::min(shift.size() - 1, size_t(radius))];
                if (style == Style::Diagonal) {
                    mx[x] = float(x) + s;
                    my[x] = float(y) + s;
                } else if (style == Style::Angular) {
                    // s read as an angle in degrees.
                    const float a = s * float(M_PI / 180.0), c = std::cos(a), n = std::sin(a);
                    mx[x] = xc + (dx * c - dy * n) * (wide ? 1.0f : 1.0f / squeeze);
                    my[x] = yc + (dx * n + dy * c) * (wide ? 1.0f / squeeze : 1.0f);
                } else {
                    const float f = radius > 0.0f ? (radius - s) / radius : 1.0f;
                    mx[x] = xc + dx * f * (wide ? 1.0f : 1.0f / squeeze);
                    my[x] = yc + dy * f * (wide ? 1.0f / squeeze : 1.0f);
                }
            }
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: opencv_remap IMAGE [RUNS [STYLE]]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string styleName = argc > 3 ? argv[3] : "diagonal";
    Style style;
    if (styleName == "diagonal")
        style = Style::Diagonal;
    else if (styleName == "angular")
        style = Style::Angular;
    else if (styleName == "radial")
        style = Style::Radial;
    else {
        std::fprintf(stderr, "opencv_remap: %s is no style (diagonal, angular, radial)\n",
                     styleName.c_str());
        return 2;
    }
    const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (image.empty()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    // Amount 30, five ridges out to the corner, as the command's run.
    const int radius = int(std::hypot(image.cols, image.rows)) + 2;
    std::vector<float> shift(size_t(radius) + 1);
    for (size_t r = 0; r < shift.size(); ++r)
        shift[r] = 0.3f * 0.05f * float(std::min(image.cols, image.rows)) *
                   std::sin(2.0f * float(M_PI) * 5.0f * float(r) / float(radius));
    std::vector<double> maps, remaps;
    cv::Mat mapX(image.size(), CV_32FC1), mapY(image.size(), CV_32FC1), out;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        build_maps(style, image.cols, image.rows, shift, mapX, mapY);
        maps.push_back(seconds_since(start));
        start = Clock::now();
        cv::remap(image, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        remaps.push_back(seconds_since(start));
    }
    std::vector<double> totals(maps.size());
    for (size_t i = 0; i < maps.size(); ++i) totals[i] = maps[i] + remaps[i];
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "remap %s %dx%d: maps %.4f s, remap %.4f s, total %.4f s (median of %d, %d threads)\n",
        styleName.c_str(), image.cols, image.rows, median(maps), median(remaps), median(totals),
        runs, cv::getNumThreads());
    return 0;
}
