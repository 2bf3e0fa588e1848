/*
 * Keeps per-section sets of learned racing lines and decides which lines to charge, score and
 * drop. line_time_estimate turns a line's test count, failures and summed times into an expected
 * cost in tics. line_eviction_victim ranks slots by that estimate, softened for lines alone at
 * their start, and line_count_failure charges the line last picked in a section. lines_analyze
 * thins each first-lap set by repeated passes: each pass clears the line with the most
 * ground-plane crossings (found with segments_cross) and the eviction victim, until 43 or fewer
 * lines remain.
 */
#include "ai/racing_lines.h"

#include <algorithm>

#include "ai/line_planner.h"
#include "core/alloc.h"
#include "core/game_state.h"

// ---- Lines and their statistics ---------------------------------------------

int32_t line_id_counter;

void racing_line_empty(racing_line* line)
{
    // The points are freed before *line = {} clears the pointer; in the other order the block
    // would be lost.
    alloc_check_free(line->points);
    // Only last_picked survives the wipe; id, counts and statistics all restart from zero before
    // the times are set.
    int32_t last_picked = line->last_picked;
    *line = {};
    line->recorded_time_mid = line->recorded_time = line_empty_time;
    line->best_time_mid = line->best_time = line_empty_time;
    line->last_picked = last_picked;
}

int64_t line_time_estimate(const racing_line* line)
{
    // Five seconds of tics: what a failure costs on average.
    const int64_t k = int64_t(5.0 / tic_length);
    int64_t tested = line->tested, failures = line->failures;
    // Once tested: the average tested time plus K weighted by the share of failures among all
    // attempts. For example, tested 3, failures 1 and sum_time 3000 gives K x 1/4 + 1000.
    if (tested > 0) return k * failures / (tested + failures) + int64_t(line->sum_time) / tested;
    // Never tested: the recorded time plus a quarter, so 800 gives 1000, plus a whole K after any
    // failure. An emptied line gives line_empty_time x 5/4.
    return int64_t(line->recorded_time) * 5 / 4 + (failures > 0 ? k : 0);
}

namespace {

// Slots with no points, or a non-positive count, are skipped by every scan in this file.
bool is_empty(const racing_line& l) { return l.point_count <= 0 || !l.points; }

// 1 when another line of the set starts within 2 ft of this one's start.
bool shares_its_start(const line_set* set, int j)
{
    // Reached only for a non-empty line j, because the || in line_eviction_victim short-circuits,
    // so points[0] exists.
    const line_point& a = set->lines[j].points[0];
    for (int l = 0; l < line_set_size; l++) {
        if (l == j || is_empty(set->lines[l])) continue;
        const line_point& b = set->lines[l].points[0];
        double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        // A squared distance under 4 means closer than 2, compared without a square root.
        if (dx * dx + dy * dy + dz * dz < 4.0) return true;
    }
    return false;
}

}  // namespace

int line_eviction_victim(const line_set* set)
{
    int64_t score[line_set_size];
    int well_tested = 0;
    for (int j = 0; j < line_set_size; j++) {
        const racing_line& l = set->lines[j];
        score[j] = line_time_estimate(&l);
        // A line alone where it starts is worth keeping: it scores lower.
        if (is_empty(l) || !shares_its_start(set, j)) score[j] = score[j] * 3 / 4;
        // Counts lines with fewer failures than tests; an empty line (0 < 0) is never counted.
        well_tested += l.failures < l.tested;
    }
    int victim = -1;
    for (int j = 0; j < line_set_size; j++) {
        const racing_line& l = set->lines[j];
        if (is_empty(l)) continue;
        // While 22 or fewer lines are well tested, those lines are protected; above that, every
        // non-empty line competes.
        if (well_tested <= 22 && l.failures < l.tested) continue;
        // The strict > gives a tie to the lowest index.
        if (victim < 0 || score[j] > score[victim]) victim = j;
    }
    return victim;
}

int line_count_failure(int32_t picked_lines[4], int32_t position)
{
    int32_t section = gate_section_index(position);
    // Picked ids sit in four slots by section & 3. The slot is cleared before the lookup, so a
    // failure is charged at most once, even when no set exists.
    int32_t id = picked_lines[section & 3];
    picked_lines[section & 3] = 0;
    line_set* set = line_set_of_section(section);
    // An id of 0 means nothing was picked there.
    if (id == 0 || !set) return line_set_size;
    for (int j = 0; j < line_set_size; j++) {
        racing_line& l = set->lines[j];
        if (l.id != id || is_empty(l)) continue;
        // Saturates rather than wrapping negative.
        if (l.failures < INT32_MAX) l.failures++;
        return j;
    }
    return line_set_size;
}

// ---- Thinning the first-lap sets -----------------------------------------------

namespace {

bool lines_cross(const racing_line& p, const racing_line& q)
{
    // Projects onto x and z, dropping the height.
    auto ground = [](const line_point& l, double out[2]) { out[0] = l.x, out[1] = l.z; };
    double a[2], b[2], c[2], d[2];
    // Tests every segment pair and stops at the first crossing; a line of fewer than two points
    // has no segments and crosses nothing.
    for (int i = 0; i + 1 < p.point_count; i++) {
        ground(p.points[i], a), ground(p.points[i + 1], b);
        for (int k = 0; k + 1 < q.point_count; k++) {
            ground(q.points[k], c), ground(q.points[k + 1], d);
            if (segments_cross(a, b, c, d)) return true;
        }
    }
    return false;
}

// Whether challenger c is the better line to drop than the held line h on an
// equal crossing count: faster on average, or faster as recorded, or tested
// where h is not.
bool drop_instead(const racing_line& c, const racing_line& h)
{
    // Integer averages: with c at 900 and h at 1000, c is dropped.
    if (c.tested > 0 && h.tested > 0) return int64_t(c.sum_time) / c.tested < int64_t(h.sum_time) / h.tested;
    if (c.tested == 0 && h.tested == 0) return c.recorded_time < h.recorded_time;
    // For a mixed pair, c goes only when c is the tested one.
    return c.tested > 0 && h.tested == 0;
}

void thin_set(line_set* set)
{
    for (;;) {
        int n = 0;
        for (const racing_line& l : set->lines) n += !is_empty(l);
        // A pass can clear two slots, so 44 lines may end at 42.
        if (n <= 43) return;
        // Each ordered pair is tested, so a crossing adds one to both lines' counts.
        int crossings[line_set_size] = {};
        for (int j = 0; j < line_set_size; j++) {
            const racing_line& a = set->lines[j];
            if (is_empty(a) || a.point_count < 2) continue;
            for (int l = 0; l < line_set_size; l++) {
                const racing_line& b = set->lines[l];
                if (l != j && !is_empty(b) && b.point_count >= 2 && lines_cross(a, b)) crossings[j]++;
            }
        }
        // Lines that cross nothing are never held; ties are settled by drop_instead.
        int held = -1;
        for (int j = 0; j < line_set_size; j++) {
            if (crossings[j] == 0) continue;
            if (held < 0 || crossings[j] > crossings[held] ||
                (crossings[j] == crossings[held] && drop_instead(set->lines[j], set->lines[held])))
                held = j;
        }
        if (held >= 0) racing_line_empty(&set->lines[held]);
        // The victim is chosen after the held slot is emptied, so it is never the same slot.
        int victim = line_eviction_victim(set);
        if (victim >= 0) racing_line_empty(&set->lines[victim]);
        // Nothing left to drop: the set stays as it is.
        if (held < 0 && victim < 0) return;
    }
}

}  // namespace

void lines_analyze()
{
    racing_line_store& s = racing_line_sets;
    // With no store allocated, there is nothing to thin.
    if (!s.sets) return;
    // Only the first-lap sets are thinned; the normal-lap sets are left as they are.
    for (int32_t i = 0; i < s.first_lap_sections; i++) thin_set(&s.sets[i]);
}

void line_sets_empty()
{
    racing_line_store& s = racing_line_sets;
    if (!s.sets) return;
    // The first-lap sets come first in one array, followed by the normal-lap sets.
    for (int32_t i = 0; i < s.first_lap_sections + s.normal_lap_sections; i++)
        for (racing_line& l : s.sets[i].lines) racing_line_empty(&l);
}

void line_sets_analyze() { line_sets_plan(); }

bool segments_cross(const double a[2], const double b[2], const double c[2], const double d[2])
{
    // Orientation of r against the line p-q.
    auto side = [](const double p[2], const double q[2], const double r[2]) {
        // Cross product of q-p and r-p: its sign tells the side of r, and 0 means r lies on the
        // line.
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    // Strict < 0 makes touching or collinear segments fail. For a(0,0) b(2,2) c(0,2) d(2,0), the
    // sides are 4 and -4, then -4 and 4; both products are negative, so the segments cross.
    return side(a, b, c) * side(a, b, d) < 0.0 && side(c, d, a) * side(c, d, b) < 0.0;
}
