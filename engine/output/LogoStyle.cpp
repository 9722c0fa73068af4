/*
 * Builds the C spellings that depend on the user's chosen name, qualifier and alignment, and
 * judges whether those choices can stand in a C declaration. The text builders paste the strings
 * in as they are, so the three Problem functions have to be asked first; they return an empty
 * string for a usable value and otherwise a message for the user. LogoHeaderFileText puts the
 * pieces together into the header that declares what logo.c defines, so both must take their names
 * and attributes from the same style.
 */
#include "engine/output/LogoStyle.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tessarin {

namespace {

// C89 to C23, with the spellings C11 gave before C23 made them plain words.
constexpr std::array<std::string_view, 60> kCKeywords{
    "auto",       "break",      "case",           "char",
    "const",      "continue",   "default",        "do",
    "double",     "else",       "enum",           "extern",
    "float",      "for",        "goto",           "if",
    "inline",     "int",        "long",           "register",
    "restrict",   "return",     "short",          "signed",
    "sizeof",     "static",     "struct",         "switch",
    "typedef",    "union",      "unsigned",       "void",
    "volatile",   "while",      "_Alignas",       "_Alignof",
    "_Atomic",    "_Bool",      "_Complex",       "_Generic",
    "_Imaginary", "_Noreturn",  "_Static_assert", "_Thread_local",
    "alignas",    "alignof",    "bool",           "constexpr",
    "false",      "nullptr",    "static_assert",  "thread_local",
    "true",       "typeof",     "typeof_unqual",  "_BitInt",
    "_Decimal32", "_Decimal64", "_Decimal128",    "asm",
};

std::string Upper(const std::string& text) {
  std::string upper = text;
  // The lambda takes unsigned char because toupper is undefined for a negative char.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::string Line(const std::string& text) { return text + '\n'; }

}  // namespace

// The default name keeps its historic macro; another name is put in capitals before the suffix, so
// `boot` with the suffix `_W` gives `BOOT_W`.
std::string LogoStyle::Macro(const char* historic, const char* suffix) const {
  return name == kDefaultLogoName ? std::string(historic) : Upper(name) + suffix;
}

// Ends in a space in both cases, so the declared name can follow directly.
std::string LogoStyle::Specifiers(const char* type) const {
  return qualifier.empty() ? std::string(type) + ' ' : std::string(type) + ' ' + qualifier + ' ';
}

// The blob's declaration writes const itself, so a const in the qualifier would double it. The
// word counts only between spaces or ends: `const __initdata` becomes `__initdata`, while
// `__devinitconst` stays whole. The lookahead leaves the space unconsumed, so a second const right
// behind is found as well.
std::string LogoStyle::BlobQualifier() const {
  static const QRegularExpression constWord(QStringLiteral("(^|\\s)const(?=\\s|$)"));
  return QString::fromStdString(qualifier).replace(constWord, QString()).simplified().toStdString();
}

std::string LogoStyle::AlignmentAttribute() const {
  return align == 0 ? std::string() : "__attribute__((aligned(" + std::to_string(align) + ")))";
}

QString LogoNameProblem(const QString& name) {
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!identifier.match(name).hasMatch())
    return QStringLiteral("'%1' is not a C identifier (letters, digits and _, not a digit first)")
        .arg(name);
  // The pattern has left ASCII alone, so isupper below gets no negative char. A lone `_` or a name
  // like `_a` passes.
  const std::string text = name.toStdString();
  if (std::find(kCKeywords.begin(), kCKeywords.end(), text) != kCKeywords.end())
    return QStringLiteral("'%1' is a C keyword").arg(name);
  // The compiler and its library own these.
  if (text.size() > 1 && text[0] == '_' && (text[1] == '_' || std::isupper(text[1]) != 0))
    return QStringLiteral("'%1' is reserved in C (it begins with __ or _ and a capital)").arg(name);
  return {};
}

// Returns the rest of a sentence, without a subject, for the caller to complete. The order
// matters: the character checks come first, and the bracket scan at the end relies on them.
QString LogoQualifierProblem(const QString& qualifier) {
  for (const QChar c : qualifier) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E)
      return QStringLiteral("holds a line end or a character that is not printable ASCII");
  }
  for (const char* text : {"/*", "*/", "//"}) {
    if (qualifier.contains(QLatin1String(text)))
      return QStringLiteral("holds '%1', which would open or close a comment").arg(text);
  }
  // Refusing the backslash and the single quote lets the scan below treat a double quote as a
  // plain toggle, with no escapes or character constants to follow.
  for (const char c : {';', '{', '}', '=', '#', '\\', '\''}) {
    if (qualifier.contains(QLatin1Char(c)))
      return QStringLiteral("holds '%1', which has no place in a declaration's qualifier").arg(c);
  }
  // A storage class would change what the name links to, and clash with logo.h's extern.
  static const QRegularExpression storage(QStringLiteral(
      "(^|[^A-Za-z0-9_])(typedef|extern|static|auto|register|_Thread_local|thread_local|"
      "constexpr)($|[^A-Za-z0-9_])"));
  // Group 2 is the word itself; the groups around it demand a neighbour that cannot belong to an
  // identifier, so `my_static` is not caught.
  if (const QRegularExpressionMatch found = storage.match(qualifier); found.hasMatch())
    return QStringLiteral("holds the storage class '%1'").arg(found.captured(2));
  int depth = 0;
  bool quoted = false;
  for (const QChar c : qualifier) {
    if (c == u'"') quoted = !quoted;
    // Brackets and commas within a string are text, as in `section(".a,b")`, and do not count.
    if (quoted) continue;
    if (c == u'(' || c == u'[') ++depth;
    if (c == u')' || c == u']') --depth;
    // Tested at each step because `)(` would come out even at the end.
    if (depth < 0) return QStringLiteral("closes a bracket it did not open");
    // A comma outside brackets would declare another name.
    if (c == u',' && depth == 0) return QStringLiteral("holds a comma outside brackets");
  }
  // Asked before the depth, since an open string hides the brackets that follow and would make the
  // other message misleading.
  if (quoted) return QStringLiteral("leaves a string open");
  if (depth != 0) return QStringLiteral("leaves a bracket open");
  return {};
}

QString LogoAlignProblem(unsigned align) {
  // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. Zero is
  // refused here although a style with align 0 simply writes no attribute.
  if (align == 0 || align > kMaxLogoAlign || (align & (align - 1)) != 0)
    return QStringLiteral("'%1' is not a power of two from 1 to %2").arg(align).arg(kMaxLogoAlign);
  return {};
}

std::string LogoHeaderFileText(const LogoStyle& style, const LogoDeclarations& what) {
  // The name is part of the guard, so headers for two differently named logos can be included
  // together unless the names differ in case alone.
  const std::string guard = "TESSARIN_" + std::string(Upper(style.name)) + "_LOGO_H";
  std::string text = Line(std::string(kLogoHeaderMark) +
                          "; what logo.c defines. SPDX-License-Identifier: MIT-0 */");
  text += Line("#ifndef " + guard) + Line("#define " + guard) + Line("#include <stdint.h>");
  text += Line("#define " + style.WidthMacro() + '\t' + std::to_string(what.width));
  text += Line("#define " + style.HeightMacro() + '\t' + std::to_string(what.height));
  text += Line("#define " + style.FrameCountMacro() + "\t\t" + std::to_string(what.frameCount));
  const std::string alignment = style.Alignment();
  // A count of zero means logo.c has no such array, so its declaration is left out; dataBytes
  // works the same way.
  if (what.words > 0) {
    text += Line("extern " + style.Specifiers("uint16_t") + style.MaskName() + '[' +
                 std::to_string(what.words) + ']' + alignment + ';');
  }
  if (what.dataBytes > 0) {
    // As logo.c defines them, for the player of logo_player.h.
    const std::string qualifier = style.BlobQualifier();
    text +=
        Line("extern " + (qualifier.empty() ? std::string() : qualifier + ' ') + "const uint8_t " +
             style.name + "_data[" + std::to_string(what.dataBytes) + ']' + alignment + ';');
    text += Line("extern const uint32_t " + style.name + "_data_size;");
  }
  if (what.timing) {
    text += Line("#define " + style.LoopCountMacro() + '\t' + std::to_string(what.loopCount));
    // The array is sized by the frame count macro, which must therefore be defined further up in
    // this text.
    text += Line("extern " + style.Specifiers("uint32_t") + style.DelayName() + '[' +
                 style.FrameCountMacro() + ']' + alignment + ';');
  }
  return text + Line("#endif");
}

// An upper bound, not the exact size: a name of 4 and a qualifier of 14 characters give 1024 + 12
// * 82 = 2008. Recheck it when LogoHeaderFileText gains a line.
std::uint64_t LogoHeaderFileSizeBound(const LogoStyle& style) {
  // Every name at most four times over, the numbers at most 20 digits, and the fixed text.
  return 1024 + 12 * (style.name.size() + style.qualifier.size() + 64);
}

}  // namespace tessarin
