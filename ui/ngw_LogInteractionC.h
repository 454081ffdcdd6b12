// ngw_LogInteractionC: the graphical manager's log interaction (kind 4):
// every text written goes to the log manager as the base does.
#pragma once

#include "foundation/ui/ngi_LogInteractionI.h"

class ngw_LogInteractionC : public ngi_LogInteractionI {};
