// The start-up of the configuration layer.
//
// The lower layers reach this one only through hooks: the process record
// makes its preference object through a factory, the process context makes
// and frees environments and reads expanded options through functions, and
// the interactions publish changed options through a publisher, and the
// toolkit reads options and fills a child's environment through hooks. A program
// (wytrack, the upload library, a test program) installs them all by
// calling InstallConfiguration() at start-up, before it initialises its
// process record or makes a process context. A lower layer that needs a
// hook the program did not install reports it on the standard error and
// fails (see foundation/system/StartupHooks.h).
#pragma once

// Installs every hook of the configuration layer. Calling it again
// installs the same hooks again, so a library loaded into a program that
// has already called it may call it too.
void InstallConfiguration();
