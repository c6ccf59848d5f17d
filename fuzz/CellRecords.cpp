// Reads value-cell bodies, connector records and equation records from arbitrary bytes.
// The first byte selects the reader; the rest is the stream content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Connector.h"
#include "model/Equation.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {
// Feeds one input to a cell, connector or equation reader through an in-memory stream and an id
// table that has the owner in slot 0. Readers can leave placeholder objects in that table, which
// this function deletes at the end of the run, casting by Kind so that the right destructor runs.
void FreePlaceholders(ObjIdTable& ids) {
    for (auto& s : ids.Slots) {
        if (!s.Placeholder) continue;
        if (s.Kind == ObjIdTable::skObj) delete static_cast<TObj*>(s.Ptr);
        if (s.Kind == ObjIdTable::skConnector) delete static_cast<TConnector*>(s.Ptr);
        if (s.Kind == ObjIdTable::skCell) delete static_cast<TValData*>(s.Ptr);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte must exist, and the cap keeps the int32_t length below in range.
    if (size < 1 || size > (1u << 20)) return 0;
    static TPFile* store = new TPFile(std::string());
    TVFile f(store, "fuzz");
    // The store outlives the run and the stream name repeats, so the stream is cleared before
    // writing.
    f.Clear();
    f.Write(data + 1, int32_t(size - 1));
    f.Seek(0);
    ObjIdTable ids(8);
    TObj owner;
    ids.SetObj(0, &owner);
    switch (data[0] % 4) {
    case 0: {
        TValData cell;
        if (cell.Load(&owner, &f, &ids)) {
            // A cell that loaded must be usable.
            cell.SetCount(cell.Count + 1);
            cell.Commit();
            TVFile out(store, "out");
            out.Clear();
            cell.Save(&out);
        }
        break;
    }
    case 1: {
        TConnector c;
        c.Owner = &owner;
        c.Load(&f, &ids);
        break;
    }
    case 2: {
        TConnector c;
        c.Owner = &owner;
        c.Load(&f, nullptr);
        break;
    }
    default: {
        TEquationData e(&owner);
        e.Load(&f);
        break;
    }
    }
    // The cell, connector or equation has left its scope by now, so none outlives the placeholders
    // it may point to.
    FreePlaceholders(ids);
    return 0;
}
