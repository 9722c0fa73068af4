#pragma once
// Dialog templates as data: sizes in dialog units, turned into pixels from the base units
// of the dialog's font.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace tessarin {

struct DialogControl {
  int id;             // -1 for controls nobody refers to
  QString className;  // "BUTTON", "STATIC", "COMBOBOX"
  QString text;
  std::uint32_t style;
  int x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
  int cx, cy;  // dialog units
  std::uint32_t style;
  QString caption;
  QString fontName;
  int pointSize;
  int weight;
  bool italic;
  std::vector<DialogControl> controls;
};

// Window and control styles the templates use.
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000u;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr std::uint32_t WS_GROUP = 0x00020000u;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr std::uint32_t SS_ICON = 0x00000003u;
inline constexpr std::uint32_t SS_OWNERDRAW = 0x0000000Du;
inline constexpr std::uint32_t SS_TYPEMASK = 0x0000001Fu;
inline constexpr std::uint32_t SS_SUNKEN = 0x00001000u;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x00000001u;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x00000003u;
inline constexpr std::uint32_t BS_TYPEMASK = 0x0000000Fu;

// Average character width and height of a font, the units a dialog template is laid out in.
QSize DialogBaseUnits(const QFont& font);

// A rectangle in dialog units to pixels: x by baseUnits.width / 4, y by baseUnits.height / 8.
QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits);

// The height of one line of text in `font`, the fallback fonts that draw other scripts (CJK)
// included: a template's 8 units are one line of its own font, and a name in another script
// may need more.
int LineHeight(const QFont& font);

// The font a template names; the platform's dialog font stands in for "MS Shell Dlg".
QFont DialogFont(const DialogTemplate& dialogTemplate);

}  // namespace tessarin
