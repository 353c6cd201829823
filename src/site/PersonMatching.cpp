/*
 * Pairs positions of one sample with those of the next. closePairs lists the candidate pairs, a
 * union-find over both samples splits them into independent groups, and each group is then settled
 * directly, exactly or greedily. All three ways write into one match vector, where -1 stands for
 * unmatched; since groups share no person, the order in which they are solved doesn't matter. The
 * gate always limits the step from the old position, while the cost to minimise is measured from
 * the expected one.
 */
#include "PersonMatching.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace atlasmind::site {

namespace {

double distance(const Point& a, const Point& b)
{
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Disjoint sets held as parent links; a root is its own parent. find shortens the path as it
// walks, which changes parents but not roots, so roots can serve as keys once all joins are done.
struct UnionFind
{
  std::vector<std::size_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i)
  {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

// Pairs whose step is within the gate, found through a grid of gate-sized
// cells, with their cost: the distance from the expected position.
std::vector<std::tuple<double, int, int>> closePairs(const std::vector<Point>& before,
                                                     const std::vector<Point>& expected,
                                                     const std::vector<Point>& after, double gate)
{
  // Cells are as wide as the gate, so a point within reach lies in the same cell or one of its
  // eight neighbours. floor rather than truncation keeps the cells around zero the same size: with
  // gate 1.5, x = -0.1 falls in cell -1 and x = 0.1 in cell 0.
  std::map<std::pair<long long, long long>, std::vector<int>> cells;
  auto cellOf = [gate](const Point& p) {
    return std::make_pair(static_cast<long long>(std::floor(p.x / gate)),
                          static_cast<long long>(std::floor(p.y / gate)));
  };
  for (std::size_t j = 0; j < after.size(); ++j) cells[cellOf(after[j])].push_back(static_cast<int>(j));
  std::vector<std::tuple<double, int, int>> pairs;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto [cx, cy] = cellOf(before[i]);
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy) {
        const auto found = cells.find({cx + dx, cy + dy});
        if (found == cells.end()) continue;
        for (int j : found->second) {
          const Point& q = after[static_cast<std::size_t>(j)];
          // The cost may exceed the gate, because only the actual step is limited by it.
          if (distance(before[i], q) <= gate) pairs.emplace_back(distance(expected[i], q), static_cast<int>(i), j);
        }
      }
  }
  return pairs;
}

// Minimum-cost assignment of every row to a distinct column (rows <= columns),
// by shortest augmenting paths with potentials. cost is rows x columns.
std::vector<int> hungarian(const std::vector<std::vector<double>>& cost)
{
  // Needs at least as many columns as rows: the search for each row ends only at a column nobody
  // holds. Indices are 1-based inside, with column 0 standing for the row being placed.
  const std::size_t n = cost.size(), m = n ? cost[0].size() : 0;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> u(n + 1, 0), v(m + 1, 0);
  std::vector<std::size_t> owner(m + 1, 0), way(m + 1, 0); // owner[j]: row (1-based) holding column j
  for (std::size_t i = 1; i <= n; ++i) {
    owner[0] = i;
    std::size_t j0 = 0;
    std::vector<double> least(m + 1, inf);
    std::vector<bool> used(m + 1, false);
    do {
      used[j0] = true;
      const std::size_t i0 = owner[j0];
      double delta = inf;
      std::size_t j1 = 0;
      for (std::size_t j = 1; j <= m; ++j) {
        if (used[j]) continue;
        // The potentials u and v turn costs into reduced costs that stay non-negative and are zero
        // for pairs already held, so the cheapest path can be grown column by column as in
        // Dijkstra's method.
        const double reduced = cost[i0 - 1][j - 1] - u[i0] - v[j];
        if (reduced < least[j]) least[j] = reduced, way[j] = j0;
        if (least[j] < delta) delta = least[j], j1 = j;
      }
      for (std::size_t j = 0; j <= m; ++j) {
        if (used[j])
          u[owner[j]] += delta, v[j] -= delta;
        else
          least[j] -= delta;
      }
      j0 = j1;
    } while (owner[j0] != 0);
    // Walks the path back, handing each column to the row that reached it. With costs {1, 2} and
    // {1, 5}, the first row takes column 1; the second row then claims it and moves the first to
    // column 2, for a total of 3 instead of 6.
    do {
      const std::size_t j1 = way[j0];
      owner[j0] = owner[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  std::vector<int> columnOf(n, -1);
  for (std::size_t j = 1; j <= m; ++j)
    if (owner[j] != 0) columnOf[owner[j] - 1] = static_cast<int>(j - 1);
  return columnOf;
}

void matchGreedily(std::vector<std::tuple<double, int, int>> pairs, std::vector<int>& match, std::vector<bool>& taken)
{
  // Sorts by cost, then by the two indices, so equal costs always resolve the same way.
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [d, i, j] : pairs) {
    if (match[static_cast<std::size_t>(i)] >= 0 || taken[static_cast<std::size_t>(j)]) continue;
    match[static_cast<std::size_t>(i)] = j;
    taken[static_cast<std::size_t>(j)] = true;
  }
}

// One group solved exactly: pairs beyond the gate cost more than every
// allowed pairing together, so the fewest of them are used, then dropped.
void matchExactly(const std::vector<int>& rows, const std::vector<int>& columns,
                  const std::vector<std::tuple<double, int, int>>& pairs, std::vector<int>& match)
{
  // hungarian needs rows <= columns, so the larger side becomes the columns; the pairs are swapped
  // to suit here and swapped back when the match is stored.
  const bool transposed = rows.size() > columns.size();
  const std::vector<int>& r = transposed ? columns : rows;
  const std::vector<int>& c = transposed ? rows : columns;
  std::map<int, std::size_t> rowAt, columnAt;
  for (std::size_t k = 0; k < r.size(); ++k) rowAt[r[k]] = k;
  for (std::size_t k = 0; k < c.size(); ++k) columnAt[c[k]] = k;
  double largest = 0;
  for (const auto& pair : pairs) largest = std::max(largest, std::get<0>(pair));
  // With two rows and a largest cost of 0.5 this is 4.5, while two allowed pairs cost at most 1.
  // One more allowed pair is therefore worth any rise in distance.
  const double beyond = (static_cast<double>(r.size()) + 1) * (largest + 1);
  std::vector<std::vector<double>> cost(r.size(), std::vector<double>(c.size(), beyond));
  for (const auto& [d, i, j] : pairs) {
    const int a = transposed ? j : i, b = transposed ? i : j;
    cost[rowAt.at(a)][columnAt.at(b)] = d;
  }
  const std::vector<int> columnOf = hungarian(cost);
  for (std::size_t k = 0; k < r.size(); ++k) {
    if (columnOf[k] < 0 || cost[k][static_cast<std::size_t>(columnOf[k])] >= beyond) continue;
    const int a = r[k], b = c[static_cast<std::size_t>(columnOf[k])];
    match[static_cast<std::size_t>(transposed ? b : a)] = transposed ? a : b;
  }
}

} // namespace

std::vector<int> matchPersons(const std::vector<Point>& before, const std::vector<Point>& after, double gate)
{
  // Expecting everyone where they were makes the cost the plain step length.
  return matchPersons(before, before, after, gate);
}

std::vector<int> matchPersons(const std::vector<Point>& before, const std::vector<Point>& expected,
                              const std::vector<Point>& after, double gate)
{
  std::vector<int> match(before.size(), -1);
  // Written as !(gate > 0) so that NaN is refused too; everyone is then unmatched.
  if (before.empty() || after.empty() || !(gate > 0) || !std::isfinite(gate) || expected.size() != before.size())
    return match;
  const auto pairs = closePairs(before, expected, after, gate);
  // Groups: before i is node i, after j is node before.size() + j.
  UnionFind groups(before.size() + after.size());
  for (const auto& [d, i, j] : pairs)
    groups.join(static_cast<std::size_t>(i), before.size() + static_cast<std::size_t>(j));
  struct Group
  {
    std::vector<int> rows, columns;
    std::vector<std::tuple<double, int, int>> pairs;
  };
  std::map<std::size_t, Group> byRoot;
  // Only pairs create groups, so a person without a candidate belongs to none and keeps -1.
  for (const auto& pair : pairs) byRoot[groups.find(static_cast<std::size_t>(std::get<1>(pair)))].pairs.push_back(pair);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto found = byRoot.find(groups.find(i));
    if (found != byRoot.end()) found->second.rows.push_back(static_cast<int>(i));
  }
  for (std::size_t j = 0; j < after.size(); ++j) {
    const auto found = byRoot.find(groups.find(before.size() + j));
    if (found != byRoot.end()) found->second.columns.push_back(static_cast<int>(j));
  }
  std::vector<bool> taken(after.size(), false);
  for (auto& [root, g] : byRoot) {
    // The smaller side decides: 400 persons against 5000 are still solved exactly, 401 against 401
    // are not.
    if (g.rows.size() == 1 && g.columns.size() == 1)
      match[static_cast<std::size_t>(g.rows[0])] = g.columns[0];
    else if (std::min(g.rows.size(), g.columns.size()) > largestExactGroup)
      matchGreedily(g.pairs, match, taken);
    else
      matchExactly(g.rows, g.columns, g.pairs, match);
  }
  return match;
}

} // namespace atlasmind::site
