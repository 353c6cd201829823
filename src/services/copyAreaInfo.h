// Deep copy of an area snapshot, field by field.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <vector>

namespace atlasmind {

// Makes to equal from in every field; to shares no buffer with from. When to
// already has from's shape (as many areas, and per area as many vertices
// and links), nothing is allocated: only values are copied.
void copyAreaInfo(const VORN::TimedAreaInfo& from, VORN::TimedAreaInfo& to);

// The shape of an area snapshot: its area count, then per area the vertex
// count and the link count.
void readShape(const VORN::TimedAreaInfo& from, std::vector<CORBA::ULong>& shape);

// Gives `to` that shape, allocating every sequence; values stay unset.
void applyShape(const std::vector<CORBA::ULong>& shape, VORN::TimedAreaInfo& to);

} // namespace atlasmind
