#include "shell/animation_control.h"

// The saver does not animate yet: the window shows its black surfaces until it is closed.
void StartAnimation(PlatformWindow) {}

void StopAnimation() {}
