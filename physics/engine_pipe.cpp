#include "physics/engine_pipe.h"

#include <algorithm>
#include <cmath>

int set_pipe_shape(engine_pipe* pipe, float length, float spread, float reflection, int first, int last)
{
    if (!std::isfinite(length) || !std::isfinite(spread) || !std::isfinite(reflection)) return 0;
    first = std::clamp(first, 0, engine_pipe_taps - 1);
    last = std::clamp(last, 0, engine_pipe_taps - 1);
    // With both in 0..max every delay below lies in 0..ring - 1: the
    // shortest tap is L - min(L, S) >= 0 feet, the longest L.
    double L = std::clamp(double(length), 0.0, engine_pipe_length_max);
    double S = std::clamp(double(spread), 0.0, engine_pipe_length_max);
    reflection = std::clamp(reflection, -1.0f, 1.0f);
    if (last <= first) {
        pipe->tap_offset[first] = engine_pipe_ring - (int32_t)(L * engine_pipe_samples_per_foot);
        pipe->tap_gain[first] = reflection;
        return 1;
    }
    int n = last - first + 1;
    double step = std::min(L, S) / n;
    for (int k = 0; k < n; k++) {
        // The taps crowd toward the far end: the k-th is k steps shorter,
        // plus a square term that bends the spread toward the last tap.
        double t = (double)k / (n - 1);
        double delay = (L - (t * t + k) * step) * engine_pipe_samples_per_foot;
        pipe->tap_offset[first + k] = engine_pipe_ring - (int32_t)delay;
        pipe->tap_gain[first + k] = (float)(reflection / n);
    }
    return 1;
}
