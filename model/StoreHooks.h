// Calls of the container into the part tree, installed by the part-tree code (the tree is
// built on top of the container, so the container reaches it through this interface).
// The defaults do nothing.
#pragma once

#include <string>

class TObj;

class TContainerOwnerHooks {
public:
    virtual ~TContainerOwnerHooks() = default;
    // Object path of a part ("" for the root).
    virtual std::string ObjPath(TObj* /*obj*/) { return {}; }
    // Re-opens the kind-data views of the part after its streams were moved or deleted.
    virtual void ReopenDataStreams(TObj* /*obj*/) {}
    // Releases the decoded page caches of every image part of the tree below root.
    virtual void DropImagePageCaches(TObj* /*root*/) {}
    // True when the tree holds a sound, MIDI or recording part (export of "IconSysColorData.0").
    virtual bool TreeHasSoundParts(TObj* /*root*/) { return false; }
};

TContainerOwnerHooks& ContainerOwner();
void InstallContainerOwner(TContainerOwnerHooks* hooks);
