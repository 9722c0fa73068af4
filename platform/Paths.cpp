/*
 * Answers path questions through std::filesystem and cleans up text for display. QString paths
 * pass through QFile::encodeName on the way to the file system and decodeName on the way back, so
 * both directions use one encoding. File-system failures come back as an empty string or false,
 * not as exceptions.
 */
#include "platform/Paths.h"

#include <QFile>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace tessarin {

namespace {
std::filesystem::path ToFsPath(const QString& path) {
  const QByteArray encoded = QFile::encodeName(path);
  return std::filesystem::path(
      std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}
}  // namespace

QString GetModuleFileName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return QFile::decodeName(QByteArray::fromStdString(exe.string()));
}

QString ExeDirectoryOf(const QString& exePath) {
  // One more than the position of the last separator: -1 + 1 gives an empty directory.
  return exePath.left(exePath.lastIndexOf(u'/') + 1);
}

bool PathIsDirectory(const QString& path) {
  std::error_code error;
  return !path.isEmpty() && std::filesystem::is_directory(ToFsPath(path), error);
}

bool CreateDirectory(const QString& path) {
  std::error_code error;
  // A directory that already exists also gives false, since nothing was created.
  return !path.isEmpty() && std::filesystem::create_directory(ToFsPath(path), error);
}

bool IsFaithfulPath(const QString& path) { return !path.contains(QChar::ReplacementCharacter); }

bool IsValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder call returns a proxy; converting it to QString does the decoding, so hasError must
  // come after this line.
  const QString decoded = decoder(bytes);
  return !decoder.hasError();
}

QString EscapedControls(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      // A line feed is 10, "a" in hex, padded to "0a" and raised to "0A", giving \x0A.
      escaped += QStringLiteral("\\x") +
                 QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace tessarin
