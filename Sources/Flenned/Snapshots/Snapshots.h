#pragma once

#include <QString>

// Screenshot mode: with FLENNED_SNAPSHOTS naming a folder, the app draws a fixed series of
// stills of its window (invented batches, light and dark, three sizes) into it at twice the
// point size, with "menu.txt" listing the menus' commands for several of them, and ends, without
// ever putting a window on screen. FLENNED_SNAPSHOT_PHOTOS may name a folder of JPEGs that
// picture the invented rows.
namespace flenn::Snapshots {

bool requested();

// Draws the series. Exit status: 0 when no window was seen meanwhile, 3 when one was, 2 (with
// nothing drawn) when a window was on screen or the app was active before it began.
int run();

} // namespace flenn::Snapshots
