// Small edits of inventory entities shared by the trackers that correct or
// extend what other trackers added: finding a child by element and
// attribute, a "Property" child by its `Name`, and moving a child from one
// parent to a place in another.
#pragma once

#include "common/refcount/RefPtrM.h"
#include "common/text/StringC.h"
#include "tracker/inventory/TrkInventoryEntityC.h"

// The first child after `after` (from the first when null) named element
// whose attribute equals value exactly; null when none. Borrowed.
TrkInventoryEntityC* TrkFindChild(TrkInventoryEntityC* parent, const StringC& element,
                                  const StringC& attribute, const StringC& value,
                                  TrkInventoryEntityC* after = nullptr);
// The first "Property" child whose `Name` is name; null when none.
TrkInventoryEntityC* TrkFindProperty(TrkInventoryEntityC* entity, const StringC& name);
// The attribute's text; empty when missing.
StringC TrkAttribute(TrkInventoryEntityC* entity, const StringC& name);
// Takes child out of its parent (when it has one) and links it into `to`
// right after `after` (at the end when after is null). The child lives on
// through the move.
void TrkMoveEntity(TrkInventoryEntityC* child, TrkInventoryEntityC* to, TrkInventoryEntityC* after);
// Takes child out of its parent and drops the parent's reference.
void TrkDropEntity(TrkInventoryEntityC* child);
// A new detached entity, held by the caller alone; null when it cannot be
// made.
RefPtrM<TrkInventoryEntityC> TrkNewEntity(const StringC& name);
