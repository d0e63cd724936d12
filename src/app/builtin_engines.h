// The scan engines and data routines built into the program, registered from one explicit list
// at start-up by each front end (self-registering statics can vanish from a static library).
#pragma once

namespace kestory {

void RegisterBuiltInEngines();

}  // namespace kestory
