// Structural edits of the part tree (copy, add or place, replace, remove, rename, delete
// connectors) and the kind-data dispatch with the size changes; the TObj members are declared in
// Obj.h. The script work these edits need (building, unhooking, relinking referrers) is asked of
// the script engine (model/ScriptEngine.h).
#pragma once

#include <cstddef>

class TObj;

// New parts on the change stream (App().Changes). A part made in the open document (the tree of
// App().OpenDoc) is told to the listeners once, as PartAdded, by the model itself: a part made
// by its kind (TObj's kind constructor, MakeKindPart, NewPicturePart), a copy made by the user or
// a script (with its subtree: the copied descendants come with it and are not told), and an
// existing child placed on its parent's current page (AddChildOrCopy). Parts made while a
// document is read, and parts of other trees (a document being built or previewed), are not
// told.
//   A part is told as soon as it is made, unless a TNewParts batch is open: then the parts made
// meanwhile are told when the outermost batch closes, in the order they were made, those still
// in the open document and not inside another part told with them. An operation that may drop
// a part it made, or that builds parts inside a part it made, opens one so that the listeners
// hear the finished part once. An Untold batch tells none of the parts made while it is open:
// their maker tells them later with TellPartMade (a pen figure once its stroke is finished).
class TNewParts {
public:
    enum TMode { Tell, Untold };
    explicit TNewParts(TMode mode = Tell);
    ~TNewParts();
    TNewParts(const TNewParts&) = delete;
    TNewParts& operator=(const TNewParts&) = delete;

private:
    TMode Mode;
    size_t Mark;
};
// Tells the change stream that part was made in (or placed into) the open document: at once, or
// when the open batch closes. Nothing while nobody listens, while a document is read, or when the
// part is not in the open document.
void TellPartMade(TObj* part);

// A copy of source (a sibling of cutOut) under cutOut, a cut-out part shown at 1 / f x 1 / g of
// its parent's scale: it keeps its place and size on the parent, its links kept up to date, and
// its statements run once. Null when cutOut takes no such child.
TObj* CopyPartIntoCutOut(TObj* cutOut, TObj* source, double f, double g);
