#pragma once
// How logo.c and the files beside it name and place what they define, so that a firmware can
// link several animations and put them where its flash wants them. The defaults give the
// historic text, byte for byte.
//
// Names: the arrays are NAME_mask (the words), NAME_delay_ms (the delays) and NAME_data (a
// compressed animation's bytes). The macros keep their historic names for the default name
// orb_animation (LOGO_W, LOGO_H, FRAME_COUT, LOGO_LOOP_COUNT); any other name prefixes them
// with itself in upper case: BOOT_W, BOOT_H, BOOT_FRAME_COUNT, BOOT_LOOP_COUNT.

#include <QString>

#include <cstdint>
#include <string>

namespace tessarin {

inline constexpr char kDefaultLogoName[] = "orb_animation";
inline constexpr char kDefaultLogoQualifier[] = "__devinitconst";
// The file beside logo.c that declares what it defines, with --header.
inline constexpr char kLogoHeaderFile[] = "logo.h";
// The player beside logo.c, with compressed frames.
inline constexpr char kPlayerHeaderFile[] = "logo_player.h";
// Its first line, by which a run knows an earlier one as its own.
inline constexpr char kLogoHeaderMark[] = "/* logo.h: written by tessarin-convert";
// The largest alignment asked for, in bytes: a flash sector.
inline constexpr unsigned kMaxLogoAlign = 65536;

struct LogoStyle {
  std::string name = kDefaultLogoName;
  std::string qualifier = kDefaultLogoQualifier;  // may be empty: a writable array
  unsigned align = 0;                             // 0: no alignment attribute
  bool header = false;  // logo.h declares what logo.c defines; logo.c includes it

  std::string WidthMacro() const { return Macro("LOGO_W", "_W"); }
  std::string HeightMacro() const { return Macro("LOGO_H", "_H"); }
  std::string FrameCountMacro() const { return Macro("FRAME_COUT", "_FRAME_COUNT"); }
  std::string LoopCountMacro() const { return Macro("LOGO_LOOP_COUNT", "_LOOP_COUNT"); }
  std::string MaskName() const { return name + "_mask"; }
  std::string DelayName() const { return name + "_delay_ms"; }
  // "uint16_t __devinitconst " for `type`: the declaration's specifiers up to its name.
  std::string Specifiers(const char* type) const;
  // The qualifier for the encoded frames' bytes, which are const already: without a const of
  // its own, which the compiler would warn of as said twice.
  std::string BlobQualifier() const;
  // "__attribute__((aligned(N)))" when an alignment is asked for, else empty.
  std::string AlignmentAttribute() const;
  // The same with a space before it, as it follows a declarator.
  std::string Alignment() const { return align == 0 ? std::string() : ' ' + AlignmentAttribute(); }

 private:
  std::string Macro(const char* historic, const char* suffix) const;
};

// Why `name` cannot name the arrays (not a C identifier, a keyword, reserved); empty when it can.
QString LogoNameProblem(const QString& name);
// Why `qualifier` cannot stand before a declaration's name: anything that could end the
// declaration, open or close a comment or a line, or leave brackets or quotes open. Empty when
// it can.
QString LogoQualifierProblem(const QString& qualifier);
// Why `align` is no alignment (a power of two from 1 to kMaxLogoAlign); empty when it is.
QString LogoAlignProblem(unsigned align);

// What logo.h declares.
struct LogoDeclarations {
  int width = 0;
  int height = 0;
  std::uint32_t frameCount = 0;
  std::uint64_t words = 0;      // of NAME_mask; 0: no words (a compressed animation)
  std::uint64_t dataBytes = 0;  // of NAME_data, a compressed animation's bytes; 0: none
  bool timing = false;          // the delays and the loop count
  std::uint32_t loopCount = 1;
};

// logo.h: guarded, <stdint.h>, the macros and the extern declarations of the arrays.
std::string LogoHeaderFileText(const LogoStyle& style, const LogoDeclarations& what);
// The most bytes logo.h takes.
std::uint64_t LogoHeaderFileSizeBound(const LogoStyle& style);

}  // namespace tessarin
