// The rich-text engine reaching up into the text part kind: the include test must catch it.
#pragma once
#include "parts/text/TextObjData.h"
