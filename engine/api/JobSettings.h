#pragma once

namespace trelvane {

// The compression settings of one job, as the engine reads them. The desktop application and the
// command line fill the fields (levels and their presets live with the settings store). A plain
// record with no behaviour: the settings library and the front ends use it without the engine.
struct JobSettings {
    enum FlattenMode { flattenNever = 0, flattenAlways = 1, flattenAsk = 2 };

    bool cropPictures = true;
    bool resizePictures = true;
    int level = 0;
    int flattenMode = flattenNever;
    int jpegQuality = 65;
    bool useJpeg = true;
    double jpegThreshold = 0.1;
    int displayHeight = 768;
    int displayWidth = 1024;

    // How the picture pass runs; not part of the saved settings. The most threads the pictures of
    // one presentation may use (0: as many as the process's thread budget leaves free); the output
    // is the same whatever the number.
    int pictureThreads = 0;
    // The look guard: the structural similarity a re-encoded picture must keep with the original at
    // the size its slide shows it (0: no guard; 0.97 is the usual value). Below it the pass tries
    // higher JPEG qualities, and keeps the original when none is similar enough and smaller.
    double keepLook = 0;
    static constexpr double defaultKeepLook = 0.97;

    // JPEG pictures that will be reduced are decoded row by row, at a reduced scale where that keeps
    // their look (false: always whole and at full size, the reference to compare against).
    bool reducedJpegDecode = true;
};

} // namespace trelvane
