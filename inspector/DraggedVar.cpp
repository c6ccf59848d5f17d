/*
 * Keeps one TDraggedVar, created on first use, for all callers.
 */
#include "inspector/DraggedVar.h"

TDraggedVar& DraggedVar() {
    static TDraggedVar v;
    return v;
}
