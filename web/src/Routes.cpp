/*
 * Runs the installers on one shared context; their order is the order of route matching.
 */
#include "Routes.h"

namespace atlasmind::web {

void installRoutes(RouteContext& context)
{
  installApiRoutes(context);
  installTileRoutes(context);
  installEventRoutes(context);
  installEditorRoutes(context);
  installHistoryRoutes(context);
  installStaticRoutes(context);
}

} // namespace atlasmind::web
