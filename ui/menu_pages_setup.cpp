// The bike pages: Bike Setup, Suspension and Gearing, Advanced Stability
// Setup, and Customize Controls. The bike values live in player_setup; the
// widget records here mirror them for drawing and keys.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/game_state.h"
#include "game/control_input.h"
#include "game/race_reset.h"
#include "gfx/text.h"
#include "gfx/ztgl_queue.h"
#include "net/client.h"
#include "physics/bike_info.h"
#include "physics/paint_lists.h"
#include "physics/rider.h"
#include "physics/setup.h"
#include "ui/bindings.h"
#include "ui/menu.h"
#include "ui/menu_pages.h"

namespace {

// A slider line over a number of the setup, with its derived text (null
// for none) from the bike's row and the value.
using derived_text = void (*)(const bike_info* row, double value, char* out, int size);
struct setup_slider_line {
    const char* label;
    double bike_setup::*field;
    double min, max, step;
    derived_text derived;
};

// The setup conversions take the slider as a fraction 0..1.
void fork_spring(const bike_info* r, double v, char* out, int size)
{
    // Scales the 0..100 slider to the 0..1 fraction the conversion takes; for example, 50 becomes
    // 0.5. The same scaling holds for each of the derived texts below that go through a settings
    // conversion.
    snprintf(out, size_t(size), "%.3f kg/mm", double(settings_fork_spring_rate(r, float(v * 0.01))));
}
void fork_preload(const bike_info* r, double v, char* out, int size)
{
    snprintf(out, size_t(size), "%.2f mm", double(settings_fork_preload(r, float(v * 0.01))));
}
void fork_oil(const bike_info* r, double v, char* out, int size)
{
    snprintf(out, size_t(size), "%.2f mm", double(settings_fork_oil_level(r, float(v * 0.01))));
}
void shock_spring(const bike_info* r, double v, char* out, int size)
{
    snprintf(out, size_t(size), "%.2f kg/mm", double(settings_shock_spring_rate(r, float(v * 0.01))));
}
void shock_preload(const bike_info* r, double v, char* out, int size)
{
    snprintf(out, size_t(size), "%.2f mm", double(settings_shock_preload(r, float(v * 0.01))));
}
// Sprockets have whole teeth: the row shows the change ("+1"), the bar the
// sprocket it gives.
void front_teeth(const bike_info* r, double v, char* out, int size)
{
    // The slider holds the change in teeth (-2..2), so the text is the row's stock sprocket plus
    // that change. For example, stock 13 with a slider of -1 shows "12.00 teeth".
    snprintf(out, size_t(size), "%.2f teeth", double(settings_front_sprocket(r)) + v);
}
void rear_teeth(const bike_info* r, double v, char* out, int size)
{
    snprintf(out, size_t(size), "%.2f teeth", double(settings_rear_sprocket(r)) + v);
}

const setup_slider_line bike_lines[] = {
    {"Stability", &bike_setup::stability, 0, 100, 1, nullptr},
    {"Auto Clutch RPMs", &bike_setup::auto_clutch_rpms, 0, 5000, 100, nullptr},
    {"Braking Torque (Front)", &bike_setup::brake_torque, 0, 500, 10, nullptr},
    {"Braking Torque (Rear)", &bike_setup::rear_brake_torque, 0, 500, 10, nullptr},
    {"Max Dab Speed (MPH)", &bike_setup::max_dab_speed, 5, 60, 1, nullptr},
};

const setup_slider_line suspension_lines[] = {
    {"Fork High Speed Compression Damping", &bike_setup::fork_compression_adjustment, 0, 100, 1, nullptr},
    {"Fork Low Speed Compression Damping", &bike_setup::fork_slow_compression_adjustment, 0, 100, 1, nullptr},
    {"Fork High Speed Rebound Damping", &bike_setup::fork_rebound_adjustment, 0, 100, 1, nullptr},
    {"Fork Low Speed Rebound Damping", &bike_setup::fork_slow_rebound_adjustment, 0, 100, 1, nullptr},
    {"Fork Spring Rate", &bike_setup::fork_spring_rate_adjustment, 0, 100, 1, fork_spring},
    {"Fork Preload", &bike_setup::fork_preload_adjustment, 0, 100, 1, fork_preload},
    {"Fork Oil Level", &bike_setup::fork_oil_level_adjustment, 0, 100, 1, fork_oil},
    {"Shock High Speed Compression Damping", &bike_setup::shock_compression_adjustment, 0, 100, 1, nullptr},
    {"Shock Low Speed Compression Damping", &bike_setup::shock_slow_compression_adjustment, 0, 100, 1, nullptr},
    {"Shock High Speed Rebound Damping", &bike_setup::shock_rebound_adjustment, 0, 100, 1, nullptr},
    {"Shock Low Speed Rebound Damping", &bike_setup::shock_slow_rebound_adjustment, 0, 100, 1, nullptr},
    {"Shock Spring Rate", &bike_setup::shock_spring_rate_adjustment, 0, 100, 1, shock_spring},
    {"Shock Preload", &bike_setup::shock_preload_adjustment, 0, 100, 1, shock_preload},
    {"Countershaft Sprocket", &bike_setup::front_sprocket_adjustment, -2, 2, 1, front_teeth},
    {"Rear Sprocket", &bike_setup::rear_sprocket_adjustment, -2, 2, 1, rear_teeth},
    {"Rider Vertical Spring", &bike_setup::rider_yspring, 0, 100, 1, nullptr},
    {"Rider Vertical Damping", &bike_setup::rider_ydamping, 0, 100, 1, nullptr},
    {"Rider Forward Spring", &bike_setup::rider_zspring, 0, 100, 1, nullptr},
    {"Rider Forward Damping", &bike_setup::rider_zdamping, 0, 100, 1, nullptr},
    {"Rider Mass Distribution", &bike_setup::rider_mass_distribution, 0.33, 0.5, 0.01, nullptr},
};

const setup_slider_line stability_lines[] = {
    {"Restricted Lock Angle", &bike_setup::restricted_lock, 0, 45, 0.125, nullptr},
    {"Restricted Lock Speed", &bike_setup::restricted_lock_speed, 1, 100, 1, nullptr},
    {"Full Lock Speed", &bike_setup::full_lock_speed, 1, 100, 1, nullptr},
    {"Landing Damping Factor", &bike_setup::land_damping_factor, 1, 3, 0.25, nullptr},
    {"Landing Damping Falloff", &bike_setup::land_damping_falloff, 0, 0.5, 0.0625, nullptr},
    {"Landing Damping Ramp Up", &bike_setup::land_damping_rampup, 0, 0.5, 0.0078125, nullptr},
    {"Slow Damping Factor", &bike_setup::slow_damping_factor, 1, 10, 0.25, nullptr},
    {"Slow Damping Speed", &bike_setup::slow_damping_speed, 0, 100, 1, nullptr},
    {"Direct Steering", &bike_setup::direct_steering, 0, 1, 0.125, nullptr},
    {"Max Steering Force", &bike_setup::max_steering_force, 0, 1000, 5, nullptr},
    {"Steering Strength", &bike_setup::steering_strength, 0, 100, 1, nullptr},
    {"Steering Damping", &bike_setup::steering_damping, 0, 100, 1, nullptr},
    {"Roll Limit Factor", &bike_setup::roll_limit_factor, 0, 64, 1, nullptr},
    {"Roll Limit Angle", &bike_setup::roll_limit_angle, 0, 180, 1, nullptr},
    {"Roll Damping", &bike_setup::roll_damping, 0, 100, 1, nullptr},
    {"Leveling", &bike_setup::leveling, 0, 100, 1, nullptr},
};

// Counts are taken from the tables, so adding a row grows the records and the page line counts
// together.
constexpr int bike_slider_count = int(sizeof bike_lines / sizeof *bike_lines);
constexpr int suspension_count = int(sizeof suspension_lines / sizeof *suspension_lines);
constexpr int stability_count = int(sizeof stability_lines / sizeof *stability_lines);

// The ten riding choices of page 7 (lines 15..24): label, setup key, field,
// and whether a change is pushed into the rider.
struct setup_choice_line {
    const char* label;
    const char* key;
    // Points at the int32 setup field that stores the selected entry index directly.
    int32_t bike_setup::*field;
    // When false, a change is only stored in player_setup and setup_apply is not called.
    bool applies;
};
const setup_choice_line riding_lines[] = {
    {"Arcade Physics", "arcade", &bike_setup::arcade, true},
    {"Front Brake", "front_brake", &bike_setup::front_brake, true},
    {"Rear Brake", "rear_brake", &bike_setup::rear_brake, true},
    {"Stop Wheelies", "stop_wheelies", &bike_setup::stop_wheelies, true},
    {"Automatic Shifting", "auto_shift", &bike_setup::auto_shift, true},
    {"Dab When Stopped", "auto_dab", &bike_setup::auto_dab, true},
    {"Sticky Sit/Dab", "sticky_dab", &bike_setup::sticky_dab, false},
    {"Realign After Fall", "auto_align", &bike_setup::auto_align, true},
    {"Reversed Steering", "reverse_steering", &bike_setup::reverse_steering, false},
    {"Lean Indicator", "lean_indicator", &bike_setup::lean_indicator, true},
};
constexpr int riding_count = int(sizeof riding_lines / sizeof *riding_lines);

// The four paint lines (lines 6..9): label, chooser title, list; the
// setup's file name is paint_text.
struct paint_line {
    const char* label;
    const char* title;
    // The list that supplies the file names, and which can be rebuilt when the bike changes.
    paint_list* list;
};
const paint_line paint_lines[] = {
    {"Riding Gear", "Choose Riding Gear", &rider_body_paints},
    {"Helmet", "Choose Helmet", &rider_head_paints},
    {"Bike Graphics", "Choose Bike Graphics", &bike_paints},
    {"Wheel Graphics", "Choose Wheel Graphics", &wheel_paints},
};
// The index i must be 0..3, in paint_lines order. The result points into player_setup itself, so
// writing through it changes the setup.
char* paint_text(int i)
{
    char* texts[] = {player_setup.rider_texture, player_setup.head_texture, player_setup.bike_texture,
                     player_setup.wheel_texture};
    return texts[i];
}
// Gives the buffer sizes that match paint_text's pointers, so that writes through paint_text stay
// within each field.
int paint_size(int i)
{
    const int sizes[] = {int(sizeof player_setup.rider_texture), int(sizeof player_setup.head_texture),
                         int(sizeof player_setup.bike_texture), int(sizeof player_setup.wheel_texture)};
    return sizes[i];
}

menu_item back_items[4];  // pages 7..10
menu_item suspension_item = {"Suspension and Gearing", {}}, stability_item = {"Advanced Stability Setup", {}};
// Its choices and count stay empty until the first records_load fills them from the bike table.
menu_choice bike_choice = {"Bike", nullptr, 0, 0, {-1, -1, -1, -1}};
const char* bike_names[bike_info_count];
// The name and number fields edit the player_setup buffers in place, so keys change the setup with
// no store step.
menu_text name_field = {"Name", 63, player_setup.name, 0, 1, {-1, -1, -1, -1}};
menu_text number_field = {"Number", 3, player_setup.number, 0, 0, {-1, -1, -1, -1}};
menu_choice paint_choices[4];

// What the player reads for a paint file: the stock paint "Standard", an
// "-altN" paint "Alternative N", any other "-name" paint its name with
// spaces; never the file's name.
constexpr int paint_shown_max = 256;
// Holds the text behind paint_shown, one 40-byte buffer per entry for each of the four lines.
// Entries past paint_shown_max are not shown.
char paint_shown_text[4][paint_shown_max][40];
const char* paint_shown[4][paint_shown_max];

void paint_display_name(const char* file, char* out, int size)
{
    // A leading '@' is skipped before the name is parsed.
    const char* base = file[0] == '@' ? file + 1 : file;
    const char* dash = strrchr(base, '-');
    const char* dot = strrchr(base, '.');
    // There is no dash, or the last dash lies before the extension, so this is the stock paint.
    // For example, "bike.png" and "@bike.png" both give "Standard".
    if (!dash || (dot && dot < dash)) {
        snprintf(out, size_t(size), "Standard");
        return;
    }
    // The length of the text between the dash and the extension (or the end). For "bike-alt2.png"
    // it is 4.
    int n = int(dot ? dot - dash - 1 : int(strlen(dash + 1)));
    // The text must be "alt" plus a digit. "bike-alt2.png" gives "Alternative 2", while
    // "bike-alt.png" (n is 3) falls through to the plain name "Alt".
    if (n > 3 && strncmp(dash + 1, "alt", 3) == 0 && isdigit(static_cast<unsigned char>(dash[4]))) {
        snprintf(out, size_t(size), "Alternative %.*s", n - 3, dash + 4);
        return;
    }
    // The general case copies the suffix, turns underscores into spaces and capitalises the first
    // letter. For example, "bike-red_white.png" gives "Red white".
    snprintf(out, size_t(size), "%.*s", n, dash + 1);
    for (char* c = out; *c; c++)
        if (*c == '_') *c = ' ';
    out[0] = char(toupper(static_cast<unsigned char>(out[0])));
}

// The paint file behind entry i of paint line `line`.
const char* paint_file(int line, int i)
{
    paint_list* list = paint_lines[line].list;
    // An index outside the list gives null, so callers can tell that there is no file.
    return i >= 0 && i < list->count ? array_items<const char*>(list)[i] : nullptr;
}

// The shown names of a paint line, and the entry holding the setup's file.
void paint_choice_load(int line)
{
    const paint_list* list = paint_lines[line].list;
    menu_choice& c = paint_choices[line];
    // The count is capped at paint_shown_max, so long lists lose their later entries.
    c.count = std::min(list->count, paint_shown_max);
    c.choices = paint_shown[line];
    // If no entry matches the setup's file, the choice falls back to entry 0. The setup itself is
    // not changed here.
    c.selected = 0;
    for (int i = 0; i < c.count; i++) {
        const char* file = paint_file(line, i);
        paint_display_name(file, paint_shown_text[line][i], int(sizeof paint_shown_text[line][i]));
        paint_shown[line][i] = paint_shown_text[line][i];
        // The exact file name is compared, so the last match wins when names repeat.
        if (strcmp(file, paint_text(line)) == 0) c.selected = i;
    }
}

// The setup takes the file behind the choice's entry.
void paint_store(int line)
{
    // A selection with no file behind it leaves the setup's name unchanged. Otherwise the name is
    // copied, truncated to the field's size.
    if (const char* file = paint_file(line, paint_choices[line].selected))
        snprintf(paint_text(line), size_t(paint_size(line)), "%s", file);
}
menu_slider bike_sliders[bike_slider_count];
menu_choice riding_choices[riding_count];
menu_slider suspension_sliders[suspension_count];
menu_slider stability_sliders[stability_count];

void sliders_init(menu_slider* sliders, const setup_slider_line* lines, int count)
{
    for (int i = 0; i < count; i++)
        sliders[i] = {lines[i].label, 0, lines[i].step, lines[i].min, lines[i].max, {-1, -1, -1, -1}, 0, 0};
}

void sliders_load(menu_slider* sliders, const setup_slider_line* lines, int count)
{
    // The setup field is read through the row's member pointer, so this loop needs no per-row
    // code.
    for (int i = 0; i < count; i++) sliders[i].value = player_setup.*lines[i].field;
}

// Mirrors player_setup into the records (the lists may have been rebuilt).
void records_load()
{
    // The labels, ranges, bike names and riding entries are built on the first call only. The
    // values and paint lists below are reloaded on every call.
    static bool ready;
    if (!ready) {
        ready = true;
        sliders_init(bike_sliders, bike_lines, bike_slider_count);
        sliders_init(suspension_sliders, suspension_lines, suspension_count);
        sliders_init(stability_sliders, stability_lines, stability_count);
        for (int i = 0; i < riding_count; i++) {
            int n = 0;
            const char* const* entries = setup_choice_entries(riding_lines[i].key, &n);
            // A key with no entry list gets a count of 0.
            riding_choices[i] = {riding_lines[i].label, entries, entries ? n : 0, 0, {-1, -1, -1, -1}};
        }
        for (int i = 0; i < 4; i++) paint_choices[i] = {paint_lines[i].label, nullptr, 0, 0, {-1, -1, -1, -1}};
        int n = 0;
        // bike_names takes the name of every row of the table, in table order. The count becomes
        // bike_info_count.
        for (const bike_info* row = bike_info_table(); n < bike_info_count; n++)
            bike_names[n] = row[n].name;
        bike_choice.choices = bike_names;
        bike_choice.count = n;
    }
    menu_choice_select(&bike_choice, player_setup.bike);
    // The paint choices are rebuilt each time because bike_pick can rebuild the lists and reset
    // the bike texture.
    for (int i = 0; i < 4; i++) paint_choice_load(i);
    sliders_load(bike_sliders, bike_lines, bike_slider_count);
    sliders_load(suspension_sliders, suspension_lines, suspension_count);
    sliders_load(stability_sliders, stability_lines, stability_count);
    // The stored int is used straight as the entry index.
    for (int i = 0; i < riding_count; i++) riding_choices[i].selected = player_setup.*riding_lines[i].field;
}

// Pushes the setup into the player's own rider when it stands still.
void setup_apply()
{
    int slot = watched_slot;
    // Only a slot that the player drives is changed. Spectated or empty slots are left alone.
    if (slot < 0 || slot >= rider_slot_count || slot_status[slot] != slot_driven_by_player) return;
    rider* r = rider_table[slot];
    if (r) setup_apply_if_stopped(r, &player_setup, game_clock);
}

void slider_line_key(menu_slider* slider, double bike_setup::*field, uint32_t code)
{
    double before = slider->value;
    menu_slider_key(slider, code);
    // The value is written back even if it did not move. Only a real change is pushed into the
    // rider.
    player_setup.*field = slider->value;
    if (slider->value != before) setup_apply();
}

// The bike, a paint, the name or the number changed: kept in the settings,
// and told to the race server once the setup pages are closed.
void look_changed()
{
    menu_settings_changed = 1;
    net_client.rider_info_changed = 1;
}

void bike_pick(int index)
{
    // Out-of-range picks and the current bike are ignored. Key handlers rely on this so that
    // unchanged keys do nothing.
    if (index < 0 || index >= bike_choice.count || index == bike_choice.selected) return;
    bike_choice.selected = index;
    snprintf(player_setup.bike, sizeof player_setup.bike, "%s", bike_names[index]);
    // Rebuilds the paint lists for the new bike. The old bike texture name may then not be in the
    // list, so it is replaced below.
    graphics_lists_build(player_setup.bike);
    // The rebuilt bike graphics list: its first entry.
    if (bike_paints.count > 0)
        snprintf(player_setup.bike_texture, sizeof player_setup.bike_texture, "%s",
                 array_items<const char*>(&bike_paints)[0]);
    look_changed();
}

// The chooser picked a paint: the choice and the setup's file name.
int paint_chooser_line;
void paint_pick(int index)
{
    // Sets the chosen entry on the choice first, so that paint_store reads the new selection.
    list_chooser_pick_choice(index);
    paint_store(paint_chooser_line);
    menu_settings_changed = 1;
    look_changed();
}

bool opens_chooser(uint32_t code)
{
    // These keys open a list chooser on bike and paint lines instead of stepping the choice.
    return code == menu_keys.enter || code == menu_keys.keypad_enter || code == menu_keys.cursor_left;
}

// ---- Bike Setup ----------------------------------------------------------------

void bike_setup_draw()
{
    // Loaded before drawing so the page always shows the current player_setup.
    records_load();
    menu_pen pen;
    page_begin(&pen, "Bike Setup", &back_items[0], "Back to Main Menu");
    menu_advance(&pen, 0, menu_line_step);
    menu_draw_item(&suspension_item, line_selected(1), &pen, menu_item_width, 0);
    menu_advance(&pen, 0, menu_line_step);
    menu_draw_item(&stability_item, line_selected(2), &pen, menu_item_width, 0);
    // Shifts sideways and back up about one line, so the bike, name and number lines form a column
    // beside the two page links. The move at the next paragraph mark returns toward the left
    // column.
    menu_advance(&pen, 21.993334f, -menu_line_step - 0.5f);
    menu_draw_choice(&bike_choice, line_selected(3), &pen, 20.333334f, 0, 0.33f);
    menu_advance(&pen, 0, menu_line_step);
    menu_draw_text(&name_field, line_selected(4), &pen, 20.333334f, 0, 0.33f);
    menu_advance(&pen, 0, menu_line_step);
    menu_draw_text(&number_field, line_selected(5), &pen, 20.333334f, 0, 0.33f);
    menu_advance(&pen, -21.663334f, -1.875f);
    for (int i = 0; i < 4; i++) {
        if (i) menu_advance(&pen, 0, menu_line_step);
        menu_draw_choice(&paint_choices[i], line_selected(6 + i), &pen, menu_wide_width, 0, 0.33f);
    }
    for (int i = 0; i < bike_slider_count; i++) {
        menu_advance(&pen, 0, menu_line_step);
        menu_draw_slider(&bike_sliders[i], line_selected(10 + i), &pen, menu_wide_width, 0, 0.5f);
    }
    menu_advance(&pen, 0, -0.5f);
    for (int i = 0; i < riding_count; i++) {
        // Each entry moves down one line step, so going back four steps puts entry 5 level with
        // entry 0 in a second column. Entries 5..9 sit beside entries 0..4.
        if (i == 5) menu_advance(&pen, 21.663334f, 4 * -menu_line_step);
        else menu_advance(&pen, 0, menu_line_step);
        menu_draw_choice(&riding_choices[i], line_selected(15 + i), &pen, 20.333334f, 0, 0.67f);
    }
    menu_end();
}

void bike_setup_key(uint32_t code)
{
    records_load();
    // 24 is the highest line. The back line, two links, bike, name, number, four paints, five
    // sliders and ten riding choices make 25 lines, 0..24.
    line_move(code, 24);
    int line = menu_line;
    if (line == 0) {
        if (line_activated(&back_items[0].rect, code)) menu_open(page_main);
    } else if (line == 1) {
        if (line_activated(&suspension_item.rect, code)) menu_open(page_suspension);
    } else if (line == 2) {
        if (line_activated(&stability_item.rect, code)) menu_open(page_stability);
    } else if (line == 3) {
        if (opens_chooser(code)) {
            list_chooser_open("Choose Bike", &bike_choice, bike_pick);
            return;
        }
        // The key's new selection is taken and the old one restored, because bike_pick ignores an
        // index equal to the current selection.
        int before = bike_choice.selected;
        menu_choice_key(&bike_choice, code);
        int after = bike_choice.selected;
        bike_choice.selected = before;
        bike_pick(after);
    } else if (line == 4 || line == 5) {
        menu_text* field = line == 4 ? &name_field : &number_field;
        // The name buffer is the larger of the two fields, so it holds either field's text for the
        // comparison.
        char before[sizeof player_setup.name];
        snprintf(before, sizeof before, "%s", field->text);
        menu_text_key(field, code);
        menu_settings_changed = 1;
        if (strcmp(before, field->text) != 0) look_changed();
    } else if (line <= 9) {
        int i = line - 6;
        if (opens_chooser(code)) {
            paint_chooser_line = i;
            list_chooser_open(paint_lines[i].title, &paint_choices[i], paint_pick);
            return;
        }
        int before = paint_choices[i].selected;
        menu_choice_key(&paint_choices[i], code);
        // Stores the file even on keys that do not move the selection, which rewrites the same
        // name.
        paint_store(i);
        menu_settings_changed = 1;
        if (paint_choices[i].selected != before) look_changed();
    } else if (line == 10) {
        // '*' on the stability slider jumps to the Advanced Stability page.
        if (code == '*') {
            menu_open(page_stability);
            return;
        }
        double before = player_setup.stability;
        menu_slider_key(&bike_sliders[0], code);
        player_setup.stability = bike_sliders[0].value;
        // stability_apply runs only when the whole-number part changes. For example, 41 to 42
        // calls it, while a move inside 41.x does not.
        if (std::floor(before) != std::floor(player_setup.stability)) stability_apply(&player_setup, player_setup.stability);
        if (before != player_setup.stability) setup_apply();
    } else if (line <= 14) {
        slider_line_key(&bike_sliders[line - 10], bike_lines[line - 10].field, code);
    } else {
        int i = line - 15;
        int before = riding_choices[i].selected;
        menu_choice_key(&riding_choices[i], code);
        // The index is stored whether or not it changed. Only fields marked applies push into the
        // rider.
        player_setup.*riding_lines[i].field = riding_choices[i].selected;
        if (riding_lines[i].applies && before != riding_choices[i].selected) setup_apply();
    }
}

// Line numbers map to records exactly as in bike_setup_key, so the rects and keys stay in step.
const menu_rect* bike_setup_rect(int line)
{
    if (line == 0) return &back_items[0].rect;
    if (line == 1) return &suspension_item.rect;
    if (line == 2) return &stability_item.rect;
    if (line == 3) return &bike_choice.rect;
    if (line == 4) return &name_field.rect;
    if (line == 5) return &number_field.rect;
    if (line <= 9) return &paint_choices[line - 6].rect;
    if (line <= 14) return &bike_sliders[line - 10].rect;
    return &riding_choices[line - 15].rect;
}

// ---- Suspension and Gearing, Advanced Stability -----------------------------------------

void suspension_draw()
{
    records_load();
    menu_pen pen;
    page_begin(&pen, "Suspension and Gearing", &back_items[1], "Back to Bike Setup Menu");
    // The header's menu is closed, and a fitted menu is begun for the twenty slider lines.
    menu_end();
    menu_begin_fitted(40, menu_page_left, -1 - menu_margin, &pen);
    menu_advance(&pen, 0, (menu_line_step - 3.5f) * 1.25f);
    // A null row, from an unknown bike, skips all derived texts but still draws the sliders.
    const bike_info* row = bike_info_lookup(player_setup.bike);
    for (int i = 0; i < suspension_count; i++) {
        if (i) menu_advance(&pen, 0, menu_line_step);
        const setup_slider_line& l = suspension_lines[i];
        bool teeth = l.derived == front_teeth || l.derived == rear_teeth;
        (teeth ? menu_draw_step_slider : menu_draw_slider)(&suspension_sliders[i], line_selected(1 + i), &pen,
                                                           52.663334f, 0, 0.5f);
        if (!row || !l.derived) continue;
        char text[64];
        l.derived(row, suspension_sliders[i].value, text, sizeof text);
        // Shadowed: the text sits over the bar and must read on its light fill.
        draw_text_centred_shadowed(0.5f, 0.5f, 0.5f, 0.8f, 20.998335f, 52.663334f, text);
    }
    menu_end();
}

void stability_draw()
{
    records_load();
    menu_pen pen;
    page_begin(&pen, "Advanced Stability Setup", &back_items[2], "Back to Bike Setup Menu");
    menu_advance(&pen, 0, menu_line_step - 1.5f);
    for (int i = 0; i < stability_count; i++) {
        if (i) menu_advance(&pen, 0, menu_line_step);
        menu_draw_slider(&stability_sliders[i], line_selected(1 + i), &pen, menu_wide_width, 0, 0.5f);
    }
    menu_end();
}

void slider_page_key(uint32_t code, menu_item* back, menu_slider* sliders, const setup_slider_line* lines, int count)
{
    records_load();
    line_move(code, count);
    int line = menu_line;
    if (line == 0) {
        if (line_activated(&back->rect, code)) menu_open(page_bike_setup);
        return;
    }
    // Assumes line_move keeps menu_line within 0..count, so line-1 indexes a valid slider.
    slider_line_key(&sliders[line - 1], lines[line - 1].field, code);
}

void suspension_key(uint32_t code)
{
    slider_page_key(code, &back_items[1], suspension_sliders, suspension_lines, suspension_count);
}

void stability_key(uint32_t code)
{
    slider_page_key(code, &back_items[2], stability_sliders, stability_lines, stability_count);
}

const menu_rect* suspension_rect(int line)
{
    return line == 0 ? &back_items[1].rect : &suspension_sliders[line - 1].rect;
}

const menu_rect* stability_rect(int line)
{
    return line == 0 ? &back_items[2].rect : &stability_sliders[line - 1].rect;
}

// ---- Customize Controls ------------------------------------------------------------

void controls_draw()
{
    menu_pen pen;
    page_begin(&pen, "Customize Controls", &back_items[3], "Back to Main Menu");
    menu_advance(&pen, 0, menu_line_step - 0.5f);
    for (int i = 0; i < binding_count; i++) {
        if (i) menu_advance(&pen, 0, menu_line_step);
        menu_binding* b = &bindings[i];
        char text[128];
        binding_text(b, text, sizeof text);
        // A binding line is a choice whose one entry is the bound input.
        const char* entries[] = {text};
        // The binding's saved rect is passed in, and the drawn rect is copied back below.
        // controls_key and controls_rect use that stored rect.
        menu_choice line = {b->label, entries, 1, 0, b->rect};
        menu_draw_choice(&line, line_selected(1 + i), &pen, menu_wide_width, 0, 0.5f);
        b->rect = line.rect;
    }
    menu_end();
}

void controls_key(uint32_t code)
{
    line_move(code, binding_count);
    int line = menu_line;
    if (line == 0) {
        if (line_activated(&back_items[3].rect, code)) menu_open(page_main);
    } else if (line_activated(&bindings[line - 1].rect, code)) {
        // Activating a binding starts learning a new input, stamped with the game clock.
        binding_learn_start(&bindings[line - 1], game_clock);
    }
}

const menu_rect* controls_rect(int line)
{
    return line == 0 ? &back_items[3].rect : &bindings[line - 1].rect;
}

}  // namespace

// The last field is the highest line index, the same value each page's key handler passes to
// line_move.
const menu_page_entry bike_setup_page = {bike_setup_draw, bike_setup_key, bike_setup_rect, 24};
const menu_page_entry suspension_page = {suspension_draw, suspension_key, suspension_rect, suspension_count};
const menu_page_entry stability_page = {stability_draw, stability_key, stability_rect, stability_count};
const menu_page_entry controls_page = {controls_draw, controls_key, controls_rect, binding_count};
