// Which person of one sample is which person of the next: the tracker sends
// anonymous positions, so identities are worked out from distance alone.
//
// The rule: a minimum-cost assignment (the Hungarian method) on the Euclidean
// distance from where each person was expected (`expected`: its last step
// repeated, or where it was) to the new positions, restricted to steps no
// longer than `gate` (the most a person can walk between the samples). Among
// assignments it first pairs as many persons as the gate allows, then the
// least total distance. The expectation is what tells apart two persons who
// pass each other: by distance from where they were, swapping them is cheaper. Persons
// are split into groups that no pair within the gate joins, and each group
// is solved alone; a group with more than `largestExactGroup` persons on each
// side (a crowd denser than the gate can tell apart) is paired greedily
// instead, closest pair first.
#pragma once

#include "Render.h"

#include <cstddef>
#include <vector>

namespace atlasmind::site {

constexpr std::size_t largestExactGroup = 400;

// For each position of `before`, the index of its position in `after`, or
// -1 when it has none within the gate (it left, or the tracker lost it).
std::vector<int> matchPersons(const std::vector<Point>& before, const std::vector<Point>& after, double gate);
// The same with an expected position for each of `before` (as many).
std::vector<int> matchPersons(const std::vector<Point>& before, const std::vector<Point>& expected,
                              const std::vector<Point>& after, double gate);

} // namespace atlasmind::site
