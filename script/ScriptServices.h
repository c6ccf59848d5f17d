// Start-up of the script layer: the interpreter of the user-interface thread, the hooks through
// which value cells run their listeners, connector nets and equation solving, and the build
// calls that the part tree's reader and editor make.
#pragma once

// Creates ExecDM when none exists and installs every script-layer hook. Idempotent.
void InstallScriptServices();
