/*
 * Keeps one borrowed, never-null hooks pointer; installing null puts the built-in default back.
 */
#include "model/StoreHooks.h"

namespace {
TContainerOwnerHooks gDefaultOwner;
TContainerOwnerHooks* gOwner = &gDefaultOwner;
} // namespace

TContainerOwnerHooks& ContainerOwner() { return *gOwner; }
void InstallContainerOwner(TContainerOwnerHooks* hooks) { gOwner = hooks ? hooks : &gDefaultOwner; }
