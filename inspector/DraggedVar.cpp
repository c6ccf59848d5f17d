#include "inspector/DraggedVar.h"

#include <QMimeData>

#include "model/Obj.h"

TDraggedVar& DraggedVar() {
    static TDraggedVar v;
    return v;
}

QByteArray VariableDragPayload(const TDraggedVar& v) {
    const std::string path = v.Owner ? TObj::GetPathName(v.Owner) : std::string();
    return QByteArray::fromStdString(path + "\n" + v.Name);
}

bool ParseVariableDrag(const QMimeData* data, std::string& ownerPath, std::string& name) {
    if (!data || !data->hasFormat(kVariableDragMime)) return false;
    const std::string text = data->data(kVariableDragMime).toStdString();
    const size_t cut = text.find('\n');
    if (cut == std::string::npos) return false;
    ownerPath = text.substr(0, cut);
    name = text.substr(cut + 1);
    return !ownerPath.empty() && !name.empty();
}
