// The installed maker of the graphical front.
#include "foundation/ui/ngi_GraphicalFront.h"

namespace {

ngi_GraphicalFrontMakerT g_maker = nullptr;

}  // namespace

ngi_GraphicalFrontMakerT ngi_SetGraphicalFrontMaker(ngi_GraphicalFrontMakerT maker) {
  const ngi_GraphicalFrontMakerT previous = g_maker;
  g_maker = maker;
  return previous;
}

ngi_GraphicalFrontI* ngi_MakeGraphicalFront(void* instanceHandle) {
  return g_maker != nullptr ? g_maker(instanceHandle) : nullptr;
}
