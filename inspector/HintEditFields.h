// Property fields of the part information window (THintEditF): the texts its numeric fields,
// name list and page list show for a part, and what a typed text, a step or a menu item does to
// the part. Plain functions on the model, so that they are callable without a window.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TObj;

enum THintField : int { hfPosX, hfPosY, hfPosZ, hfWidth, hfHeight, hfMagX, hfMagY, hfAngle, hfDrawRate, hfCount };

// Whether a field edits the part only when it has a parent (layer, size, magnification).
bool FieldNeedsParent(THintField f);

// The field's text for the part (radians: the window's angle unit).
std::string FormatField(THintField f, TObj* part, bool radians);

// Reads a decimal number the way the fields take it: leading blanks, an optional sign, digits, an
// optional fraction and exponent; reading stops at the first character that cannot continue the
// number. False when nothing readable stands at the start or the value is not finite.
bool ReadFieldNumber(const std::string& text, double& value);

// Applies a field's text to the part through the setters, publishing where the field does. A
// text that is not a number is refused (false, nothing changes): taking it as 0 would make a part
// invisible and deaf to the mouse, or move it without a word.
bool ApplyFieldText(THintField f, TObj* part, const std::string& text, bool radians);

// The text one step up or down from text (ctrl: a tenth of the step, shift: ten times), in the
// shortest general form; false when text is not a number.
bool StepFieldText(THintField f, const std::string& text, bool up, bool ctrl, bool shift, std::string& result);

// Menu items of the fields' popup menus.
enum THintMenuItem : int {
    hmPosXY0, hmPosXYX, hmPosXYY,
    hmZFrontmost, hmZBackmost, hmZForward, hmZBackward, hmZFrontmostAll, hmZBackmostAll,
    hmMagXY1, hmMagXYM2, hmMagXYD2,
    hmMagX1, hmMagXM2, hmMagXD2, hmMagXRev, hmMagXSameY,
    hmMagY1, hmMagYM2, hmMagYD2, hmMagYRev, hmMagYSameX,
    hmAngle0,
    hmAngleLeft15, hmAngleLeft45, hmAngleLeft90, hmAngleLeft180, hmAngleLeft360,
    hmAngleRight15, hmAngleRight45, hmAngleRight90, hmAngleRight180, hmAngleRight360,
    hmTr255, hmTr192, hmTr128, hmTr64, hmTr0,
};
// Carries out a menu item on the part (the items of the layer, size and magnification menus do
// nothing to a part without parent).
void ApplyMenuItem(THintMenuItem item, TObj* part);

// Lock, Local and Clip (which: 0, 1, 2) take the check box's state; false when it already was.
bool ApplyFlag(TObj* part, int which, bool on);

// ---- name and page lists ----
// Rows of the name list: the ancestors from the root down, then the parent's children on its
// current page in layer order with the shown part's own children right after it; each row's text
// is indented one blank per depth.
std::vector<std::pair<std::string, TObj*>> NameListRows(TObj* part);
// The text of the name box for a part that is not among the rows.
std::string IndentedName(TObj* part);
// The name a typed text gives the target (cleaned, with its warning, then unique among the
// target's siblings); empty when the text is blank or already the target's name.
std::string RenameText(TObj* target, const std::string& typed);

// "i/n:name" for page i of the part.
std::string PageRowText(TObj* part, int page);
// The page box's text: the current page's row, or the fractional position "%.2f/n:name".
std::string PageBoxText(TObj* part);
// Enter in the page box: a text starting with a digit or "." moves to its leading number and
// names the page with what follows the first ":"; any other text names the current page.
void ApplyPageText(TObj* part, const std::string& typed);
