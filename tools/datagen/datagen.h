#pragma once
// The data generator is a list of steps, each writing one part of the data
// root. A step registers itself from its own file with DATAGEN_STEP, so parts
// of the generator can be added without touching a central list. Steps run in
// order of their names; each returns 1 on success, 0 after printing one line
// to standard error naming the file it could not write.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct datagen_step {
    const char* name;
    int (*run)(const std::string& root);
};

int datagen_register(const char* name, int (*run)(const std::string& root));

#define DATAGEN_STEP(name, fn) static const int datagen_registered_##fn = datagen_register(name, fn)

// Writes bytes to root/relative, creating folders; 0 with a message on failure.
int datagen_write_file(const std::string& root, const std::string& relative, const void* bytes, size_t size);
int datagen_write_text(const std::string& root, const std::string& relative, const std::string& text);
// Encodes top-down RGB or RGBA (channels 3 or 4) with an optional text chunk
// and writes it as a PNG; 0 with a message on failure.
int datagen_write_png(const std::string& root, const std::string& relative, const uint8_t* pixels, int width,
                      int height, int channels, const char* text = nullptr);

// The bytes of a ".saf" archive holding the members in order (docs/saf.md).
std::string datagen_saf(const std::vector<std::pair<std::string, std::string>>& members);

// The sample track folder under the data root; steps that write track files
// put them here (the game opens them as "@tracks/practice/<file>").
constexpr const char* datagen_track_folder = "tracks/practice";

// The practice ground's square (ft) and its rim (gen_track.cpp): a bank
// rising rim_height over the rim_width .. rim_top ft from the edge, then a
// fence fence_height tall over the outermost fence_width ft. The trees
// along the bank's top (gen_track_objects.cpp) stand between the two.
constexpr float datagen_practice_extent = 768.0f;
constexpr float datagen_practice_rim_width = 40.0f, datagen_practice_rim_top = 12.0f;
constexpr float datagen_practice_rim_height = 24.0f;
constexpr float datagen_practice_fence_width = 6.0f, datagen_practice_fence_height = 6.0f;
// The stadium (gen_track.cpp): its walled floor, 256 ft square with grass
// banks rising 18 ft over its outermost 12 ft, lies in the middle of the
// terrain, its corner at (origin, origin); beyond the banks the stands rise
// stand_rake ft a foot for stand_depth ft, then a level walk runs out to a
// back wall stand_back_height tall along the terrain's outermost
// stand_back_width ft. The height grid keeps 2 ft spacing (the jumps' lips
// fall on its lines) and the origin is whole cells of it, so the floor's
// heights are the same samples wherever the floor lies.
constexpr float datagen_stadium_floor = 256.0f;
constexpr float datagen_stadium_origin = 128.0f;
constexpr float datagen_stadium_extent = datagen_stadium_floor + 2 * datagen_stadium_origin;
constexpr float datagen_stadium_bank_height = 18.0f;
constexpr float datagen_stadium_stand_rake = 0.5f, datagen_stadium_stand_depth = 72.0f;
constexpr float datagen_stadium_stand_back_width = 4.0f, datagen_stadium_stand_back_height = 8.0f;
// A stadium lane's profile (its jumps or whoops) fades out across the lane
// and is gone this far from the lane's centre.
constexpr float datagen_stadium_lane_reach = 15.0f;
// The whoops on the stadium's third lane (its centre lane_z ft from the
// floor's south edge, ridden toward +x): count rounded mounds h sin^2, each
// spacing ft long, from x = from in the floor's frame, so their crests lie
// at from + spacing (k + 1/2).
constexpr float datagen_stadium_whoops_lane_z = 120.0f;
constexpr float datagen_stadium_whoops_from = 72.0f, datagen_stadium_whoops_spacing = 24.0f;
constexpr float datagen_stadium_whoops_height = 1.2f;
constexpr int datagen_stadium_whoops_count = 4;
