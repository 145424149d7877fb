// A plug-in that gives its tiles back as they are (each pixel sampled at
// its own place) and writes down what each of its instances is asked, a
// line per call in the file ONDULE_TEST_LOG: "start ID", "tile ID TOP LEFT",
// "finish ID". ID is the address of a global of the instance's own, so
// instances that share their globals share their ID. ONDULE_TEST_INSTANCE
// may make every tile take a while, polling for a stop once per row
// ("slow"), or make the tile at TOP,LEFT fail with result 42
// ("fail:TOP,LEFT"), or both ("slow fail:TOP,LEFT"); or make Start fail
// with 42 ("fail-start"), or the whole area one tile ("whole"); and make
// Start wait, for at most ten seconds, until N instances have started
// ("starts:N"), so that each is seen started beside the others.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_record.h"
#include "toolbox/memory.h"

namespace {

constexpr int16_t kTileSide = 256;
constexpr int16_t kFailure = 42;

int gOwn;  // its address names the instance

void note(const std::string& line) {
    const char* path = std::getenv("ONDULE_TEST_LOG");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char id[32];
    std::snprintf(id, sizeof id, "%p", static_cast<void*>(&gOwn));
    const std::string text =
        line.substr(0, line.find(' ')) + " " + id +
        (line.find(' ') == std::string::npos ? "" : line.substr(line.find(' '))) + "\n";
    (void)!write(fd, text.data(), text.size());  // one write: lines never interleave
    close(fd);
}

std::string mode() {
    const char* m = std::getenv("ONDULE_TEST_INSTANCE");
    return m ? m : "";
}

bool slow() { return mode().find("slow") != std::string::npos; }

size_t lines_starting(const char* path, const std::string& word) {
    FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    size_t n = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, word.c_str(), word.size()) == 0) ++n;
    std::fclose(file);
    return n;
}

void wait_for_starts() {
    const std::string m = mode();
    const size_t at = m.find("starts:");
    const char* path = std::getenv("ONDULE_TEST_LOG");
    if (at == std::string::npos || !path) return;
    const size_t wanted = std::strtoul(m.c_str() + at + 7, nullptr, 10);
    for (int waited = 0; waited < 10000 && lines_starting(path, "start ") < wanted; ++waited)
        usleep(1000);
}

bool fails_to_start() { return mode().find("fail-start") != std::string::npos; }
int32_t tile_side() { return mode().find("whole") != std::string::npos ? 32767 : kTileSide; }

bool fails_here(const Rect& tile) {
    const std::string m = mode();
    const size_t at = m.find("fail:");
    int top, left;
    return at != std::string::npos && std::sscanf(m.c_str() + at + 5, "%d,%d", &top, &left) == 2 &&
           tile.top == top && tile.left == left;
}

// Each pixel of the tile at its own place, plane by plane; false when the
// host asked for a stop.
bool copy_tile(HostRecord* r) {
    const Rect& t = r->dstRect;
    const int16_t rows = int16_t(t.bottom - t.top), cols = int16_t(t.right - t.left);
    std::vector<Fixed> coords(size_t(2) * rows * cols);
    for (int32_t i = 0; i < rows; ++i) {
        if (slow()) {
            if (r->abortCallback()) return false;
            usleep(200);
        }
        for (int32_t j = 0; j < cols; ++j) {
            coords[2 * (size_t(i) * cols + j)] = Fixed((t.top - r->areaRect.top + i) << 16);
            coords[2 * (size_t(i) * cols + j) + 1] = Fixed((t.left - r->areaRect.left + j) << 16);
        }
    }
    for (int16_t p = 0; p < r->planeCount; ++p) {
        ResampleBlock b{};
        b.coords = coords.data();
        b.srcBase = r->srcPixels + p;
        b.dstBase = r->dstPixels + p;
        b.rows = rows;
        b.cols = cols;
        b.srcRowStride = r->srcRowStride;
        b.srcColStride = r->planeCount;
        b.dstRowStride = r->dstRowStride;
        b.dstColStride = r->planeCount;
        b.boundsBottom = int16_t(r->areaRect.bottom - r->areaRect.top);
        b.boundsRight = int16_t(r->areaRect.right - r->areaRect.left);
        b.method = kInterpNearest - 1;
        HostWord word = reinterpret_cast<HostWord>(&b);
        r->hostService(kHostServiceResample, &word);
    }
    return true;
}

int16_t edge(int32_t from, int32_t limit) {
    return int16_t(from + tile_side() < limit ? from + tile_side() : limit);
}

// As the real plug-in moves on: right, then down, then nothing.
void move_to_next_tile(HostRecord* r) {
    Rect& d = r->dstRect;
    const Rect& a = r->areaRect;
    if (d.right != a.right) {
        d.left = d.right;
        d.right = edge(d.left, a.right);
    } else if (d.bottom != a.bottom) {
        d.top = d.bottom;
        d.bottom = edge(d.top, a.bottom);
        d.left = a.left;
        d.right = edge(a.left, a.right);
    } else {
        r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void main_entry(int16_t selector, HostRecord* r,
                                                                  void*, int16_t* result) {
    *result = kResultOK;
    switch (selector) {
        case kSelectorAbout:
            if (!r->paramHandle) {
                r->paramHandle = NewHandle(sizeof(ParamBlock));
                if (r->paramHandle) std::memset(*r->paramHandle, 0, sizeof(ParamBlock));
            }
            break;
        case kSelectorStart:
            note("start");
            wait_for_starts();
            if (fails_to_start()) {
                *result = kFailure;
                break;
            }
            r->srcRect = r->areaRect;
            r->dstRect =
                Rect{r->areaRect.top, r->areaRect.left, edge(r->areaRect.top, r->areaRect.bottom),
                     edge(r->areaRect.left, r->areaRect.right)};
            break;
        case kSelectorContinue:
            note("tile " + std::to_string(r->dstRect.top) + " " + std::to_string(r->dstRect.left));
            if (fails_here(r->dstRect))
                *result = kFailure;
            else if (!copy_tile(r))
                *result = kResultStopped;
            else
                move_to_next_tile(r);
            break;
        case kSelectorFinish: note("finish"); break;
        default: break;
    }
}
