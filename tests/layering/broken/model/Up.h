// A model header that reaches up into the shell.
#pragma once
#include "shell/MainForRun.h"
