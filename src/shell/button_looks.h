// The looks of the big step buttons (scan and restore) and how the mouse changes them. Seven
// pictures, 260 + look: the even looks are the button's states, each odd look is the mouse-over
// variant of the even look below it.
#pragma once

namespace kestory::shell {

constexpr int kLookBusy = 0;  // the button acts as Stop
constexpr int kLookBusyOver = 1;
constexpr int kLookReady = 2;  // the next step
constexpr int kLookReadyOver = 3;
constexpr int kLookDone = 4;
constexpr int kLookDoneOver = 5;
constexpr int kLookDisabled = 6;
constexpr int kLookCount = 7;

enum class ButtonCursor { Default, Hand };

// The look shown when a state is asked for while the button shows current_look: the mouse-over
// variant is kept (busy while 3 or 5 gives 1, ready while 1 or 5 gives 3, done while 1 or 3 gives
// 5); otherwise the look asked for. A look outside 0..6 is taken as disabled.
int LookForState(int state_look, int current_look);
// The mouse enters the button: the mouse-over variant, except for the disabled look. A look that
// already is a mouse-over variant stays.
int LookOnEnter(int current_look);
// The mouse leaves the button: the state look (the even look at or below).
int LookOnLeave(int current_look);
// The disabled look keeps the default cursor; every other look shows the hand.
ButtonCursor CursorForLook(int look);

}  // namespace kestory::shell
