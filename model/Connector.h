// Connection points of parts. A connector sits at a point of its owner part, can be linked to
// connectors of sibling parts (a link is always listed on both sides) and can be bound to one of
// the owner's own variables. The owner's connector list owns its connectors; the position in
// that list is the connector index that a bound value cell stores.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TObj;
class TVFile;
class TImg;
class TValData;
class TEquationData;
struct ObjIdTable;
struct ObjTransform;
struct TRect;

class TConnector {
public:
    TConnector() = default;
    ~TConnector();
    TConnector(const TConnector&) = delete;
    TConnector& operator=(const TConnector&) = delete;

    double LocalX = 0.0;   // from the owner's centre before magnification and rotation
    double LocalY = 0.0;   // y pointing down
    int32_t Radius = 5;    // catch radius in pixels
    uint8_t Mode = 0;      // 0 fixed, 1 following
    TObj* Owner = nullptr;
    double BoardX = 0.0;   // derived: position in the parent's frame, y pointing down
    double BoardY = 0.0;
    int32_t ValueIndex = -1; // ValTable name entry of the bound own variable, -1 unbound
    std::vector<TConnector*>* Links = nullptr; // linked connectors (not owned); null = none
    int32_t Id = 0;        // object id, numbered before every write

    // Record size in bytes for n links (little-endian form / export form).
    static constexpr int RecordSize(int n) { return 48 + 4 * n; }
    static constexpr int ExportRecordSize(int n) { return 45 + 4 * n; }

    // Writes the record (the caller writes the Id before it).
    void Save(TVFile* stream) const;
    // Reads a record into this connector (Owner already set). With an id table, links to
    // connectors not read yet create placeholders in the table. Returns false, with the links
    // dropped, when the record is truncated or names an id that is not a connector.
    bool Load(TVFile* stream, ObjIdTable* ids);
    // The connector with that Id among the other parts on the owner's parent's current page.
    TConnector* FindById(int32_t id) const;
    // Recomputes BoardX, BoardY from the local point and the owner's placement.
    void UpdatePos();

    // --- binding to the owner's own variables ---
    // Bound: ValueIndex names an entry of the owner's ValTable. Cell: the own variable it names.
    bool IsBound() const;
    TValData* Cell() const;
    // Name of the bound entry, "" when unbound.
    std::string ValueName() const;
    // Binds to the owner's own variable of that name (case-sensitive), or unbinds.
    void BindValueByName(const std::string& name);
    // Binds to ValTable entry index, the name row of one of the owner's own variables; -1 or an
    // entry that holds no own variable unbinds. The bound cell records the connector's index,
    // and no other connector of the owner stays bound to the same entry.
    void BindValue(int32_t index);

    // --- nets (script/ConnectorNet.cpp) ---
    // The net's driving cell (flag 0x01 or 0x02), first found by the walk; null when none.
    TValData* FindDriver(std::vector<TConnector*>& visited);
    // Every following cell of the net takes the driver's value (event 205), or is cleared
    // (event 204) without a driver. Cells solved by equations are left to the solver.
    void Propagate(TValData* driver, std::vector<TConnector*>& visited);
    // Link both ways and make the net follow its driver. With pending, equations to re-solve
    // are appended there instead of being solved at once.
    void Link(TConnector* other, std::vector<TEquationData*>* pending);
    // Removes link i on both sides and makes each side follow its driver.
    void Unlink(int i, std::vector<TEquationData*>* pending);
    // Removes every link and re-solves what changed.
    void UnlinkAll();
    // Links to the overlapping connectors of sibling parts on the parent's current page and
    // drops links that no longer overlap.
    void AutoLink(std::vector<TEquationData*>* pending);
    // Drags the owners of linked following connectors onto this connector.
    void PullLinked();
    // Updates the links of the owners of linked following connectors.
    void UpdateLinkedOwners();
    // Moves (and turns and stretches) the owner so that this connector lies at (x, y) in the
    // frame of the owner's parent (y down).
    void DragTo(double x, double y);
    // Draws the connector symbol into image (null: only measure) and returns its rectangle;
    // scale is the mean of the view's two scales.
    TRect Draw(TImg* image, const ObjTransform& transform, double scale) const;
};
