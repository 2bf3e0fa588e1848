// Writes every generated track's reference lap ("lap_reference" in the
// track's folder, docs/lap_reference.md): a point mass ridden round the
// track's centre line (tools/lapref/lap_sim.h) with the drive and braking
// of each class the computer riders ride, measured from the physics on
// level ground when the tool runs (tools/lapref/class_measure.cpp). The
// build runs it after the data generator.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/vfs.h"
#include "physics/physics_constants.h"
#include "physics/tyre.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "terrain/terrain_load.h"
#include "tools/lapref/class_measure.h"
#include "tools/lapref/lap_sim.h"
#include "tools/linegen/line_learner.h"

namespace fs = std::filesystem;

namespace {

terrain ground;

double surface_mu(float x, float z)
{
    double mu = 1.0;
    if (ground.heights && ground.tile_count > 0) {
        int32_t tile = std::clamp(terrain_tile_at(&ground, x, z), 0, ground.tile_count - 1);
        mu = friction_best(ground.friction_keys[tile], ground.friction_values[tile]);
    }
    return mu * phys::grip_factor;
}

std::string file_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int write_whole(const fs::path& path, const std::string& text)
{
    vfs_stream* s = vfs_open_replacement(path.c_str());
    if (!s) return 0;
    if (vfs_write(s, text.data(), text.size()) != text.size()) {
        vfs_abandon_replacement(s, path.c_str());
        return 0;
    }
    return vfs_commit_replacement(s, path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // --profile also prints the first class's speed at every point of each
    // course ("profile folder x z speed radius mu airborne planned"), so a
    // ridden line's speeds can be laid beside it; "planned" is the speed the
    // expert line learner's rider is sent round the same loop at, over the
    // track's ground (negative in a jump's flight).
    int verbose = 0, profile = 0;
    for (; argc >= 3 && argv[1][0] == '-'; argv++, argc--) {
        if (!strcmp(argv[1], "--verbose")) verbose = 1;
        else if (!strcmp(argv[1], "--profile")) profile = 1;
        else break;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: zt_lapref [--verbose] [--profile] DATA_ROOT\n");
        return 1;
    }
    fs::path tracks = fs::path(argv[1]) / "tracks";
    std::error_code ec;
    if (!fs::is_directory(tracks, ec)) {
        fprintf(stderr, "zt_lapref: no tracks under '%s'\n", argv[1]);
        return 1;
    }
    std::vector<sim_class> measured;
    for (const measured_class& c : computer_rider_classes) {
        sim_class m;
        std::string error;
        if (!measure_class(c.bike, &m, &error)) {
            fprintf(stderr, "zt_lapref: %s\n", error.c_str());
            return 1;
        }
        if (verbose) {
            printf("zt_lapref: %s (%s): top %.1f ft/s;", c.name, c.bike, m.top_speed);
            for (size_t k = 0; k < m.speeds.size(); k++)
                printf(" %.0f:%.1f/%.1f", m.speeds[k], m.drive[k], m.braking[k]);
            printf("\n");
        }
        measured.push_back(m);
    }
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(tracks, ec))
        if (fs::exists(e.path() / "centre_line")) folders.push_back(e.path().filename().string());
    std::sort(folders.begin(), folders.end());
    int status = 0;
    for (const std::string& folder : folders) {
        fs::path dir = tracks / folder;
        std::string error;
        std::vector<tool_point> centre = read_centre_line(file_text(dir / "centre_line"), &error);
        std::vector<tool_jump> jumps;
        if (!centre.empty() && fs::exists(dir / "jumps")) jumps = read_jumps(file_text(dir / "jumps"), &error);
        if (centre.empty() || !error.empty()) {
            fprintf(stderr, "zt_lapref: %s: %s\n", folder.c_str(), error.c_str());
            status = 1;
            continue;
        }
        terrain_reset(&ground);
        int loaded = terrain_load(&ground, dir.c_str());
        if (!loaded) fprintf(stderr, "zt_lapref: %s: no terrain, friction 1 throughout\n", folder.c_str());
        std::vector<sim_point> course = course_from_centre_line(centre, jumps, sim_corner_margin, surface_mu);
        double length = 0.0;
        for (const sim_point& p : course) length += p.ds;
        std::vector<lap_reference_row> rows;
        for (size_t k = 0; k < measured.size(); k++) {
            sim_result r = sim_lap(course, true, 0.0, measured[k]);
            rows.push_back({computer_rider_classes[k].name, computer_rider_classes[k].bike, r.seconds, length});
            if (profile && k == 0) {
                std::vector<dense_point> loop = round_corners(centre, float(sim_corner_margin));
                auto height = [](float x, float z) { return terrain_height_at(&ground, x, z); };
                double braking = 0.0;
                std::string why;
                if (!least_class_braking(&braking, &why)) fprintf(stderr, "zt_lapref: %s\n", why.c_str());
                std::vector<float> planned =
                    loop_speeds(loop, jumps, learner_pace(2, braking), loaded ? std::function<float(float, float)>(height)
                                                                      : std::function<float(float, float)>());
                for (size_t i = 0; i < loop.size() && i < course.size(); i++)
                    printf("profile %s %.2f %.2f %.2f %.1f %.2f %d %.2f\n", folder.c_str(), loop[i].x, loop[i].z,
                           r.speed[i], loop[i].radius, course[i].mu, int(course[i].airborne), planned[i]);
            }
            printf("zt_lapref: %s: %s %.2f s over %.0f ft\n", folder.c_str(), computer_rider_classes[k].name,
                   r.seconds, length);
        }
        if (loaded) terrain_free(&ground);
        if (!write_whole(dir / "lap_reference", lap_reference_text(rows))) {
            fprintf(stderr, "zt_lapref: %s/lap_reference: not written\n", folder.c_str());
            status = 1;
        }
    }
    return status;
}
