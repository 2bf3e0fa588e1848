// The pipe shape of an engine sound's resonator. The expected delays are the
// built-in engines' published tap tables (four-stroke: a 5-ft pipe spread
// over 0.918 ft; two-stroke: 1.75 ft over 0.3 ft), not a retyped formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "physics/engine_pipe.h"

namespace {

engine_pipe filled(int32_t offset, float gain)
{
    engine_pipe p;
    for (int k = 0; k < engine_pipe_taps; k++) {
        p.tap_offset[k] = offset;
        p.tap_gain[k] = gain;
    }
    return p;
}

TEST(PipeShape, WholeBankShapesGiveTheBuiltInEngines)
{
    struct row {
        const char* engine;
        float length, spread, reflection;
        int delays[16];
        float gain;
    } rows[] = {
        {"four-stroke", 5.0f, 0.91820717f, -0.85f,
         {386, 382, 377, 373, 368, 363, 359, 354, 349, 345, 340, 335, 330, 325, 320, 315}, -0.053125f},
        {"two-stroke", 1.75f, 0.3f, -0.75f,
         {135, 133, 132, 130, 129, 127, 126, 124, 123, 121, 120, 118, 116, 115, 113, 112}, -0.046875f},
    };
    for (const row& r : rows) {
        engine_pipe p = filled(0, 0.0f);
        set_pipe_shape(&p, r.length, r.spread, r.reflection, 0, 15);
        for (int k = 0; k < engine_pipe_taps; k++) {
            EXPECT_EQ(engine_pipe_ring - p.tap_offset[k], r.delays[k]) << r.engine << " tap " << k;
            EXPECT_FLOAT_EQ(p.tap_gain[k], r.gain) << r.engine << " tap " << k;
        }
    }
}

TEST(PipeShape, OneTapTakesThePlainLengthAndTheOthersKeepTheirValues)
{
    struct row {
        int first, last, tap;
    } rows[] = {
        {4, 4, 4},    // one tap
        {9, 2, 9},    // last before first: tap first alone
        {-3, -1, 0},  // clamped to tap 0
        {20, 30, 15}, // clamped to tap 15
    };
    for (const row& r : rows) {
        engine_pipe p = filled(12345, 0.25f);
        set_pipe_shape(&p, 3.0f, 1.0f, -0.5f, r.first, r.last);
        // 3 ft of pipe: 6 ft of round trip at 1140.6 ft/s is 231.98 samples
        // at 44.1 kHz, cut to whole samples.
        for (int k = 0; k < engine_pipe_taps; k++) {
            if (k == r.tap) {
                EXPECT_EQ(engine_pipe_ring - p.tap_offset[k], 231) << r.first << ".." << r.last;
                EXPECT_FLOAT_EQ(p.tap_gain[k], -0.5f);
            } else {
                EXPECT_EQ(p.tap_offset[k], 12345) << "tap " << k << " of " << r.first << ".." << r.last;
                EXPECT_FLOAT_EQ(p.tap_gain[k], 0.25f);
            }
        }
    }
}

// The console and a bike's file can give any numbers: a pipe longer than
// the ring can echo is held to it (a tap's offset stays a ring index), a
// reflection to the whole wave, and a value that is not a number changes
// nothing (it would fill the ring with NaN for good).
TEST(PipeShape, HostileValuesAreHeldToTheRingOrRefused)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct row {
        float length, spread, reflection;
        int first, last;
        int applied;
    } rows[] = {
        {1e30f, 1e30f, -0.85f, 0, 15, 1},
        {1e30f, 0.3f, 99.0f, 4, 4, 1},
        {-1e30f, -1e30f, -99.0f, 0, 15, 1},
        {5.0f, -3.0f, -0.85f, 0, 15, 1},  // a negative spread would stretch taps past L
        {1.75f, 0.3f, nan, 0, 15, 0},
        {nan, 0.3f, -0.75f, 99, -99, 0},
        {inf, 0.3f, -0.75f, 0, 15, 0},
        {1.75f, -inf, -0.75f, 0, 15, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " " << r.spread << " " << r.reflection);
        engine_pipe p = filled(12345, 0.25f);
        EXPECT_EQ(set_pipe_shape(&p, r.length, r.spread, r.reflection, r.first, r.last), r.applied);
        for (int k = 0; k < engine_pipe_taps; k++) {
            int64_t delay = int64_t(engine_pipe_ring) - p.tap_offset[k];
            EXPECT_GE(delay, 0) << "tap " << k;
            EXPECT_LT(delay, engine_pipe_ring) << "tap " << k;
            EXPECT_LE(std::fabs(p.tap_gain[k]), 1.0f) << "tap " << k;
            if (!r.applied) {
                EXPECT_EQ(p.tap_offset[k], 12345) << "tap " << k;
                EXPECT_EQ(p.tap_gain[k], 0.25f) << "tap " << k;
            }
        }
    }
    // The longest pipe is the whole ring, less the sample being written.
    engine_pipe p = filled(0, 0.0f);
    set_pipe_shape(&p, 1e30f, 0.0f, -2.0f, 4, 4);
    EXPECT_GE(engine_pipe_ring - p.tap_offset[4], engine_pipe_ring - 2);
    EXPECT_EQ(p.tap_gain[4], -1.0f);
}

TEST(PipeShape, APartialRangeSpreadsOverItsOwnTapsOnly)
{
    // Taps 8..11 (n = 4) of a 2-ft pipe with a 4-ft spread: the spread is
    // capped at the length, so the taps are 0.5 ft apart plus the square
    // term (k/3)^2 * 0.5 ft: 2, 1.444, 0.778, 0 ft of delay left, each a
    // round trip at the speed of sound (1140.6 ft/s) sampled at 44.1 kHz.
    engine_pipe p = filled(7, 0.5f);
    set_pipe_shape(&p, 2.0f, 4.0f, 1.0f, 8, 11);
    const double feet[4] = {2.0, 2.0 - (1.0 / 9.0 + 1.0) * 0.5, 2.0 - (4.0 / 9.0 + 2.0) * 0.5, 0.0};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(engine_pipe_ring - p.tap_offset[8 + k], (int)(2.0 * feet[k] / 1140.6 * 44100.0)) << k;
        EXPECT_FLOAT_EQ(p.tap_gain[8 + k], 0.25f);
    }
    EXPECT_EQ(p.tap_offset[7], 7);
    EXPECT_EQ(p.tap_offset[12], 7);
}

}  // namespace
