// The registry-backed configuration variables the upload library reads:
// EventLogProcessing (boolean), ParentConnectionWindows, QXHRInstallDir and
// InstallDir (texts). Each is read from the policy keys (where its
// flags ask for them), then the machine's product key below HKLM, else its
// default. The configuration layer's variable classes take these reads
// over when they register the whole schema.
#pragma once

#include "common/text/StringC.h"

// "Administrator\CurrentVersion\AvailableFeatures", value
// "EventLogProcessing" (policy keys, then the machine's); default false.
bool UplEventLogProcessing();
// "Common", value "ParentConnectionWindows"; default empty.
StringC UplParentConnectionWindows();
// The product key, value "QXHRInstallDir"; default empty. A value means
// the machine is a distribution server.
StringC UplDistributionServerDir();
// The product key, value "InstallDir"; default "C:\Program Files\Tessvale".
StringC UplInstallDir();
