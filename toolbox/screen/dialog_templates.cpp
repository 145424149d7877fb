// DLOG, ALRT and DITL resources as they lie in memory.
#include <cstdio>
#include <cstring>

#include "dialog_manager.h"
#include "toolbox_control/screen.h"

namespace toolbox {
namespace {

// Decodes the bytes of DLOG, ALRT and DITL resources into templates, and holds the text of the
// latest dialog fault. Each parser reads its fields in stored order through a Reader and then
// checks them. On a fault it fills *error and returns false, leaving it to the caller to pass the
// message to record_dialog_error, or to report_dialog_error, which prints it as well. gLastError
// is one string without a lock, and a later success does not clear it.
std::string gLastError;

// Copies values out with memcpy, so the data need not be aligned for their types. They are taken
// in the machine's own byte order, with no swapping.
class Reader {
   public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <typename T>
    bool read(T* out) {
        if (size_ - pos_ < sizeof(T)) return false;
        std::memcpy(out, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    // The order top, left, bottom, right is the order in the resource. If a read fails, the fields
    // before it have already been set.
    bool read_rect(Rect* r) {
        return read(&r->top) && read(&r->left) && read(&r->bottom) && read(&r->right);
    }
    bool read_pstring(std::string* s) {
        uint8_t n = 0;
        if (!read(&n) || size_ - pos_ < n) return false;
        s->assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }
    void align2() { pos_ += pos_ & 1; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }

   private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Expects the type without its itemDisable bit, so callers mask with 0x7F first.
bool known_kind(int kind) {
    switch (kind) {
        case userItem:
        case statText:
        case editText:
        case iconItem:
        case picItem: return true;
        default: return is_control_item_kind(kind);
    }
}

std::string bad_rect(const Rect& r) {
    return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) +
           " " + std::to_string(r.right);
}

}  // namespace

void record_dialog_error(const std::string& error) { gLastError = error; }

void report_dialog_error(const std::string& error) {
    record_dialog_error(error);
    std::fprintf(stderr, "toolbox: %s\n", error.c_str());
}

std::string last_dialog_error() { return gLastError; }

bool parse_dialog_template(const uint8_t* data, size_t size, int16_t id, DialogTemplate* out,
                           std::string* error) {
    Reader in(data, size);
    uint8_t visible = 0, goAway = 0, filler = 0;
    std::string name = "DLOG " + std::to_string(id);
    // The order of these reads is the layout. Each flag is followed by a filler byte, so the
    // title's length byte comes after 8 + 2 + 2 + 2 + 4 + 2 = 20 bytes.
    if (!in.read_rect(&out->bounds) || !in.read(&out->procID) || !in.read(&visible) ||
        !in.read(&filler) || !in.read(&goAway) || !in.read(&filler) || !in.read(&out->refCon) ||
        !in.read(&out->itemsID) || !in.read_pstring(&out->title)) {
        *error = name + ": " + std::to_string(size) +
                 " bytes are too few (bounds, procID, visible, goAway, refCon, item list, title)";
        return false;
    }
    if (out->bounds.bottom <= out->bounds.top || out->bounds.right <= out->bounds.left) {
        *error = name + ": bounds " + bad_rect(out->bounds) + " are empty";
        return false;
    }
    out->visible = visible != 0;
    out->goAway = goAway != 0;
    return true;
}

bool parse_alert_template(const uint8_t* data, size_t size, int16_t id, AlertTemplate* out,
                          std::string* error) {
    Reader in(data, size);
    std::string name = "ALRT " + std::to_string(id);
    // 8 bytes of bounds, 2 of item list id and 2 of stages make the 12 named in the message.
    if (!in.read_rect(&out->bounds) || !in.read(&out->itemsID) || !in.read(&out->stages)) {
        *error = name + ": " + std::to_string(size) +
                 " bytes are too few (bounds, item list, stages: 12)";
        return false;
    }
    if (out->bounds.bottom <= out->bounds.top || out->bounds.right <= out->bounds.left) {
        *error = name + ": bounds " + bad_rect(out->bounds) + " are empty";
        return false;
    }
    return true;
}

bool parse_item_list(const uint8_t* data, size_t size, int16_t id, std::vector<ItemTemplate>* out,
                     std::string* error) {
    Reader in(data, size);
    std::string name = "DITL " + std::to_string(id);
    int16_t countLess1 = 0;
    if (!in.read(&countLess1)) {
        *error = name + ": no item count";
        return false;
    }
    // The stored number is one less than the count: 0 means one item, and -1 is a valid empty
    // list.
    if (countLess1 < -1) {
        *error = name + ": item count " + std::to_string(countLess1 + 1) + " is negative";
        return false;
    }
    // Counts from 1 so that the messages use the item numbers a program uses.
    for (int i = 1; i <= countLess1 + 1; ++i) {
        ItemTemplate item;
        // These four bytes are read only to step over them; create_dialog fills in the item's
        // handle.
        int32_t placeholder = 0;
        uint8_t type = 0;
        if (!in.read(&placeholder) || !in.read_rect(&item.box) || !in.read(&type) ||
            !in.read_pstring(&item.text)) {
            *error = name + ": item " + std::to_string(i) + " of " +
                     std::to_string(countLess1 + 1) + " runs past the end (" +
                     std::to_string(size) + " bytes)";
            return false;
        }
        in.align2();
        item.type = type;
        // The mask drops the itemDisable bit for the check, while item.type keeps it. A type of
        // 0x88 is checked as 8.
        if (!known_kind(type & 0x7F)) {
            *error = name + ": item " + std::to_string(i) + " has unknown type " +
                     std::to_string(type & 0x7F);
            return false;
        }
        // Unlike a dialog's bounds, a box may have no width or height; just reversed edges are
        // refused.
        if (item.box.bottom < item.box.top || item.box.right < item.box.left) {
            *error = name + ": item " + std::to_string(i) + " box " + bad_rect(item.box) +
                     " is upside down";
            return false;
        }
        // Items added before a later fault stay in *out, so the list is meaningful only when true
        // is returned.
        out->push_back(std::move(item));
    }
    return true;
}

}  // namespace toolbox
