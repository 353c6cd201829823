// Deep copy of an area snapshot, field by field.
#pragma once

#include <KoruGlobalPlanning.hh>

namespace atlasmind {

// Makes to equal from in every field; to shares no buffer with from.
void copyAreaInfo(const VORN::TimedAreaInfo& from, VORN::TimedAreaInfo& to);

} // namespace atlasmind
