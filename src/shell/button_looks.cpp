/*
 * Maps button states and mouse movement onto the seven looks by parity: a state look is even and
 * adding one gives its mouse-over variant, so entering adds one and leaving drops the odd bit.
 */
#include "shell/button_looks.h"

namespace kestory::shell {
namespace {

bool IsLook(int look) {
  return look >= 0 && look < kLookCount;
}

bool IsMouseOverLook(int look) {
  // Called only after IsLook has passed, so the look is in 0..6: 1, 3 and 5 give true, and the
  // disabled look 6 is even.
  return look % 2 == 1;
}

}  // namespace

int LookForState(int state_look, int current_look) {
  if (!IsLook(state_look))
    return kLookDisabled;
  switch (state_look) {
    case kLookBusy:
      if (current_look == kLookReadyOver || current_look == kLookDoneOver)
        return kLookBusyOver;
      break;
    case kLookReady:
      if (current_look == kLookBusyOver || current_look == kLookDoneOver)
        return kLookReadyOver;
      break;
    case kLookDone:
      if (current_look == kLookBusyOver || current_look == kLookReadyOver)
        return kLookDoneOver;
      break;
    default:
      break;
  }
  return state_look;
}

int LookOnEnter(int current_look) {
  if (!IsLook(current_look) || current_look == kLookDisabled || IsMouseOverLook(current_look))
    return current_look;
  return current_look + 1;
}

int LookOnLeave(int current_look) {
  if (!IsLook(current_look))
    return current_look;
  // Example: 5 gives 4, 4 stays 4, and the disabled look 6 stays 6.
  return current_look - current_look % 2;
}

ButtonCursor CursorForLook(int look) {
  return look == kLookDisabled ? ButtonCursor::Default : ButtonCursor::Hand;
}

}  // namespace kestory::shell
