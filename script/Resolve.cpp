// Declarations and name resolution into a part's ValTable.
#include "script/Prog.h"
#include "script/ProgObj.h"

std::string ProgObjName(TObj*) { return ""; }
std::string ProgObjScript(TObj*) { return ""; }

TNameRef TProgF::ParseNameRef(const std::string& text) {
    TNameRef r;
    if (text.rfind("@@", 0) == 0) {
        r.Kind = rkParent;
        r.VarName = text.substr(2);
    } else if (!text.empty() && text[0] == '@') {
        size_t second = text.find('@', 1);
        if (second == std::string::npos) {
            r.Kind = rkOwnProp;
            r.VarName = text.substr(1);
        } else {
            r.Kind = rkSibling;
            r.PartName = text.substr(1, second - 1);
            r.VarName = text.substr(second + 1);
        }
    } else {
        size_t at = text.find('@');
        if (at == std::string::npos) {
            r.Kind = rkOwnVar;
            r.VarName = text;
        } else {
            r.Kind = rkChild;
            r.PartName = text.substr(0, at);
            r.VarName = text.substr(at + 1);
        }
    }
    return r;
}
