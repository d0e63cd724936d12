/*
 * Serves the README built in from help_readme.inc as Markdown for the help window, after cutting
 * out every line that holds only a picture link.
 */
#include "shell/help_text.h"

#include <QRegularExpression>

namespace kestory::shell {
namespace {

constexpr char kReadme[] =
#include "help_readme.inc"
    ;

}  // namespace

QString HelpMarkdown() {
  QString text = QString::fromUtf8(kReadme);
  // A picture line: "![what it shows](path)".
  static const QRegularExpression picture(QStringLiteral("^!\\[[^\\]]*\\]\\([^)]*\\)\\s*$"),
                                          QRegularExpression::MultilineOption);
  // The pattern is multiline, so ^ and $ match at each line; a picture sharing a line with other
  // text is kept.
  text.remove(picture);
  return text;
}

}  // namespace kestory::shell
