/*
 * Makes empty statistics stamped now; every count stays at zero.
 */
#include "stats/stats_aggregate.hpp"

namespace vantoro::stats {

StatsAggregate StatsAggregate::make_new() {
  StatsAggregate stats;
  stats.updated_at = DateTime::now();
  return stats;
}

}  // namespace vantoro::stats
