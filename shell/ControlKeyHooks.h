// Routes the keys of control parts' live controls to the main form.
#pragma once

void InstallControlKeyHooks();
