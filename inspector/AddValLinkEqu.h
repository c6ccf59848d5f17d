// Link-equation service (TAddValLinkEquF): carries the scripts, connector nets, equation networks
// and connectors of parts that are folded into a surviving part over into that part's script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script/Prog.h"

class TObj;
class TConnector;

class TAddValLinkEquF {
public:
    // ---- the link-equation and connector dialog's model ----
    // Inputs: the part edited, the dragged variable as written in its script (empty: connectors
    // only) and whether its script assigns it; the equation buttons are enabled only with a
    // variable.
    TObj* Target = nullptr;
    std::string VarText;
    bool Assigned = false;
    bool EquEnabled = false;
    // 0 connector editing, 1 input, 2 output, 3 both ways; kept between uses.
    int EquType = 0;
    // Outputs: the equation to append (empty after connector editing or cancel) and the name of
    // a "親部品に新規作成" row picked.
    std::string ResultText, NewVarText;

    std::string Caption, TargetListLabel, EquText;
    std::string VarDisplay;
    int VarIndex = -1;
    std::vector<std::string> Rows;
    int Selected = -1;

    // Prepares the dialog for Target and VarText (its showing).
    void FormShow();
    void FillTargetList();
    // The selected row into the equation (or connector operation) shown.
    void ValNameListBoxClick();
    // OK: the equation kept, or the connector operation applied.
    void OKBtnClick();
    void ApplyConnectorEdit();
    // The ValTable index of a reference written as in a script, or -1.
    static int FindValTableEntry(TObj* part, const std::string& ref);

    // Folds the scripts of a part and its descendants into its parent (intoParent), or those of
    // the children on the part's current page and their descendants into the part itself. The
    // merged parts are left untouched; deleting them is the caller's task. Nothing happens when
    // the receiving part is missing or is the document root.
    void MergeChildScripts(TObj* part, bool intoParent);

    // A copied connector with the name of the variable it carried (part name + "_" + variable).
    using TConnectorList = std::vector<std::pair<std::string, TConnector*>>;

    // The statements of P's script (and, below it, of its subtree), with every variable renamed
    // into target's namespace and the statements that use properties of vanished parts left out.
    void CollectPrefixedTokens(TObj* target, TObj* part, TTokenList& tokens);
    // Statements standing for the connector nets and equation networks among P's children, and
    // further down.
    void CollectNetStatements(TObj* target, TObj* part, TTokenList& tokens);
    // Copies of P's connectors (only the unlinked ones when asked) as connectors of P's parent.
    void CollectMergedConnectors(TObj* part, TConnectorList& list, bool unlinkedOnly);
    // True when name is a property or command of the language and the part has no own variable
    // of that name.
    bool IsPropertyName(TObj* part, const std::string& name);

    // The token list as script text: declarations (statements starting with a type word) and the
    // other statements, each statement ending its line and blocks indented.
    static void PrintTokens(const TTokenList& tokens, std::string& declarations, std::string& statements);
    // Puts declarations in front of the part's script and statements after it, each only when the
    // script does not already contain it; false when nothing was added.
    static bool JoinScript(TObj* part, const std::string& declarations, const std::string& statements);
};

// The single instance.
TAddValLinkEquF& AddValLinkEquF();

// The text without its leading and trailing blanks and control characters.
std::string TrimScriptText(const std::string& s);
