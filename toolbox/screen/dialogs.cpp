// Dialog Manager: dialogs from their templates, their items, and drawing.
#include <algorithm>
#include <array>
#include <cstring>

#include "control_manager.h"
#include "dialog_manager.h"
#include "font.h"
#include "ports.h"
#include "rect_math.h"
#include "toolbox_control/managers.h"
#include "window_manager.h"

namespace toolbox {
namespace {

// Builds dialogs from their resources and answers calls about their items. create_dialog parses
// the DITL, makes the window and its controls, and adds a Dialog to the list that find_dialog
// searches, so each dialog is a window and a Dialog which CloseDialog removes together. Drawing
// runs from DrawDialog to draw_item, which chooses by item kind. The C calls number items from 1,
// while the items vector and the internal functions count from 0.
std::vector<std::unique_ptr<Dialog>>& dialogs() {
    static std::vector<std::unique_ptr<Dialog>> d;
    return d;
}

// One set of texts shared by all dialogs. They are put in when static text is drawn, so the items
// keep their "^0" to "^3".
std::array<std::string, 4>& param_texts() {
    static std::array<std::string, 4> p;
    return p;
}

// A text item's handle is the address of its textMaster, so it is found by comparing addresses and
// is not dereferenced. *owner is set only on a match.
DialogItem* item_of_text_handle(Handle h, Dialog** owner) {
    for (auto& d : dialogs())
        for (auto& item : d->items)
            if (item.textMaster && reinterpret_cast<Handle>(item.textMaster.get()) == h) {
                if (owner) *owner = d.get();
                return &item;
            }
    return nullptr;
}

std::string with_params(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '^' at the end or before another character stays as it is. Inserted text is not
        // scanned again, so a parameter that itself contains "^1" shows those two characters.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += param_texts()[size_t(text[i + 1] - '0')];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Static text wraps at word boundaries inside its box.
void draw_static_text(const DialogItem& item) {
    Rect box = item.box;
    EraseRect(&box);
    GrafPtr port = the_port();
    Font& font = Font::for_port(port);
    std::string text = with_params(item.text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int width = box.right - box.left;
    int v = box.top + font.ascent();
    size_t start = 0;
    Painter painter(port);
    painter.limit(box);
    // v is a baseline, so v minus the ascent is the top of the line. A line that starts inside the
    // box is drawn even if its foot is outside, and the painter's limit cuts it off.
    while (start < text.size() && v - font.ascent() < box.bottom) {
        size_t end = start, lastBreak = std::string::npos;
        int w = 0;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            int cw = font.width(bytes + end, 1);
            // The test end > start lets the first character through even when it is wider than the
            // box, so that each line takes at least one character and the loop ends.
            if (w + cw > width && end > start) break;
            if (text[end] == ' ') lastBreak = end;
            w += cw;
            ++end;
        }
        bool brokeInside = end < text.size() && text[end] != '\r' && text[end] != '\n';
        // Goes back to the last space that fitted. If "hello wo" is all that fits of "hello
        // world", end returns to 5, "hello" is drawn, and the next line starts with "world". A
        // word too long for the line has no break and is split where it stopped fitting.
        if (brokeInside && lastBreak != std::string::npos) end = lastBreak;
        font.draw(painter, Point{int16_t(v), box.left}, bytes + start, int(end - start),
                  Ink::black_pen(Transfer::paint));
        start = end;
        // Drops the one space or line end at which the line stopped. A further space would begin
        // the next line.
        if (start < text.size() &&
            (text[start] == ' ' || text[start] == '\r' || text[start] == '\n'))
            ++start;
        v += font.line_height();
    }
}

// The alert icons, drawn with QuickDraw in their 32 x 32 box.
void draw_icon(AlertIcon icon) {
    // Rect fields run top, left, bottom, right, so this is rows 10 to 42 and columns 20 to 52.
    Rect box{10, 20, 42, 52};
    PenNormal();
    EraseRect(&box);
    if (icon == AlertIcon::stop) {
        // An octagon with a hand-sized bar: stop.
        const Point pts[] = {{10, 30}, {10, 42}, {20, 52}, {32, 52},
                             {42, 42}, {42, 30}, {32, 20}, {20, 20}};
        for (int i = 0; i < 8; ++i) {
            const Point& a = pts[i];
            // The remainder joins the last corner to the first and so closes the octagon.
            const Point& b = pts[(i + 1) % 8];
            // The pen marks the pixel below and to the right of its position, so 51 and 41 are the
            // last coordinates that stay inside the box.
            MoveTo(std::min<int16_t>(a.h, 51), std::min<int16_t>(a.v, 41));
            LineTo(std::min<int16_t>(b.h, 51), std::min<int16_t>(b.v, 41));
        }
        Rect bar{23, 26, 29, 46};
        PaintRect(&bar);
    } else {
        FrameRect(&box);
        MoveTo(35, 16);
        LineTo(35, 29);
        Rect dot{33, 35, 35, 37};
        PaintRect(&dot);
        // A second line one pixel to the right makes the caution icon's stroke thicker than the
        // note icon's.
        if (icon == AlertIcon::caution) {
            MoveTo(36, 16);
            LineTo(36, 29);
        }
    }
}

void outline_default(const DialogItem& item) {
    // The ring starts 4 pixels outside the button and is 3 thick, which leaves a gap of 1 pixel.
    Rect r = inset(item.box, -4, -4);
    PenSize(3, 3);
    FrameRoundRect(&r, 16, 16);
    PenNormal();
}

}  // namespace

int item_kind(const DialogItem& item) { return item.type & 0x7F; }
bool item_enabled(const DialogItem& item) { return !(item.type & itemDisable); }

// Kinds above ctrlItem are offsets: ctrlItem + 1 asks for procID 1. Lower kinds are turned away
// before the subtraction could go negative.
bool is_control_item_kind(int kind) {
    return kind >= ctrlItem && is_control_kind(int16_t(kind - ctrlItem));
}

bool is_control_item(const DialogItem& item) { return is_control_item_kind(item_kind(item)); }

Dialog* find_dialog(const void* window) {
    for (auto& d : dialogs())
        if (d->window == window) return d.get();
    return nullptr;
}

// The cut at 255 keeps the text within a Str255. Assigning may move the string's buffer, so the
// master pointer is set again; changes to the text of an item with a handle need to come through
// here, or the handle would point at the old buffer.
void set_item_text(DialogItem& item, const std::string& text) {
    item.text = text.substr(0, 255);
    if (item.textMaster) *item.textMaster = item.text.data();
}

DialogPtr create_dialog(const DialogTemplate& dlog, int16_t dialogID, void* storage,
                        WindowPtr behind) {
    // The item list is loaded and parsed before the window is made, so a missing or damaged list
    // leaves nothing to undo.
    Handle list = GetResource(FourCC("DITL"), dlog.itemsID);
    if (!list) {
        record_dialog_error("DLOG " + std::to_string(dialogID) + ": its item list DITL " +
                            std::to_string(dlog.itemsID) + " is missing");
        return nullptr;
    }
    std::vector<ItemTemplate> templates;
    std::string error;
    bool parsed = parse_item_list(reinterpret_cast<const uint8_t*>(*list),
                                  size_t(GetHandleSize(list)), dlog.itemsID, &templates, &error);
    ReleaseResource(list);
    if (!parsed) {
        record_dialog_error(error);
        return nullptr;
    }
    // The window starts hidden whatever the template says, and dlog.visible is applied at the end,
    // when the items and the selection are in place.
    DialogPtr window = create_window(storage, sizeof(DialogRecord), dlog.bounds, dlog.title, false,
                                     dlog.procID, behind, dlog.goAway, dlog.refCon, dialogKind);
    auto d = std::make_unique<Dialog>();
    d->window = window;
    auto* record = reinterpret_cast<DialogRecord*>(window);
    record->editField = -1;
    record->aDefItem = 1;
    d->items.resize(templates.size());
    for (size_t i = 0; i < templates.size(); ++i) {
        const ItemTemplate& t = templates[i];
        DialogItem& item = d->items[i];
        item.type = t.type;
        item.box = t.box;
        int kind = item_kind(item);
        if (is_control_item(item)) {
            Str255 title;
            // The text came from a Pascal string, so it has at most 255 characters and fits behind
            // its length byte.
            title[0] = uint8_t(t.text.size());
            std::memcpy(title + 1, t.text.data(), t.text.size());
            item.control =
                NewControl(window, &t.box, title, true, 0, 0, 1, int16_t(kind - ctrlItem), 0);
            item.handle = reinterpret_cast<Handle>(item.control);
        } else if (kind == statText || kind == editText) {
            // The master pointer is allocated on its own, so the handle a program holds stays the
            // same while set_item_text changes what it points to.
            item.textMaster = std::make_unique<Ptr>(nullptr);
            set_item_text(item, t.text);
            item.handle = reinterpret_cast<Handle>(item.textMaster.get());
        }
    }
    // Taken before the move, which leaves d null. The Dialog itself does not move.
    Dialog& dialog = *d;
    dialogs().push_back(std::move(d));
    // The first edit-text item starts current, all of its text selected.
    if (int first = next_edit_item(dialog, -1, 1); first >= 0)
        select_edit_text(dialog, first, 0, 32767);
    if (dlog.visible) ShowWindow(window);
    return window;
}

void draw_item(Dialog& d, int index) {
    DialogItem& item = d.items[size_t(index)];
    PortSaver saver(d.window);
    switch (item_kind(item)) {
        case statText: draw_static_text(item); break;
        case editText: draw_edit_text(d, index); break;
        case userItem:
            // A user item's handle is really the address of its drawing procedure, installed by
            // SetDItem. Until then it is null and nothing is drawn.
            if (item.handle) {
                reinterpret_cast<UserItemProcPtr>(item.handle)(d.window, int16_t(index + 1));
                // The procedure may have left another port current.
                SetPort(d.window);
            }
            break;
        default:
            // Icon and picture items have no control, so this draws nothing for them.
            if (item.control) Draw1Control(item.control);
            break;
    }
}

}  // namespace toolbox

using namespace toolbox;

extern "C" {

DialogPtr GetNewDialog(int16_t dialogID, void* storage, WindowPtr behind) {
    // The template as the caller may have changed it in memory, else afresh.
    Handle t = resource_in_memory(FourCC("DLOG"), dialogID);
    // Records who owns the handle. One found in memory belongs to the caller and must survive this
    // call; one loaded here is released once it has been parsed.
    bool loadedHere = false;
    if (!t) {
        t = GetResource(FourCC("DLOG"), dialogID);
        loadedHere = true;
    }
    if (!t) return nullptr;  // GetResource recorded a missing or damaged one
    DialogTemplate dlog;
    std::string error;
    bool parsed = parse_dialog_template(reinterpret_cast<const uint8_t*>(*t),
                                        size_t(GetHandleSize(t)), dialogID, &dlog, &error);
    if (loadedHere) ReleaseResource(t);
    if (!parsed) {
        record_dialog_error(error);
        return nullptr;
    }
    return create_dialog(dlog, dialogID, storage, behind);
}

// The order matters: KillControls reads the window's control list, so it runs while the window
// still exists. A dialog not in the list is ignored, so closing one a second time does nothing.
void CloseDialog(DialogPtr dialog) {
    auto& list = dialogs();
    auto it = std::find_if(list.begin(), list.end(), [&](auto& d) { return d->window == dialog; });
    if (it == list.end()) return;
    KillControls(dialog);
    list.erase(it);
    CloseWindow(dialog);
}

void DisposDialog(DialogPtr dialog) { CloseDialog(dialog); }
void DisposeDialog(DialogPtr dialog) { CloseDialog(dialog); }

void DrawDialog(DialogPtr dialog) {
    Dialog* d = find_dialog(dialog);
    if (!d) return;
    PortSaver saver(dialog);
    // The icon goes first and the default ring last, because drawing an item could otherwise erase
    // part of the ring.
    if (d->icon != AlertIcon::none) draw_icon(d->icon);
    for (int i = 0; i < int(d->items.size()); ++i) draw_item(*d, i);
    auto* record = reinterpret_cast<DialogRecord*>(dialog);
    // aDefItem counts from 1 and lies in the window's record, where it can be set to any number,
    // so it is checked before it is used as an index.
    if (d->outlineDefault && record->aDefItem >= 1 && record->aDefItem <= int(d->items.size()))
        outline_default(d->items[size_t(record->aDefItem - 1)]);
}

void GetDItem(DialogPtr dialog, int16_t item, int16_t* type, Handle* handle, Rect* box) {
    Dialog* d = find_dialog(dialog);
    // A bad dialog or item number clears the results the caller asked for, so stale values are not
    // taken for an answer. Each pointer may be null.
    if (!d || item < 1 || item > int(d->items.size())) {
        if (type) *type = 0;
        if (handle) *handle = nullptr;
        if (box) *box = Rect{};
        return;
    }
    const DialogItem& it = d->items[size_t(item - 1)];
    if (type) *type = it.type;
    if (handle) *handle = it.handle;
    if (box) *box = it.box;
}

void SetDItem(DialogPtr dialog, int16_t item, int16_t type, Handle handle, const Rect* box) {
    Dialog* d = find_dialog(dialog);
    if (!d || item < 1 || item > int(d->items.size())) return;
    DialogItem& it = d->items[size_t(item - 1)];
    it.type = type;
    it.handle = handle;
    if (box) it.box = *box;
    // A control keeps a rectangle of its own, which has to follow the item's box or it would be
    // drawn and clicked at the old place. Nothing is redrawn here.
    if (it.control && box) {
        ControlRecord& c = **it.control;
        c.contrlRect = *box;
    }
}

void GetIText(Handle item, Str255 text) {
    DialogItem* it = item_of_text_handle(item, nullptr);
    // An unknown handle gives an empty string. The length fits one byte because set_item_text caps
    // the text at 255.
    std::string t = it ? it->text : "";
    text[0] = uint8_t(t.size());
    std::memcpy(text + 1, t.data(), t.size());
}

void SetIText(Handle item, ConstStr255Param text) {
    Dialog* d = nullptr;
    DialogItem* it = item_of_text_handle(item, &d);
    if (!it || !text) return;
    set_item_text(*it, std::string(reinterpret_cast<const char*>(text + 1), text[0]));
    // The items lie in one vector, so the distance from its first element is the index.
    int index = int(it - d->items.data());
    // The selection is pulled back into the new text: 3 to 8 becomes 3 to 5 when the new text has
    // 5 characters, and the anchor moves to 3.
    if (d->editItem == index) {
        d->selStart = std::min<int>(d->selStart, int(it->text.size()));
        d->selEnd = std::min<int>(d->selEnd, int(it->text.size()));
        d->anchor = d->selStart;
    }
    draw_item(*d, index);
}

// Items other than edit text are ignored. The number becomes a 0-based index for select_edit_text.
void SelIText(DialogPtr dialog, int16_t item, int16_t start, int16_t end) {
    Dialog* d = find_dialog(dialog);
    if (!d || item < 1 || item > int(d->items.size()) ||
        item_kind(d->items[size_t(item - 1)]) != editText)
        return;
    select_edit_text(*d, item - 1, start, end);
}

// Each call replaces all four texts, and a null one becomes empty. Dialogs already on the screen
// show the new texts when they are next drawn.
void ParamText(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3) {
    ConstStr255Param p[] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i)
        param_texts()[size_t(i)] =
            p[i] ? std::string(reinterpret_cast<const char*>(p[i] + 1), p[i][0]) : "";
}

}  // extern "C"
