#include "model/BoardServices.h"
#include "model/StoreHooks.h"

namespace {
TContainerOwnerHooks gDefaultOwner;
TContainerOwnerHooks* gOwner = &gDefaultOwner;
TBoardServices gDefaultBoard;
TBoardServices* gBoard = &gDefaultBoard;
} // namespace

TContainerOwnerHooks& ContainerOwner() { return *gOwner; }
void InstallContainerOwner(TContainerOwnerHooks* hooks) { gOwner = hooks ? hooks : &gDefaultOwner; }
TBoardServices& QVExeDM() { return *gBoard; }
void InstallBoard(TBoardServices* board) { gBoard = board ? board : &gDefaultBoard; }
