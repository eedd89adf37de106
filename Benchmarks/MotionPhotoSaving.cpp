// What a video after the picture costs the saving: every developer photo is turned into a motion
// photo of each layout and planned with each preset, and the saving of its picture part,
// 1 - (output - video) / (input - video), is set beside the saving of the same file planned
// without the video (or the trailer that holds it). Prints one line per photo, layout and preset,
// then the largest difference per preset in percentage points, and checks that every output still
// ends with its video.
//
//   MotionPhotoSaving [VIDEO] [PRESET...]   (default: the test clip; compact balanced lossless)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FlennCore/Compression/Pipeline.h"
#include "MotionPhotos.h"

namespace {

using namespace flenn;
using Layout = MotionPhoto::Layout;

double saving(std::size_t before, std::size_t after) {
    return before == 0 ? 0 : 1 - double(after) / double(before);
}

const char *layoutName(Layout layout) {
    switch (layout) {
    case Layout::containerDirectory:
        return "MotionPhoto";
    case Layout::microVideo:
        return "MicroVideo";
    case Layout::samsungTrailer:
        return "Samsung";
    }
    return "";
}

} // namespace

int main(int argc, char **argv) {
    const Bytes video = argc > 1 ? fixtures::readFile(argv[1]) : fixtures::clip();
    std::vector<std::string> presets(argv + std::min(argc, 2), argv + argc);
    if (presets.empty())
        presets = {"compact", "balanced", "lossless"};

    std::map<std::string, double> worst;
    int videosLost = 0;
    std::printf("video: %zu bytes\n%-58s %-12s %-9s %9s %9s %7s\n", video.size(), "photo", "layout",
                "preset", "alone", "motion", "diff");
    for (const auto &path : fixtures::devPhotos()) {
        const Bytes photo = fixtures::readFile(path);
        for (Layout layout :
             {Layout::containerDirectory, Layout::microVideo, Layout::samsungTrailer}) {
            const Bytes file = fixtures::motionPhoto(photo, layout, video);
            // What the layout appended: the video, or the trailer around it.
            const std::size_t appended =
                layout == Layout::samsungTrailer ? file.size() - photo.size() : video.size();
            const Bytes alone = file.prefix(file.size() - appended);
            for (const std::string &name : presets) {
                const Preset &preset = *Preset::named(name);
                Compressor::Plan plain = Compressor::plan(alone, preset);
                Compressor::Plan motion = Compressor::plan(file, preset);
                const Bytes &output = motion.output ? *motion.output : file;
                if (!(output.suffix(output.size() - appended) == file.suffix(alone.size())))
                    videosLost++;
                const double a = saving(alone.size(), std::size_t(plain.result.after));
                const double m = saving(alone.size(), std::size_t(motion.result.after) - appended);
                const double difference = 100 * (m - a);
                worst[name] = std::max(worst[name], std::abs(difference));
                std::printf("%-58s %-12s %-9s %8.2f%% %8.2f%% %+7.2f\n", path.filename().c_str(),
                            layoutName(layout), name.c_str(), 100 * a, 100 * m, difference);
                std::fflush(stdout);
            }
        }
    }
    for (const auto &[name, points] : worst)
        std::printf("%s: largest difference %.2f percentage points\n", name.c_str(), points);
    std::printf("outputs without their video: %d\n", videosLost);
    return videosLost == 0 ? 0 : 1;
}
