// The Dialog Manager's inside: templates, items and the edit-text field.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolbox/dialogs.h"

namespace toolbox {

struct DialogTemplate {
    Rect bounds{};
    int16_t procID = 0;
    bool visible = true;
    bool goAway = false;
    int32_t refCon = 0;
    int16_t itemsID = 0;
    std::string title;
};

struct AlertTemplate {
    Rect bounds{};
    int16_t itemsID = 0;
    uint16_t stages = 0;
};

struct ItemTemplate {
    int16_t type = 0;  // itemDisable included
    Rect box{};
    std::string text;
};

// Each names the resource and the fault in *error.
bool parse_dialog_template(const uint8_t* data, size_t size, int16_t id, DialogTemplate* out,
                           std::string* error);
bool parse_alert_template(const uint8_t* data, size_t size, int16_t id, AlertTemplate* out,
                          std::string* error);
bool parse_item_list(const uint8_t* data, size_t size, int16_t id, std::vector<ItemTemplate>* out,
                     std::string* error);
// Records a fault of a dialog's resources, for the program that asked for
// the dialog to tell (last_dialog_error).
void record_dialog_error(const std::string& error);
// Records and prints a resource fault, where nobody else would tell it.
void report_dialog_error(const std::string& error);

enum class AlertIcon { none, stop, note, caution };

struct DialogItem {
    int16_t type = 0;
    Rect box{};
    std::string text;
    ControlHandle control = nullptr;
    Handle handle = nullptr;          // what SetDItem installed
    std::unique_ptr<Ptr> textMaster;  // the text's handle is its address
};

struct Dialog {
    DialogPtr window = nullptr;
    std::vector<DialogItem> items;
    int editItem = -1;  // index of the current edit-text item
    int selStart = 0, selEnd = 0;
    int anchor = 0;  // where a drag or shift-click selection started
    bool caretShown = false;
    uint32_t caretTick = 0;
    AlertIcon icon = AlertIcon::none;
    bool outlineDefault = false;  // alerts ring their default button
};

Dialog* find_dialog(const void* window);
// Creates a dialog from its parts; null with the fault reported.
DialogPtr create_dialog(const DialogTemplate& dlog, int16_t dialogID, void* storage,
                        WindowPtr behind);
void draw_item(Dialog& d, int index);
int item_kind(const DialogItem& item);  // type without itemDisable
bool item_enabled(const DialogItem& item);
// A push button, check box, radio button or other control item: an item
// kind for each kind of control.
bool is_control_item_kind(int kind);
bool is_control_item(const DialogItem& item);

// The edit-text field.
void set_item_text(DialogItem& item, const std::string& text);
void select_edit_text(Dialog& d, int index, int start, int end);
void draw_edit_text(Dialog& d, int index);
void edit_key(Dialog& d, uint8_t ch, int16_t modifiers);
void edit_click(Dialog& d, int index, Point where, int16_t modifiers);
void edit_idle(Dialog& d);
void show_caret(Dialog& d, bool shown);
// The item after `index` that takes text, wrapping round; -1 if none.
int next_edit_item(const Dialog& d, int index, int step);

}  // namespace toolbox
