// The process-wide service objects of the library frame: the configuration
// and the cached locale objects, each in a header of its own.
#pragma once

#include "common/vrdcmn/ConfigurationC.h"
#include "common/vrdcmn/LocaleC.h"
