// What the network preference classes share: an option's text from the
// current environment's preference store and the optional network-rate
// controller of the class registry.
#pragma once

#include <string>

#include "common/refcount/RefPtrM.h"

class NetRateControllerI;

// The option's value as system-8 text; empty when unset.
std::string NetOptionText(const char* option);

// The network-rate controller when a component registers one (none in
// this product).
RefPtrM<NetRateControllerI> CreateNetRateController();
