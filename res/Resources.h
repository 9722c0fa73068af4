/*
 * Numbers shared by the template tables and the dialog code, so that a control, template or string
 * is looked up by the constant that defined it.
 */
#pragma once
// Resource identifiers, the dialog templates and the string table.

#include <QString>

#include "platform/widgets/DialogTemplate.h"

namespace tessarin {

// Modal results: IDOK equals QDialog::Accepted, but IDCANCEL is 2 where QDialog::Rejected is 0.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MAIN_DIALOG = 102;
inline constexpr int IDD_IMPORT_TEMPLATE = 103;
inline constexpr int IDS_OPENWORKFOLDER = 104;
inline constexpr int IDS_DEVICE = 105;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_BUTTON_FILE = 1000;
inline constexpr int IDC_STATIC_CANVAS = 1001;
inline constexpr int IDC_COMBO_WIDTH = 1002;
inline constexpr int IDC_COMBO_HEIGHT = 1003;
inline constexpr int IDC_COMBO_FORMAT = 1004;
inline constexpr int IDC_BUTTON_DEVICE = 1005;

inline constexpr int stc32 = 1119;
inline constexpr int IDC_STATIC_PREVIEW = 2000;
inline constexpr int IDC_STATIC_FILENAME = 2001;
inline constexpr int IDC_CHECK_PREVIEW = 2002;

// Spaced 16 apart because a system command's low four bits do not count: 0x001F still opens the
// about box.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int IDM_OPENWORKFOLDER = 0x0020;
inline constexpr int IDM_DEVICE = 0x0030;

// Null for an unknown template.
const DialogTemplate* FindDialogTemplate(int id);

// Empty for an unknown string.
QString LoadResourceString(int id);

}  // namespace tessarin
