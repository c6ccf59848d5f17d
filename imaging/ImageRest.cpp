/*
 * Walks the object trees of the open documents with an explicit stack and drops the draw samples
 * their image parts keep; the installer hooks that walk into the release at rest.
 */
#include "imaging/ImageRest.h"

#include <vector>

#include "imaging/ImageObjData.h"
#include "model/File.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/RestTrim.h"

size_t ReleaseImageSamples() {
    size_t released = 0;
    std::vector<TObj*> todo;
    for (TPFile* f : FileM().OpenFiles())
        if (f && f->RootObj) todo.push_back(f->RootObj);
    while (!todo.empty()) {
        TObj* part = todo.back();
        todo.pop_back();
        if (TImageObjData* data = ImageObjData(part)) {
            // Parts with nothing cached are not counted.
            if (data->DrawCache.HasLast) {
                data->DropDrawCache();
                ++released;
            }
        }
        todo.insert(todo.end(), part->Children.begin(), part->Children.end());
    }
    return released;
}

void InstallImageRestRelease() {
    AddRestRelease([] { ReleaseImageSamples(); });
}
