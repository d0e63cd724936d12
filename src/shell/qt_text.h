// Texts between the core (UTF-8 std::string) and Qt, and the numbered texts as QString.
#pragma once

#include <QString>
#include <string>

#include "app/texts.h"

namespace kestory::shell {

inline QString ToQt(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQt(const QString& text) {
  return text.toStdString();
}

// UiText(n, arg) as a QString.
inline QString QtText(int n, const std::string& arg = "") {
  return ToQt(UiText(n, arg));
}

}  // namespace kestory::shell
