// A dialog the size of the preview dialog (500 x 400, a 256 x 256 picture,
// a graph copied from a 1-bit port, two sliders), on the headless screen.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

// Builds resource data field by field. Numbers keep the machine's own byte order, as put copies
// their memory unchanged, so the argument's type sets the width of the field: hence the explicit
// casts in open_dialog.
class Bytes {
   public:
    template <typename T>
    Bytes& put(T v) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        data.insert(data.end(), raw, raw + sizeof(T));
        return *this;
    }
    Bytes& rect(int16_t t, int16_t l, int16_t b, int16_t r) { return put(t).put(l).put(b).put(r); }
    // A length byte, the text, then a zero if the whole buffer has become odd, so that the next
    // field starts at an even offset. An item's 13 fixed bytes with "Amount:" come to 21 and are
    // padded to 22. Text must fit the one-byte length, 255 at most.
    Bytes& pstring(const std::string& s) {
        put(uint8_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        if (data.size() % 2) data.push_back(0);
        return *this;
    }
    std::vector<uint8_t> data;
};

struct Item {
    int16_t t, l, b, r;
    uint8_t type;
    const char* text;
};

// The preview dialog's items, in its numbering.
const Item kItems[] = {
    {360, 400, 380, 470, 4, "OK"},       {360, 310, 380, 380, 4, "Cancel"},
    {356, 396, 384, 474, 0, ""},         {40, 360, 56, 420, 16, "10"},
    {20, 20, 276, 276, 0, ""},           {40, 290, 56, 350, 8, "Amount:"},
    {100, 360, 116, 420, 16, "5"},       {100, 290, 116, 350, 8, "Ridges:"},
    {160, 300, 176, 460, 6, "Angular"},  {180, 300, 196, 460, 6, "Radial"},
    {200, 300, 216, 460, 6, "Diagonal"}, {120, 300, 131, 448, 0, ""},
    {230, 300, 359, 429, 0, ""},         {60, 300, 71, 448, 0, ""},
};

std::vector<uint32_t> gPicture(256 * 256);
// A row of 129 one-bit pixels needs 17 bytes, made 18 because QuickDraw rows take an even number.
// gGraphPort points into this vector, so it must not be resized once the dialog is open.
std::vector<uint8_t> gGraphBits(18 * 129);
GrafPort gGraphPort{};
// The thumb's offset along its track, 0 to 128: in a box from 300 to 448 the tip runs from 310 to
// 438, the two ends of the line.
int gThumb = 0;

void picture(WindowPtr, int16_t) {
    Rect r{19, 19, 277, 277};
    FrameRect(&r);
    toolbox::draw_pixels(gPicture.data(), 256, 256, 256, Point{20, 20});
}

void graph(WindowPtr dialog, int16_t) {
    Rect box{230, 300, 359, 429}, src{0, 0, 129, 129};
    CopyBits(&gGraphPort.portBits, &dialog->portBits, &src, &box, srcCopy, nullptr);
}

// A slider as the plug-in draws one: erase, track, thumb.
void slider(Rect box, int x) {
    // Without the erase, a moved thumb would leave its old outline behind.
    EraseRect(&box);
    PenNormal();
    MoveTo(int16_t(box.left + 10), int16_t(box.top + 4));
    LineTo(int16_t(box.right - 10), int16_t(box.top + 4));
    MoveTo(int16_t(x), int16_t(box.top + 5));
    LineTo(int16_t(x - 5), int16_t(box.top + 10));
    LineTo(int16_t(x + 5), int16_t(box.top + 10));
    LineTo(int16_t(x), int16_t(box.top + 5));
}

void amount_slider(WindowPtr, int16_t) { slider(Rect{60, 300, 71, 448}, 300 + 10 + gThumb); }
void ridges_slider(WindowPtr, int16_t) { slider(Rect{120, 300, 131, 448}, 300 + 74); }

DialogPtr open_dialog() {
    std::string error;
    toolbox::open_screen(toolbox::ScreenOptions{}, &error);
    Bytes dlog;
    dlog.rect(120, 260, 520, 760).put(int16_t(5)).put(uint8_t(1)).put(uint8_t(0));
    dlog.put(uint8_t(0)).put(uint8_t(0)).put(int32_t(0)).put(int16_t(900)).pstring("Ondule");
    Bytes ditl;
    // A DITL starts with its item count less one: 13 for these 14.
    ditl.put(int16_t(std::size(kItems) - 1));
    for (const Item& it : kItems)
        ditl.put(int32_t(0)).rect(it.t, it.l, it.b, it.r).put(it.type).pstring(it.text);
    toolbox::set_resource(FourCC("DLOG"), 900, dlog.data);
    toolbox::set_resource(FourCC("DITL"), 900, ditl.data);
    for (size_t i = 0; i < gPicture.size(); ++i) gPicture[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    for (size_t i = 0; i < gGraphBits.size(); ++i) gGraphBits[i] = uint8_t(i * 37);
    GrafPtr saved;
    GetPort(&saved);
    OpenPort(&gGraphPort);
    gGraphPort.portBits =
        BitMap{reinterpret_cast<Ptr>(gGraphBits.data()), 18, Rect{0, 0, 129, 129}};
    SetPort(saved);
    DialogPtr d = GetNewDialog(900, nullptr, reinterpret_cast<WindowPtr>(-1));
    auto install = [&](int16_t item, UserItemProcPtr proc) {
        // The item is read first so that its type and box go back unchanged; only the handle,
        // where a user item keeps its drawing procedure, is replaced.
        int16_t type;
        Handle h;
        Rect box;
        GetDItem(d, item, &type, &h, &box);
        SetDItem(d, item, type, reinterpret_cast<Handle>(proc), &box);
    };
    // Items are numbered from 1, so 5 is kItems[4], the 256 x 256 box.
    install(5, picture);
    install(13, graph);
    install(14, amount_slider);
    install(12, ridges_slider);
    SetPort(d);
    // An update with nothing drawn in it empties the window's update region before the timing
    // starts.
    BeginUpdate(d);
    EndUpdate(d);
    return d;
}

void BM_FullDialogRedraw(benchmark::State& state) {
    DialogPtr d = open_dialog();
    for (auto _ : state) DrawDialog(d);
    DisposDialog(d);
    toolbox::close_screen();
}
BENCHMARK(BM_FullDialogRedraw)->Unit(benchmark::kMillisecond);

void BM_SliderMoveAndRedraw(benchmark::State& state) {
    DialogPtr d = open_dialog();
    for (auto _ : state) {
        // Wraps from 128 to 0, so each iteration draws the thumb in a new place.
        gThumb = (gThumb + 1) % 129;
        amount_slider(d, 14);
    }
    DisposDialog(d);
    toolbox::close_screen();
}
BENCHMARK(BM_SliderMoveAndRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
