/*
 * Holds the dialogs and menu texts as constant tables and hands them out by ID. Sizes stay in
 * dialog units, so a caller needs the base units of the template's font to get pixels. The about
 * box repeats the value of IDR_MAINFRAME as the text "#128", so renumbering that constant does not
 * reach it.
 */
#include "res/Resources.h"

namespace tessarin {

namespace {

// Templates read best as the tables they are.
// clang-format off
const DialogTemplate kAboutBox{
    170, 62, 0x80C800C8u,
    QStringLiteral("关于 Tessarin"), QStringLiteral("MS Shell Dlg"), 9, 0, false,
    {
        {-1, QStringLiteral("STATIC"), QStringLiteral("#128"), 0x50000003u, 14, 14, 21, 20},
        {-1, QStringLiteral("STATIC"), QStringLiteral("Tessarin，1.0 版"), 0x50020080u, 42, 14, 114, 8},
        {-1, QStringLiteral("STATIC"), QStringLiteral("Pictures to C source"), 0x50020000u,
         42, 26, 114, 8},
        {IDOK, QStringLiteral("BUTTON"), QStringLiteral("确定"), 0x50030001u, 113, 41, 50, 14},
    }};

// With base units of 8 x 16 pixels, for example, the dialog is 462 * 8 / 4 = 924 pixels wide and
// 240 * 16 / 8 = 480 high.
const DialogTemplate kMainDialog{
    462, 240, 0x90C800C8u,
    QStringLiteral("Tessarin"), QStringLiteral("MS Shell Dlg"), 9, 0, false,
    {
        {IDC_BUTTON_FILE, QStringLiteral("BUTTON"), QStringLiteral("File"), 0x50010000u, 346, 20, 50, 14},
        {IDC_BUTTON_DEVICE, QStringLiteral("BUTTON"), QStringLiteral("Device…"), 0x50010000u, 400, 20, 55, 14},
        {IDC_STATIC_CANVAS, QStringLiteral("STATIC"), QString(), 0x50021000u, 7, 49, 448, 184},
        {IDC_COMBO_WIDTH, QStringLiteral("COMBOBOX"), QString(), 0x50210003u, 39, 21, 48, 30},
        {IDC_COMBO_HEIGHT, QStringLiteral("COMBOBOX"), QString(), 0x50210003u, 110, 21, 48, 30},
        {-1, QStringLiteral("STATIC"), QStringLiteral("width"), 0x50020000u, 17, 22, 19, 8},
        {-1, QStringLiteral("STATIC"), QStringLiteral("high"), 0x50020000u, 89, 23, 14, 8},
        {IDC_COMBO_FORMAT, QStringLiteral("COMBOBOX"), QString(), 0x50210003u, 180, 23, 106, 30},
        {-1, QStringLiteral("STATIC"), QStringLiteral("RGB"), 0x50020000u, 163, 24, 14, 8},
    }};

// The low style bits depend on the class: 3 in the BUTTON is BS_AUTOCHECKBOX, but in a STATIC it
// would be SS_ICON.
const DialogTemplate kImportTemplate{
    118, 172, 0x44000048u,
    QString(), QStringLiteral("MS Shell Dlg"), 8, 400, false,
    {
        {IDC_STATIC_PREVIEW, QStringLiteral("STATIC"), QString(), 0x5000100Du, 17, 68, 95, 82},
        {IDC_STATIC_FILENAME, QStringLiteral("STATIC"), QStringLiteral("Static"), 0x50020000u, 22, 58, 92, 8},
        {stc32, QStringLiteral("STATIC"), QString(), 0x50020000u, 2, 0, 11, 172},
        {IDC_CHECK_PREVIEW, QStringLiteral("BUTTON"), QStringLiteral("反色"), 0x50010003u, 46, 156, 32, 10},
    }};

// clang-format on

}  // namespace

// The pointer refers to a static object, so the caller must not delete it. The tables are filled
// during static initialisation, so another file's static initialisers cannot rely on them.
const DialogTemplate* FindDialogTemplate(int id) {
  switch (id) {
    case IDD_ABOUTBOX:
      return &kAboutBox;
    case IDD_MAIN_DIALOG:
      return &kMainDialog;
    case IDD_IMPORT_TEMPLATE:
      return &kImportTemplate;
    default:
      return nullptr;
  }
}

// The & makes the next character the menu mnemonic; a literal ampersand has to be written &&.
QString LoadResourceString(int id) {
  if (id == IDS_ABOUTBOX) return QStringLiteral("关于 Tessarin(&A)...");
  if (id == IDS_OPENWORKFOLDER) return QStringLiteral("Open &work folder");
  if (id == IDS_DEVICE) return QStringLiteral("&Device…");
  return {};
}

}  // namespace tessarin
