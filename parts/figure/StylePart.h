// What pen and paint parts have in common: the stored record in "<path>!0", read when the kind
// data is made and written by Save, and a part that draws only its 32 x 32 icon, and only into
// the part tree's icon image.
#pragma once

#include <cstdint>

#include "model/Image.h"
#include "model/Kind.h"

class TObj;
class TVFile;

class TStylePartData : public TKindData, public TKindPen {
  public:
    TStylePartData(TObj* owner, uint8_t kind) : TKindData(owner, kind) {}

    // Set while the icon is drawn: the icon's preview may draw the part's children, which must
    // not draw the icon again.
    bool Drawing = false;

    virtual void ReadRecord(TVFile& stream) = 0;
    virtual void WriteRecord(TVFile& stream) const = 0;
    // The 32 x 32 icon before it is drawn through the part's transform.
    virtual TImg MakeIcon() = 0;

    void Save() override;
    void Draw(const TKindDrawArgs& args) override;
    TKindPen* AsPen() override { return this; }
    bool IsDrawBusy() override { return Drawing; }

  protected:
    // Reads the part's record (the derived constructor calls it once its fields exist).
    void ReadOwnRecord();
};
