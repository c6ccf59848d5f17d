// Connection points of parts. A connector sits at a point of its owner part, can be linked to
// connectors of sibling parts (a link is always listed on both sides) and can be bound to one of
// the owner's own variables. The owner's connector list owns its connectors; the position in
// that list is the connector index that a bound value cell stores.
#pragma once

#include <cstdint>
#include <vector>

class TObj;
class TVFile;
struct ObjIdTable;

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
};
