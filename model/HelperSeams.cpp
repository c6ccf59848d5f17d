/*
 * The pointers begin at do-nothing functions, constants set before any constructor runs, so
 * callers need no null test.
 */
#include "model/HelperSeams.h"

namespace {
void NoWarningBox(const std::string&) {}
bool NoProgressShown() {
    return false;
}
bool NoProgress(const std::string&, int) {
    return false;
}
} // namespace

void (*HelperShowWarningBox)(const std::string&) = NoWarningBox;
bool (*HelperIsProgressShown)() = NoProgressShown;
bool (*HelperShowProgress)(const std::string&, int) = NoProgress;
