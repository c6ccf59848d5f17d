// What the tokenizer reads of a part: its name and its script text.
#pragma once

#include <string>

class TObj;

std::string ProgObjName(TObj* part);
std::string ProgObjScript(TObj* part);
