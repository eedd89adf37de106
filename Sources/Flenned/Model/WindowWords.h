#pragma once

#include <QString>
#include <QStringView>

#include "Flenned/Model/Item.h"

// The words of the window, its menus and its settings, beside the batch's sentences in Words.h.
namespace flenn {

namespace Wording {
inline constexpr QStringView appName = u"Flenned";

// Buttons and links of the batch panel.
inline constexpr QStringView stop = u"Stop";
inline constexpr QStringView compressPhotos = u"Compress Photos…";
inline constexpr QStringView showInFileManager = u"Show in File Manager";
inline constexpr QStringView showOriginalInFileManager = u"Show Original in File Manager";
inline constexpr QStringView listThePhotos = u"List the Photos";
inline constexpr QStringView hideTheList = u"Hide the List";
inline constexpr QStringView changeFolderForBatch = u"Change Folder for This Batch…";
inline constexpr QStringView copiesIn = u"Copies in ";
inline constexpr QStringView saveCopiesTo = u"Save copies to ";
inline constexpr QStringView optimizingInPlace = u"Optimizing files in place";

// The photo list.
inline constexpr QStringView photos = u"Photos";
inline constexpr QStringView done = u"Done";
inline constexpr QStringView notOptimized = u"not optimized";

// Menus.
inline constexpr QStringView fileMenu = u"File";
inline constexpr QStringView editMenu = u"Edit";
inline constexpr QStringView batchMenu = u"Batch";
inline constexpr QStringView helpMenu = u"Help";
inline constexpr QStringView newBatch = u"New Batch";
inline constexpr QStringView quit = u"Quit";
inline constexpr QStringView paste = u"Paste";
inline constexpr QStringView settings = u"Settings…";
inline constexpr QStringView showExportFolder = u"Show Export Folder in File Manager";
inline constexpr QStringView aboutFlenned = u"About Flenned";

// The settings window.
inline constexpr QStringView settingsTitle = u"Settings";
inline constexpr QStringView usualExportFolder = u"Usual export folder";
inline constexpr QStringView change = u"Change…";
inline constexpr QStringView settingsFooter =
    u"Photos you drag in become copies here. Photos opened with Flenned from a photo editor or "
    u"the file manager's Open With are replaced where they are.";

// Screenshot mode.
inline constexpr QStringView snapshotsRefused =
    u"Snapshots: a window is on screen or the app is active, so nothing was drawn.";
inline constexpr QStringView snapshotsClean =
    u"No window was on screen while the stills were drawn.";
inline constexpr QStringView snapshotsSeen = u"A WINDOW WAS ON SCREEN while the stills were drawn.";
} // namespace Wording

// A row of the photo list in words.
namespace RowWords {
// The size shown: after compression when done, else the original's.
QString size(const Item &item);
// "already small", "58% smaller", or empty while the photo is not done.
QString outcome(const Item &item);
// What assistive technology reads for the row.
QString spoken(const Item &item);
} // namespace RowWords

} // namespace flenn
