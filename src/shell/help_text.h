// The help the HELP link shows: the program's README, built into the program, so that it is there
// wherever the program is run from and whatever the desktop can open.
#pragma once

#include <QString>

namespace kestory::shell {

// The README as Markdown, without its pictures (they live beside the sources, not in the program).
QString HelpMarkdown();

}  // namespace kestory::shell
