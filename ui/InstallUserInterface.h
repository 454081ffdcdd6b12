// The graphical front the program's tracker front gets through
// foundation/ui/ngi_GraphicalFront.h: the GUI state and the managers made
// on it. InstallUserInterface installs its maker; the program calls it at
// start-up.
#pragma once

// Installs the maker of the graphical front. Calling it again installs the
// same maker.
void InstallUserInterface();
