// Value parts (TValueObj, TAddValLinkObj): the model of the value-part dialog and of its kind
// chooser. A value part shows a variable and, unless it is output only, changes it; it is made
// from a kind, a name and a value or expression, or from a variable dragged out of the part
// information window (link mode), with its label, scale labels, child tables for the variables
// its expression reads and connector parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
class TValData;

// The sixteen kinds, as the chooser's button captions.
extern const char* const kValueKinds[16];

// The variable handed over by a drag out of the part information window's variable list.
struct TValueVar {
    TObj* Owner = nullptr;       // the part that owns it
    std::string Name;            // as the list shows it; a system variable keeps its "@"
    int32_t ValType = 0;         // type of the cell
    TValData* Cell = nullptr;    // none for a system variable
    int32_t SysVarCode = -1;     // code of a system variable, -1 for none
    int32_t DimCount = 0;
    int32_t Dims[4] = {0, 0, 0, 0};
};

// Fills a dragged variable from its owner and name: the cell of an own variable, or the code
// of a system variable ("@x"). False when the owner has no such variable.
bool DescribeDraggedVar(TObj* owner, const std::string& name, TValueVar& out);

// The preset graph range of a dragged variable: its values, or a system variable's value,
// widened to include 0 and rounded away from zero to one significant digit.
void ComputeValueRange(const TValueVar& var, double& minimum, double& maximum);

// The built-in sample catalogue: category titles and the samples of each.
struct TSampleCategory {
    std::string Title;
    std::vector<std::string> Samples;
};
const std::vector<TSampleCategory>& SampleCatalogue();

class TValueObj {
public:
    // ---- inputs (set by the chooser) ----
    std::string Kind;
    TObj* ParentPart = nullptr;
    TObj* LinkedPart = nullptr;     // link mode: the dragged variable's owner
    TObj* RefPart = nullptr;        // the position's frame; none = no position
    double PosX = 0, PosY = 0;      // in RefPart's coordinates, y down
    TValueVar Var;                // Name empty outside link mode
    std::string MinText = "0", MaxText = "100";

    // ---- the controls' state ----
    std::string Caption;
    std::string NameText, ValueText;
    bool NameEnabled = true;
    bool ReadOnly = false, ReadOnlyEnabled = true;
    bool StringValue = false, StringValueEnabled = false;
    bool ChildTables = true, Connectors = false;
    std::string ArrayLabel = "要素数";
    bool CountsEnabled = false, ActionShown = false;
    int Action = 0;                 // 0 next on click, 1 run on click, 2 next while pressed
    std::string WidthText, HeightText;
    bool WidthEnabled = false, HeightEnabled = false;
    bool ScaleEnabled = false;
    std::string MinEditText, MaxEditText;

    // ---- working state ----
    std::string DisplayProp;
    int32_t FirstCount = 1, SecondCount = 1;
    int32_t Width = 240, Height = 30;
    bool TableOrGraph = false, ScaleLimits = false, AutoHeight = false;
    bool OutputOnly = false, MakeLabel = false, MakeScaleLabels = false;
    TObj* Created = nullptr;

    bool LinkMode() const { return !Var.Name.empty(); }

    // Resets the controls and the working state for the kind (the dialog's showing).
    void Show();
    // Default size of table and graph kinds from the counts (clamped to 100 x 999).
    void ComputeDefaultSize();
    // A count edit changed to text (first: the first count); false when nothing is rewritten.
    bool CountChanged(bool first, const std::string& text);
    // A sample row picked: its name into the name (while enabled), the rest into the value.
    void PickSample(const std::string& row);
    // OK: makes the part and what goes with it; the created part, or null.
    TObj* Ok();

    // ---- generation ----
    TObj* CreateValuePart(const std::string& baseName, const std::string& labelText);
    void BuildValueScript(TObj* part, const std::string& ref);
    static void AddValueConnector(TObj* part, const std::string& name);
    void CreateVariableTables(TObj* part);
    void CreateVariableConnectors(TObj* part, const std::string& ref);

private:
    bool IsTextKind() const;
    std::vector<std::string> ReadVariables(TObj* part) const;
    TObj* NewLabel(TObj* owner, const std::string& name, const std::string& text);
};

// The kind chooser's model: shown with a parent, a linked part and a position; a kind chosen
// hands the request to the value dialog.
class TAddValLinkObj {
public:
    TObj* ParentPart = nullptr;
    TObj* LinkedPart = nullptr;
    TObj* RefPart = nullptr;
    double PosX = 0, PosY = 0;
    TValueVar Var;               // the dragged variable; Name empty when none
    double Minimum = 0, Maximum = 0;
    TObj* Created = nullptr;

    std::string Caption() const;
    // Fills the value dialog's inputs for kind and clears the dragged variable (one drag makes
    // at most one linked part).
    void Prepare(TValueObj& dialog, const std::string& kind);
};
