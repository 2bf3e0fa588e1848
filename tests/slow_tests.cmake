# Included by ctest after the test programs have listed their tests: the
# slowest whole-program runs start first. A fresh build has no timings of
# its own, and ctest then starts the tests in the order they are listed; a
# minute-long race left for the end runs alone while the other processors
# wait for it. The figures are seconds on one processor of the optimised
# build, the sanitizer build's where it is the slower; a name that matches
# no test (renamed, filtered out) sets nothing.
foreach(_slow
    "tracks/shipped_track_race.twenty_riders_finish_three_laps/\"stadium\"|170"
    "tracks/shipped_track_race.twenty_riders_finish_three_laps/\"practice\"|90"
    "first_person.horizon_arms_crash_view_and_the_leader_flag_on_practice|80"
    "demo_replay.poses_results_and_seeks_follow_the_recorded_race|75"
    "menu_drive.a_series_event_is_raced_and_its_standings_show|70"
    "two_riders.race_one_lap_of_the_stadium_through_the_test_server|60"
    "menu_drive.a_recorded_race_plays_from_the_demo_list|60"
    "race_tic.a_three_lap_race_on_recorded_inputs_gives_its_results|55"
    "generated/track_scripts.run_in_a_three_lap_race_are_heard_and_restart_unchanged/stadium|45"
    "menu_drive.a_player_walks_the_menus_with_keys_and_the_mouse|45"
    "roost.the_density_setting_and_the_option_set_how_much_flies|33"
    "shipped_race.ten_learning_races_leave_the_expert_lines_no_slower_and_readable|32"
    "menu_drive.a_setup_change_is_announced_once|27"
    "vfs_stream_test.hand_made_gzip_headers|25"
    "generated/track_scripts.run_in_a_three_lap_race_are_heard_and_restart_unchanged/practice|23"
    "program_restarts.fifty_same_track_restarts_keep_textures_and_memory|19"
    "cameras_in_the_program.orbit_turns_and_closes_in_and_the_track_cameras_follow|18"
    "texture_detail.the_setting_and_the_option_drop_levels_from_large_textures|18"
    "engine_audio.a_race_on_the_practice_track_is_heard|16"
    "editor_session.edit_save_reload_and_race|16"
    "DemoTest.damaged_recordings_never_crash_or_hang|14"
    "datagen_test.two_runs_write_identical_data_roots|12"
    "saves_under_kills_test.a_kill_mid_write_leaves_the_old_files_or_the_new_ones_whole|12")
  string(FIND "${_slow}" "|" _bar REVERSE)
  string(SUBSTRING "${_slow}" 0 ${_bar} _name)
  math(EXPR _bar "${_bar} + 1")
  string(SUBSTRING "${_slow}" ${_bar} -1 _cost)
  set_tests_properties("${_name}" PROPERTIES COST ${_cost})
endforeach()
