// Texts between the core (UTF-8 std::string) and Qt, and the numbered texts as QString.
#pragma once

#include <QString>
#include <string>

#include "app/texts.h"

namespace kestory::shell {

inline QString ToQt(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A found name or path for display: invalid UTF-8 and control characters (which would break a
// row into lines or move the cursor) become U+FFFD; everything else is shown as it is.
inline QString ToDisplay(const std::string& text) {
  QString shown = ToQt(text);
  for (QChar& c : shown) {
    const char16_t unit = c.unicode();
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0x2028 || unit == 0x2029)
      c = QChar::ReplacementCharacter;
  }
  return shown;
}

inline std::string FromQt(const QString& text) {
  return text.toStdString();
}

// UiText(n, arg) as a QString.
inline QString QtText(int n, const std::string& arg = "") {
  return ToQt(UiText(n, arg));
}

}  // namespace kestory::shell
