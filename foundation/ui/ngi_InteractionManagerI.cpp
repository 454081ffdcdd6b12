// The base operations of every interaction manager.
#include "foundation/ui/ngi_InteractionManagerI.h"

ngi_InteractionManagerI::~ngi_InteractionManagerI() { delete auxiliary_; }

void ngi_InteractionManagerI::Reserved() {}

bool ngi_InteractionManagerI::IsVisible() { return false; }

void ngi_InteractionManagerI::Show(bool /*show*/) {}

bool ngi_InteractionManagerI::CanHide() { return true; }
