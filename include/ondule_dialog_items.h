// The items each parameters dialog needs from its template, and the result
// by which the plug-in tells its host that a template cannot make a dialog
// the user could confirm. The plug-in checks its templates against these
// tables; the host turns the result back into words. Nothing here adds a
// symbol to the plug-in.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "ondule_parameters.h"
#include "toolbox/dialogs.h"

enum class ItemEnabling : uint8_t { either, enabled, disabled };

struct DialogItemNeed {
    int16_t item;
    int16_t kind;  // an item type without itemDisable
    ItemEnabling enabling;
    bool needsArea;  // drawn into or clicked: it must have a width and a height
    const char* role;
};

inline constexpr int16_t kPushButtonKind = ctrlItem + btnCtrl;
inline constexpr int16_t kRadioButtonKind = ctrlItem + radCtrl;

// The plain dialog's number fields are disabled, so that the dialog is not
// told of each key typed into them.
inline constexpr DialogItemNeed kPlainDialogItems[] = {
    {1, kPushButtonKind, ItemEnabling::enabled, true, "the OK button"},
    {2, kPushButtonKind, ItemEnabling::enabled, true, "the Cancel button"},
    {3, userItem, ItemEnabling::either, false, "the ring round OK"},
    {4, editText, ItemEnabling::disabled, true, "the amount field"},
    {6, editText, ItemEnabling::disabled, true, "the ridges field"},
    {8, kRadioButtonKind, ItemEnabling::enabled, true, "the angular button"},
    {9, kRadioButtonKind, ItemEnabling::enabled, true, "the radial button"},
    {10, kRadioButtonKind, ItemEnabling::enabled, true, "the diagonal button"},
};

// The preview dialog follows every key typed and every press on a slider.
inline constexpr DialogItemNeed kPreviewDialogItems[] = {
    {1, kPushButtonKind, ItemEnabling::enabled, true, "the OK button"},
    {2, kPushButtonKind, ItemEnabling::enabled, true, "the Cancel button"},
    {3, userItem, ItemEnabling::either, false, "the ring round OK"},
    {4, editText, ItemEnabling::enabled, true, "the amount field"},
    {5, userItem, ItemEnabling::either, true, "the preview"},
    {7, editText, ItemEnabling::enabled, true, "the ridges field"},
    {9, kRadioButtonKind, ItemEnabling::enabled, true, "the angular button"},
    {10, kRadioButtonKind, ItemEnabling::enabled, true, "the radial button"},
    {11, kRadioButtonKind, ItemEnabling::enabled, true, "the diagonal button"},
    {12, userItem, ItemEnabling::enabled, true, "the ridges slider"},
    {13, userItem, ItemEnabling::either, true, "the graph"},
    {14, userItem, ItemEnabling::enabled, true, "the amount slider"},
};

struct DialogItemNeeds {
    const DialogItemNeed* items;
    size_t count;
};

constexpr DialogItemNeeds NeedsOf(int16_t dialogID) {
    if (dialogID == kPreviewDialogID) return {kPreviewDialogItems, std::size(kPreviewDialogItems)};
    return {kPlainDialogItems, std::size(kPlainDialogItems)};
}

// What is wrong with a needed item. An item the list does not have reads
// as an empty user item.
enum ItemFault : int16_t {
    kTemplateUnusable = 0,  // the DLOG or its DITL is missing or damaged
    kItemWrongKind = 1,
    kItemEmpty = 2,
    kItemWrongEnabling = 3,
};

// The result of a Parameters or Continue call refused for its template:
// a range of codes per dialog, the item and its fault within it.
inline constexpr int16_t kPlainDialogFaults = -30200;
inline constexpr int16_t kPreviewDialogFaults = -30300;
inline constexpr int16_t kFaultsPerDialog = 100;

constexpr int16_t DialogFaultCode(int16_t dialogID, int16_t item, ItemFault fault) {
    const int16_t base = dialogID == kPreviewDialogID ? kPreviewDialogFaults : kPlainDialogFaults;
    return int16_t(base - (item * 4 + fault));
}

// ---- For the host ----

struct DialogFault {
    int16_t dialogID = 0;
    int16_t item = 0;
    ItemFault fault = kTemplateUnusable;
};

// False for a result that names no template fault.
inline bool DecodeDialogFault(int16_t code, DialogFault* out) {
    for (int16_t id : {kPlainDialogID, kPreviewDialogID}) {
        const int16_t base = id == kPreviewDialogID ? kPreviewDialogFaults : kPlainDialogFaults;
        const int offset = base - code;
        if (offset < 0 || offset >= kFaultsPerDialog) continue;
        out->dialogID = id;
        out->item = int16_t(offset / 4);
        out->fault = ItemFault(offset % 4);
        return true;
    }
    return false;
}

inline const char* KindName(int16_t kind) {
    switch (kind) {
        case userItem: return "a user item";
        case kPushButtonKind: return "a push button";
        case kRadioButtonKind: return "a radio button";
        case editText: return "an edit-text item";
        default: return "an item";
    }
}

// "DLOG 16251: item 5 (the preview) is empty"; for a fault in the template
// itself, what the toolbox found when it read it, if anything.
inline std::string DescribeDialogFault(const DialogFault& f, const std::string& toolboxFault) {
    const std::string dlog = "DLOG " + std::to_string(f.dialogID);
    if (f.fault == kTemplateUnusable)
        return toolboxFault.empty() ? dlog + " is missing" : toolboxFault;
    const DialogItemNeeds needs = NeedsOf(f.dialogID);
    const DialogItemNeed* need = nullptr;
    for (size_t i = 0; i < needs.count; ++i)
        if (needs.items[i].item == f.item) need = &needs.items[i];
    std::string what = dlog + ": item " + std::to_string(f.item);
    if (!need) return what + " is unusable";
    what += std::string(" (") + need->role + ")";
    switch (f.fault) {
        case kItemWrongKind: return what + " is missing or not " + KindName(need->kind);
        case kItemEmpty: return what + " is empty";
        default:
            return what + (need->enabling == ItemEnabling::enabled ? " must be enabled"
                                                                   : " must be disabled");
    }
}
