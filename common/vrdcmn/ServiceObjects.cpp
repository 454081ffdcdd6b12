// The service objects live in their own files (ConfigurationC.cpp,
// LocaleC.cpp); this unit only checks that the frame's header stands alone.
#include "common/vrdcmn/ServiceObjects.h"
