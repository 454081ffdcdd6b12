// Announcing an option that an interaction has just changed in the current
// process context's environment (the saved credentials in
// "ServerAuthentication"): its value is carried into every outer
// environment, so that it outlives the context's child environments, and
// the context's option listener is told its name.
//
// Carrying the value needs the configuration layer, which sits above this
// one, so that layer installs the publisher at start-up, in
// InstallConfiguration() (with the context's environment hooks). Without
// one, the missing hook is reported on the standard error and only the
// listener is told.
#pragma once

#include "common/text/StringC.h"

// Sets the value that option name has in the current context's environment
// in each of that environment's outer environments.
using ngi_OptionPublisherT = void (*)(const StringC& name);

// publisher must stay valid for the rest of the process; null unregisters.
// Returns the previous publisher.
ngi_OptionPublisherT ngi_SetOptionPublisher(ngi_OptionPublisherT publisher);

// The registered publisher, then the current context's option listener
// (when it has one).
void ngi_PublishOption(const StringC& name);
