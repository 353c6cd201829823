/*
 * Wires one site's parts into a heap-held route context, then lets the installers fill the table
 * that dispatch() searches. The handlers work on this object's own tiles, counts and options.
 */
#include "SiteRoutes.h"

#include <utility>

namespace atlasmind::web {

SiteRoutes::SiteRoutes(SiteLink& site, const Assets& assets, const ServeOptions& options,
                       std::function<bool()> stopping, const WriteSecret& secret, Connections& connections,
                       const std::string& channel)
  : options_(options)
{
  // The values go in by position, so their order must match RouteContext's fields; an empty brace
  // leaves a field at its default.
  context_ = std::unique_ptr<RouteContext>(new RouteContext{table_,
                                                            site,
                                                            tiles_,
                                                            assets,
                                                            options_,
                                                            countsMutex_,
                                                            counts_,
                                                            std::move(stopping),
                                                            {},
                                                            secret,
                                                            pages_,
                                                            {},
                                                            connections,
                                                            {},
                                                            channel});
  // Comes last, because an installed handler may capture the context by reference, as the static
  // one does.
  installRoutes(*context_);
}

} // namespace atlasmind::web
