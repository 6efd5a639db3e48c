#pragma once

#include <string>

namespace trelvane {

// Base of the application's settings records.
class Settings {
public:
    virtual ~Settings() = default;
};

// The compression settings as the engine reads them. The desktop application and the command
// line fill the fields (levels and their presets live with the settings store).
class PPSettings : public Settings {
public:
    enum FlattenMode { flattenNever = 0, flattenAlways = 1, flattenAsk = 2 };

    virtual bool cropPictures() const { return cropPictures_; }
    virtual bool resizePictures() const { return resizePictures_; }
    // Whether an embedded document of this program may be flattened; the program is not looked at.
    virtual bool flattenEmbedded(const std::string& programId) const;
    virtual bool useJpeg() const { return useJpeg_; }
    virtual int jpegQuality() const { return jpegQuality_; }
    virtual double jpegThreshold() const { return jpegThreshold_; }
    virtual int displayHeight() const { return displayHeight_; }
    virtual int displayWidth() const { return displayWidth_; }

    bool cropPictures_ = true;
    bool resizePictures_ = true;
    int level = 0;
    int flattenMode = flattenNever;
    int jpegQuality_ = 65;
    bool useJpeg_ = true;
    double jpegThreshold_ = 0.1;
    int displayHeight_ = 768;
    int displayWidth_ = 1024;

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
